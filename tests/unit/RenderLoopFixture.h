/*
 * Test harness that writes an instrument description to a temporary file, loads it into a
 * VInstrument, queues MIDI through pushEvent and renders blocks into freshly built channel
 * buffers. Because the samples are ramps, a rendered value can be checked against rampAt. Each
 * Engine owns its file from construction until destruction.
 */
#pragma once

// An engine loaded from an instrument the test writes, played with queued MIDI and rendered;
// its samples are ramps, so every output sample is a known stored sample times known gains.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace vtr::test
{
using namespace vtr;

namespace
{
    constexpr int rampFirst = 100, rampStep = 7, rampFrames = 4000;

    // Turns the ramp's stored 16-bit value at a frame into a float: frame 2 holds 100 + 7 × 2 =
    // 114, which reads as 114 / 32768.
    float rampAt (int frame) { return (float) (rampFirst + rampStep * frame) / 32768.0f; }

    VtnGroup rampGroup (const std::string& name, int frames = rampFrames)
    {
        VtnGroup g;
        g.name = name;
        g.samples.push_back (rampSample (name + ".wav", frames, rampFirst, rampStep));
        return g;
    }

    /** Loads a description into a fresh engine (the engine keeps playing from it). */
    struct Engine
    {
        explicit Engine (VtnInstrument description)
        {
            // The process id plus a shared counter keep file names apart across test processes and
            // across engines within one test.
            path = testing::TempDir() + "render_" + std::to_string (getpid()) + "_" + std::to_string (counter++) + ".vtn";
            EXPECT_TRUE (writeFile (path, encodeVtn (description)));
            // Failures are recorded with EXPECT, so a bad write or load still lets the test run on
            // and report.
            EXPECT_TRUE (instrument.loadFromFile (path));
        }

        ~Engine() { std::remove (path.c_str()); }

        /** Renders numSamples into numChannels channels and returns them. */
        std::vector<std::vector<float>> render (int numSamples, int numChannels = 2)
        {
            // Every sample starts at 123, so a sample the engine leaves unwritten shows up instead
            // of passing for silence.
            std::vector<std::vector<float>> out ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 123.0f));
            std::vector<float*> pointers;

            for (auto& c : out)
                pointers.push_back (c.data());

            instrument.renderBlock (pointers.data(), numChannels, numSamples);
            return out;
        }

        void note (int key, int velocity, int time = 0, int channel = 0)
        {
            // Status 0x90 is a note-on. The channel is passed separately, and time is the sample
            // offset within the next rendered block.
            instrument.pushEvent (0x90, (uint8_t) channel, (uint8_t) key, (uint8_t) velocity, time);
        }

        void noteOff (int key, int time = 0, int channel = 0)
        {
            instrument.pushEvent (0x80, (uint8_t) channel, (uint8_t) key, 0, time);
        }

        void controller (int number, int value, int time = 0, int channel = 0)
        {
            instrument.pushEvent (0xb0, (uint8_t) channel, (uint8_t) number, (uint8_t) value, time);
        }

        int activeVoices() const
        {
            int n = 0;

            for (int i = 0; i < instrument.getNumVoices(); ++i)
                n += instrument.getVoice (i)->isActive() ? 1 : 0;

            return n;
        }

        static inline int counter = 0;
        std::string path;
        VInstrument instrument;
    };

    VtnInstrument oneGroup (int frames = rampFrames)
    {
        VtnInstrument inst;
        inst.groups = { rampGroup ("Main", frames) };
        // Marked active so that notes play it without any trigger.
        inst.groups[0].params.active = 1;
        return inst;
    }
}

} // namespace vtr::test
