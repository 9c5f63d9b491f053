#pragma once

// Drives a sample zone with fuzzer-chosen voice settings and frame points, the way the
// instrument reader and the streaming voices use it.

#include "engine/SampleZone.h"
#include "engine/VInstrument.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <limits>
#include <vector>

namespace vtr::fuzz
{

/** One instrument for the whole run: zones only copy its voice settings. */
inline VInstrument& fuzzInstrument()
{
    static VInstrument* instrument = new VInstrument();
    return *instrument;
}

struct ZoneSettings
{
    bool streaming, int16, clamp;
    int32_t streamFrames;
    ZoneParams params {};
    uint64_t positions[4] {};
    float sampleRate;
};

/** A frame point: mostly near the sound, sometimes anything at all. */
inline uint64_t consumeFramePoint (FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>() : in.ConsumeIntegralInRange<uint64_t> (0, 70000);
}

/** Taken from the end of the input, so the front stays the file. */
inline ZoneSettings consumeZoneSettings (FuzzedDataProvider& in)
{
    ZoneSettings s;
    s.streaming = in.ConsumeBool();
    s.int16 = in.ConsumeBool();
    s.clamp = in.ConsumeIntegralInRange<int> (0, 7) != 0;
    s.streamFrames = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t> (-3, 9000)
                                      : in.ConsumeIntegralInRange<int32_t> (-3, 70000);
    s.sampleRate = in.ConsumeBool() ? 44100.0f : in.ConsumeFloatingPoint<float>();

    std::memset (&s.params, 0, sizeof (s.params));
    s.params.playMode = in.ConsumeIntegralInRange<int32_t> (-1, 4);
    s.params.startFrame = consumeFramePoint (in);
    s.params.endFrame = consumeFramePoint (in);
    s.params.loopStart = consumeFramePoint (in);
    s.params.loopEnd = consumeFramePoint (in);
    s.params.loopCrossfade = in.ConsumeBool() ? 1 : 0;
    s.params.gainDb = in.ConsumeFloatingPoint<float>();
    s.params.pan = in.ConsumeFloatingPoint<float>();
    s.params.attackMs = in.ConsumeFloatingPoint<float>();
    s.params.decayMs = in.ConsumeFloatingPoint<float>();
    s.params.sustainDb = in.ConsumeFloatingPoint<float>();
    s.params.releaseMs = in.ConsumeFloatingPoint<float>();

    for (auto& p : s.positions)
        p = consumeFramePoint (in);

    return s;
}

inline void exerciseZone (const ZoneSettings& s, const std::string& path, FILE* embedded, int64_t offset)
{
    auto& instrument = fuzzInstrument();
    instrument.params.streaming = s.streaming ? 1 : 0;
    instrument.params.sample16Bit = s.int16 ? 1 : 0;
    instrument.params.streamBufferFrames = s.streamFrames;

    SampleZone zone (&instrument, path, embedded, offset);

    if (! zone.isOpened())
        return;

    // The stored record replaces the head, as the instrument reader does; sometimes the
    // readers meet it without the clamp.
    std::memcpy (&zone.params, &s.params, sizeof (ZoneParams));

    if (s.clamp)
        zone.clampLoopPoints();

    zone.updateCoefficients();

    float left, right;

    for (auto p : s.positions)
        zone.readFrame (p, left, right);

    // Exactly the size a streaming voice gives it: two values per frame.
    const auto frames = (size_t) zone.getStreamBufferFrames();
    std::vector<int16_t> int16Half (zone.holdsInt16() ? frames * 2 : 0);
    std::vector<float> floatHalf (zone.holdsInt16() ? 0 : frames * 2);
    void* half = zone.holdsInt16() ? (void*) int16Half.data() : (void*) floatHalf.data();

    for (auto p : s.positions)
    {
        auto next = zone.readFrames (p, half);
        next = zone.readFrames (next, half);
        (void) next;
    }

    zone.applyLoopCrossfade (half, s.positions[0], s.positions[1]);
    zone.readRaw (half, s.positions[2], s.positions[3]);
}

} // namespace vtr::fuzz
