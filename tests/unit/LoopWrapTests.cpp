// Looped zones across their wraps, through whole instruments: a loop of one steady level
// must stay level at every pass, whatever the interpolation, the engine rate, the frame
// format and whether the zone plays from memory or streams, and the render in runs must
// give the same bits as the render sample by sample. A cross-faded loop sounds the same
// from a WAVE file and from a block inside the instrument, and a voice whose step is
// longer than its loop stays in it.
#include "engine/EngineTables.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "support/MonoWave.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    constexpr int loopFrames = 300;
    constexpr int blockSize = 128;

    struct LoopCase
    {
        bool streaming;
        int32_t interpolation;
        float engineRate;
        bool int16Frames;
        int channels;
        uint64_t loopStart;
        uint64_t loopEnd;   // stored; loopFrames lies one past the last frame
    };

    std::string describe (const LoopCase& s)
    {
        return std::string (s.streaming ? "streamed" : "in memory") + ", kind " + std::to_string (s.interpolation)
             + ", " + std::to_string ((int) s.engineRate) + " Hz, " + (s.int16Frames ? "int16" : "float")
             + ", " + std::to_string (s.channels) + " ch, loop " + std::to_string (s.loopStart) + " to "
             + std::to_string (s.loopEnd);
    }

    /** One zone over every key whose frames all hold one level, looped. A stored loop end
        one past the last frame, as sample editors write it, is brought inside the sound on
        load; one inside the sound leaves frames after the loop. */
    std::string writeSteadyLoop (const LoopCase& s, int index)
    {
        VtnInstrument inst;
        auto& p = inst.params;
        p.interpolation = s.interpolation;
        p.hardClip = 0;
        p.streaming = p.storedStreaming = s.streaming ? 1 : 0;
        p.streamBufferFrames = p.storedStreamBufferFrames = 128;
        p.sample16Bit = p.storedSample16Bit = s.int16Frames ? 1 : 0;

        VtnSample sample;
        sample.path = "steady.wav";
        sample.channels = s.channels;
        sample.zone = plainZone (60, loopFrames);
        sample.zone.playMode = 2;
        sample.zone.loopStart = s.loopStart;
        sample.zone.loopEnd = s.loopEnd;

        if (s.int16Frames)
        {
            sample.int16Data.assign ((size_t) (loopFrames * s.channels), 10000);
        }
        else
        {
            sample.format = 4;
            sample.floatData.assign ((size_t) (loopFrames * s.channels), 0.3f);
        }

        VtnGroup group;
        group.params.active = 1;
        group.samples = { sample };
        inst.groups = { group };

        const auto path = testing::TempDir() + "loopwrap_" + std::to_string (getpid()) + "_" + std::to_string (index) + ".vtn";
        EXPECT_TRUE (writeFile (path, encodeVtn (inst)));
        return path;
    }

    uint32_t underrunsOf (VInstrument& instrument)
    {
        uint32_t n = 0;

        for (int v = 0; v < instrument.getNumVoices(); ++v)
            if (auto* voice = dynamic_cast<VDSVoice*> (instrument.getVoice (v)))
                n += voice->getUnderruns();

        return n;
    }

    /** The streaming thread stays out of the way; the test services the voices itself. */
    struct StreamingPaused
    {
        StreamingPaused()  { setStreamingPaused (true); }
        ~StreamingPaused() { setStreamingPaused (false); }
    };
}

TEST (LoopWraps, ASteadyLoopStaysLevelAtEveryPass)
{
    buildEngineTables();
    const StreamingPaused paused;

    // Alive throughout, so the streaming thread isn't stopped and restarted for every case.
    const VInstrument keeper;
    int index = 0;

    for (bool streaming : { false, true })
        for (int32_t kind : { 0, 1, 2 })
            for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
                for (bool int16Frames : { true, false })
                    for (int channels : { 1, 2 })
                        for (uint64_t loopStart : { (uint64_t) 0, (uint64_t) 41 })
                            for (uint64_t loopEnd : { (uint64_t) loopFrames, (uint64_t) loopFrames - 50 })
                        {
                            const LoopCase s { streaming, kind, rate, int16Frames, channels, loopStart, loopEnd };

                            // Every layout with the loop from frame 0 to the end; other loop
                            // points in a few.
                            if ((loopStart != 0 || loopEnd != loopFrames) && (channels != 1 || ! int16Frames))
                                continue;

                            SCOPED_TRACE (describe (s));
                            const auto path = writeSteadyLoop (s, index++);
                            VInstrument bySample, inRuns;
                            ASSERT_TRUE (bySample.loadFromFile (path));
                            ASSERT_TRUE (inRuns.loadFromFile (path));
                            std::remove (path.c_str());

                            bySample.setSampleBySampleRendering (true);

                            for (auto* instrument : { &bySample, &inRuns })
                            {
                                instrument->setSampleRate (rate);
                                instrument->pushEvent (0x90, 0, 60, 127, 0);
                            }

                            // Eight passes of the loop at the slowest read (192 kHz).
                            const int samples = (int) (8.0 * loopFrames * rate / 44100.0);
                            float level = 0.0f;
                            int checked = 0;

                            for (int done = 0; done < samples; done += blockSize)
                            {
                                std::vector<float> expected (2 * blockSize), actual (2 * blockSize);
                                float* a[] = { expected.data(), expected.data() + blockSize };
                                float* b[] = { actual.data(), actual.data() + blockSize };
                                bySample.renderBlock (a, 2, blockSize);
                                inRuns.renderBlock (b, 2, blockSize);
                                bySample.serviceStreams();
                                inRuns.serviceStreams();

                                for (size_t i = 0; i < expected.size(); ++i)
                                    ASSERT_EQ (expected[i], actual[i]) << "sample " << done + (int) (i % blockSize);

                                for (int i = 0; i < blockSize; ++i)
                                {
                                    // The note's first frames lead in from the silence before
                                    // the sound.
                                    if (done + i < 8)
                                        continue;

                                    if (checked++ == 0)
                                        level = expected[(size_t) i];

                                    for (int ch = 0; ch < 2; ++ch)
                                        ASSERT_NEAR (expected[(size_t) (ch * blockSize + i)], level, 1e-4f * level)
                                            << "channel " << ch << " sample " << done + i;
                                }
                            }

                            EXPECT_GT (level, 0.1f);
                            EXPECT_EQ (underrunsOf (bySample) + underrunsOf (inRuns), 0u);
                        }
}

