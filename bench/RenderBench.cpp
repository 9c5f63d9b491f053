// The whole render loop: 32, 128 and 256 voices sounding, each interpolation kind, blocks
// of 64 and 512 samples at 48 kHz. Prints nanoseconds per stereo voice-frame of voices in
// memory and of the same voices streamed (the test's synchronous refills between blocks,
// outside the timing; underruns are counted), the ratio to a plain scalar loop that only
// interpolates the same stereo int16 frames (4 points) with a gain ramp into a stereo sum,
// and, when built with FluidSynth, its cost per pair of mono voices playing the same looped
// stereo sample at its default interpolation: all measured in this run, with the machine's
// load average at the time of each row. Times are the thread's CPU time, best of several
// passes, as the machine is shared. A second table holds short loops held whole in a
// streaming instrument (read as their stream) against the same loops streamed.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/Interpolation.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "engine/VoiceRunKernels.h"
#include "../tests/support/VtnWriter.h"
#include "MachineLoad.h"

#if VTR_HAVE_FLUIDSYNTH
 #include "FluidReference.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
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

    std::string writeBenchInstrument (int interpolation, bool streamed, int streamFrames, const std::vector<int16_t>& data)
    {
        VtnInstrument inst;
        inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = streamFrames;
        inst.params.voiceCount = inst.params.storedVoiceCount = 256;
        inst.params.streaming = inst.params.storedStreaming = streamed ? 1 : 0;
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

        const auto path = "/tmp/vtr_render_bench_" + std::to_string (getpid()) + (streamed ? "_s" : "_m") + ".vtn";
        writeFile (path, encodeVtn (inst));
        return path;
    }

    // Short loops: a sound no longer than a stream is held whole and read as its stream;
    // the same frames at the start of a longer sound stream.
    constexpr int loopStreamFrames = 16384, heldLoopFrames = 12000, streamedLoopFrames = 40000, loopEndFrame = 11000;

    /** One zone looping `loopFrames` frames that end at loopEndFrame, the note starting 600
        frames before the loop, in a streaming instrument at High: held whole, or streamed. */
    std::string writeShortLoopInstrument (int loopFrames, bool crossfade, bool held, const std::vector<int16_t>& data)
    {
        VtnInstrument inst;
        inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = loopStreamFrames;
        inst.params.voiceCount = inst.params.storedVoiceCount = 256;
        inst.params.streaming = inst.params.storedStreaming = 1;
        inst.params.interpolation = 2;
        inst.params.hardClip = 1;

        VtnGroup g;
        g.params.active = 1;
        VtnSample s;
        s.path = "loop.wav";
        s.channels = 2;
        s.int16Data.assign (data.begin(), data.begin() + 2 * (held ? heldLoopFrames : streamedLoopFrames));
        s.zone = plainZone (60, heldLoopFrames - 1);
        s.zone.releaseMs = 100.0f;
        s.zone.playMode = 2;
        s.zone.loopStart = (uint64_t) (loopEndFrame - loopFrames);
        s.zone.loopEnd = loopEndFrame;
        s.zone.loopCrossfade = crossfade ? 1 : 0;
        s.zone.startFrame = s.zone.loopStart - 600;
        g.samples.push_back (s);
        inst.groups = { g };

        const auto path = "/tmp/vtr_render_bench_" + std::to_string (getpid()) + (held ? "_h" : "_l") + ".vtn";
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

    struct Timing
    {
        double ns = 0.0;            // per stereo voice-frame
        double realTime = 0.0;      // share of the audio's duration
        uint64_t underruns = 0;
        bool firstZoneStreams = false;
    };

    /** ns per voice-frame of the instrument at path with `voices` notes sounding. A
        streamed instrument's halves are refilled between blocks, outside the timing. */
    Timing renderNs (const std::string& path, bool streamed, int voices, int blockSize, int blocks)
    {
        VInstrument instrument;
        instrument.loadFromFile (path);
        instrument.setSampleRate ((float) sampleRate);
        Timing timing;

        if (auto* group = instrument.getGroup (0); group != nullptr && group->getZone (0) != nullptr)
            timing.firstZoneStreams = group->getZone (0)->isStreaming();

        for (int v = 0; v < voices; ++v)
            instrument.pushEvent (0x90, 0, (uint8_t) (48 + v % 25), 127, 0);

        std::vector<float> storage ((size_t) 32 * blockSize);
        std::vector<float*> channels;

        for (int c = 0; c < 32; ++c)
            channels.push_back (storage.data() + (size_t) c * blockSize);

        instrument.renderBlock (channels.data(), 32, blockSize);   // notes start
        instrument.serviceStreams();
        resetStreamingStats();

        double seconds = 1.0e30;

        for (int pass = 0; pass < passes; ++pass)
        {
            double elapsed = 0.0;

            for (int b = 0; b < blocks; ++b)
            {
                const auto start = threadSeconds();
                instrument.renderBlock (channels.data(), 32, blockSize);
                elapsed += threadSeconds() - start;

                if (streamed)
                    instrument.serviceStreams();
            }

            seconds = std::min (seconds, elapsed);
        }

        timing.underruns = getStreamingStats().underruns;
        timing.ns = seconds * 1.0e9 / ((double) voices * blockSize * blocks);
        timing.realTime = seconds / ((double) blocks * blockSize / sampleRate);
        return timing;
    }
}

