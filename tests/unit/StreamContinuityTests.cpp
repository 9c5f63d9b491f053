// A streamed note stays in step with its sound: when its file can't be read for a while,
// and when the host's blocks are longer than the instrument's stream length. The streams
// are serviced by hand between frames or blocks, so what plays is exactly determined,
// and the in-memory voice on the same file says what should play.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** Stereo 16-bit noise: no two stretches of the file alike, so a stream that runs
        late or early never matches the in-memory voice by chance. */
    Bytes noiseWave (int frames, uint32_t seed)
    {
        Bytes samples;
        uint32_t state = seed * 2654435761u + 1u;

        for (int i = 0; i < 2 * frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            putLE (samples, state >> 16, 2);
        }

        return WaveBuilder().fmt (2, 16).chunk ("data", samples).build();
    }

    /** One file played by an in-memory voice and by a streaming voice whose refills the
        test runs itself. */
    struct TwoVoices
    {
        TwoVoices (const std::string& path, int streamFrames) : length (streamFrames)
        {
            for (auto* instrument : { &ram, &disk })
            {
                instrument->params.sample16Bit = 1;
                instrument->params.streamBufferFrames = streamFrames;
                instrument->params.interpolation = 2;
            }

            ram.params.streaming = 0;
            disk.params.streaming = 1;

            for (auto* instrument : { &ram, &disk })
            {
                auto zone = std::make_unique<SampleZone> (instrument, path, nullptr, 0);
                EXPECT_TRUE (zone->isOpened());
                zone->params.rootKey = 60;
                zone->params.keyHigh = 127;
                zone->params.velocityHigh = 127;
                zone->clampLoopPoints();
                zone->updateCoefficients();
                zones.push_back (std::move (zone));
            }

            ramVoice = std::make_unique<VVoice> (ram);
            diskVoice = std::make_unique<VDSVoice> (disk, streamFrames, true);
            EXPECT_TRUE (ramVoice->start (zones[0].get(), 60, 127, 0));
            EXPECT_TRUE (diskVoice->start (zones[1].get(), 60, 127, 0));
        }

        /** n frames of both voices, the streaming one serviced every 8 frames. */
        void render (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                if (i % 8 == 0)
                    diskVoice->serviceRefill();

                float l = 0.0f, r = 0.0f;
                ramVoice->renderFrame (l, r);
                memory.push_back (l);
                l = r = 0.0f;
                diskVoice->renderFrame (l, r);
                streamed.push_back (l);
            }
        }

        int length;
        VInstrument ram, disk;
        std::vector<std::unique_ptr<SampleZone>> zones;
        std::unique_ptr<VVoice> ramVoice;
        std::unique_ptr<VDSVoice> diskVoice;
        std::vector<float> memory, streamed;
    };

    /** The first sample from `from` on where the two differ, or -1. */
    long firstDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
    {
        for (size_t i = from; i < a.size() || i < b.size(); ++i)
            if (i >= a.size() || i >= b.size() || a[i] != b[i])
                return (long) i;

        return -1;
    }
}

TEST (StreamContinuity, AStreamResumesWhereItsNoteIsOnceItsFileCanBeReadAgain)
{
    struct Case
    {
        const char* name;
        std::function<void (const std::string& path)> breakFile, restoreFile;
    };

    const Bytes wave = noiseWave (8000, 3);
    const Case cases[] = {
        { "renamed away and back",
          [] (const std::string& p) { ASSERT_EQ (std::rename (p.c_str(), (p + ".away").c_str()), 0); },
          [] (const std::string& p) { ASSERT_EQ (std::rename ((p + ".away").c_str(), p.c_str()), 0); } },
        { "cut short and written again",
          [] (const std::string& p) { ASSERT_EQ (::truncate (p.c_str(), 44 + 100 * 4), 0); },
          [&wave] (const std::string& p) { ASSERT_TRUE (writeFile (p, wave)); } },
    };

    constexpr int length = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto path = folder.path ("n.wav");
        ASSERT_TRUE (writeFile (path, wave));
        TwoVoices voices (path, length);

        voices.render (3 * length);
        c.breakFile (path);
        voices.render (10 * length);
        c.restoreFile (path);
        const auto back = voices.streamed.size();
        voices.render (40 * length);

        // The halves read during the outage are silent; from the first refill after it
        // the stream plays what the note has reached, frame for frame.
        const auto resumed = back + 2 * (size_t) length;
        EXPECT_EQ (firstDifference (voices.streamed, voices.memory, resumed), -1);
        EXPECT_GT (std::count_if (voices.streamed.begin() + (long) resumed, voices.streamed.end(),
                                  [] (float x) { return x != 0.0f; }), 30 * length);
    }
}

