// Looped zones across their wraps, through whole instruments: a loop of one steady level
// must stay level at every pass, whatever the interpolation, the engine rate, the frame
// format and whether the zone plays from memory or streams, and the render in runs must
// give the same bits as the render sample by sample.
#include "engine/EngineTables.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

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
