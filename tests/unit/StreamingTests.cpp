// The streaming service with whole instruments: streamed instruments loaded from files,
// played through their event queue and render loop, serviced by the streaming thread or
// by a synchronous pass; and the service's thread rules: one registry shared by
// instruments built, loaded and destroyed on several threads, a load that waits for the
// message thread, and WAVE files reopened for every refill.
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;
using namespace std::chrono_literals;

namespace
{
    constexpr int sampleFrames = 12000;
    constexpr int blockSize = 64;

    /** A 16-bit PCM WAVE file of noise that differs per seed. */
    std::vector<uint8_t> noiseWave (int channels, int frames, uint32_t seed)
    {
        const auto dataBytes = (uint32_t) (frames * channels * 2);
        std::vector<uint8_t> out;
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };

        text ("RIFF");
        putInt (out, 36 + dataBytes, 4);
        text ("WAVE");
        text ("fmt ");
        putInt (out, 16, 4);
        putInt (out, 1, 2);
        putInt (out, (uint64_t) channels, 2);
        putInt (out, 44100, 4);
        putInt (out, 44100u * 2u * (uint32_t) channels, 4);
        putInt (out, 2u * (uint32_t) channels, 2);
        putInt (out, 16, 2);
        text ("data");
        putInt (out, dataBytes, 4);

        uint32_t state = seed * 2654435761u + 1u;

        for (int i = 0; i < frames * channels; ++i)
        {
            state = state * 1664525u + 1013904223u;
            putInt (out, state >> 16, 2);
        }