//==============================================================================
namespace
{
    /** Mono frames of a sine of `period` frames at half scale, as int16. */
    std::vector<int16_t> sineFrames (int frames, int period)
    {
        std::vector<int16_t> out ((size_t) frames);

        for (int n = 0; n < frames; ++n)
            out[(size_t) n] = (int16_t) std::lround (16384.0 * std::sin (2.0 * M_PI * n / period));

        return out;
    }

    /** A 16-bit mono 44.1 kHz WAVE file of those frames. */
    std::vector<uint8_t> monoWave (const std::vector<int16_t>& frames)
    {
        const auto file = mono16Wave ((int) frames.size(), [&] (int i) { return frames[(size_t) i]; });
        const auto* bytes = static_cast<const uint8_t*> (file.getData());
        return { bytes, bytes + file.getSize() };
    }

    enum class Source { wave, embeddedInt16, embeddedFloat };

    const char* nameOf (Source s)
    {
        return s == Source::wave ? "WAVE file" : s == Source::embeddedInt16 ? "embedded int16" : "embedded float";
    }

    /** One looped zone over every key on `frames`, from a WAVE file next to the instrument
        or from a block inside it (an embedded float block in an instrument of float frames). */
    struct LoopedInstrument
    {
        Source source = Source::wave;
        bool streaming = true;
        int32_t streamFrames = 4096;
        int32_t rootKey = 60;
        uint64_t loopStart = 0, loopEnd = 0;
        bool crossfade = false;

        std::string write (const std::vector<int16_t>& frames, const std::string& name) const
        {
            const auto base = testing::TempDir() + "loopwrap_" + std::to_string (getpid()) + "_" + name;
            VtnInstrument inst;
            auto& p = inst.params;
            p.interpolation = 2;
            p.hardClip = 0;
            p.streaming = p.storedStreaming = streaming ? 1 : 0;
            p.streamBufferFrames = p.storedStreamBufferFrames = streamFrames;
            p.sample16Bit = p.storedSample16Bit = source == Source::embeddedFloat ? 0 : 1;
            inst.embedded = source != Source::wave;

            VtnSample sample;
            sample.path = base + ".wav";
            sample.zone = plainZone (rootKey, frames.size() - 1);
            sample.zone.playMode = 2;
            sample.zone.loopStart = loopStart;
            sample.zone.loopEnd = loopEnd;
            sample.zone.loopCrossfade = crossfade ? 1 : 0;

            if (source == Source::wave)
                EXPECT_TRUE (writeFile (sample.path, monoWave (frames)));
            else if (source == Source::embeddedInt16)
                sample.int16Data = frames;
            else
            {
                sample.format = 4;

                for (auto v : frames)
                    sample.floatData.push_back ((float) v / 32768.0f);
            }

            VtnGroup group;
            group.params.active = 1;
            group.samples = { sample };
            inst.groups = { group };
            EXPECT_TRUE (writeFile (base + ".vtn", encodeVtn (inst)));
            return base;
        }
    };

    /** Holds `key` for `samples` samples in blocks of `block`, the streams serviced between
        blocks; the left channel. */
    std::vector<float> holdNote (VInstrument& instrument, int key, int samples, int block)
    {
        std::vector<float> left;
        std::vector<float> out (2 * (size_t) block);
        instrument.pushEvent (0x90, 0, (uint8_t) key, 127, 0);

        for (int done = 0; done < samples; done += block)
        {
            std::fill (out.begin(), out.end(), 0.0f);
            float* channels[] = { out.data(), out.data() + block };
            instrument.renderBlock (channels, 2, block);
            instrument.serviceStreams();
            left.insert (left.end(), out.begin(), out.begin() + block);
        }

        return left;
    }

