// The render loop in runs between events against the same engine rendered sample by
// sample, every voice one frame at a time: random instruments (zones with and without
// loops, int16 and float, mono and stereo, streamed and in memory, every interpolation
// kind, several output pairs) played by random event streams must give the same samples.
#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace vtr;
using namespace vtr::test;

namespace
{
    // One configuration of the comparison. The seed feeds the single generator that draws the
    // instrument, every block's events and every block size, so a failing case replays exactly
    // from its seed and the fields beside it.
    struct Case
    {
        uint32_t seed;
        int32_t interpolation;
        bool streaming;
        bool int16Engine;   // the instrument keeps int16 frames (else float)
        int32_t playMode;
        int32_t lfoTarget;
        // Number of output buffers handed to renderBlock; the cases use one to six.
        int numChannels;
        bool steady = false;   // envelopes that settle, no glide and no LFO: long stretches
                               // in which only the position moves
    };

    // Builds one zone's source data and settings from the shared generator. Zone 0 takes keys
    // 0..63 and zone 1 keys 64..127, so the two zones of a group split the keyboard between them.
    VtnSample randomSample (std::mt19937& rng, const std::string& path, int zoneIndex, bool int16Frames, bool steady)
    {
        auto pick = [&] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };
        auto real = [&] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (rng); };

        VtnSample s;
        s.path = path;
        s.channels = pick (1, 2);
        // Neither rate equals the 48000 that both engines are set to in playBoth.
        s.sampleRate = pick (0, 1) != 0 ? 44100 : 32000;
        const int frames = pick (200, 3000);
        // The stored blocks have the instrument's sample format.
        if (! int16Frames)
        {
            s.format = 4;
            for (int n = 0; n < frames * s.channels; ++n)
                s.floatData.push_back (real (-0.9f, 0.9f));
        }
        else
        {
            // int16 frames span -30000..30000 and float frames -0.9..0.9, both short of full
            // scale.
            for (int n = 0; n < frames * s.channels; ++n)
                s.int16Data.push_back ((int16_t) pick (-30000, 30000));
        }

        auto& z = s.zone;
        // Starts from plainZone's settings, then the lines below overwrite most of them at random.
        z = plainZone (pick (40, 80), (uint64_t) frames);
        z.keyLow = zoneIndex == 0 ? 0 : 64;
        z.keyHigh = zoneIndex == 0 ? 63 : 127;
        z.startFrame = (uint64_t) pick (0, 20);
        // The end lies at least at half the sound. With at least 200 frames and a start of at most
        // 20, every zone keeps at least 80 frames between start and end.
        z.endFrame = (uint64_t) pick (frames / 2, frames);
        z.ignoreVelocity = pick (0, 1);
        z.gainDb = real (-12.0f, 3.0f);
        z.pan = real (-1.0f, 1.0f);
        z.attackMs = pick (0, 1) != 0 ? real (0.0f, 20.0f) : 0.0f;
        z.decayMs = real (0.0f, 50.0f);
        z.sustainDb = real (-20.0f, 0.0f);
        // Release time is zero one time in four, and fixed pitch is drawn one time in six.
        z.releaseMs = pick (0, 3) == 0 ? 0.0f : real (1.0f, 40.0f);
        z.fineTuneCents = real (-50.0f, 50.0f);
        z.fixedPitch = pick (0, 5) == 0 ? 1 : 0;

        if (steady)
        {
            // At full level at once, or a short decay to a level it then keeps.
            z.attackMs = pick (0, 1) != 0 ? real (0.0f, 2.0f) : 0.0f;
            z.decayMs = pick (0, 1) != 0 ? real (0.5f, 3.0f) : 0.0f;
            // Sustain goes below 0 dB only when a decay was drawn. With no decay it stays at 0 dB.
            z.sustainDb = z.decayMs > 0.0f ? real (-12.0f, 0.0f) : 0.0f;
        }

        switch (pick (0, 2))
        {
            case 0:
                z.playMode = (int32_t) ZonePlayMode::normal;
                break;
            case 1:
                z.playMode = (int32_t) ZonePlayMode::loop;
                // Loop start lies above the zone's start and at most at half the sound, and loop
                // end lies at least three frames after it. For example, 200 frames with start 20
                // give a loop start in 21..100 and a loop end from that plus 3 up to 200. The end
                // frame then moves to the whole sound so the loop fits inside it.
                z.loopStart = (uint64_t) pick ((int) z.startFrame + 1, frames / 2);
                z.loopEnd = (uint64_t) pick ((int) z.loopStart + 3, frames);
                z.endFrame = (uint64_t) frames;
                break;
            default:
                z.playMode = (int32_t) ZonePlayMode::oneShot;
                break;
        }

        return s;
    }

    // Encodes a random instrument for the case into a temporary file and returns its path. The
    // name holds the process id and the seed, so concurrent test processes and different cases use
    // different files.
    std::string writeRandomInstrument (const Case& c, std::mt19937& rng)
    {
        auto pick = [&] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };

        VtnInstrument inst;
        auto& p = inst.params;
        p.interpolation = c.interpolation;
        // Each setting that has a stored twin gets the same value in both fields.
        p.streaming = p.storedStreaming = c.streaming ? 1 : 0;
        // Buffers of 64..300 frames lie far below the longest sounds (3000 frames), so a streamed
        // zone spans many buffer lengths.
        p.streamBufferFrames = p.storedStreamBufferFrames = pick (64, 300);
        p.sample16Bit = p.storedSample16Bit = c.int16Engine ? 1 : 0;
        p.voiceCount = p.storedVoiceCount = pick (3, 10);
        p.playMode = c.playMode;
        p.glideMs = pick (0, 1) != 0 ? (float) pick (1, 30) : 0.0f;
        p.lfoTarget = c.lfoTarget;
        p.lfoShape = pick (0, 4);
        p.lfoRateHz = (float) pick (1, 40);
        p.lfoDepth = (float) pick (0, 10) / 10.0f;
        p.lfoDepthSource = pick (0, 3);
        p.filterType = pick (0, 2);
        p.filterCutoff = 0.5f;
        p.gainDb = -6.0f;
        p.hardClip = pick (0, 1);

        // Steady cases also drop glide, LFO depth and any controller source for that depth, on top
        // of the settling envelopes that randomSample gives them.
        if (c.steady)
        {
            p.glideMs = 0.0f;
            p.lfoDepth = 0.0f;
            p.lfoDepthSource = lfoDepthNone;
        }

        // One or two groups, each with the two key-splitting zones, so every key from 0 to 127
        // finds a zone in each group.
        const int groups = pick (1, 2);

        for (int g = 0; g < groups; ++g)
        {
            VtnGroup group;
            group.name = "g" + std::to_string (g);
            group.params.active = 1;
            group.params.outputPair = pick (0, 2);
            group.params.tuneSemitones = (float) pick (-2, 2);

            for (int z = 0; z < 2; ++z)
                group.samples.push_back (randomSample (rng, "s" + std::to_string (g) + std::to_string (z) + ".wav", z, c.int16Engine, c.steady));

            inst.groups.push_back (group);
        }

        const auto path = testing::TempDir() + "renderpath_" + std::to_string (getpid()) + "_" + std::to_string (c.seed) + ".vtn";
        EXPECT_TRUE (writeFile (path, encodeVtn (inst)));
        return path;
    }

    /** Random MIDI for one block, pushed identically into both engines. */
    void pushRandomEvents (std::mt19937& rng, int blockSize, bool steady, VInstrument& a, VInstrument& b)
    {
        auto pick = [&] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };
        // A quarter of the blocks get no events, and the rest get one to six.
        const int count = pick (0, 3) == 0 ? 0 : pick (1, 6);

        for (int e = 0; e < count; ++e)
        {
            // Defaults to a note on with key 36..90. Velocity is never 0, so a note on never
            // doubles as a note off.
            uint8_t status = 0x90, d1 = (uint8_t) pick (36, 90), d2 = (uint8_t) pick (1, 127);

            // Weights out of twelve: note on 3, note off 2, and 1 each for pitch bend, LFO depth,
            // one of five controllers, pedal, envelope scales, key pressure and all off. All off
            // sends controller 120 one time in six and 123 otherwise.
            switch (pick (0, 11))
            {
                case 0: case 1: case 2: break;                                                  // note on
                case 3: case 4: status = 0x80; break;                                           // note off
                case 5: status = 0xe0; d1 = (uint8_t) pick (0, 127); d2 = (uint8_t) pick (0, 127); break;
                // Steady cases send controller 7 here instead of 1.
                case 6: status = 0xb0; d1 = steady ? 7 : 1; break;                              // LFO depth
                case 7: status = 0xb0; d1 = (uint8_t) std::array<int, 5> { 7, 10, 11, 74, 6 } [(size_t) pick (0, 4)]; break;
                case 8: status = 0xb0; d1 = 64; d2 = (uint8_t) (pick (0, 1) * 127); break;     // pedal
                case 9: status = 0xb0; d1 = (uint8_t) pick (72, 76); break;                    // envelope scales
                case 10: status = 0xa0; break;                                                  // key pressure
                default: status = 0xb0; d1 = pick (0, 5) == 0 ? 120 : 123; d2 = 0; break;      // all off
            }

            // Mostly inside the block, some at its start, some beyond its end.
            const int time = pick (0, 4) == 0 ? 0 : pick (0, blockSize + blockSize / 4);
            // One event in five sits at time 0, and the rest fall anywhere in 0..size*1.25. For a
            // 400-sample block that is 0..500, so some events land after the block's last sample.
            // Both engines get each event with the same time.
            a.pushEvent (status, 0, d1, d2, time);
            b.pushEvent (status, 0, d1, d2, time);
        }
    }

    // Renders one block into fresh buffers prefilled with 9.0f, so a sample that one engine leaves
    // unwritten and the other writes shows up as a mismatch.
    std::vector<std::vector<float>> render (VInstrument& instrument, int numChannels, int numSamples)
    {
        std::vector<std::vector<float>> out ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 9.0f));
        std::vector<float*> pointers;

        for (auto& channel : out)
            pointers.push_back (channel.data());

        instrument.renderBlock (pointers.data(), numChannels, numSamples);
        return out;
    }

    /** The streaming thread stays out of the way; the test services the voices itself,
        at the same points for both engines. */
    struct StreamingPaused
    {
        // Pauses the streaming thread for as long as the object lives.
        StreamingPaused()  { setStreamingPaused (true); }
        ~StreamingPaused() { setStreamingPaused (false); }
    };

    struct Played
    {
        int64_t frames = 0;          // non-zero output samples
        int64_t streamedBlocks = 0;  // blocks in which some voice played from its halves
    };

    // Runs both engines through 160 blocks of the same random events and compares every output
    // sample exactly. It returns at the first mismatch with the counts gathered so far.
    Played playBoth (const Case& c)
    {
        std::mt19937 rng (c.seed);
        const auto path = writeRandomInstrument (c, rng);
        // Declared before the engines, so it is destroyed after them and the thread stays paused
        // until both are gone.
        const StreamingPaused paused;

        VInstrument reference, runs;
        EXPECT_TRUE (reference.loadFromFile (path));
        EXPECT_TRUE (runs.loadFromFile (path));
        // Removed right after loading and before any early return, so a failing case leaves no
        // file behind.
        std::remove (path.c_str());

        // Only the reference renders sample by sample. Both run at 48000, so event times mean the
        // same in each.
        reference.setSampleBySampleRendering (true);
        reference.setSampleRate (48000.0f);
        runs.setSampleRate (48000.0f);

        Played played;

        for (int block = 0; block < 160; ++block)
        {
            // Blocks of one sample up to more than the longest run.
            const int size = std::uniform_int_distribution<int> (0, 5) (rng) == 0 ? std::uniform_int_distribution<int> (1, 3) (rng)
                                                                                   : std::uniform_int_distribution<int> (16, 700) (rng);
            pushRandomEvents (rng, size, c.steady, reference, runs);

            const auto expected = render (reference, c.numChannels, size);
            const auto actual = render (runs, c.numChannels, size);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < size; ++i)
                {
                    const auto e = expected[(size_t) ch][(size_t) i], a = actual[(size_t) ch][(size_t) i];

                    // Same bits, NaN included.
                    if (! (e == a || (std::isnan (e) && std::isnan (a))))
                    {
                        // Stops at the first differing sample, so one divergence yields one
                        // failure instead of a flood.
                        ADD_FAILURE() << "seed " << c.seed << " block " << block << " channel " << ch << " sample " << i
                                      << ": sample by sample " << e << ", in runs " << a;
                        return played;
                    }

                    // Counts non-zero reference samples. A 9.0f prefill left in place would count
                    // too.
                    played.frames += e != 0.0f ? 1 : 0;
                }

            // Counts blocks, not voices. The break stops at the first voice of the run-based
            // engine that is active, streaming from disk and in a segment.
            for (int v = 0; v < runs.getNumVoices(); ++v)
                if (auto* voice = dynamic_cast<VDSVoice*> (runs.getVoice (v)))
                    if (voice->isActive() && voice->isStreamingFromDisk() && voice->getCurrentSegment() >= 0)
                    {
                        ++played.streamedBlocks;
                        break;
                    }

            // With the streaming thread paused, these calls are the only servicing, done once per
            // block for both engines at the same point.
            reference.serviceStreams();
            runs.serviceStreams();
        }

        return played;
    }
}

