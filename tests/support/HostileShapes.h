#pragma once

// Instrument files shaped to make a load or a block work hard, shared by the budget tests,
// the reader's fuzz seeds and the hostile-file benchmark.

#include "VtnWriter.h"

#include <string>
#include <vector>

namespace vtr::test
{

/** 128 zones of one key over every velocity, then 128 of one velocity over every key:
    every cell of the key/velocity map gets a pair of zones of its own. */
inline std::vector<VtnSample> zonePerKeyAndVelocity (const VtnSample& sound)
{
    std::vector<VtnSample> zones;

    for (int i = 0; i < 256; ++i)
    {
        auto z = sound;
        const bool keyColumn = i < 128;
        z.zone.keyLow = keyColumn ? i : 0;
        z.zone.keyHigh = keyColumn ? i : 127;
        z.zone.velocityLow = keyColumn ? 0 : i - 128;
        z.zone.velocityHigh = keyColumn ? 127 : i - 128;
        zones.push_back (z);
    }

    return zones;
}

/** One group: a zone per key and per velocity, then wideZones zones over every cell. */
inline VtnInstrument zoneMapShape (int wideZones)
{
    VtnInstrument d;
    VtnGroup g;
    g.params.active = 1;
    const auto sound = rampSample ("s", 64);
    g.samples = zonePerKeyAndVelocity (sound);
    g.samples.insert (g.samples.end(), (size_t) wideZones, sound);
    d.groups = { g };
    return d;
}

/** count nameless groups that always answer, each empty or with one zone. */
inline VtnInstrument manyGroups (int count, bool withZone)
{
    VtnInstrument d;
    VtnGroup g;
    g.name = "";
    g.params.active = 1;

    if (withZone)
        g.samples.push_back (rampSample ("s", 64));

    d.groups.assign ((size_t) count, g);
    return d;
}

/** count distinct one-frame looped float sounds, streamed with buffers of streamFrames. */
inline VtnInstrument tinyLoopedSounds (int count, int32_t streamFrames)
{
    VtnInstrument d;
    d.params.streaming = d.params.storedStreaming = 1;
    d.params.sample16Bit = d.params.storedSample16Bit = 0;
    d.params.streamBufferFrames = d.params.storedStreamBufferFrames = streamFrames;
    VtnGroup g;
    g.params.active = 1;

    for (int i = 0; i < count; ++i)
    {
        VtnSample s;
        s.path = std::to_string (i);
        s.format = 4;
        s.channels = 2;
        s.floatData = { 0.25f, -0.25f };
        s.zone = plainZone (60, 1);
        s.zone.playMode = 2;
        s.zone.loopEnd = 1;
        g.samples.push_back (s);
    }

    d.groups = { g };
    return d;
}

} // namespace vtr::test