        return out;
    }

    /** A folder of its own for one test, removed with its files afterwards. */
    struct Folder
    {
        Folder()
        {
            char pattern[] = "/tmp/vtr-stream-XXXXXX";

            if (::mkdtemp (pattern) != nullptr)
                root = pattern;
        }

        ~Folder()
        {
            for (auto& f : files)
                std::remove (f.c_str());

            ::rmdir (root.c_str());
        }

        std::string path (const std::string& name)
        {
            files.push_back (root + "/" + name);
            return files.back();
        }

        std::string write (const std::string& name, const std::vector<uint8_t>& bytes)
        {
            auto p = path (name);
            EXPECT_TRUE (writeFile (p, bytes));
            return p;
        }

        const std::string& get() const { return root; }

        std::string root;
        std::vector<std::string> files;
    };

    /** Two stereo WAVE files and instruments that play them: the first over keys 0..63,
        the second over 64..127. */
    struct Library
    {
        Library()
        {
            for (uint32_t i = 0; i < 2; ++i)
                waves.push_back (folder.write ("s" + std::to_string (i) + ".wav", noiseWave (2, sampleFrames, i + 1)));
        }

        /** An instrument file; `missing` adds a zone whose sample doesn't exist. */
        std::string instrument (const std::string& name, bool streaming, int streamFrames = 256, int voices = 2, bool missing = false)
        {
            VtnInstrument inst;
            inst.embedded = false;
            inst.params.streaming = inst.params.storedStreaming = streaming ? 1 : 0;
            inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = streamFrames;
            inst.params.voiceCount = inst.params.storedVoiceCount = voices;
            inst.params.interpolation = 2;

            VtnGroup g;
            g.params.active = 1;

            for (int i = 0; i < 2; ++i)
            {
                VtnSample s;
                s.path = waves[(size_t) i];
                s.zone = plainZone (60, sampleFrames - 4);
                s.zone.keyLow = 64 * i;
                s.zone.keyHigh = 64 * i + 63;
                s.zone.releaseMs = 20.0f;
                g.samples.push_back (s);
            }

            if (missing)
            {
                VtnSample s;
                s.path = folder.get() + "/missing.wav";
                s.zone = plainZone (60, 100);
                g.samples.push_back (s);
            }

            inst.groups = { g };
            const auto path = folder.path (name);
            EXPECT_TRUE (writeFile (path, encodeVtn (inst)));
            return path;
        }

        Folder folder;
        std::vector<std::string> waves;
    };

    std::vector<VDSVoice*> streamingVoices (VInstrument& instrument)
    {
        std::vector<VDSVoice*> out;

        for (int i = 0; i < instrument.getNumVoices(); ++i)
            if (auto* v = dynamic_cast<VDSVoice*> (instrument.getVoice (i)))
                out.push_back (v);

        return out;
    }

    bool anyPending (VInstrument& instrument)
    {
        for (auto* v : streamingVoices (instrument))
            if (v->hasPendingRefill())
                return true;

        return false;
    }

    /** Waits until the streaming thread has answered every request of the instrument. */
    bool waitUntilServiced (VInstrument& instrument, std::chrono::milliseconds limit = 5000ms)
    {
        const auto until = std::chrono::steady_clock::now() + limit;

        while (anyPending (instrument))
        {
            if (std::chrono::steady_clock::now() > until)
                return false;

            std::this_thread::sleep_for (100us);
        }

        return true;
    }

    uint32_t underrunsOf (VInstrument& instrument)
    {
        uint32_t n = 0;

        for (auto* v : streamingVoices (instrument))
            n += v->getUnderruns();

        return n;
    }

    std::vector<float> renderBlock (VInstrument& instrument)
    {
        std::vector<float> out (2 * blockSize, 0.0f);
        float* channels[] = { out.data(), out.data() + blockSize };
        instrument.renderBlock (channels, 2, blockSize);
        return out;
    }

    /** Notes that make the two-voice pool steal, retrigger and release. */
    void pushScore (VInstrument& instrument, int block)
    {
        switch (block)
        {
            case 0:   instrument.pushEvent (0x90, 0, 60, 127, 3); break;
            case 5:   instrument.pushEvent (0x90, 0, 71, 100, 17); break;
            case 12:  instrument.pushEvent (0x90, 0, 55, 127, 40); break;    // steals
            case 20:  instrument.pushEvent (0x80, 0, 71, 0, 0); break;
            case 26:  instrument.pushEvent (0x90, 0, 80, 90, 9); break;
            case 27:  instrument.pushEvent (0x90, 0, 62, 127, 63); break;    // steals again
            case 60:  instrument.pushEvent (0x80, 0, 80, 0, 1); break;
            default:  break;
        }
    }

    /** A delegate whose missing-sample question blocks until the test answers, as the
        processor's does while the message thread shows a chooser. */
    struct BlockingDelegate : VTNDelegate
    {
        bool loadProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void parametersChanged() override {}

        void locateMissingSample (const std::string&, char[512]) override
        {
            std::unique_lock<std::mutex> lock (mutex);
            asked = true;
            changed.notify_all();
            changed.wait (lock, [this] { return answered; });
        }

        void waitUntilAsked()
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return asked; });
        }

        void answer()
        {
            std::lock_guard<std::mutex> lock (mutex);
            answered = true;
            changed.notify_all();
        }

        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false, answered = false;
    };
}

//==============================================================================
TEST (StreamingInstrument, PlaysLikeTheSameInstrumentInMemory)
{
    Library library;
    VInstrument inMemory, streamed;
    ASSERT_TRUE (inMemory.loadFromFile (library.instrument ("ram.vtn", false)));
    ASSERT_TRUE (streamed.loadFromFile (library.instrument ("disk.vtn", true)));
    ASSERT_EQ (streamingVoices (streamed).size(), 2u);

    // Passes on the test thread after every block, whatever the streaming thread does.
    double energy = 0.0;
    int64_t furthestSegment = -1;

    for (int block = 0; block < 120; ++block)
    {
        pushScore (inMemory, block);
        pushScore (streamed, block);

        const auto expected = renderBlock (inMemory);
        const auto actual = renderBlock (streamed);
        ASSERT_EQ (actual, expected) << "block " << block;

        for (auto x : actual)
            energy += (double) x * x;

        for (auto* v : streamingVoices (streamed))
            furthestSegment = std::max (furthestSegment, v->getCurrentSegment());

        runStreamingPassNow();
    }

    EXPECT_GT (energy, 100.0);
    EXPECT_GT (furthestSegment, 10);
    EXPECT_EQ (underrunsOf (streamed), 0u);
}

