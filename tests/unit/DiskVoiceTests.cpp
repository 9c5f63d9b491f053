// The disk-streaming voice against the in-memory voice: the same WAVE file as a zone held
// whole in memory and as a streamed zone (preload plus refills), both played frame by
// frame. The streamed voice is serviced synchronously on the test thread, so what it plays
// is exactly determined; with whole-frame increments, or a stream that starts at frame 0
// without a loop, the two voices must produce the same floats.
#include "engine/EngineEnums.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "engine/VWaveFile.h"
#include "support/AllocationCounter.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** 16-bit frames of noise that differs per seed, so one file's frames are never
        mistaken for another's. */
    Bytes noiseBytes (int channels, int frames, uint32_t seed)
    {
        Bytes out;
        uint32_t state = seed * 2654435761u + 1u;

        for (int i = 0; i < frames * channels; ++i)
        {
            state = state * 1664525u + 1013904223u;
            putLE (out, (uint16_t) (state >> 16), 2);
        }

        return out;
    }

    std::string writeNoiseWave (TempFolder& folder, const std::string& name, int channels, int frames,
                                uint32_t seed, uint32_t rate = 44100)
    {
        return folder.write (name, WaveBuilder().fmt (channels, 16, rate).chunk ("data", noiseBytes (channels, frames, seed)).build());
    }

    struct ZoneSetup
    {
        uint64_t startFrame = 0;
        int64_t endFrame = -1;          // -1: the source's last frame
        int32_t playMode = 0;
        uint64_t loopStart = 0, loopEnd = 0;
        bool crossfade = false;
    };

    struct Output
    {
        std::vector<float> left, right;
        std::vector<bool> active;

        void add (bool a, float l, float r)
        {
            active.push_back (a);
            left.push_back (a ? l : 0.0f);
            right.push_back (a ? r : 0.0f);
        }
    };

    /** First frame where the outputs differ, or -1. */
    long firstDifference (const Output& a, const Output& b)
    {
        for (size_t i = 0; i < a.left.size() && i < b.left.size(); ++i)
            if (a.active[i] != b.active[i] || a.left[i] != b.left[i] || a.right[i] != b.right[i])
                return (long) i;

        return a.left.size() == b.left.size() ? -1 : (long) std::min (a.left.size(), b.left.size());
    }

    /** Two instruments with the same settings but one streams, the other keeps samples in
        memory; zones and voices built on them directly. */
    struct Rig
    {
        Rig (int streamFrames, bool int16Frames = true, int interpolation = 2, int voiceHalfFrames = -1)
            : length (streamFrames)
        {
            for (auto* instrument : { &ram, &disk })
            {
                instrument->params.sample16Bit = int16Frames ? 1 : 0;
                instrument->params.streamBufferFrames = streamFrames;
                instrument->params.interpolation = interpolation;
            }

            ram.params.streaming = 0;
            disk.params.streaming = 1;

            ramVoice = std::make_unique<VVoice> (ram);
            diskVoice = std::make_unique<VDSVoice> (disk, voiceHalfFrames < 0 ? streamFrames : voiceHalfFrames, int16Frames);
        }

        /** A memory zone and a streamed zone on the same file with the same points. */
        std::pair<SampleZone*, SampleZone*> addZones (const std::string& path, const ZoneSetup& setup = {})
        {
            auto make = [&] (VInstrument& instrument)
            {
                auto zone = std::make_unique<SampleZone> (&instrument, path, nullptr, 0);
                EXPECT_TRUE (zone->isOpened()) << path;
                auto& p = zone->params;
                p.rootKey = 60;
                p.keyHigh = 127;
                p.velocityHigh = 127;
                p.playMode = setup.playMode;
                p.startFrame = setup.startFrame;
                p.releaseMs = 5.0f;

                if (setup.endFrame >= 0)
                    p.endFrame = (uint64_t) setup.endFrame;

                if (setup.playMode >= 2)
                {
                    p.loopStart = setup.loopStart;
                    p.loopEnd = setup.loopEnd;
                }

                p.loopCrossfade = setup.crossfade ? 1 : 0;
                zone->clampLoopPoints();
                zone->updateCoefficients();
                zones.push_back (std::move (zone));
                return zones.back().get();
            };

            auto* inMemory = make (ram);
            auto* streamed = make (disk);
            return { inMemory, streamed };
        }

        void start (std::pair<SampleZone*, SampleZone*> z, int key, Output* note = nullptr)
        {
            const bool a = ramVoice->start (z.first, (uint8_t) key, 127, 0);
            const bool b = diskVoice->start (z.second, (uint8_t) key, 127, 0);
            EXPECT_EQ (a, b);
            (void) note;
        }

        /** Renders n frames of both voices; the streamed one is serviced every
            `serviceEvery` frames (0: never). */
        void render (int n, int serviceEvery)
        {
            for (int i = 0; i < n; ++i)
            {
                if (serviceEvery > 0 && i % serviceEvery == 0)
                    diskVoice->serviceRefill();

                float l = 0, r = 0;
                bool a = ramVoice->renderFrame (l, r);
                memoryOut.add (a, l, r);

                l = r = 0;
                a = diskVoice->renderFrame (l, r);
                streamOut.add (a, l, r);
            }
        }

        int length;
        VInstrument ram, disk;
        std::vector<std::unique_ptr<SampleZone>> zones;
        std::unique_ptr<VVoice> ramVoice;
        std::unique_ptr<VDSVoice> diskVoice;
        Output memoryOut, streamOut;
    };
}

