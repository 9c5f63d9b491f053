// The engine's operations for other threads against the audio thread and against loads:
// events pushed from several threads, releases and pitch bends from the editor and the
// processor while a load replaces the voices, and the audio thread's block time when a
// lower-priority thread that pushes events is kept off the processor.
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    using Clock = std::chrono::steady_clock;

    std::string writeInstrument (const std::string& name, int voices, int frames = 100000)
    {
        VtnInstrument d;
        d.params.voiceCount = d.params.storedVoiceCount = voices;
        VtnGroup g;
        g.params.active = 1;
        g.samples.push_back (rampSample ("a.wav", frames));
        d.groups = { g };
        const auto path = testing::TempDir() + "threads_" + std::to_string (getpid()) + "_" + name + ".vtn";
        EXPECT_TRUE (writeFile (path, encodeVtn (d)));
        return path;
    }

    struct Block
    {
        explicit Block (int frames) : left ((size_t) frames), right ((size_t) frames) {}
        void render (VInstrument& i) { i.renderBlock (pointers, 2, (int32_t) left.size()); }
        std::vector<float> left, right;
        float* pointers[2] = { left.data(), right.data() };
    };

    int activeVoices (const VInstrument& i)
    {
        int n = 0;

        for (int v = 0; v < i.getNumVoices(); ++v)
            n += i.getVoice (v)->isActive() ? 1 : 0;

        return n;
    }

    bool setRealtime (int priority)
    {
        sched_param p {};
        p.sched_priority = priority;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &p) == 0;
    }

    void pinTo (int cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
    }
}

//==============================================================================
TEST (EngineThreads, ReleasesAndBendsFromOtherThreadsMeetLoadsAndRendering)
{
    // Two files with different voice counts: every load rebuilds the voice pool.
    const std::string files[] = { writeInstrument ("a", 8), writeInstrument ("b", 24) };
    VInstrument instrument;
    std::atomic<bool> running { true };

    // The editor's release button, the processor's reset and the pitch wheel, all the time.
    std::thread editor ([&]
    {
        for (int i = 0; running; ++i)
        {
            instrument.releaseVoices (i % 3 == 0, i % 2 == 0);
            instrument.setPitchBend ((float) (i % 200) / 100.0f - 1.0f);
            instrument.pushEvent (0x90, 0, (uint8_t) (40 + i % 30), 100, -1);

            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });

    // This thread stands for the loader and the audio thread, which the processor keeps
    // apart: loads alternate with blocks that bend the pitch and play notes.
    Block block (64);

    for (int round = 0; round < 40; ++round)
    {
        ASSERT_TRUE (instrument.loadFromFile (files[round % 2]));

        for (int b = 0; b < 4; ++b)
        {
            instrument.pushEvent (0xe0, 0, 0, (uint8_t) (b * 30), b);
            instrument.pushEvent (0x90, 0, (uint8_t) (60 + b), 100, 2 * b);
            block.render (instrument);
        }
    }

    running = false;
    editor.join();

    // A release asked for on another thread reaches the voices at the next block (the
    // editor's last notes are played out first; the load stops them).
    block.render (instrument);
    ASSERT_TRUE (instrument.loadFromFile (files[0]));
    block.render (instrument);
    instrument.pushEvent (0x90, 0, 60, 100, 0);
    block.render (instrument);
    ASSERT_EQ (activeVoices (instrument), 1);
    auto* voice = instrument.getVoice (0);
    ASSERT_TRUE (voice->isActive());

    std::thread ([&] { instrument.releaseVoices (false, false); }).join();
    EXPECT_FALSE (voice->isReleasing());
    block.render (instrument);
    EXPECT_TRUE (voice->isReleasing());
    EXPECT_FALSE (voice->isFastReleasing());

    for (const auto& f : files)
        std::remove (f.c_str());
}

TEST (EngineThreads, EventsFromSeveralThreadsAllArriveInEachThreadsOrder)
{
    // Notes on and off from three threads while the audio thread renders and pushes its
    // own: every note-on is followed by its note-off, so nothing may be left sounding.
    const auto file = writeInstrument ("order", 64);
    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (file));
    std::atomic<int> finished { 0 };
    std::vector<std::thread> producers;

    for (int t = 0; t < 3; ++t)
        producers.emplace_back ([&, t]
        {
            for (int i = 0; i < 3000; ++i)
            {
                const auto key = (uint8_t) (20 + 30 * t + i % 30);
                instrument.pushEvent (0x90, (uint8_t) t, key, 100, -1);
                instrument.pushEvent (0x80, (uint8_t) t, key, 0, -1);
            }

            ++finished;
        });

    Block block (32);

    while (finished < 3)
    {
        instrument.pushEvent (0x90, 9, 10, 100, 3);
        instrument.pushEvent (0x80, 9, 10, 0, 20);
        block.render (instrument);
    }

    for (auto& t : producers)
        t.join();

    block.render (instrument);
    block.render (instrument);
    EXPECT_EQ (instrument.getNumPendingEvents(), 0);

    for (int v = 0; v < instrument.getNumVoices(); ++v)
        if (instrument.getVoice (v)->isActive())
            EXPECT_TRUE (instrument.getVoice (v)->isReleasing()) << v;

    std::remove (file.c_str());
}