TEST (StreamingInstrument, TheStreamingThreadAnswersEveryRequest)
{
    Library library;
    VInstrument inMemory, streamed;
    ASSERT_TRUE (inMemory.loadFromFile (library.instrument ("ram.vtn", false)));
    // A half outlasts a block even at the highest pitch of the score (about 3.2x).
    ASSERT_TRUE (streamed.loadFromFile (library.instrument ("disk.vtn", true, 512)));
    resetStreamingStats();

    for (int block = 0; block < 120; ++block)
    {
        pushScore (inMemory, block);
        pushScore (streamed, block);
        ASSERT_EQ (renderBlock (streamed), renderBlock (inMemory)) << "block " << block;
        ASSERT_TRUE (waitUntilServiced (streamed)) << "block " << block;
    }

    const auto stats = getStreamingStats();
    EXPECT_EQ (underrunsOf (streamed), 0u);
    EXPECT_EQ (stats.underruns, 0u);
    EXPECT_GT (stats.refills, 40u);
    EXPECT_GT (stats.maxLatencyNs, 0u);
    EXPECT_GE (stats.latencyPercentileNs (1.0), stats.latencyPercentileNs (0.5));
}

TEST (StreamingInstrument, PausedStreamingPlaysSilenceAndCountsUnderruns)
{
    Library library;
    VInstrument streamed;
    ASSERT_TRUE (streamed.loadFromFile (library.instrument ("disk.vtn", true, 64)));
    const auto before = getStreamingStats().underruns;

    setStreamingPaused (true);
    streamed.pushEvent (0x90, 0, 60, 127, 0);

    // The preload plays; the halves after it never arrive.
    std::vector<float> out;

    for (int block = 0; block < 4; ++block)
    {
        const auto b = renderBlock (streamed);
        out.insert (out.end(), b.begin(), b.begin() + blockSize);
    }

    setStreamingPaused (false);

    EXPECT_NE (out[10], 0.0f);

    for (size_t i = 64; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    EXPECT_GE (underrunsOf (streamed), 2u);
    EXPECT_GE (getStreamingStats().underruns - before, 2u);

    // Resuming wakes the thread: what was asked for meanwhile is answered.
    EXPECT_TRUE (waitUntilServiced (streamed));
}

//==============================================================================
TEST (StreamingThread, UnregisterWaitsForAPassInsideTheClientAndItIsNeverCalledAgain)
{
    struct SlowClient : VTNThreadClient
    {
        void serviceStreams() override
        {
            inside = true;
            ++calls;
            std::this_thread::sleep_for (30ms);
            inside = false;
        }

        std::atomic<bool> inside { false };
        std::atomic<int> calls { 0 };
    };

    VInstrument keepsTheThread;
    SlowClient client;
    registerThreadClient (&client);
    requestStreamingPass();

    while (! client.inside)
        std::this_thread::yield();

    unregisterThreadClient (&client);
    EXPECT_FALSE (client.inside);

    const int calls = client.calls;

    for (int i = 0; i < 20; ++i)
        requestStreamingPass();

    runStreamingPassNow();
    std::this_thread::sleep_for (20ms);
    EXPECT_EQ (client.calls, calls);
}

TEST (StreamingThread, InstrumentsComeAndGoWhileAnotherIsServiced)
{
    // A client whose service takes as long as the test wants (a slow disk): meanwhile,
    // instruments are built and destroyed on another thread without waiting for it.
    struct HeldClient : VTNThreadClient
    {
        void serviceStreams() override
        {
            std::unique_lock<std::mutex> lock (m);
            inside = true;
            changed.notify_all();
            changed.wait (lock, [this] { return released; });
            inside = false;
        }

        std::mutex m;
        std::condition_variable changed;
        bool inside = false, released = false;
    };

    VInstrument keepsTheThread;
    HeldClient client;
    registerThreadClient (&client);
    requestStreamingPass();

    {
        std::unique_lock<std::mutex> lock (client.m);
        ASSERT_TRUE (client.changed.wait_for (lock, 5s, [&] { return client.inside; }));
    }

    auto comeAndGo = std::async (std::launch::async, []
    {
        for (int i = 0; i < 3; ++i)
        {
            VInstrument passing;
            requestStreamingPass();
        }
    });

    const auto status = comeAndGo.wait_for (5s);

    {
        const std::lock_guard<std::mutex> lock (client.m);
        client.released = true;
        client.changed.notify_all();
    }

    comeAndGo.wait();
    unregisterThreadClient (&client);
    EXPECT_EQ (status, std::future_status::ready);
}

TEST (StreamingThread, AClientThatHadToSkipIsVisitedAgainWithoutANewRequest)
{
    struct SkippingClient : VTNThreadClient
    {
        void serviceStreams() override
        {
            if (++calls < 4)
                requestStreamingRetry();
        }

        std::atomic<int> calls { 0 };
    };

    VInstrument keepsTheThread;
    SkippingClient client;
    registerThreadClient (&client);
    requestStreamingPass();

    const auto until = std::chrono::steady_clock::now() + 2s;

    while (client.calls < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (1ms);

    EXPECT_EQ (client.calls, 4);

    // Once it stops asking, the thread sleeps until the next request.
    std::this_thread::sleep_for (150ms);
    EXPECT_EQ (client.calls, 4);
    unregisterThreadClient (&client);
}

TEST (StreamingThread, RequestsBeyondTheSemaphoreCeilingLoseNoRefill)
{
    // A client holds the thread inside a pass while far more requests arrive than the
    // semaphore counts; the voices' requests are state, so the passes that follow answer
    // every one of them.
    struct HoldingClient : VTNThreadClient
    {
        void serviceStreams() override
        {
            std::unique_lock<std::mutex> lock (mutex);
            inside = true;
            changed.notify_all();
            changed.wait (lock, [this] { return released; });
        }

        void waitUntilInside()
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return inside; });
        }

        void release()
        {
            std::lock_guard<std::mutex> lock (mutex);
            released = true;
            changed.notify_all();
        }

        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, released = false;
    };

    Library library;
    VInstrument streamed;
    ASSERT_TRUE (streamed.loadFromFile (library.instrument ("disk.vtn", true, 64, 8)));

    HoldingClient holder;
    registerThreadClient (&holder);
    requestStreamingPass();
    holder.waitUntilInside();
    struct Release { HoldingClient& h; ~Release() { h.release(); } } releaseOnExit { holder };

    int refused = 0;

    for (int i = 0; i < 1500; ++i)
        refused += requestStreamingPass() ? 0 : 1;

    for (int key = 60; key < 68; ++key)
        streamed.pushEvent (0x90, 0, (uint8_t) key, 127, 0);

    renderBlock (streamed);
    EXPECT_GT (refused, 500);
    EXPECT_TRUE (anyPending (streamed));

    holder.release();
    EXPECT_TRUE (waitUntilServiced (streamed));
    unregisterThreadClient (&holder);
}