//==============================================================================
TEST (StreamingVoice, PlaysTheSameFramesAsTheInMemoryVoice)
{
    struct Case
    {
        const char* name;
        int channels;
        uint32_t rate;          // source rate; the engine runs at 44100
        bool int16Frames;
        int streamFrames;
        int key;                // root 60
        int interpolation;
        ZoneSetup zone;
        int frames;             // rendered
    };

    // Streams from frame 0 without a loop give the same positions for any increment;
    // starts elsewhere and loops are compared at whole-frame increments, where the
    // in-memory voice reads no frames across the loop seam either.
    const Case cases[] = {
        { "mono, increment 1",                    1, 44100, true,  64, 60, 2, {},                                    1200 },
        { "stereo from a start frame",            2, 44100, true,  50, 60, 2, { 37 },                                1200 },
        { "float frames",                         2, 44100, false, 64, 60, 2, {},                                    1200 },
        { "half speed, linear",                   2, 22050, true,  64, 60, 1, { 0, 1490 },                           2900 },
        { "a fifth up, cubic, across every seam", 1, 44100, true,  64, 67, 2, { 0, 1490 },                           1200 },
        { "a fourth down, stereo float",          2, 44100, false, 33, 55, 2, { 0, 1490 },                           1900 },
        { "no interpolation at an odd rate",      2, 30011, true,  40, 62, 0, { 0, 1490 },                           1500 },
        { "double speed",                         1, 88200, true,  64, 60, 2, {},                                     700 },
        { "loop inside the preload",              2, 44100, true,  64, 60, 2, { 0, -1, 2, 10, 40 },                  900 },
        { "loop over several halves",             1, 44100, true,  64, 60, 2, { 5, -1, 2, 100, 700 },               3000 },
        { "short loop after the preload",         2, 44100, true,  64, 60, 2, { 0, -1, 2, 200, 230 },               1500 },
        { "loop as long as a half, on its seams", 1, 44100, true,  64, 60, 2, { 0, -1, 2, 64, 128 },                1500 },
        { "loop at double speed",                 2, 88200, true,  64, 60, 2, { 0, -1, 2, 100, 333 },               1500 },
        { "loop from the start frame",            1, 44100, true,  64, 60, 2, { 300, 1400, 2, 300, 500 },           1500 },
        { "one-frame stream length",              1, 44100, true,   1, 60, 2, { 0, 400 },                            500 },
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = writeNoiseWave (folder, std::string ("v") + std::to_string (&c - cases) + ".wav", c.channels, 1500, 7, c.rate);

        Rig rig (c.streamFrames, c.int16Frames, c.interpolation);
        const auto zones = rig.addZones (path, c.zone);
        rig.start (zones, c.key);

        // Serviced well within the time a half plays.
        rig.render (c.frames, std::clamp (c.streamFrames / 4, 1, 4));

        EXPECT_EQ (firstDifference (rig.memoryOut, rig.streamOut), -1);
        EXPECT_EQ (rig.diskVoice->getUnderruns(), 0u);

        // Each case plays well beyond its preload.
        EXPECT_GT (rig.diskVoice->getCurrentSegment(), 1);
    }
}

