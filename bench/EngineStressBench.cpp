// The engine under the conditions a host and hostile files bring, each figure measured in
// this run:
//
//   events   the longest 64-frame block of an audio thread at SCHED_FIFO 80 that pushes
//            its MIDI and renders, while an editor thread at normal priority pushes notes
//            and a SCHED_FIFO 50 thread keeps their one core busy in bursts (needs the
//            privilege to set real-time priorities; skipped without it);
//   scales   the time of a 64-frame block that carries eight envelope controllers, on an
//            instrument of 5,632 zones;
//   budget   the bytes a load allocates (peak of live bytes) for a 60 KB instrument whose
//            entries all name one tiny sound, looped in 25 ways, with the longest stream
//            buffers, against the file size;
//   registry the longest construction plus destruction of an instrument, and the longest
//            join and leave of the streaming registry, while another instrument's voices
//            stream large refills and a third client reads from a slow disk.
//
// Usage: bench_EngineStressBench [events|scales|budget|registry ...] (default: all)
#include "engine/InstrumentGroup.h"
#include "engine/StreamingService.h"
#include "engine/VInstrument.h"
#include "../tests/support/VtnWriter.h"
#include "HeapPeak.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Milliseconds since start, as a fraction, from the steady clock.
    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    std::string tempPath (const std::string& name)
    {
        // The process id in the name keeps concurrent runs from overwriting each other's files.
        return "/tmp/vtr_stress_" + std::to_string (getpid()) + "_" + name;
    }

    // Two sample buffers of the given length and the array of channel pointers that renderBlock
    // takes.
    struct Channels
    {
        explicit Channels (int frames) : left ((size_t) frames), right ((size_t) frames) {}
        std::vector<float> left, right;
        // This initialiser relies on left and right being declared above it, so both vectors are
        // already sized when their data is taken.
        float* pointers[2] = { left.data(), right.data() };
    };

    // Returns false when the scheduling call fails, as it does for a process without the privilege
    // to use SCHED_FIFO.
    bool setRealtime (int priority)
    {
        sched_param p {};
        p.sched_priority = priority;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &p) == 0;
    }

    // The result of the affinity call is not checked: an unpinned thread still runs, only without
    // the forced contention.
    void pinTo (int cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
    }

    //==============================================================================
    void benchEvents()
    {
        VtnInstrument d;
        VtnGroup g;
        g.params.active = 1;
        g.samples.push_back (rampSample ("a.wav", 100000));
        d.groups = { g };
        const auto path = tempPath ("events.vtn");
        writeFile (path, encodeVtn (d));

        // The file is removed right after loadFromFile returns, so the load must have finished
        // reading it by then.
        VInstrument instrument;
        instrument.loadFromFile (path);
        std::remove (path.c_str());

        // The last core; all three threads below are pinned to it, so they compete for one core.
        const int cpu = (int) std::thread::hardware_concurrency() - 1;
        // Either real-time thread clears privileged if it cannot raise its priority; the figure is
        // then not printed.
        std::atomic<bool> running { true }, privileged { true };
        std::atomic<int> started { 0 };

        // At priority 50 this thread spins 100 ms and sleeps 25 ms, keeping the core 80 % busy and
        // above the editor thread.
        std::thread busy ([&]
        {
            pinTo (cpu);

            if (! setRealtime (50))
                privileged = false;

            // The audio thread waits until both the busy and editor threads have counted
            // themselves here before it starts timing.
            ++started;

            while (running)
            {
                const auto burst = Clock::now();

                // A fifth of the time left free, inside the system's share for real-time
                // threads (which would otherwise stop them all for the rest of a second).
                while (running && msSince (burst) < 100.0) {}

                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            }
        });

        std::thread editor ([&]
        {
            pinTo (cpu);
            ++started;

            // Pushes without pause, alternating note-on (0x90) and note-off (0x80) on keys 40 to
            // 79, so pushEvent is contended throughout.
            for (int i = 0; running; ++i)
                instrument.pushEvent ((i & 1) ? 0x80 : 0x90, 0, (uint8_t) (40 + i % 40), 90, -1);
        });

        // Written only by the audio thread and read only after it is joined.
        double longest = 0.0;
        int blocks = 0;

        std::thread audio ([&]
        {
            pinTo (cpu);

            if (! setRealtime (80))
                privileged = false;

            while (started < 2) std::this_thread::yield();

            Channels out (64);
            const auto end = Clock::now() + std::chrono::seconds (3);

            while (Clock::now() < end)
            {
                const auto start = Clock::now();

                // Four controller messages for controller 1 with values 0, 20, 40 and 60, pushed
                // inside the timed span, so the figure includes pushing as well as rendering.
                for (int e = 0; e < 4; ++e)
                    instrument.pushEvent (0xb0, 0, 1, (uint8_t) (e * 20), e * 16);

                instrument.renderBlock (out.pointers, 2, 64);
                longest = std::max (longest, msSince (start));
                ++blocks;

                // About real time for 64 frames at 48 kHz.
                std::this_thread::sleep_for (std::chrono::microseconds (1300));
            }
        });

        // The audio thread ends by itself after three seconds; only then is running cleared, which
        // the busy and editor threads loop on.
        audio.join();
        running = false;
        busy.join();
        editor.join();

        if (! privileged)
            std::printf ("events   skipped: no privilege to set real-time priorities\n");
        else
            std::printf ("events   longest 64-frame block of %d under priority inversion: %.3f ms\n", blocks, longest);
    }

    //==============================================================================
    void benchScales()
    {
        VtnInstrument d;
        // 1024 voices, enough for 16 notes sounding in each of the 44 groups (704 voices).
        d.params.voiceCount = d.params.storedVoiceCount = 1024;

        // 44 groups of 128 zones give 5632 zones, each zone covering one key, so every key has one
        // zone in every group.
        for (int gi = 0; gi < 44; ++gi)
        {
            VtnGroup g;
            g.name = "G" + std::to_string (gi);
            g.params.active = 1;

            for (int z = 0; z < 128; ++z)
            {
                // Every zone names the same 2000-frame sound, so the cost measured is in zones and
                // voices rather than in sample data.
                auto s = rampSample ("shared.wav", 2000);
                s.zone.keyLow = s.zone.keyHigh = z;
                s.zone.attackMs = 5.0f;
                s.zone.decayMs = 100.0f;
                s.zone.sustainDb = -6.0f;
                s.zone.releaseMs = 200.0f;
                g.samples.push_back (s);
            }

            d.groups.push_back (g);
        }

        const auto path = tempPath ("scales.vtn");
        writeFile (path, encodeVtn (d));
        VInstrument instrument;
        instrument.loadFromFile (path);
        std::remove (path.c_str());

        int zones = 0;

        for (int gi = 0; gi < instrument.getNumGroups(); ++gi)
            zones += instrument.getGroup (gi)->getNumZones();

        // Sixteen notes sound throughout (each key has a zone in every group).
        Channels out (64);

        for (int k = 0; k < 16; ++k)
            instrument.pushEvent (0x90, 0, (uint8_t) (40 + k), 100, 0);

        // One block rendered untimed, so the note starts are not part of the measured blocks.
        instrument.renderBlock (out.pointers, 2, 64);
        double total = 0.0, longest = 0.0;
        constexpr int blocks = 200;
        const uint8_t numbers[] = { 72, 73, 75, 76 };

        for (int b = 0; b < blocks; ++b)
        {
            for (int e = 0; e < 8; ++e)
                instrument.pushEvent (0xb0, 0, numbers[e % 4], (uint8_t) ((b * 8 + e) % 128), e * 8);

            const auto start = Clock::now();
            instrument.renderBlock (out.pointers, 2, 64);
            const auto ms = msSince (start);
            total += ms;
            longest = std::max (longest, ms);
        }

        // 1.451 ms is the length of 64 frames at 44.1 kHz.
        std::printf ("scales   %d zones, 16 notes, 8 envelope controllers per 64-frame block: mean %.3f ms, longest %.3f ms "
                     "(budget at 44.1 kHz: 1.451 ms)\n", zones, total / blocks, longest);
    }

    //==============================================================================
    void benchBudget()
    {
        VtnInstrument d;
        d.params.streaming = d.params.storedStreaming = 1;
        d.params.sample16Bit = d.params.storedSample16Bit = 0;
        d.params.voiceCount = d.params.storedVoiceCount = 1;
        // 1 << 19 = 524288 frames, the longest stream buffer, asked for every stream.
        d.params.streamBufferFrames = d.params.storedStreamBufferFrames = 1 << 19;

        VtnGroup g;
        g.params.active = 1;
        VtnSample tiny;
        tiny.path = "tiny";
        tiny.format = 4;
        tiny.channels = 2;
        // 20 floats in two channels make the 10-frame sound the summary line reports.
        tiny.floatData.assign (20, 0.25f);
        tiny.zone = plainZone (60, 10);
        tiny.zone.loopCrossfade = 1;

        // Looped, in 25 different ways: each way is a stream of its own.
        tiny.zone.playMode = 2;

        // loopStart runs 0 to 4 and loopEnd 5 to 9, giving 25 distinct pairs over 96 entries, so
        // most pairs repeat: i = 0 and i = 25 both loop 0 to 5.
        for (int i = 0; i < 96; ++i)
        {
            tiny.zone.loopStart = (uint64_t) (i % 5);
            tiny.zone.loopEnd = (uint64_t) (5 + (i / 5) % 5);
            g.samples.push_back (tiny);
        }

        d.groups = { g };
        const auto bytes = encodeVtn (d);
        const auto path = tempPath ("budget.vtn");
        writeFile (path, bytes);

        VInstrument instrument;
        // The peak is taken relative to the count at the start, so bytes held before the load are
        // not counted.
        const auto before = vtr::bench::startHeapPeak();
        const bool loaded = instrument.loadFromFile (path);
        const auto peak = vtr::bench::peakHeapBytes.load() - before;
        std::remove (path.c_str());

        int zones = 0;

        for (int gi = 0; gi < instrument.getNumGroups(); ++gi)
            zones += instrument.getGroup (gi)->getNumZones();

        std::printf ("budget   %zu-byte file, %d entries naming one 10-frame sound: load %s, %d zones, "
                     "peak +%.1f MB allocated (%.0fx the file)\n",
                     bytes.size(), (int) g.samples.size(), loaded ? "succeeded" : "failed", zones,
                     (double) peak / 1.0e6, (double) peak / (double) bytes.size());
    }

    //==============================================================================
    std::vector<uint8_t> noiseWave (int frames)
    {
        const auto dataBytes = (uint32_t) frames * 4u;
        std::vector<uint8_t> out;
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };
        text ("RIFF"); putInt (out, 36 + dataBytes, 4); text ("WAVE");
        text ("fmt "); putInt (out, 16, 4); putInt (out, 1, 2); putInt (out, 2, 2);
        putInt (out, 48000, 4); putInt (out, 48000 * 4, 4); putInt (out, 4, 2); putInt (out, 16, 2);
        text ("data"); putInt (out, dataBytes, 4);
        uint32_t state = 7;

        // dataBytes / 2 samples of 16 bits, frames × 2 in all; each is the top 16 bits of a linear
        // congruential generator.
        for (uint32_t i = 0; i < dataBytes / 2; ++i)
        {
            state = state * 1664525u + 1013904223u;
            putInt (out, state >> 16, 2);
        }

        return out;
    }

    void benchRegistry()
    {
        const auto folder = tempPath ("registry");
        std::string mk = "mkdir -p " + folder;
        // Without the folder the whole registry case is skipped, with nothing printed.
        if (std::system (mk.c_str()) != 0) return;

        // 30 seconds, 1440000 frames, 5760000 data bytes: longer than each voice's stream buffer,
        // so playback keeps needing refills.
        const int frames = 48000 * 30;
        writeFile (folder + "/noise.wav", noiseWave (frames));

        VtnInstrument d;
        // Not embedded: the instrument names noise.wav, written into the same folder, instead of
        // carrying the sound.
        d.embedded = false;
        d.params.streaming = d.params.storedStreaming = 1;
        d.params.voiceCount = d.params.storedVoiceCount = 64;
        d.params.streamBufferFrames = d.params.storedStreamBufferFrames = 1 << 17;
        VtnGroup g;
        g.params.active = 1;
        VtnSample s;
        s.path = "noise.wav";
        s.zone = plainZone (60, (uint64_t) frames);
        g.samples.push_back (s);
        d.groups = { g };
        writeFile (folder + "/stream.vtn", encodeVtn (d));

        // Times 40 constructions and destructions of an empty instrument, 10 ms apart, and reports
        // the mean and the longest.
        const auto buildAndDestroy = [] (double& mean, double& longest)
        {
            constexpr int rounds = 40;
            double total = 0.0;
            longest = 0.0;

            for (int r = 0; r < rounds; ++r)
            {
                const auto start = Clock::now();
                {
                    VInstrument other;
                }
                const auto ms = msSince (start);
                longest = std::max (longest, ms);
                total += ms;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            mean = total / rounds;
        };

        VInstrument streamed;
        streamed.loadFromFile (folder + "/stream.vtn");

        // The quiet baseline is taken before the audio thread and the slow client start.
        double quietMean = 0.0, quietLongest = 0.0;
        buildAndDestroy (quietMean, quietLongest);

        std::atomic<bool> running { true };

        std::thread audio ([&]
        {
            Channels out (512);

            for (int k = 0; k < 64; ++k)
                streamed.pushEvent (0x90, 0, (uint8_t) (32 + k), 100, 0);

            // Faster than real time: the halves come round every few milliseconds.
            while (running)
            {
                // 512 frames last about 10.7 ms at 48 kHz; rendering them every 200 µs or so
                // drains the stream buffers far faster than real time.
                streamed.renderBlock (out.pointers, 2, 512);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        // Another instrument on a slow disk: each of its refills takes 40 ms.
        struct SlowDisk : VTNThreadClient
        {
            void serviceStreams() override { std::this_thread::sleep_for (std::chrono::milliseconds (40)); }
        } slowDisk;

        // Registered before the requesting thread starts, so every pass it asks for includes this
        // client's 40 ms.
        registerThreadClient (&slowDisk);
        std::thread asking ([&] { while (running) { requestStreamingPass(); std::this_thread::sleep_for (std::chrono::milliseconds (5)); } });

        // 300 ms for streaming and the slow passes to be under way before the loaded measurement.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        double mean = 0.0, longest = 0.0;
        buildAndDestroy (mean, longest);

        // The registry alone: a client joining and leaving, as every instrument does.
        struct Idle : VTNThreadClient { void serviceStreams() override {} } idle;
        double registryLongest = 0.0, registryTotal = 0.0;
        constexpr int registryRounds = 200;

        // 200 joins and leaves of a client that does nothing, 2 ms apart, so each lands at a
        // different point of the running passes.
        for (int r = 0; r < registryRounds; ++r)
        {
            const auto start = Clock::now();
            registerThreadClient (&idle);
            unregisterThreadClient (&idle);
            const auto ms = msSince (start);
            registryLongest = std::max (registryLongest, ms);
            registryTotal += ms;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        // Both threads are stopped and joined before the slow client is unregistered, so no pass
        // is requested for it afterwards.
        running = false;
        audio.join();
        asking.join();
        unregisterThreadClient (&slowDisk);
        std::string rm = "rm -rf " + folder;
        // A failed removal is ignored; the figures are printed regardless.
        if (std::system (rm.c_str()) != 0) {}

        std::printf ("registry instrument built and destroyed while others stream (one from a disk that takes 40 ms "
                     "a refill): mean %.2f ms, longest %.2f ms "
                     "(with nothing streaming: mean %.2f ms, longest %.2f ms); joining and leaving the registry: "
                     "mean %.3f ms, longest %.3f ms\n", mean, longest, quietMean, quietLongest,
                     registryTotal / registryRounds, registryLongest);
    }
}

namespace
{
    void benchBuild()
    {
        // Stays alive through the loop, so no instrument built in it is ever the only one in
        // existence.
        VInstrument keepsTheThread;
        double construct = 0.0, destroy = 0.0;
        constexpr int rounds = 20;

        for (int r = 0; r < rounds; ++r)
        {
            const auto t0 = Clock::now();
            auto* instrument = new VInstrument();
            const auto t1 = Clock::now();
            delete instrument;
            // Construction and destruction are timed apart: t1 closes the first span and opens the
            // second.
            construct += std::chrono::duration<double, std::milli> (t1 - t0).count();
            destroy += msSince (t1);
        }

        std::printf ("build    an instrument built in %.2f ms, destroyed in %.2f ms (mean)\n", construct / rounds, destroy / rounds);
    }
}

int main (int argc, char** argv)
{
    std::vector<std::string> wanted (argv + 1, argv + argc);
    // With no arguments every case runs; the cases always run in the order below, whatever order
    // they are named in.
    const auto run = [&] (const char* name) { return wanted.empty() || std::find (wanted.begin(), wanted.end(), name) != wanted.end(); };

    if (run ("build"))    benchBuild();
    if (run ("scales"))   benchScales();
    if (run ("budget"))   benchBudget();
    if (run ("registry")) benchRegistry();
    if (run ("events"))   benchEvents();
    return 0;
}
