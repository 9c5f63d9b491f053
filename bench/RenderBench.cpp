// The whole render loop: 32, 128 and 256 voices sounding, each interpolation kind, blocks
// of 64 and 512 samples at 48 kHz. Prints nanoseconds per stereo voice-frame, the share
// of real time, and the ratio to a plain scalar loop that only interpolates the same
// stereo int16 frames (4 points) with a gain ramp into a stereo sum, measured in this run.
// Times are the thread's CPU time, best of several passes, as the machine is shared.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/Interpolation.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "../tests/support/VtnWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int sampleFrames = 48000 * 20;   // 20 s: no voice reaches the end

    std::vector<int16_t> stereoNoise()
    {
        std::vector<int16_t> data ((size_t) sampleFrames * 2);
        uint32_t state = 1;

        for (auto& v : data)
        {
            state = state * 1664525u + 1013904223u;
            v = (int16_t) (state >> 17);
        }

        return data;
    }

    std::string writeBenchInstrument (int interpolation, const std::vector<int16_t>& data)
    {
        VtnInstrument inst;
        inst.params.voiceCount = inst.params.storedVoiceCount = 256;
        inst.params.interpolation = interpolation;
        inst.params.hardClip = 1;

        VtnGroup g;
        g.params.active = 1;
        VtnSample s;
        s.path = "noise.wav";
        s.channels = 2;
        s.int16Data = data;
        s.zone = plainZone (60, (uint64_t) sampleFrames);
        s.zone.releaseMs = 100.0f;
        g.samples.push_back (s);
        inst.groups = { g };

        const auto path = "/tmp/vtr_render_bench_" + std::to_string (getpid()) + ".vtn";
        writeFile (path, encodeVtn (inst));
        return path;
    }

    constexpr int passes = 5;

    double threadSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    /** ns per stereo voice-frame of the plain loop: 4-point interpolation of int16 stereo
        frames at a fractional position, a gain ramp, summed into two outputs. */
    double plainLoopNs (const std::vector<int16_t>& data, int voices, int blockSize, int blocks)
    {
        std::vector<double> positions ((size_t) voices);
        std::vector<double> increments ((size_t) voices);
        std::vector<float> gains ((size_t) voices, 0.0f);
        std::vector<float> outL ((size_t) blockSize), outR ((size_t) blockSize);

        for (int v = 0; v < voices; ++v)
        {
            positions[(size_t) v] = 1.0;
            increments[(size_t) v] = std::pow (2.0, ((v % 25) - 12) / 12.0);
        }

        float sink = 0.0f;
        double best = 1.0e30;

        for (int pass = 0; pass < passes; ++pass)
        {
        const auto start = threadSeconds();

        for (int b = 0; b < blocks; ++b)
        {
            std::fill (outL.begin(), outL.end(), 0.0f);
            std::fill (outR.begin(), outR.end(), 0.0f);

            for (int i = 0; i < blockSize; ++i)
            {
                for (int v = 0; v < voices; ++v)
                {
                    auto& pos = positions[(size_t) v];
                    const auto index = (int64_t) pos;
                    const float t = (float) (pos - (double) index);
                    const int16_t* p = data.data() + (index - 1) * 2;
                    constexpr float s = 1.0f / 32768.0f;
                    auto& g = gains[(size_t) v];
                    g = g < 1.0f ? g + 0.01f : 1.0f;

                    outL[(size_t) i] += g * interpolateSample (t, p[0] * s, p[2] * s, p[4] * s, p[6] * s, 2);
                    outR[(size_t) i] += g * interpolateSample (t, p[1] * s, p[3] * s, p[5] * s, p[7] * s, 2);

                    pos += increments[(size_t) v];

                    if (pos > sampleFrames - 8)
                        pos = 1.0;
                }
            }

            sink += outL[0] + outR[(size_t) blockSize - 1];
        }

        best = std::min (best, threadSeconds() - start);
        }

        const auto seconds = best;

        if (sink == 12345.0f)
            std::printf (" ");

        return seconds * 1.0e9 / ((double) voices * blockSize * blocks);
    }
}

int main()
{
    buildEngineTables();
    const auto data = stereoNoise();
    const char* kinds[] = { "Low", "Mid", "High" };

    std::printf ("%-6s %-7s %-6s %14s %12s %14s %10s\n", "voices", "interp", "block", "ns/voice-frame", "real time", "plain ns/vf", "ratio");

    for (int kind = 0; kind <= 2; ++kind)
    {
        const auto path = writeBenchInstrument (kind, data);

        for (int voices : { 32, 128, 256 })
        {
            for (int blockSize : { 64, 512 })
            {
                VInstrument instrument;
                instrument.loadFromFile (path);
                instrument.setSampleRate ((float) sampleRate);

                for (int v = 0; v < voices; ++v)
                    instrument.pushEvent (0x90, 0, (uint8_t) (48 + v % 25), 127, 0);

                std::vector<float> storage ((size_t) 32 * blockSize);
                std::vector<float*> channels;

                for (int c = 0; c < 32; ++c)
                    channels.push_back (storage.data() + (size_t) c * blockSize);

                instrument.renderBlock (channels.data(), 32, blockSize);   // notes start

                const int blocks = std::max (20, (int) (sampleRate * 2.0 / blockSize) * 32 / voices);
                double seconds = 1.0e30;

                for (int pass = 0; pass < passes; ++pass)
                {
                    const auto start = threadSeconds();

                    for (int b = 0; b < blocks; ++b)
                        instrument.renderBlock (channels.data(), 32, blockSize);

                    seconds = std::min (seconds, threadSeconds() - start);
                }
                const auto audioSeconds = (double) blocks * blockSize / sampleRate;
                const auto ns = seconds * 1.0e9 / ((double) voices * blockSize * blocks);
                const auto plain = plainLoopNs (data, voices, blockSize, blocks);

                std::printf ("%-6d %-7s %-6d %14.2f %11.2f%% %14.2f %10.2f\n", voices, kinds[kind], blockSize, ns,
                             100.0 * seconds / audioSeconds, plain, ns / plain);
            }
        }

        std::remove (path.c_str());
    }

    return 0;
}