TEST (StreamingThread, ALoadWaitingForTheMessageThreadStallsNoOtherInstrument)
{
    Library library;
    const auto blockedFile = library.instrument ("blocked.vtn", true, 256, 4, true);
    const auto playingFile = library.instrument ("playing.vtn", true, 128);

    VInstrument playing;
    ASSERT_TRUE (playing.loadFromFile (playingFile));

    BlockingDelegate delegate;
    VInstrument loading;
    loading.setDelegate (&delegate);

    // The load stops in the middle, with its groups half built, until the "message
    // thread" (this test) answers; it is answered on every way out of the test.
    auto load = std::async (std::launch::async, [&] { return loading.loadFromFile (blockedFile); });
    struct Answer { BlockingDelegate& d; ~Answer() { d.answer(); } } answerOnExit { delegate };
    delegate.waitUntilAsked();

    // Meanwhile the other instrument streams, passes skip the loading one, and the
    // message thread builds and destroys instruments.
    playing.pushEvent (0x90, 0, 60, 127, 0);
    playing.pushEvent (0x90, 0, 70, 127, 0);

    for (int block = 0; block < 60; ++block)
    {
        renderBlock (playing);
        ASSERT_TRUE (waitUntilServiced (playing, 2000ms)) << "block " << block;
    }

    runStreamingPassNow();

    {
        VInstrument builtMeanwhile;
    }

    EXPECT_EQ (underrunsOf (playing), 0u);
    EXPECT_EQ (load.wait_for (0ms), std::future_status::timeout);

    delegate.answer();
    EXPECT_TRUE (load.get());

    // The loaded instrument streams as soon as its load is done.
    loading.pushEvent (0x90, 0, 65, 127, 0);

    for (int block = 0; block < 20; ++block)
    {
        renderBlock (loading);
        ASSERT_TRUE (waitUntilServiced (loading)) << "block " << block;
    }

    EXPECT_EQ (underrunsOf (loading), 0u);
}

