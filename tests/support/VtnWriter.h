#pragma once

/*  Test fixtures: instrument files (".vtn") written by the tests, from the file format,
    with ways to break them: a partial magic, any version, counts and sizes that lie,
    over-long strings, sample blocks whose header disagrees with their data, and a cut
    at any byte. */

#include "engine/GroupParams.h"
#include "engine/InstrumentParams.h"
#include "engine/ZoneParams.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vtr::test
{

struct VtnSample
{
    std::string path;                  // stored path (the key of a shared block)
    ZoneParams zone {};

    // The block written for the first entry of a path in an embedded instrument.
    int32_t format = 2;                // bytes per sample in the header
    int32_t sampleRate = 44100;
    int32_t channels = 1;
    std::optional<int64_t> framesInHeader;   // default: frames of the data
    std::vector<int16_t> int16Data;    // written when the data width is 2
    std::vector<float> floatData;      // written when the data width is 4
    std::optional<int> dataWidth;      // default: format
};

struct VtnGroup
{
    std::string name = "Group";
    GroupParams params = makeDefaultGroupParams();
    std::vector<VtnSample> samples;
    std::optional<int32_t> sampleCount;
};

struct VtnInstrument
{
    std::string magic = "VTN ";
    int32_t version = 293;
    bool embedded = true;
    std::string name = "Test Instrument";
    std::string author = "Tester";
    InstrumentParams params {};
    std::string info = "info";
    std::vector<uint8_t> image;
    std::optional<int32_t> imageSize;
    std::string layout = "<player width=\"10\" height=\"10\"><images/></player>";
    std::vector<std::string> extras;
    std::optional<int32_t> extraCount;
    std::vector<VtnGroup> groups;
    std::optional<int32_t> groupCount;

    VtnInstrument()
    {
        params.streamBufferFrames = params.storedStreamBufferFrames = 4096;
        params.sample16Bit = params.storedSample16Bit = 1;
        params.streaming = params.storedStreaming = 0;
        params.voiceCount = params.storedVoiceCount = 8;
        params.interpolation = 0;
        params.hardClip = 1;
        params.themeColour = 0xff204060u;
    }
};

inline void putInt (std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((uint8_t) (value >> (8 * i)));
}

inline void putBytes (std::vector<uint8_t>& out, const void* data, size_t size)
{
    if (size == 0)
        return;

    const auto* p = static_cast<const uint8_t*> (data);
    out.insert (out.end(), p, p + size);
}

inline void putString (std::vector<uint8_t>& out, const std::string& s)
{
    putBytes (out, s.data(), s.size());
    out.push_back (0);
}

/** A zone that plays over all keys and velocities, rooted at `rootKey`, as a test wants it:
    no envelope, no velocity, full level. */
inline ZoneParams plainZone (int rootKey = 60, uint64_t frames = 0)
{
    ZoneParams z;
    std::memset (&z, 0, sizeof (z));
    z.rootKey = rootKey;
    z.keyLow = 0;
    z.keyHigh = 127;
    z.velocityHigh = 127;
    z.velocityLow = 0;
    z.endFrame = frames;
    z.loopEnd = frames;
    z.ignoreVelocity = 1;
    return z;
}

/** A mono int16 sample whose frame n holds `first + n * step`. */
/** A group record filled without the engine's defaults (some binaries link no engine
    code): active over every key and velocity, its envelope at the recorded times, and
    everything else zero. */
inline GroupParams wholeRangeGroupParams()
{
    GroupParams params;
    std::memset (&params, 0, sizeof (params));
    params.attackScale = params.decayScale = params.sustainScale = params.releaseScale = 1.0f;
    params.keyHigh = 127;
    params.velocityHigh = 127;
    params.active = 1;
    return params;
}

inline VtnSample rampSample (const std::string& path, int frames, int16_t first = 100, int16_t step = 7)
{
    VtnSample s;
    s.path = path;
    s.zone = plainZone (60, (uint64_t) frames);

    for (int n = 0; n < frames; ++n)
        s.int16Data.push_back ((int16_t) (first + n * step));

    return s;
}

inline std::vector<uint8_t> encodeVtn (const VtnInstrument& inst)
{
    std::vector<uint8_t> out;
    putBytes (out, inst.magic.data(), inst.magic.size());
    putInt (out, (uint32_t) inst.version, 4);
    out.push_back (inst.embedded ? 1 : 0);
    putString (out, inst.name);
    putString (out, inst.author);
    putBytes (out, &inst.params, sizeof (inst.params));
    putString (out, inst.info);
    putInt (out, (uint32_t) inst.imageSize.value_or ((int32_t) inst.image.size()), 4);
    putBytes (out, inst.image.data(), inst.image.size());
    putString (out, inst.layout);
    putInt (out, (uint32_t) inst.extraCount.value_or ((int32_t) inst.extras.size()), 4);

    for (const auto& e : inst.extras)
        putString (out, e);

    putInt (out, (uint32_t) inst.groupCount.value_or ((int32_t) inst.groups.size()), 4);
    std::set<std::string> written;

    for (const auto& g : inst.groups)
    {
        putString (out, g.name);
        putBytes (out, &g.params, sizeof (g.params));
        putInt (out, (uint32_t) g.sampleCount.value_or ((int32_t) g.samples.size()), 4);

        for (const auto& s : g.samples)
        {
            putString (out, s.path);

            if (inst.embedded && written.insert (s.path).second)
            {
                const int width = s.dataWidth.value_or (s.format);
                const auto values = width == 2 ? s.int16Data.size() : s.floatData.size();
                const auto frames = (int64_t) values / (s.channels > 0 ? s.channels : 1);

                putInt (out, (uint32_t) s.format, 4);
                putInt (out, (uint32_t) s.sampleRate, 4);
                putInt (out, (uint32_t) s.channels, 4);
                putInt (out, 0, 4);
                putInt (out, (uint64_t) s.framesInHeader.value_or (frames), 8);

                if (width == 2)
                    putBytes (out, s.int16Data.data(), s.int16Data.size() * 2);
                else
                    putBytes (out, s.floatData.data(), s.floatData.size() * 4);
            }

            putBytes (out, &s.zone, sizeof (s.zone));
        }
    }

    return out;
}

inline bool writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen (path.c_str(), "wb");

    if (f == nullptr)
        return false;

    const bool ok = bytes.empty() || std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose (f) == 0 && ok;
}

} // namespace vtr::test