TEST (StreamingVoice, LegatoRetriggerAndStealMatchTheInMemoryVoice)
{
    TempFolder folder;
    const auto first = writeNoiseWave (folder, "a.wav", 2, 3000, 1);
    const auto second = writeNoiseWave (folder, "b.wav", 2, 3000, 2);

    Rig rig (48);

    for (auto* instrument : { &rig.ram, &rig.disk })
        instrument->params.playMode = playModeLegato;

    const auto a = rig.addZones (first);
    const auto b = rig.addZones (second);

    rig.start (a, 60);
    rig.render (130, 5);

    // Legato: the note jumps a third up and keeps its stream (no new preload).
    const auto segment = rig.diskVoice->getCurrentSegment();
    rig.start (a, 64);
    EXPECT_EQ (rig.diskVoice->getCurrentSegment(), segment);
    rig.render (200, 5);

    // Stolen: the new note waits for the fast fade, then starts on the other file from
    // its own preload; the first note's halves are never heard again.
    rig.ramVoice->steal();
    rig.diskVoice->steal();
    EXPECT_FALSE (rig.ramVoice->start (b.first, 58, 127, 0));
    EXPECT_FALSE (rig.diskVoice->start (b.second, 58, 127, 0));
    rig.render (600, 5);

    EXPECT_TRUE (rig.diskVoice->isActive());
    EXPECT_EQ (rig.diskVoice->getZone(), b.second);
    EXPECT_GT (rig.diskVoice->getCurrentSegment(), 3);

    // A second steal starts the deferred note at once.
    rig.ramVoice->steal();
    rig.diskVoice->steal();
    rig.ramVoice->start (a.first, 61, 127, 0);
    rig.diskVoice->start (a.second, 61, 127, 0);
    rig.render (10, 5);
    rig.ramVoice->steal();
    rig.diskVoice->steal();
    rig.render (400, 5);

    EXPECT_EQ (firstDifference (rig.memoryOut, rig.streamOut), -1);
    EXPECT_EQ (rig.diskVoice->getUnderruns(), 0u);
}

TEST (StreamingVoice, StreamFollowsTheZonesStreamedReadsWithCrossfades)
{
    // With a cross-fade the stream is what the zone's streamed reads deliver one after the
    // other, not the memory frames; the voice at increment 1 must replay that chain
    // exactly, including loops that fit a half exactly and loops shorter than a half.
    struct Case { const char* name; int streamFrames; ZoneSetup zone; };

    const Case cases[] = {
        { "long loop",                 256, { 0, -1, 2, 4100, 4900, true } },
        { "loop as long as a half",    256, { 0, -1, 2, 4200, 4456, true } },
        { "loop shorter than a half",  256, { 10, -1, 2, 4300, 4400, true } },
        { "loop ends on a seam",       100, { 0, -1, 2, 4100, 4200, true } },
        { "preload ends at loop end",  256, { 4100, -1, 2, 4100, 4356, true } },
    };

    TempFolder folder;
    const auto path = writeNoiseWave (folder, "x.wav", 2, 5000, 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.streamFrames, true, 0);
        const auto zones = rig.addZones (path, c.zone);
        auto* streamed = zones.second;
        const auto length = (size_t) c.streamFrames;

        // The chain of reads: preload, then each read from where the last one ended.
        std::vector<int16_t> stream (streamed->getInt16Buffer(), streamed->getInt16Buffer() + 2 * length);
        std::vector<int16_t> piece (2 * length);
        uint64_t position = c.zone.startFrame;

        {
            std::vector<int16_t> preload (2 * length);
            position = streamed->readFrames (position, preload.data());
        }

        const int frames = 7000;

        while (stream.size() < 2 * (size_t) frames + 2 * length)
        {
            position = streamed->readFrames (position, piece.data());
            stream.insert (stream.end(), piece.begin(), piece.end());
        }

        rig.diskVoice->start (streamed, 60, 127, 0);

        for (int i = 0; i < frames; ++i)
        {
            if (i % 16 == 0)
                rig.diskVoice->serviceRefill();

            float l = 0, r = 0;
            ASSERT_TRUE (rig.diskVoice->renderFrame (l, r)) << i;
            ASSERT_EQ (l, (float) stream[2 * (size_t) i] / 32768.0f) << i;
            ASSERT_EQ (r, (float) stream[2 * (size_t) i + 1] / 32768.0f) << i;
        }
    }
}

