// What instrument files shaped to make the engine work hard cost it, each figure measured
// in this run:
//
//   zonemap  load time and peak heap of one group of 256 narrow zones (every cell a list
//            of its own) followed by zones over every key and velocity, at two file sizes;
//   groups   peak heap of loads of thousands of empty groups;
//   tiny     peak heap of a load of 1,500 distinct one-frame looped sounds, streamed with
//            long float stream buffers;
//   block    the time of one 64-sample block carrying ten note-ons, on instruments of 20
//            and 4,000 groups that always answer, and the cost per group of the large one
//            against the small one.
//
// Heap figures are the peak of live heap bytes during the load, less that of a load of a
// small instrument with the same settings (one zone), against 64 MB + 4 x the file.
//
// Usage: bench_HostileFileBench [zonemap|groups|tiny|block ...] (default: all)
#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"
#include "../tests/support/VtnWriter.h"
#include "../tests/support/HostileShapes.h"
#include "HeapPeak.h"
#include "MachineLoad.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

//==============================================================================
namespace
{
    constexpr double megabyte = 1024.0 * 1024.0;

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    struct LoadFigures
    {
        int64_t fileBytes = 0;
        int64_t peakBytes = 0;    // above the live bytes before the load
        double seconds = 0;
        int groups = 0, zones = 0;
    };

    LoadFigures load (VInstrument& instrument, const VtnInstrument& description)
    {
        const auto path = "/tmp/vtr_hostile_" + std::to_string (getpid()) + ".vtn";
        const auto bytes = encodeVtn (description);
        writeFile (path, bytes);

        instrument.clearInstrument();
        LoadFigures f;
        f.fileBytes = (int64_t) bytes.size();

        const auto before = vtr::bench::startHeapPeak();
        const auto start = std::chrono::steady_clock::now();
        instrument.loadFromFile (path);
        f.seconds = secondsSince (start);
        f.peakBytes = vtr::bench::peakHeapBytes.load() - before;
        f.groups = instrument.getNumGroups();

        for (int g = 0; g < f.groups; ++g)
            f.zones += instrument.getGroup (g)->getNumZones();

        std::remove (path.c_str());
        return f;
    }

    /** The same settings with one zone: what any instrument of these settings takes. */
    VtnInstrument smallLike (const VtnInstrument& hostile)
    {
        auto small = hostile;
        small.groups.resize (1);
        small.groups[0].samples.resize (std::min<size_t> (1, small.groups[0].samples.size()));
        return small;
    }

    void report (const char* what, VInstrument& instrument, const VtnInstrument& hostile)
    {
        // The first load leaves the voice pool of these settings in place, so that both
        // measured loads replace the same pool.
        load (instrument, smallLike (hostile));
        const auto base = load (instrument, smallLike (hostile));
        const auto f = load (instrument, hostile);
        const double added = (double) (f.peakBytes - base.peakBytes);
        const double bound = 64.0 * megabyte + 4.0 * (double) f.fileBytes;

        std::printf ("%-44s file %7.0f KB  load %8.3f s  peak +%8.1f MB (bound %6.1f MB, %5.2f of it)  %d groups %d zones  (load %.2f)\n",
                     what, (double) f.fileBytes / 1024.0, f.seconds, added / megabyte, bound / megabyte, added / bound,
                     f.groups, f.zones, machineLoad());
        instrument.clearInstrument();
    }

    //==============================================================================
    //==============================================================================
    /** The best of several blocks of ten note-ons (and their note-offs in the block after). */
    double noteBlockSeconds (VInstrument& instrument)
    {
        std::vector<float> left (64), right (64);
        float* channels[] = { left.data(), right.data() };
        double best = 1.0e9;

        for (int round = 0; round < 12; ++round)
        {
            for (int n = 0; n < 10; ++n)
                instrument.pushEvent (0x90, 0, (uint8_t) (50 + n), 100, n);

            const auto start = std::chrono::steady_clock::now();
            instrument.renderBlock (channels, 2, 64);
            best = std::min (best, secondsSince (start));

            for (int n = 0; n < 10; ++n)
                instrument.pushEvent (0x80, 0, (uint8_t) (50 + n), 0, 0);

            instrument.renderBlock (channels, 2, 64);
            instrument.stopAllVoices();
        }

        return best;
    }

    void blockCost (VInstrument& instrument, bool withZones)
    {
        const int small = 20, large = 4000;
        load (instrument, manyGroups (small, withZones));
        const double few = noteBlockSeconds (instrument);
        load (instrument, manyGroups (large, withZones));
        const double many = noteBlockSeconds (instrument);
        const double ratio = (many / large) / (few / small);

        std::printf ("block of 10 note-ons, groups %s: %d groups %8.3f ms, %d groups %8.3f ms; per group %.2f x (target at most 4)  (load %.2f)\n",
                     withZones ? "with a zone each" : "without zones", small, few * 1000.0, large, many * 1000.0, ratio, machineLoad());
        instrument.clearInstrument();
    }

    bool wanted (int argc, char** argv, const char* name)
    {
        if (argc < 2)
            return true;

        for (int i = 1; i < argc; ++i)
            if (std::strcmp (argv[i], name) == 0)
                return true;

        return false;
    }
}

int main (int argc, char** argv)
{
    VInstrument instrument;

    if (wanted (argc, argv, "zonemap"))
    {
        report ("zone map: 256 narrow + 252 wide zones", instrument, zoneMapShape (252));
        report ("zone map: 256 narrow + 1001 wide zones", instrument, zoneMapShape (1001));
    }

    if (wanted (argc, argv, "groups"))
    {
        report ("2,000 empty groups", instrument, manyGroups (2000, false));
        report ("4,000 empty groups", instrument, manyGroups (4000, false));
    }

    if (wanted (argc, argv, "tiny"))
        report ("1,500 one-frame looped sounds, streamed", instrument, tinyLoopedSounds (1500, 88200));

    if (wanted (argc, argv, "block"))
    {
        blockCost (instrument, false);
        blockCost (instrument, true);
    }

    return 0;
}