TEST (RenderPaths, RunsBetweenEventsMatchSampleBySampleRendering)
{
    // Tables are built before any engine is loaded.
    buildEngineTables();

    // Sixteen general cases, then seven steady ones that set the trailing field.
    const Case cases[] = {
        // seed interp streaming int16  playMode        lfoTarget                channels
        { 1,   0,     false,     true,  playModePoly,   lfoTargetNone,           2 },
        { 2,   1,     false,     true,  playModePoly,   lfoTargetPitch,          2 },
        { 3,   2,     false,     true,  playModePoly,   lfoTargetExpression,     4 },
        { 4,   2,     false,     false, playModePoly,   lfoTargetPan,            6 },
        { 5,   1,     false,     false, playModeMono,   lfoTargetPitch,          2 },
        { 6,   0,     false,     true,  playModeLegato, lfoTargetPitch,          4 },
        { 7,   2,     false,     true,  playModeLegato, lfoTargetNone,           3 },
        { 8,   1,     false,     true,  playModePoly,   lfoTargetPan,            1 },
        { 9,   0,     true,      true,  playModePoly,   lfoTargetPitch,          2 },
        { 10,  1,     true,      true,  playModePoly,   lfoTargetExpression,     4 },
        { 11,  2,     true,      false, playModePoly,   lfoTargetNone,           2 },
        { 12,  2,     true,      true,  playModeMono,   lfoTargetPitch,          2 },
        { 13,  1,     true,      false, playModeLegato, lfoTargetPan,            4 },
        { 14,  2,     true,      true,  playModeLegato, lfoTargetPitch,          2 },
        { 15,  0,     false,     false, playModePoly,   lfoTargetExpression,     2 },
        { 16,  2,     false,     true,  playModeMono,   lfoTargetPan,            2 },
        // Stretches in which only the position moves, in memory and streamed.
        { 17,  2,     false,     true,  playModePoly,   lfoTargetNone,           2, true },
        { 18,  1,     false,     false, playModePoly,   lfoTargetPitch,          4, true },
        { 19,  0,     false,     true,  playModeMono,   lfoTargetExpression,     2, true },
        { 20,  2,     true,      true,  playModePoly,   lfoTargetNone,           2, true },
        { 21,  1,     true,      false, playModePoly,   lfoTargetPan,            6, true },
        { 22,  0,     true,      true,  playModeLegato, lfoTargetNone,           1, true },
        { 23,  2,     true,      false, playModePoly,   lfoTargetNone,           2, true },
    };

    // Summed over every case, though only the streamed ones can add to it.
    int64_t streamedBlocks = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        const auto played = playBoth (c);
        // Every case must sound for more than 1000 samples, so two silent engines cannot match
        // trivially.
        EXPECT_GT (played.frames, 1000) << "seed " << c.seed << " hardly sounded";
        streamedBlocks += played.streamedBlocks;
    }

    // The streamed cases really played from the voices' halves, not only from preloads.
    EXPECT_GT (streamedBlocks, 20);
}