//==============================================================================
TEST (StreamingVoice, FreshStartAsksForBothHalvesAndLeavingThePreloadAsksForNothing)
{
    TempFolder folder;
    const auto path = writeNoiseWave (folder, "f.wav", 1, 2000, 4);
    Rig rig (32);
    const auto zones = rig.addZones (path);
    auto& voice = *rig.diskVoice;

    EXPECT_FALSE (voice.hasPendingRefill());
    rig.start (zones, 60);

    // The first request is answered although nothing has been played yet.
    EXPECT_TRUE (voice.hasPendingRefill());
    EXPECT_EQ (voice.serviceRefill(), 2);
    EXPECT_FALSE (voice.hasPendingRefill());

    // Through the preload and into half 0: nothing new to do.
    rig.render (33, 0);
    EXPECT_EQ (voice.getCurrentSegment(), 0);
    EXPECT_FALSE (voice.hasPendingRefill());
    EXPECT_EQ (voice.serviceRefill(), 0);

    // Into half 1: half 0 is wanted again for the segment after it.
    rig.render (32, 0);
    EXPECT_EQ (voice.getCurrentSegment(), 1);
    EXPECT_TRUE (voice.hasPendingRefill());
    EXPECT_EQ (voice.serviceRefill(), 1);

    rig.render (300, 8);
    EXPECT_EQ (firstDifference (rig.memoryOut, rig.streamOut), -1);
    EXPECT_EQ (voice.getUnderruns(), 0u);
}

TEST (StreamingVoice, LateRefillsPlaySilenceCountUnderrunsAndTheStreamResumesInPlace)
{
    TempFolder folder;
    const auto path = writeNoiseWave (folder, "u.wav", 2, 3000, 5);
    constexpr int length = 40;
    Rig rig (length);
    const auto zones = rig.addZones (path);
    auto& voice = *rig.diskVoice;
    const auto before = getStreamingStats().underruns;

    rig.start (zones, 60);
    voice.serviceRefill();

    // Preload and halves 0 and 1 play; nothing services the voice while it goes on
    // through three more halves, so it asks for a half on every switch.
    rig.render (5 * length + 10, 0);
    EXPECT_EQ (voice.getCurrentSegment(), 4);
    EXPECT_EQ (voice.getUnderruns(), 3u);     // segments 2, 3 and 4
    EXPECT_GE (getStreamingStats().underruns - before, 3u);

    // Up to the end of half 1 the stream played; from segment 2 on it is silent, not the
    // frames the halves held before.
    for (int i = 0; i < 5 * length + 10; ++i)
    {
        const bool played = i < 3 * length;

        if (played)
            ASSERT_EQ (rig.streamOut.left[(size_t) i], rig.memoryOut.left[(size_t) i]) << i;
        else
            ASSERT_EQ (rig.streamOut.left[(size_t) i], 0.0f) << i;
    }

    // One pass fills both halves for where the voice is now, in stream order, and the
    // voice continues in step with the in-memory one.
    EXPECT_EQ (voice.serviceRefill(), 2);
    const auto from = rig.streamOut.left.size();
    rig.render (400, 8);

    for (size_t i = from; i < rig.streamOut.left.size(); ++i)
    {
        ASSERT_EQ (rig.streamOut.left[i], rig.memoryOut.left[i]) << i;
        ASSERT_EQ (rig.streamOut.right[i], rig.memoryOut.right[i]) << i;
    }

    EXPECT_EQ (voice.getUnderruns(), 3u);
}