//==============================================================================
TEST (EngineThreadsScheduling, AudioThreadNeverWaitsForAThreadThatPushesEvents)
{
    // One core: the audio thread at real-time priority 80, an editor at normal priority
    // that pushes events without pause, and a real-time thread at 50 that keeps the core
    // in bursts of 100 ms, so the editor is preempted wherever it happens to be. A block
    // that had to wait for the editor would last a burst. The bursts leave a fifth of the
    // time free, well inside the system's share for real-time threads, which would
    // otherwise stop them all for the rest of a second.
    const auto file = writeInstrument ("priority", 32);
    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (file));
    std::remove (file.c_str());

    const int cpu = std::max (0, (int) std::thread::hardware_concurrency() - 1);
    std::atomic<bool> running { true };
    std::atomic<int> refused { 0 }, ready { 0 };

    std::thread busy ([&]
    {
        pinTo (cpu);

        if (! setRealtime (50))
            ++refused;

        ++ready;

        while (running)
        {
            const auto burst = Clock::now();

            while (running && Clock::now() - burst < std::chrono::milliseconds (100)) {}

            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
    });

    std::thread editor ([&]
    {
        pinTo (cpu);
        ++ready;

        for (int i = 0; running; ++i)
            instrument.pushEvent ((i & 1) ? 0x80 : 0x90, 0, (uint8_t) (40 + i % 40), 90, -1);
    });

    double longestMs = 0.0;

    std::thread audio ([&]
    {
        pinTo (cpu);

        // Wait for the others before rising to real time: a real-time thread spinning on
        // the core would keep a normal-priority thread that has yet to start off it.
        while (ready < 2 && running)
            std::this_thread::yield();

        if (! setRealtime (80))
            ++refused;

        Block block (64);
        const auto end = Clock::now() + std::chrono::milliseconds (1200);

        while (Clock::now() < end)
        {
            const auto start = Clock::now();

            for (int e = 0; e < 4; ++e)
                instrument.pushEvent (0xb0, 0, 1, (uint8_t) (e * 20), e * 16);

            block.render (instrument);
            longestMs = std::max (longestMs, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
            std::this_thread::sleep_for (std::chrono::microseconds (1300));
        }
    });

    audio.join();
    running = false;
    busy.join();
    editor.join();

    if (refused > 0)
        GTEST_SKIP() << "no privilege to set real-time priorities";

    // A block that waited for the editor would last a whole burst (100 ms); the margin
    // below that leaves room for a loaded machine's own stalls.
    EXPECT_LT (longestMs, 70.0);
}
