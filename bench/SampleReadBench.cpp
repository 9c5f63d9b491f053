/*  Reading and converting WAVE data, compared with a plain read of the same bytes.

    Writes a 16-bit and a 24-bit stereo file of some tens of megabytes into /tmp, reads
    each once to bring it into the page cache, then times (best of several runs):
      - a plain positional read of the file's bytes, one second of audio per read (the
        baseline: the same bytes in the same pieces, with nothing done to them),
      - VWaveFile reads of one second (44100 frames) at a time as int16 and as float,
      - streamed zone refills (reopen, parse, read, close per 44100 frames).
    Ratios are baseline time / measured time: 1.0 means as fast as just reading the bytes. */

#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VWaveFile.h"
#include "platform/FileReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vtr;

namespace
{
    // One second of 44.1 kHz audio per read. It is also the zone's stream buffer length, so each
    // zone refill covers the same frames as one plain read.
    constexpr uint64_t framesPerRead = 44100;
    // Each timing keeps the fastest of these runs, so a run slowed by other work on the machine
    // does not count.
    constexpr int runs = 7;

    // Appends the low `bytes` bytes of value, least significant first, as RIFF fields need. For
    // example, 0x1234 with 2 bytes gives 0x34 then 0x12.
    void putLE (std::vector<uint8_t>& out, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((uint8_t) (value >> (8 * i)));
    }