TEST (StreamingVoice, ANewNoteNeverPlaysThePreviousNotesHalves)
{
    TempFolder folder;
    const auto one = writeNoiseWave (folder, "1.wav", 1, 2000, 6);
    const auto two = writeNoiseWave (folder, "2.wav", 1, 2000, 7);
    constexpr int length = 32;
    Rig rig (length);
    const auto a = rig.addZones (one);
    const auto b = rig.addZones (two);
    auto& voice = *rig.diskVoice;

    rig.start (a, 60);
    rig.render (5 * length, 4);
    rig.ramVoice->finish();
    voice.finish();
    EXPECT_FALSE (voice.hasPendingRefill());

    // A new note, not serviced: the preload plays, then silence where its halves would be.
    rig.start (b, 60);
    const auto from = rig.streamOut.left.size();
    rig.render (2 * length, 0);

    for (size_t i = from; i < from + length; ++i)
        ASSERT_EQ (rig.streamOut.left[i], rig.memoryOut.left[i]) << i;

    for (size_t i = from + length; i < from + 2 * length; ++i)
        ASSERT_EQ (rig.streamOut.left[i], 0.0f) << i;

    EXPECT_EQ (voice.getUnderruns(), 1u);
}

TEST (StreamingVoice, AStolenVoiceOnlyKeepsTheDeferredNoteAndItsStreamRunsOn)
{
    TempFolder folder;
    const auto one = writeNoiseWave (folder, "1.wav", 1, 2000, 8);
    const auto two = writeNoiseWave (folder, "2.wav", 1, 2000, 9);
    Rig rig (32);
    const auto a = rig.addZones (one);
    const auto b = rig.addZones (two);
    auto& voice = *rig.diskVoice;

    rig.start (a, 60);
    rig.render (40, 4);
    voice.steal();
    const auto counter = voice.getStreamCounter();

    EXPECT_FALSE (voice.start (b.second, 62, 100, 0));
    EXPECT_EQ (voice.getZone(), a.second);
    EXPECT_EQ (voice.getStreamCounter(), counter);
    EXPECT_FALSE (voice.hasPendingRefill());
}

TEST (StreamingVoice, ZonesThatDontFitTheHalvesAreRefusedAndMemoryZonesPlayFromMemory)
{
    TempFolder folder;
    const auto path = writeNoiseWave (folder, "m.wav", 2, 1000, 10);

    {
        // Halves of 32 frames can't take 64-frame refills.
        Rig rig (64, true, 2, 32);
        const auto zones = rig.addZones (path);
        EXPECT_FALSE (rig.diskVoice->start (zones.second, 60, 127, 0));
        EXPECT_FALSE (rig.diskVoice->isActive());
    }

    {
        // Float halves can't take int16 frames.
        Rig rig (64, true);
        VDSVoice floatVoice (rig.disk, 64, false);
        const auto zones = rig.addZones (path);
        EXPECT_FALSE (floatVoice.start (zones.second, 60, 127, 0));
    }

    {
        // A zone that holds its whole sound plays from memory on a streaming voice.
        Rig rig (64);
        const auto zones = rig.addZones (path);
        EXPECT_TRUE (rig.ramVoice->start (zones.first, 60, 127, 0));
        EXPECT_TRUE (rig.diskVoice->start (zones.first, 60, 127, 0));
        EXPECT_FALSE (rig.diskVoice->isStreamingFromDisk());
        EXPECT_FALSE (rig.diskVoice->hasPendingRefill());
        rig.render (1100, 0);
        EXPECT_EQ (firstDifference (rig.memoryOut, rig.streamOut), -1);
    }
}

