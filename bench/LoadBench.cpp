// Loading a large embedded instrument (thousands of zones, hundreds of megabytes of
// samples) against reading the same file's bytes once from the page cache.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"
#include "../tests/support/VtnWriter.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    double readWholeFile (const std::string& path)
    {
        const auto start = std::chrono::steady_clock::now();
        FILE* f = std::fopen (path.c_str(), "rb");
        std::vector<char> buffer (1 << 20);
        size_t total = 0, got;

        while ((got = std::fread (buffer.data(), 1, buffer.size(), f)) > 0)
            total += got;

        std::fclose (f);
        const auto seconds = secondsSince (start);

        if (total == 0)
            std::printf ("empty file\n");

        return seconds;
    }
}

int main()
{
    buildEngineTables();

    // 20 groups of 100 stereo zones of 50,000 frames: 2,000 zones of 200,000 bytes of int16
    // samples each, about 400 MB in all.
    constexpr int groups = 20, zonesPerGroup = 100, frames = 50000;
    VtnInstrument inst;

    for (int g = 0; g < groups; ++g)
    {
        VtnGroup group;
        group.name = "Group " + std::to_string (g);
        // Only the first group is marked active; all groups are still written and loaded.
        group.params.active = g == 0 ? 1 : 0;

        for (int z = 0; z < zonesPerGroup; ++z)
        {
            VtnSample s;
            s.path = "g" + std::to_string (g) + "z" + std::to_string (z) + ".wav";
            s.channels = 2;
            s.int16Data.assign ((size_t) frames * 2, (int16_t) (z * 13 + g));
            s.zone = plainZone (z % 128, (uint64_t) frames);
            // Each zone covers one key; z runs 0 to 99, so keys 0 to 99 are used and z % 128 never
            // wraps.
            s.zone.keyLow = s.zone.keyHigh = z % 128;
            group.samples.push_back (std::move (s));
        }

        inst.groups.push_back (std::move (group));
    }

    const auto path = "/tmp/vtr_load_bench_" + std::to_string (getpid()) + ".vtn";
    const auto bytes = encodeVtn (inst);
    writeFile (path, bytes);
    // Dropping the groups frees the sample copies, while inst.name and inst.author stay for the
    // offset computed below.
    inst.groups.clear();

    std::printf ("instrument: %d zones, %.0f MB\n", groups * zonesPerGroup, bytes.size() / 1.0e6);

    // The first read brings the file into the page cache, so the second measures a read from
    // memory.
    readWholeFile (path);   // into the page cache
    const auto plain = readWholeFile (path);

    for (int streaming : { 0, 1 })
    {
        auto description = VtnInstrument();
        (void) description;

        // Switch the stored streaming setting in place: byte offset of storedStreaming.
        std::vector<uint8_t> copy = bytes;
        // The offset depends on the lengths of the instrument's name and author, so it stays right
        // only while those are the ones encoded into bytes.
        const size_t recordStart = 4 + 4 + 1 + inst.name.size() + 1 + inst.author.size() + 1;
        copy[recordStart + 20] = (uint8_t) streaming;
        writeFile (path, copy);
        // The rewritten file is read once so the load below also starts from the page cache, like
        // the plain read.
        readWholeFile (path);

        VInstrument instrument;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = instrument.loadFromFile (path);
        const auto seconds = secondsSince (start);

        // The ratio is the load time over the cached plain read time, one per streaming setting.
        std::printf ("%-10s load %s in %.3f s; plain read %.3f s; ratio %.2f\n",
                     streaming ? "streaming" : "in memory", ok ? "ok" : "FAILED", seconds, plain, seconds / plain);
    }

    std::remove (path.c_str());
    return 0;
}