    // Writes a 44-byte PCM WAVE header followed by pseudo-random sample bytes. Returns false if
    // the file can't be opened, or if any write or the close fails.
    bool writeWave (const std::string& path, int bits, uint64_t frames)
    {
        // For example, 24-bit stereo gives 2 * 24 / 8 = 6 bytes per frame.
        const int channels = 2, bytesPerFrame = channels * bits / 8;
        const uint64_t dataBytes = frames * (uint64_t) bytesPerFrame;
        std::vector<uint8_t> head;
        head.insert (head.end(), { 'R', 'I', 'F', 'F' });
        // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk
        // and 8 of the data chunk header, plus the data.
        putLE (head, 36 + dataBytes, 4);
        head.insert (head.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
        // The fmt chunk is 16 bytes, with format tag 1 for integer PCM.
        putLE (head, 16, 4);
        putLE (head, 1, 2);
        putLE (head, (uint64_t) channels, 2);
        putLE (head, 44100, 4);
        // Byte rate is sample rate times block align, e.g. 44100 * 4 = 176400 for 16-bit stereo.
        putLE (head, 44100u * (uint64_t) bytesPerFrame, 4);
        putLE (head, (uint64_t) bytesPerFrame, 2);
        putLE (head, (uint64_t) bits, 2);
        head.insert (head.end(), { 'd', 'a', 't', 'a' });
        putLE (head, dataBytes, 4);

        auto* f = std::fopen (path.c_str(), "wb");

        if (f == nullptr)
            return false;

        bool ok = std::fwrite (head.data(), 1, head.size(), f) == head.size();
        // Data is written in 1 MiB blocks, so the 48 MB file never has to sit in memory at once.
        std::vector<uint8_t> block (1 << 20);
        uint32_t noise = 12345;

        for (uint64_t written = 0; ok && written < dataBytes;)
        {
            // A linear congruential step. Only its top byte is kept, because the low bits of such
            // a generator repeat with short periods.
            for (auto& b : block)
                b = (uint8_t) ((noise = noise * 1664525u + 1013904223u) >> 24);

            // The last block is cut to what remains. 48,000,000 data bytes give 45 full blocks of
            // 1,048,576 bytes, then 814,080.
            const auto n = (size_t) std::min<uint64_t> (block.size(), dataBytes - written);
            ok = std::fwrite (block.data(), 1, n, f) == n;
            written += n;
        }

        // The file is closed even after a failed write, so the handle is not left open.
        return std::fclose (f) == 0 && ok;
    }

    // Runs body `runs` times and returns the shortest wall-clock time in seconds. Each result is
    // added to checksum, so the reads have an observable use.
    double bestSeconds (const std::function<uint64_t()>& body, uint64_t& checksum)
    {
        double best = 1e30;

        for (int run = 0; run < runs; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            checksum += body();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            best = std::min (best, elapsed.count());
        }

        return best;
    }

    // Reads the whole file in pieces of pieceBytes at rising offsets. It returns the sum of each
    // piece's last byte plus the byte count, a value that depends on every read.
    uint64_t plainRead (const std::string& path, size_t pieceBytes)
    {
        auto* f = openFileForReading (path);
        std::vector<uint8_t> buffer (pieceBytes);
        uint64_t total = 0, sum = 0;

        for (;;)
        {
            // The offset is the bytes read so far, so a short read advances by only what it got. A
            // read of 0 bytes at end of file ends the loop.
            const auto got = platform::readAt (f, (int64_t) total, buffer.data(), buffer.size());

            if (got == 0)
                break;

            // got is at least 1 here, so got - 1 indexes inside the buffer.
            sum += buffer[got - 1];
            total += got;
        }

        std::fclose (f);
        return sum + total;
    }

    // Reads the file to its end through VWaveFile in one-second pieces converted to Sample.
    // Returns 0 if opening fails; otherwise it returns the first sample of each piece plus the
    // total frames.
    template <typename Sample>
    uint64_t waveRead (const std::string& path)
    {
        VWaveFile wave;

        if (! wave.open (path))
            return 0;

        // Room for framesPerRead frames of two channels; both test files are stereo.
        std::vector<Sample> buffer (framesPerRead * 2);
        uint64_t frames = 0, sum = 0;

        for (;;)
        {
            uint64_t got;

            // The conversion is chosen at compile time, so the loop carries no run-time branch for
            // it.
            if constexpr (std::is_same_v<Sample, int16_t>)
                got = wave.readInt16 (buffer.data(), framesPerRead);
            else
                got = wave.readFloat (buffer.data(), framesPerRead);

            if (got == 0)
                break;

            // Going through int64_t truncates a float sample toward zero; the value only feeds the
            // checksum.
            sum += (uint64_t) (int64_t) buffer[0];
            frames += got;
        }

        return sum + frames;
    }

    // Refills the streamed zone from frame 0 to its last frame, each readFrames call giving the
    // position to continue from. The buffer holds one stream buffer of stereo frames: 2 bytes per
    // sample as int16, 4 as float.
    uint64_t zoneRefills (SampleZone& zone, bool int16)
    {
        std::vector<uint8_t> buffer (framesPerRead * 2 * (int16 ? 2 : 4));
        uint64_t position = 0, sum = 0;

        while (position < zone.getNumFrames())
        {
            position = zone.readFrames (position, buffer.data());
            sum += buffer[0];
        }

        return sum + position;
    }
}

int main()
{
    struct FileSpec { int bits; uint64_t frames; std::string path; };
    // Both files hold 48,000,000 data bytes: 12,000,000 frames of 4 bytes, and 8,000,000 frames of
    // 6 bytes.
    FileSpec files[] = {
        { 16, 12'000'000, "/tmp/vtr-bench-16.wav" },   // 48 MB
        { 24, 8'000'000, "/tmp/vtr-bench-24.wav" },    // 48 MB
    };

    uint64_t checksum = 0;
    VInstrument instrument;
    // Streaming with a buffer of framesPerRead frames lines each zone refill up with one
    // plain-read piece.
    instrument.params.streaming = 1;
    instrument.params.streamBufferFrames = (int32_t) framesPerRead;

    std::printf ("%-34s %10s %12s %8s\n", "read", "MB", "MB/s", "ratio");

    for (auto& file : files)
    {
        if (! writeWave (file.path, file.bits, file.frames))
        {
            std::fprintf (stderr, "could not write %s\n", file.path.c_str());
            return 1;
        }

        // Megabytes of sample data with the header left out: 48.0 for both files.
        const double megabytes = (double) (file.frames * 2 * (uint64_t) (file.bits / 8)) / 1.0e6;
        // One second of frames in bytes: 176,400 at 16 bits and 264,600 at 24 bits.
        const auto pieceBytes = (size_t) framesPerRead * 2 * (size_t) (file.bits / 8);
        // This untimed read puts the file in the page cache, so the timed runs measure conversion
        // and not the disk.
        checksum += plainRead (file.path, pieceBytes);   // into the page cache

        // The baseline is measured before report is defined, because report divides by it.
        const double baseline = bestSeconds ([&] { return plainRead (file.path, pieceBytes); }, checksum);

        auto report = [&] (const std::string& name, double seconds)
        {
            // A ratio above 1.0 would mean faster than the plain read of the same bytes.
            std::printf ("%-34s %10.1f %12.0f %8.2f\n", name.c_str(), megabytes, megabytes / seconds, baseline / seconds);
        };

        const auto tag = std::to_string (file.bits) + "-bit stereo ";
        report (tag + "plain read", baseline);
        report (tag + "as int16", bestSeconds ([&] { return waveRead<int16_t> (file.path); }, checksum));
        report (tag + "as float", bestSeconds ([&] { return waveRead<float> (file.path); }, checksum));

        for (bool int16 : { true, false })
        {
            // Selects int16 or float frames for the zone made next, matching the buffer size
            // zoneRefills allocates.
            instrument.params.sample16Bit = int16 ? 1 : 0;
            // One zone per format; every timed run starts again at position 0.
            SampleZone zone (&instrument, file.path, nullptr, 0);
            report (tag + (int16 ? "zone refills int16" : "zone refills float"),
                    bestSeconds ([&] { return zoneRefills (zone, int16); }, checksum));
        }

        // Each file is removed before the next is written, so only one sits in /tmp at a time.
        std::remove (file.path.c_str());
    }

    // Only the low 16 bits are printed; the checksum exists to keep the timed work observable.
    std::printf ("(checksum %llu)\n", (unsigned long long) (checksum & 0xffff));
    return 0;
}