TEST (StreamingVoice, ARefillThatReadsLessThanAskedPlaysSilenceForTheRest)
{
    TempFolder folder;
    constexpr int frames = 2000, kept = 500, length = 64;
    const auto path = writeNoiseWave (folder, "t.wav", 2, frames, 11);
    Rig rig (length, true, 0);
    const auto zones = rig.addZones (path);

    rig.start (zones, 60);
    rig.render (2 * length, 4);

    // The file loses its tail on disk while the note plays.
    const auto dataOffset = 44;
    ASSERT_EQ (::truncate (path.c_str(), dataOffset + kept * 4), 0);
    rig.render (frames - 2 * length, 4);

    for (size_t i = 0; i < rig.streamOut.left.size(); ++i)
    {
        const bool present = i < (size_t) kept;
        ASSERT_EQ (rig.streamOut.left[i], present ? rig.memoryOut.left[i] : 0.0f) << i;
        ASSERT_EQ (rig.streamOut.right[i], present ? rig.memoryOut.right[i] : 0.0f) << i;
    }
}

TEST (StreamingVoice, TheAudioSideNeverAllocates)
{
    TempFolder folder;
    const auto one = writeNoiseWave (folder, "1.wav", 2, 3000, 12);
    const auto two = writeNoiseWave (folder, "2.wav", 2, 3000, 13);
    Rig rig (64);
    const auto a = rig.addZones (one);
    const auto b = rig.addZones (two);
    auto& voice = *rig.diskVoice;
    size_t allocations = 0;

    const auto counted = [&] (const std::function<void()>& f)
    {
        ScopedAllocationCounter counter;
        f();
        allocations += counter.getCount();
    };

    counted ([&] { voice.start (a.second, 60, 127, 0); });

    for (int block = 0; block < 40; ++block)
    {
        voice.serviceRefill();

        counted ([&]
        {
            float l, r;

            for (int i = 0; i < 50; ++i)
                voice.renderFrame (l, r);

            if (block == 20)
            {
                voice.steal();
                voice.start (b.second, 64, 127, 0);
            }
        });
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (voice.getZone(), b.second);
}

//==============================================================================
TEST (StreamingFiles, ReopeningForARefillReusesTheParsedHeader)
{
    TempFolder folder;
    const auto path = folder.write ("h.wav", WaveBuilder().fmt (2, 16, 48000).data (2, 16, 1000).build());

    VWaveFile wave;
    ASSERT_TRUE (wave.open (path));
    wave.close();

    // The header is overwritten in place (the file keeps its size): a reopen that parsed
    // again would fail, the one that reuses the header reads the same frames.
    {
        FILE* f = std::fopen (path.c_str(), "r+b");
        ASSERT_NE (f, nullptr);
        std::fseek (f, 12, SEEK_SET);
        std::fwrite ("junk", 1, 4, f);
        std::fclose (f);
    }

    wave.reopen();
    ASSERT_TRUE (wave.isOpen());
    int16_t frame[2] = {};
    wave.seek (321);
    ASSERT_EQ (wave.readInt16 (frame, 1), 1u);
    EXPECT_EQ (frame[0], (int16_t) storedSample (16, 321, 0));
    EXPECT_EQ (frame[1], (int16_t) storedSample (16, 321, 1));
    wave.close();

    // Replaced by a longer file at another rate: the new frames are read, the rate the
    // voices were set up with stays.
    writeFile (path, WaveBuilder().fmt (2, 24, 22050).data (2, 24, 3000).build());
    wave.reopen();
    ASSERT_TRUE (wave.isOpen());
    EXPECT_EQ (wave.getSampleRate(), 48000);
    EXPECT_EQ (wave.getNumChannels(), 2);
    wave.seek (2500);
    ASSERT_EQ (wave.readInt16 (frame, 1), 1u);
    EXPECT_EQ (frame[1], expectedInt16 (24, storedSample (24, 2500, 1)));
    wave.close();

    // Gone: nothing about the source changes.
    std::remove (path.c_str());
    wave.reopen();
    EXPECT_FALSE (wave.isOpen());
    EXPECT_EQ (wave.getSampleRate(), 48000);
    EXPECT_EQ (wave.getNumChannels(), 2);
}
