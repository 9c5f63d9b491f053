// Disk streaming at real time: instruments that stream 16-bit stereo WAVE files (read once
// beforehand, so they sit in the page cache) are played by an audio thread that renders
// 128-frame blocks at 48 kHz and waits for each block's deadline, while the one streaming
// thread refills the voices' halves. For several stream lengths and voice counts it prints
// the halves reached before their refill (underruns), the refill latency distribution from
// request to completed refill against the time a half lasts at the highest pitch played,
// and the audio thread's share of real time. Voices beyond 256 (the pool limit of one
// instrument) are spread over several instruments rendered on the same audio thread.
//
// Usage: bench_StreamingBench [seconds per run, default 8]
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "../tests/support/VtnWriter.h"
#include "MachineLoad.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int blockSize = 128;
    constexpr int numFiles = 16;
    constexpr int fileSeconds = 24;
    // 128 / 16 gives 8 keys per file, so the 16 files together cover all 128 keys.
    constexpr int keysPerFile = 128 / numFiles;

    // Each file's zone is rooted in the middle of its keys: pitches span -4 .. +3 semitones.
    const double highestIncrement = std::pow (2.0, 3.0 / 12.0);

    // Builds a 16-bit stereo PCM WAVE in memory at sampleRate, 4 bytes per frame, filled with
    // pseudo-random samples.
    std::vector<uint8_t> noiseWave (int frames, uint32_t seed)
    {
        // For 24 s this is 1,152,000 frames * 4 = 4,608,000 bytes per file.
        const auto dataBytes = (uint32_t) frames * 4u;
        std::vector<uint8_t> out;
        out.reserve (44 + dataBytes);
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };

        text ("RIFF");
        putInt (out, 36 + dataBytes, 4);
        text ("WAVE");
        text ("fmt ");
        putInt (out, 16, 4);
        putInt (out, 1, 2);
        putInt (out, 2, 2);
        putInt (out, sampleRate, 4);
        putInt (out, sampleRate * 4, 4);
        putInt (out, 4, 2);
        putInt (out, 16, 2);
        text ("data");
        putInt (out, dataBytes, 4);

        // The seed is scrambled by a multiplicative hash, so files with neighbouring seeds start
        // from unrelated states.
        uint32_t state = seed * 2654435761u + 1u;

        for (int i = 0; i < 2 * frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // Taking the top 16 bits and dividing by 4 gives 0..16383: positive samples within a
            // quarter of the 16-bit range.
            putInt (out, (state >> 16) / 4, 2);
        }

        return out;
    }

    // Owns a temporary folder. It writes the 16 noise files on construction, writes instrument
    // files on request, and removes them all and the folder on destruction.
    struct Files
    {
        Files()
        {
            // The process id in the name keeps simultaneous runs from sharing files.
            folder = "/tmp/vtr_stream_bench_" + std::to_string (getpid());
            std::system (("mkdir -p " + folder).c_str());

            for (int f = 0; f < numFiles; ++f)
            {
                waves.push_back (folder + "/s" + std::to_string (f) + ".wav");
                writeFile (waves.back(), noiseWave (sampleRate * fileSeconds, (uint32_t) f + 1));
            }

            // Read once, so that the runs stream from the page cache.
            std::vector<char> buffer (1 << 20);

            for (auto& w : waves)
                if (FILE* f = std::fopen (w.c_str(), "rb"))
                {
                    // The data is discarded; only the page cache warm-up matters.
                    while (std::fread (buffer.data(), 1, buffer.size(), f) > 0) {}
                    std::fclose (f);
                }
        }

        ~Files()
        {
            for (auto& w : waves)
                std::remove (w.c_str());

            for (auto& i : instruments)
                std::remove (i.c_str());

            ::rmdir (folder.c_str());
        }

        // Writes an instrument that streams all 16 files with streamFrames per stream buffer and
        // `voices` in its pool, then returns its path. Both the live and the stored parameters are
        // set.
        std::string instrument (int streamFrames, int voices)
        {
            VtnInstrument inst;
            inst.embedded = false;
            inst.params.streaming = inst.params.storedStreaming = 1;
            inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = streamFrames;
            inst.params.voiceCount = inst.params.storedVoiceCount = voices;
            inst.params.interpolation = 2;

            VtnGroup g;
            g.params.active = 1;

            for (int f = 0; f < numFiles; ++f)
            {
                VtnSample s;
                s.path = waves[(size_t) f];
                // Root key f * 8 + 4 puts the file's keys f * 8 .. f * 8 + 7 at -4 .. +3
                // semitones. The zone ends at the file's last frame.
                s.zone = plainZone (f * keysPerFile + 4, (uint64_t) sampleRate * fileSeconds - 1);
                s.zone.keyLow = f * keysPerFile;
                s.zone.keyHigh = f * keysPerFile + keysPerFile - 1;
                s.zone.releaseMs = 50.0f;
                g.samples.push_back (s);
            }

            inst.groups = { g };
            // The name holds both arguments, so a repeated request rewrites the same file and
            // lists it again for removal.
            instruments.push_back (folder + "/i" + std::to_string (streamFrames) + "_" + std::to_string (voices) + ".vtn");
            writeFile (instruments.back(), encodeVtn (inst));
            return instruments.back();
        }

        std::string folder;
        std::vector<std::string> waves, instruments;
    };

    struct Result
    {
        uint64_t underruns = 0;
        StreamingStats stats;
        double renderLoad = 0.0;     // rendering time over real time
        int lateBlocks = 0;          // blocks that began after their deadline
        double seconds = 0.0;
    };

    // Plays `voices` notes at real time for `seconds` on as few instruments as hold them at 256
    // each. Returns the underruns summed over all voices together with the streaming statistics.
    Result run (Files& files, int streamFrames, int voices, double seconds)
    {
        // Ceiling division: 384 voices need 2 instruments, and 256 need 1.
        const int instrumentCount = (voices + 255) / 256;
        std::vector<std::unique_ptr<VInstrument>> instruments;

        for (int i = 0; i < instrumentCount; ++i)
        {
            // The remainder goes to the first instruments. For example, 384 over 2 gives 192 each,
            // and 512 over 2 gives 256 each.
            const int count = voices / instrumentCount + (i < voices % instrumentCount ? 1 : 0);
            instruments.push_back (std::make_unique<VInstrument>());
            instruments.back()->setSampleRate ((float) sampleRate);

            if (! instruments.back()->loadFromFile (files.instrument (streamFrames, count)))
                std::fprintf (stderr, "load failed\n");

            instruments.back()->setSampleRate ((float) sampleRate);
        }

        Result result;
        std::vector<float> left (blockSize), right (blockSize);
        float* channels[] = { left.data(), right.data() };

        // All notes start within the first half second, spread over files and pitches.
        const int blocks = (int) (seconds * sampleRate / blockSize);
        // 48000 / 2 / 128 = 187 blocks (integer division), about half a second.
        const int startBlocks = sampleRate / 2 / blockSize;
        std::vector<int> started ((size_t) instrumentCount, 0);

        // Statistics are cleared so that this run's figures leave out earlier runs' refills.
        resetStreamingStats();

        // All note starts and rendering happen on this thread, while the main thread only waits
        // for it.
        std::thread audio ([&]
        {
            using clock = std::chrono::steady_clock;
            // 128 frames at 48 kHz give 2,666,666 ns per block after truncation.
            const auto period = std::chrono::nanoseconds ((int64_t) 1000000000 * blockSize / sampleRate);
            // Deadlines advance by a fixed period from this start, not from each wake-up, so one
            // late block does not shift the ones after it.
            auto deadline = clock::now();
            double busy = 0.0;

            for (int b = 0; b < blocks; ++b)
            {
                // Here deadline is the time this block was due. The block counts as late only if
                // it begins after its whole slot has passed.
                if (clock::now() > deadline + period)
                    ++result.lateBlocks;

                const auto begin = clock::now();

                for (int i = 0; i < instrumentCount; ++i)
                {
                    auto& inst = *instruments[(size_t) i];
                    const int pool = inst.getNumVoices();
                    // During the first startBlocks blocks, notes fall due in proportion. With a
                    // pool of 256, block 0 has 256 * 1 / 187 = 1 due, and block 186 has all 256.
                    const int due = b < startBlocks ? pool * (b + 1) / startBlocks : pool;

                    for (; started[(size_t) i] < due; ++started[(size_t) i])
                    {
                        // The offset 131 * i starts each instrument at a different point of the
                        // key sequence.
                        const int n = started[(size_t) i] + 131 * i;
                        // (n * 8) % 128 picks file n % 16, and (n / 16) % 8 moves one key up every
                        // 16 notes. Successive notes therefore change file, and each file's eight
                        // pitches are all reached.
                        const int key = (n * keysPerFile + (n / numFiles) % keysPerFile) % 128;
                        // A MIDI note-on on channel 0 at velocity 127.
                        inst.pushEvent (0x90, 0, (uint8_t) key, 127, 0);
                    }

                    // Every instrument renders into the same two buffers, whose contents are never
                    // read; only the cost matters.
                    inst.renderBlock (channels, 2, blockSize);
                }

                // busy counts note starts and rendering only, not the sleep.
                busy += std::chrono::duration<double> (clock::now() - begin).count();
                deadline += period;
                std::this_thread::sleep_until (deadline);
            }

            // Busy time over the audio duration. For 8 s, 3000 blocks * 128 / 48000 = 8 s.
            result.renderLoad = busy / ((double) blocks * blockSize / sampleRate);
        });

        audio.join();

        result.stats = getStreamingStats();
        result.seconds = seconds;

        // Underruns are kept per voice; voices that are not VDSVoice add nothing.
        for (auto& inst : instruments)
            for (int v = 0; v < inst->getNumVoices(); ++v)
                if (auto* voice = dynamic_cast<VDSVoice*> (inst->getVoice (v)))
                    result.underruns += voice->getUnderruns();

        return result;
    }
}

