/*  Cost of one voice per output frame, before any render loop exists around it.

    For every configuration (interpolation kind x int16/float frames x mono/stereo, with
    and without pitch modulation) one voice plays a looping one-second noise zone at a
    fractional increment (48 kHz source at 44.1 kHz, so every frame interpolates) and the
    best of several runs is printed in nanoseconds per output frame. "Modulated" runs the
    LFO on the pitch at full depth, ticked before every frame as the render loop does, so
    the voice recomputes its increment every frame.

    A second table times the groups' key/velocity map: adding zones one by one against a
    full rebuild of the same map. */

#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "MachineLoad.h"

#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vtr;

namespace
{
    constexpr int framesPerRun = 1 << 20;
    constexpr int runs = 5;

    void putLE (std::vector<uint8_t>& out, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((uint8_t) (value >> (8 * i)));
    }

    bool writeNoiseWave (const std::string& path, int channels, uint32_t rate, uint32_t frames)
    {
        const uint32_t dataBytes = frames * (uint32_t) channels * 2;
        std::vector<uint8_t> out;
        out.insert (out.end(), { 'R', 'I', 'F', 'F' });
        putLE (out, 36 + dataBytes, 4);
        out.insert (out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
        putLE (out, 16, 4);
        putLE (out, 1, 2);
        putLE (out, (uint64_t) channels, 2);
        putLE (out, rate, 4);
        putLE (out, (uint64_t) rate * (uint64_t) channels * 2, 4);
        putLE (out, (uint64_t) channels * 2, 2);
        putLE (out, 16, 2);
        out.insert (out.end(), { 'd', 'a', 't', 'a' });
        putLE (out, dataBytes, 4);

        uint32_t noise = 12345;

        for (uint32_t i = 0; i < frames * (uint32_t) channels; ++i)
            putLE (out, (noise = noise * 1664525u + 1013904223u) >> 20, 2);

        auto* f = std::fopen (path.c_str(), "wb");

        if (f == nullptr)
            return false;

        const bool ok = std::fwrite (out.data(), 1, out.size(), f) == out.size();
        return std::fclose (f) == 0 && ok;
    }

    /** CPU time of this thread, so that other work on a busy machine is not counted. */
    double threadNanoseconds()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
    }

    template <typename Body>
    double bestNanoseconds (Body&& body, int count)
    {
        double best = 1e300;

        for (int run = 0; run < runs; ++run)
        {
            const double start = threadNanoseconds();
            body();
            best = std::min (best, (threadNanoseconds() - start) / count);
        }

        return best;
    }
}

int main()
{
    buildEngineTables();

    char folderPattern[] = "/tmp/vtr-voice-bench-XXXXXX";

    if (::mkdtemp (folderPattern) == nullptr)
        return 1;

    const std::string folder = folderPattern;
    const std::string monoPath = folder + "/mono.wav", stereoPath = folder + "/stereo.wav", tinyPath = folder + "/tiny.wav";

    if (! writeNoiseWave (monoPath, 1, 48000, 44100) || ! writeNoiseWave (stereoPath, 2, 48000, 44100)
         || ! writeNoiseWave (tinyPath, 1, 44100, 16))
        return 1;

    VInstrument instrument;
    instrument.params.streaming = 0;
    instrument.buildVoicePool();
    instrument.params.lfoTarget = lfoTargetPitch;
    instrument.params.lfoRateHz = 5.0f;
    instrument.getLfo().setRate (5.0f);
    instrument.getLfo().setShape (lfoSin);

    static const char* kindNames[] = { "linear", "cubic", "polynomial" };
    double checksum = 0.0;

    std::printf ("Voice render, ns per output frame (best of %d runs of %d frames)\n\n", runs, framesPerRun);
    std::printf ("%-11s %-6s %-7s %10s %10s %6s\n", "kind", "frames", "layout", "steady", "modulated", "load");

    for (int kind = 0; kind < 3; ++kind)
        for (bool int16 : { true, false })
            for (bool stereo : { false, true })
            {
                instrument.params.sample16Bit = int16 ? 1 : 0;
                SampleZone zone (&instrument, stereo ? stereoPath : monoPath, nullptr, 0);
                instrument.params.sample16Bit = 1;

                if (! zone.isOpened())
                    return 1;

                zone.params.playMode = 2;
                zone.params.rootKey = 60;
                instrument.params.interpolation = kind;

                double figures[2];

                for (int modulated = 0; modulated < 2; ++modulated)
                {
                    instrument.params.lfoDepth = modulated != 0 ? 1.0f : 0.0f;
                    VVoice voice (instrument);

                    figures[modulated] = bestNanoseconds ([&]
                    {
                        voice.finish();
                        voice.start (&zone, 60, 127, 0);
                        float l, r;
                        double sum = 0.0;

                        for (int i = 0; i < framesPerRun; ++i)
                        {
                            if (modulated != 0)
                                instrument.getLfo().tick();

                            voice.renderFrame (l, r);
                            sum += l + r;
                        }

                        checksum += sum;
                    }, framesPerRun);
                }

                std::printf ("%-11s %-6s %-7s %10.2f %10.2f %6.2f\n", kindNames[kind], int16 ? "int16" : "float",
                             stereo ? "stereo" : "mono", figures[0], figures[1], machineLoad());
            }

    // The key/velocity map: 2000 zones of one key and one of eight velocity layers each,
    // as a large multi-sampled instrument has them.
    {
        constexpr int zoneCount = 2000;
        InstrumentGroup group (instrument, "bench");
        std::vector<SampleZone*> zones;

        for (int i = 0; i < zoneCount; ++i)
        {
            auto* zone = new SampleZone (&instrument, tinyPath, nullptr, 0);
            zone->params.keyLow = zone->params.keyHigh = (i / 8) % 128;
            zone->params.velocityLow = (i % 8) * 16;
            zone->params.velocityHigh = zone->params.velocityLow + 15;
            zones.push_back (zone);
        }

        const double start = threadNanoseconds();

        for (auto* zone : zones)
            group.addZone (zone);

        const double adding = (threadNanoseconds() - start) / 1000.0;
        const double rebuild = bestNanoseconds ([&] { group.rebuildZoneMap(); }, 1) / 1000.0;

        std::printf ("\nZone map, %d zones: adding them one by one %.0f us in all (%.2f us per zone);"
                     " one full rebuild %.0f us; %d cell lists (load %.2f)\n",
                     zoneCount, adding, adding / zoneCount, rebuild, group.getNumCellLists(), machineLoad());
    }

    std::printf ("\n(checksum %g)\n", checksum);
    std::remove (monoPath.c_str());
    std::remove (stereoPath.c_str());
    std::remove (tinyPath.c_str());
    ::rmdir (folder.c_str());
    return 0;
}