TEST (StreamingThread, ReloadsWhileRefillsArePendingNeverMeetTheStreamingThread)
{
    Library library;
    const std::string files[] = { library.instrument ("a.vtn", true, 64, 8), library.instrument ("b.vtn", true, 100, 3) };
    VInstrument instrument;

    // Keeps the streaming thread passing over the instrument all the time.
    std::atomic<bool> done { false };
    std::thread nagging ([&]
    {
        while (! done)
        {
            requestStreamingPass();
            std::this_thread::sleep_for (50us);
        }
    });

    for (int round = 0; round < 16; ++round)
    {
        ASSERT_TRUE (instrument.loadFromFile (files[round % 2]));

        for (int key = 50; key < 74; key += 3)
            instrument.pushEvent (0x90, 0, (uint8_t) key, 127, key - 50);

        // Enough blocks to leave requests outstanding when the next load starts.
        for (int block = 0; block < 6; ++block)
            renderBlock (instrument);

        if (round % 4 == 3)
            instrument.resetToDefault();
    }

    done = true;
    nagging.join();
}

TEST (StreamingThread, InstrumentsThatStreamAreBuiltPlayedAndDestroyedOnSeveralThreadsAtOnce)
{
    Library library;
    const auto file = library.instrument ("shared.vtn", true, 64, 4);

    {
        std::vector<std::thread> threads;

        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&, t]
            {
                for (int i = 0; i < 3; ++i)
                {
                    VInstrument instrument;
                    EXPECT_TRUE (instrument.loadFromFile (file));

                    for (int block = 0; block < 30; ++block)
                    {
                        if (block % 7 == 0)
                            instrument.pushEvent (0x90, 0, (uint8_t) (50 + 5 * t + block % 20), 127, 0);

                        renderBlock (instrument);
                    }
                }
            });

        for (auto& t : threads)
            t.join();
    }

    EXPECT_EQ (getStreamingInstanceCount(), 0);
    EXPECT_FALSE (isStreamingThreadRunning());
}

//==============================================================================
TEST (StreamingFiles, NoteStartsReadTheRateWhileRefillsReopenTheFile)
{
    // A streamed zone reopens its file for every refill on the streaming thread while
    // note starts read the source's rate on the audio thread (checked by the thread
    // sanitizer run; here the pitch must simply never change).
    Library library;
    VInstrument streamed;
    ASSERT_TRUE (streamed.loadFromFile (library.instrument ("disk.vtn", true, 16, 8)));

    std::atomic<bool> done { false };
    std::thread refills ([&]
    {
        while (! done)
            runStreamingPassNow();
    });

    for (int block = 0; block < 200; ++block)
    {
        if (block % 3 == 0)
            streamed.pushEvent (0x90, 0, 60, 127, 0);

        renderBlock (streamed);

        for (auto* v : streamingVoices (streamed))
            if (v->isActive())
                ASSERT_EQ (v->getIncrement(), 1.0) << block;
    }

    done = true;
    refills.join();
}