int main (int argc, char** argv)
{
    // Usage: bench_RenderBench [stream length in frames, default 4096]
    const int streamFrames = argc > 1 ? std::max (64, std::atoi (argv[1])) : 4096;

    buildEngineTables();

    // Refills come from this thread, between blocks.
    setStreamingPaused (true);

    const auto data = stereoNoise();
    const char* kinds[] = { "Low", "Mid", "High" };

   #if VTR_HAVE_FLUIDSYNTH
    FluidReference fluid (data, (int) sampleRate);
    const bool haveFluid = fluid.isReady();
   #else
    const bool haveFluid = false;
   #endif

    const char* levels[] = { "baseline", "AVX2", "AVX-512" };
    std::printf ("ns per stereo voice-frame (span mixers: %s); streamed: stream length %d, refilled between blocks%s\n\n",
                 levels[(int) kernels::spanMixerLevel()], streamFrames, haveFluid ? "; fluid: FluidSynth, ns per pair of mono voices (one stereo note)" : "; FluidSynth not built in");
    std::printf ("%-6s %-6s %-5s %8s %8s %8s %9s %8s %8s %8s %8s %7s %5s\n", "voices", "interp", "block", "memory", "streamed",
                 "str/mem", "underruns", "plain", "mem/pln", "fluid", "mem/fl", "rt mem", "load");

    for (int kind = 0; kind <= 2; ++kind)
    {
        const auto memoryPath = writeBenchInstrument (kind, false, streamFrames, data);
        const auto streamedPath = writeBenchInstrument (kind, true, streamFrames, data);

        for (int voices : { 32, 128, 256 })
        {
            for (int blockSize : { 64, 512 })
            {
                const int blocks = std::max (20, (int) (sampleRate * 2.0 / blockSize) * 32 / voices);
                const auto memory = renderNs (memoryPath, false, voices, blockSize, blocks);
                const auto streamed = renderNs (streamedPath, true, voices, blockSize, blocks);
                const auto plain = plainLoopNs (data, voices, blockSize, blocks);
                double fluidNs = 0.0;

               #if VTR_HAVE_FLUIDSYNTH
                // At its default (4th-order) interpolation: compared with High.
                if (haveFluid && kind == 2)
                    fluidNs = fluid.nsPerNote (voices, blockSize, blocks, passes);
               #endif

                char fluidText[32] = "-", ratioText[32] = "-";

                if (fluidNs > 0.0)
                {
                    std::snprintf (fluidText, sizeof (fluidText), "%.2f", fluidNs);
                    std::snprintf (ratioText, sizeof (ratioText), "%.2f", memory.ns / fluidNs);
                }

                std::printf ("%-6d %-6s %-5d %8.2f %8.2f %8.2f %9llu %8.2f %8.2f %8s %8s %6.2f%% %5.2f\n", voices, kinds[kind],
                             blockSize, memory.ns, streamed.ns, streamed.ns / memory.ns, (unsigned long long) streamed.underruns,
                             plain, memory.ns / plain, fluidText, ratioText, 100.0 * memory.realTime, machineLoad());
                std::fflush (stdout);
            }
        }

        std::remove (memoryPath.c_str());
        std::remove (streamedPath.c_str());
    }

    // Held whole, a short loop must cost what it costs streamed: 256 voices at High over
    // keys 48 to 72, blocks of 512.
    std::printf ("\nshort loops, 256 voices at High, blocks of 512: ns per stereo voice-frame held whole and streamed\n\n");
    std::printf ("%-6s %-6s %8s %8s %8s %5s\n", "loop", "xfade", "held", "streamed", "hld/str", "load");

    for (int loopFrames : { 1, 2, 3, 8, 16, 32, 64, 100, 255, 256, 300, 1000, 4000 })
        for (bool crossfade : { false, true })
        {
            const auto heldPath = writeShortLoopInstrument (loopFrames, crossfade, true, data);
            const auto streamedPath = writeShortLoopInstrument (loopFrames, crossfade, false, data);
            // Taken in turns, the best of each: a busy spell of the machine then weighs on
            // both sides of the ratio alike.
            Timing held, streamed;
            held.ns = streamed.ns = 1.0e30;

            for (int round = 0; round < 3; ++round)
            {
                const auto h = renderNs (heldPath, true, 256, 512, 60);
                const auto s = renderNs (streamedPath, true, 256, 512, 60);
                held = h.ns < held.ns ? h : held;
                streamed = s.ns < streamed.ns ? s : streamed;
            }

            std::printf ("%-6d %-6s %8.2f %8.2f %8.2f %5.2f%s\n", loopFrames, crossfade ? "on" : "off", held.ns, streamed.ns,
                         held.ns / streamed.ns, machineLoad(),
                         held.firstZoneStreams || ! streamed.firstZoneStreams ? "  (not held and streamed as meant)" : "");
            std::fflush (stdout);
            std::remove (heldPath.c_str());
            std::remove (streamedPath.c_str());
        }

    setStreamingPaused (false);
    return 0;
}