int main (int argc, char** argv)
{
    // A missing or non-numeric argument cannot go below 1 s, since atof gives 0 for text.
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 8.0;
    Files files;

    std::printf ("Streaming at 48 kHz, 128-frame blocks paced at real time, %d stereo 16-bit files in the page cache, %.0f s per run\n",
                 numFiles, seconds);
    std::printf ("budget: the time one half plays at the highest pitch played (x%.3f)\n\n", highestIncrement);
    std::printf ("%8s %7s %9s %8s %9s %9s %9s %9s %9s %9s %6s %5s %5s\n",
                 "L frames", "voices", "underruns", "refills", "MB/s", "p50 ms", "p99 ms", "p99.9 ms", "max ms", "budget ms",
                 "audio%", "late", "load");

    const int lengths[] = { 44100, 8192, 2048 };
    const int voiceCounts[] = { 64, 128, 256, 384, 512 };

    for (const int length : lengths)
    {
        // The largest count, in rising order, reached before the first underrun. A clean count
        // after a failure does not raise it.
        int sustained = 0;
        bool clean = true;

        for (const int voices : voiceCounts)
        {
            const auto r = run (files, length, voices, seconds);
            // The time one half of `length` frames lasts at increment 2^(3/12) ≈ 1.189. For 2048
            // frames: 42.67 ms / 1.189 ≈ 35.9 ms.
            const double budgetMs = 1000.0 * length / sampleRate / highestIncrement;
            // Counts each refill as `length` stereo 16-bit frames, i.e. 4 bytes per frame.
            const double megabytes = (double) r.stats.refills * length * 4 / 1.0e6;

            std::printf ("%8d %7d %9llu %8llu %9.1f %9.3f %9.3f %9.3f %9.3f %9.1f %6.1f %5d %5.2f\n",
                         length, voices, (unsigned long long) r.underruns, (unsigned long long) r.stats.refills,
                         megabytes / r.seconds,
                         r.stats.latencyPercentileNs (0.5) / 1.0e6, r.stats.latencyPercentileNs (0.99) / 1.0e6,
                         r.stats.latencyPercentileNs (0.999) / 1.0e6, r.stats.maxLatencyNs / 1.0e6, budgetMs,
                         100.0 * r.renderLoad, r.lateBlocks, machineLoad());
            std::fflush (stdout);

            if (r.underruns != 0)
                clean = false;
            else if (clean)
                sustained = voices;
        }

        // Prints 0 when the smallest count already had an underrun.
        std::printf ("L = %d: every tested count up to %d voices played without an underrun\n\n", length, sustained);
    }

    std::printf ("(latency percentiles are the upper bounds of power-of-two histogram buckets)\n");
    return 0;
}
