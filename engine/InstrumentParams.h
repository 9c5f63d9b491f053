/*
 * Fixes the layout of the instrument's settings record, which is copied as raw bytes to and from
 * files and saved state. A static_assert pins the total size and the offset of every member after
 * the first, which the language places at zero. Reordering, resizing or adding a field without
 * taking its bytes from a reserved array therefore stops the build. Flags are int32 words rather
 * than bool so that each keeps the four bytes the layout gives it.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace vtr
{

/** The instrument's settings: a 592-byte little-endian record stored byte for byte in
    instrument files and in the processor's saved state. Reserved bytes are carried
    unchanged and never interpreted. Fields are shared between threads: use
    loadRelaxed/storeRelaxed for single-field access outside the audio thread's block. */
struct InstrumentParams
{
    // Four settings are each followed by a stored* field of the same type; both words of each pair
    // belong to the record and are saved with it.
    int32_t  streamBufferFrames;
    int32_t  storedStreamBufferFrames;
    int32_t  sample16Bit;
    int32_t  storedSample16Bit;
    int32_t  streaming;
    int32_t  storedStreaming;
    int32_t  voiceCount;
    int32_t  storedVoiceCount;
    int32_t  interpolation;
    int32_t  velocityCurve;
    int32_t  playMode;
    // Times, levels and rates are 32-bit floats, each taking the same four bytes as the int32
    // fields around it, which is why no padding appears anywhere before offset 192.
    float    glideMs;
    float    gainDb;
    float    pan;
    int32_t  lfoShape;
    int32_t  lfoTarget;
    int32_t  lfoDepthSource;
    float    lfoRateHz;
    float    lfoDepth;
    float    reverbControllerLevel;
    int32_t  velocityFloorDb;
    int32_t  velocityRangeOffsetDb;
    // Four bytes with no meaning here that keep filterType at offset 92; they are copied through
    // untouched.
    uint8_t  reserved88[4];
    int32_t  filterType;
    float    filterCutoff;
    // The one unsigned field; its 32 bits are kept as they are.
    uint32_t themeColour;
    int32_t  hardClip;
    int32_t  distortionOn;
    float    distortionDrive;
    float    distortionGain;
    float    distortionMix;
    int32_t  fixedVelocity;
    int32_t  cabinetOn;
    int32_t  delayDivisionRight;
    int32_t  delayOn;
    float    delayTime;
    int32_t  delayDivisionLeft;
    float    delayFeedback;
    float    delayMix;
    int32_t  chorusOn;
    float    chorusRate;
    float    chorusDepth;
    float    chorusMix;
    int32_t  reverbOn;
    float    reverbSize;
    float    reverbDamping;
    float    reverbWidth;
    float    reverbMix;
    // Pads the record from offset 192 to 592; a new field placed here must shrink this array by
    // its own size to keep the size assert true.
    uint8_t  reserved192[400];
};

// The sum: 22 four-byte fields reach 88, 4 reserved bytes bring it to 92, 25 more fields to 192,
// and 400 reserved bytes to 592.
static_assert (sizeof (InstrumentParams) == 592);
static_assert (offsetof (InstrumentParams, storedStreamBufferFrames) == 4);
static_assert (offsetof (InstrumentParams, sample16Bit) == 8);
static_assert (offsetof (InstrumentParams, storedSample16Bit) == 12);
static_assert (offsetof (InstrumentParams, streaming) == 16);
static_assert (offsetof (InstrumentParams, storedStreaming) == 20);
static_assert (offsetof (InstrumentParams, voiceCount) == 24);
static_assert (offsetof (InstrumentParams, storedVoiceCount) == 28);
static_assert (offsetof (InstrumentParams, interpolation) == 32);
static_assert (offsetof (InstrumentParams, velocityCurve) == 36);
static_assert (offsetof (InstrumentParams, playMode) == 40);
static_assert (offsetof (InstrumentParams, glideMs) == 44);
static_assert (offsetof (InstrumentParams, gainDb) == 48);
static_assert (offsetof (InstrumentParams, pan) == 52);
static_assert (offsetof (InstrumentParams, lfoShape) == 56);
static_assert (offsetof (InstrumentParams, lfoTarget) == 60);
static_assert (offsetof (InstrumentParams, lfoDepthSource) == 64);
static_assert (offsetof (InstrumentParams, lfoRateHz) == 68);
static_assert (offsetof (InstrumentParams, lfoDepth) == 72);
static_assert (offsetof (InstrumentParams, reverbControllerLevel) == 76);
static_assert (offsetof (InstrumentParams, velocityFloorDb) == 80);
static_assert (offsetof (InstrumentParams, velocityRangeOffsetDb) == 84);
static_assert (offsetof (InstrumentParams, reserved88) == 88);
static_assert (offsetof (InstrumentParams, filterType) == 92);
static_assert (offsetof (InstrumentParams, filterCutoff) == 96);
static_assert (offsetof (InstrumentParams, themeColour) == 100);
static_assert (offsetof (InstrumentParams, hardClip) == 104);
static_assert (offsetof (InstrumentParams, distortionOn) == 108);
static_assert (offsetof (InstrumentParams, distortionDrive) == 112);
static_assert (offsetof (InstrumentParams, distortionGain) == 116);
static_assert (offsetof (InstrumentParams, distortionMix) == 120);
static_assert (offsetof (InstrumentParams, fixedVelocity) == 124);
static_assert (offsetof (InstrumentParams, cabinetOn) == 128);
static_assert (offsetof (InstrumentParams, delayDivisionRight) == 132);
static_assert (offsetof (InstrumentParams, delayOn) == 136);
static_assert (offsetof (InstrumentParams, delayTime) == 140);
static_assert (offsetof (InstrumentParams, delayDivisionLeft) == 144);
static_assert (offsetof (InstrumentParams, delayFeedback) == 148);
static_assert (offsetof (InstrumentParams, delayMix) == 152);
static_assert (offsetof (InstrumentParams, chorusOn) == 156);
static_assert (offsetof (InstrumentParams, chorusRate) == 160);
static_assert (offsetof (InstrumentParams, chorusDepth) == 164);
static_assert (offsetof (InstrumentParams, chorusMix) == 168);
static_assert (offsetof (InstrumentParams, reverbOn) == 172);
static_assert (offsetof (InstrumentParams, reverbSize) == 176);
static_assert (offsetof (InstrumentParams, reverbDamping) == 180);
static_assert (offsetof (InstrumentParams, reverbWidth) == 184);
static_assert (offsetof (InstrumentParams, reverbMix) == 188);
// The reserved tail starts right after reverbMix, so no padding sits between them.
static_assert (offsetof (InstrumentParams, reserved192) == 192);

} // namespace vtr
