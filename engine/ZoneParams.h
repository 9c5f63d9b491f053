#pragma once

#include <cstddef>
#include <cstdint>

namespace vtr
{

/** How a zone plays: values of ZoneParams::playMode. Stored values outside these are
    kept; loop-aware streaming treats every value from 2 up as Loop. */
enum class ZonePlayMode : int32_t
{
    normal = 0,
    oneShot = 1,
    loop = 2
};

/** A zone's settings: a 608-byte little-endian record stored byte for byte in
    instrument files after each sample path. Reserved bytes are carried unchanged.
    Note that the high velocity bound comes before the low one. */
struct ZoneParams
{
    int32_t  rootKey;
    int32_t  keyLow;
    int32_t  keyHigh;
    int32_t  velocityHigh;
    int32_t  velocityLow;
    int32_t  playMode;
    uint64_t startFrame;      // first frame played
    uint64_t endFrame;        // a voice stops when it reaches this frame
    uint64_t loopStart;       // first frame of the loop
    uint64_t loopEnd;         // frame at which the loop jumps back (not played)
    float    gainDb;
    float    pan;             // -1 left .. +1 right
    float    attackMs;
    float    decayMs;
    float    sustainDb;       // 0 = full level
    float    releaseMs;
    float    fineTuneCents;
    int32_t  fixedPitch;      // non-zero: no key tracking
    int32_t  ignoreVelocity;  // non-zero: velocity gain is 1
    int32_t  exclusiveGroup;  // choke id, 0 none
    int32_t  loopCrossfade;   // non-zero: streamed reads cross-fade into the loop
    uint8_t  reserved100[508];
};

static_assert (sizeof (ZoneParams) == 608);
static_assert (offsetof (ZoneParams, keyLow) == 4);
static_assert (offsetof (ZoneParams, keyHigh) == 8);
static_assert (offsetof (ZoneParams, velocityHigh) == 12);
static_assert (offsetof (ZoneParams, velocityLow) == 16);
static_assert (offsetof (ZoneParams, playMode) == 20);
static_assert (offsetof (ZoneParams, startFrame) == 24);
static_assert (offsetof (ZoneParams, endFrame) == 32);
static_assert (offsetof (ZoneParams, loopStart) == 40);
static_assert (offsetof (ZoneParams, loopEnd) == 48);
static_assert (offsetof (ZoneParams, gainDb) == 56);
static_assert (offsetof (ZoneParams, pan) == 60);
static_assert (offsetof (ZoneParams, attackMs) == 64);
static_assert (offsetof (ZoneParams, decayMs) == 68);
static_assert (offsetof (ZoneParams, sustainDb) == 72);
static_assert (offsetof (ZoneParams, releaseMs) == 76);
static_assert (offsetof (ZoneParams, fineTuneCents) == 80);
static_assert (offsetof (ZoneParams, fixedPitch) == 84);
static_assert (offsetof (ZoneParams, ignoreVelocity) == 88);
static_assert (offsetof (ZoneParams, exclusiveGroup) == 92);
static_assert (offsetof (ZoneParams, loopCrossfade) == 96);
static_assert (offsetof (ZoneParams, reserved100) == 100);

} // namespace vtr