//==============================================================================
namespace
{
    /** Plays `path` as one zone over every key in `blockSize` blocks, the streams serviced
        between blocks; the left channel. */
    std::vector<float> playBlocks (const std::string& path, bool streaming, int streamFrames, int longestBlock,
                                   int blockSize, int blocks, uint32_t& underruns, int key = 60)
    {
        VInstrument instrument;
        instrument.params.streaming = instrument.params.storedStreaming = streaming ? 1 : 0;
        instrument.params.streamBufferFrames = instrument.params.storedStreamBufferFrames = streamFrames;
        instrument.params.interpolation = 2;
        instrument.setLongestBlock (longestBlock);
        instrument.buildVoicePool();

        auto zone = std::make_unique<SampleZone> (&instrument, path, nullptr, 0);
        EXPECT_TRUE (zone->isOpened());
        zone->params.rootKey = 60;
        zone->params.keyHigh = 127;
        zone->params.velocityHigh = 127;
        zone->clampLoopPoints();
        instrument.getGroup (0)->addZone (zone.release());

        std::vector<float> left;
        std::vector<float> out (2 * (size_t) blockSize);
        instrument.pushEvent (0x90, 0, (uint8_t) key, 127, 0);

        for (int b = 0; b < blocks; ++b)
        {
            std::fill (out.begin(), out.end(), 0.0f);
            float* channels[] = { out.data(), out.data() + blockSize };
            instrument.renderBlock (channels, 2, blockSize);
            instrument.serviceStreams();
            left.insert (left.end(), out.begin(), out.begin() + blockSize);
        }

        underruns = 0;

        for (int v = 0; v < instrument.getNumVoices(); ++v)
            if (auto* voice = dynamic_cast<VDSVoice*> (instrument.getVoice (v)))
                underruns += voice->getUnderruns();

        return left;
    }

    struct StreamingPaused
    {
        StreamingPaused()  { setStreamingPaused (true); }
        ~StreamingPaused() { setStreamingPaused (false); }
    };
}

TEST (StreamContinuity, BlocksLongerThanTheStoredStreamLengthPlayWithoutAGap)
{
    buildEngineTables();
    const StreamingPaused paused;
    TempFolder folder;
    const auto path = folder.path ("b.wav");
    ASSERT_TRUE (writeFile (path, noiseWave (30000, 4)));

    struct Case { int streamFrames, blockSize, key; };

    // Streams of a quarter, a half and a little less than the block; notes at their root,
    // an octave and two octaves above it (a step of 2 and 4 frames).
    for (const Case c : { Case { 256, 512, 60 }, Case { 256, 1024, 60 }, Case { 1000, 1024, 60 }, Case { 100, 441, 60 },
                          Case { 256, 1024, 72 }, Case { 1024, 1024, 84 }, Case { 100, 441, 84 } })
    {
        SCOPED_TRACE (testing::Message() << "stream of " << c.streamFrames << " in blocks of " << c.blockSize << ", key " << c.key);
        const int blocks = 20000 / c.blockSize;
        uint32_t underruns = 0, none = 0;
        const auto expected = playBlocks (path, false, c.streamFrames, c.blockSize, c.blockSize, blocks, none, c.key);
        const auto actual = playBlocks (path, true, c.streamFrames, c.blockSize, c.blockSize, blocks, underruns, c.key);

        EXPECT_EQ (underruns, 0u);
        EXPECT_EQ (firstDifference (actual, expected, 0), -1);
    }
}