    float rmsOf (const std::vector<float>& x, size_t from, size_t count)
    {
        double sum = 0.0;

        for (size_t i = from; i < from + count && i < x.size(); ++i)
            sum += (double) x[i] * x[i];

        return (float) std::sqrt (sum / (double) count);
    }

    void removeInstrument (const std::string& base)
    {
        std::remove ((base + ".vtn").c_str());
        std::remove ((base + ".wav").c_str());
    }
}

TEST (LoopWraps, AnEmbeddedCrossfadedLoopHoldsTheLevelOfTheSameLoopFromAWaveFile)
{
    buildEngineTables();
    const StreamingPaused paused;

    // A sine whose loop holds a whole number of periods: cross-faded toward the frames
    // before the loop start, which are the same sine, every pass keeps its level.
    constexpr int period = 100, loopStart = 8000, loopEnd = 16000, window = 1000;
    const auto frames = sineFrames (20000, period);
    const int samples = loopStart + 3 * (loopEnd - loopStart);

    // Streamed, and held whole with the cross-fade in its frames (a stream longer than
    // the sound).
    for (int32_t streamFrames : { 4096, 32768 })
        for (Source source : { Source::embeddedInt16, Source::embeddedFloat })
        {
            SCOPED_TRACE (std::string (nameOf (source)) + ", stream of " + std::to_string (streamFrames));
            LoopedInstrument reference;
            reference.streamFrames = streamFrames;
            reference.loopStart = loopStart;
            reference.loopEnd = loopEnd;
            reference.crossfade = true;
            LoopedInstrument embedded = reference;
            embedded.source = source;

            const auto referenceFile = reference.write (frames, "reference");
            const auto embeddedFile = embedded.write (frames, "embedded");
            VInstrument fromWave, fromBlock;
            ASSERT_TRUE (fromWave.loadFromFile (referenceFile + ".vtn"));
            ASSERT_TRUE (fromBlock.loadFromFile (embeddedFile + ".vtn"));

            const auto expected = holdNote (fromWave, 60, samples, 128);
            const auto actual = holdNote (fromBlock, 60, samples, 128);
            removeInstrument (referenceFile);
            removeInstrument (embeddedFile);

            // The window furthest from the WAVE file's level, every pass.
            float worstDb = 0.0f, quietest = 1.0f;
            size_t worstAt = 0;

            for (size_t at = window; at + window <= (size_t) samples; at += window)
            {
                const float a = rmsOf (expected, at, window), b = rmsOf (actual, at, window);
                const float db = b > 0.0f ? std::abs (20.0f * std::log10 (b / a)) : 999.0f;
                quietest = std::min (quietest, a);

                if (db > worstDb)
                {
                    worstDb = db;
                    worstAt = at;
                }
            }

            EXPECT_GT (quietest, 0.3f);
            EXPECT_LT (worstDb, 1.5f) << "at sample " << worstAt;
        }
}

TEST (LoopWraps, AVoiceStaysInALoopShorterThanItsStep)
{
    buildEngineTables();
    const StreamingPaused paused;

    struct Case
    {
        const char* name;
        int32_t rootKey, key;
        uint64_t loopStart, loopEnd;
    };

    // A single-cycle loop four octaves and more above its root steps about 68 frames per
    // sample; a two-frame loop two octaves up, four.
    const Case cases[] = {
        { "64-frame loop, root 24, key 97", 24, 97, 4000, 4064 },
        { "2-frame loop, root 60, key 84", 60, 84, 4016, 4018 },
    };

    const auto frames = sineFrames (20000, 64);
    const int samples = (int) (2.6 * 44100.0);
    constexpr int block = 64;

    for (const auto& c : cases)
        for (bool streaming : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (streaming ? ", streamed" : ", in memory"));
            LoopedInstrument description;
            description.streaming = streaming;
            description.streamFrames = 8192;   // a block's steps within one part of the stream
            description.rootKey = c.rootKey;
            description.loopStart = c.loopStart;
            description.loopEnd = c.loopEnd;
            const auto file = description.write (frames, "short");

            VInstrument bySample, inRuns;
            ASSERT_TRUE (bySample.loadFromFile (file + ".vtn"));
            ASSERT_TRUE (inRuns.loadFromFile (file + ".vtn"));
            bySample.setSampleBySampleRendering (true);

            const auto expected = holdNote (bySample, c.key, samples, block);
            const auto actual = holdNote (inRuns, c.key, samples, block);
            removeInstrument (file);

            EXPECT_EQ (expected, actual);

            // Still sounding after 2.5 s, at the loop's own level.
            EXPECT_GT (rmsOf (expected, (size_t) (2.5 * 44100.0), 4410), 0.1f);
            EXPECT_EQ (underrunsOf (bySample) + underrunsOf (inRuns), 0u);
        }
}
