#pragma once

/*  Test fixtures: RIFF/WAVE files and raw blocks written by the tests themselves.

    WaveBuilder assembles any sequence of chunks, well-formed or not (any format tag,
    channel count, bit depth, block align, odd sizes with or without their pad byte, a
    RIFF size that lies). Sample content identifies its own frame and channel, so a reader
    that drops, repeats or misplaces a frame shows up element-wise. */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace vtr::test
{

using Bytes = std::vector<uint8_t>;

inline void putLE (Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((uint8_t) (value >> (8 * i)));
}

/** The stored sample of a frame and channel at a bit depth: a value that walks through
    the whole range (with both signs) as the frame grows. 8-bit values are unsigned as
    WAVE stores them; the others are signed. */
inline int64_t storedSample (int bits, uint64_t frame, int channel)
{
    const uint64_t n = frame * 2 + (uint64_t) channel;

    switch (bits)
    {
        case 8:  return (int64_t) ((n * 37 + 5) & 0xff);
        case 16: return (int16_t) (uint16_t) (n * 2654435761u);
        case 24: { const auto v = (uint32_t) ((n * 2654435761u) & 0xffffff); return v & 0x800000 ? (int64_t) v - 0x1000000 : (int64_t) v; }
        case 32: return (int32_t) (uint32_t) (n * 2654435761u + 12345u);
        default: return 0;
    }
}

/** What an int16 read of that sample gives (integer division truncates toward zero). */
inline int16_t expectedInt16 (int bits, int64_t s)
{
    switch (bits)
    {
        case 8:  return (int16_t) ((s - 128) * 256);
        case 16: return (int16_t) s;
        case 24: return (int16_t) (s / 256);
        case 32: return (int16_t) (s / 65536);
        default: return 0;
    }
}

/** What a float read of that sample gives. */
inline float expectedFloat (int bits, int64_t s)
{
    switch (bits)
    {
        case 8:  return (float) (s - 128) / 128.0f;
        case 16: return (float) s / 32768.0f;
        case 24: return (float) s / 8388608.0f;
        case 32: return (float) s / 2147483648.0f;
        default: return 0.0f;
    }
}

/** Interleaved sample bytes of frames [0, frames) with the identifying content. */
inline Bytes pcmBytes (int bits, int channels, uint64_t frames)
{
    Bytes out;
    out.reserve ((size_t) (frames * (uint64_t) channels * (uint64_t) (bits / 8)));

    for (uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            putLE (out, (uint64_t) storedSample (bits, f, c), bits / 8);

    return out;
}

class WaveBuilder
{
public:
    /** Any chunk; `pad` appends the RIFF pad byte after an odd-sized body. */
    WaveBuilder& chunk (const char* id, const Bytes& body, bool pad = true)
    {
        return chunkWithSize (id, (uint32_t) body.size(), body, pad);
    }

    /** A chunk whose size field says something else than its body holds. */
    WaveBuilder& chunkWithSize (const char* id, uint32_t declaredSize, const Bytes& body, bool pad = true)
    {
        content.insert (content.end(), id, id + 4);
        putLE (content, declaredSize, 4);
        content.insert (content.end(), body.begin(), body.end());

        if (pad && (body.size() & 1))
            content.push_back (0);

        return *this;
    }

    /** A fmt chunk; blockAlign < 0 means the correct value. bodySize other than 16
        truncates or extends the standard body. */
    WaveBuilder& fmt (int channels, int bits, uint32_t rate = 44100, int tag = 1, int blockAlign = -1, size_t bodySize = 16)
    {
        const int align = blockAlign < 0 ? channels * (bits / 8) : blockAlign;
        Bytes body;
        putLE (body, (uint64_t) tag, 2);
        putLE (body, (uint64_t) channels, 2);
        putLE (body, rate, 4);
        putLE (body, (uint64_t) rate * (uint64_t) align, 4);
        putLE (body, (uint64_t) align, 2);
        putLE (body, (uint64_t) bits, 2);
        body.resize (bodySize, 0);
        return chunk ("fmt ", body);
    }

    /** A data chunk of identifying frames. */
    WaveBuilder& data (int channels, int bits, uint64_t frames)
    {
        return chunk ("data", pcmBytes (bits, channels, frames));
    }

    /** A smpl chunk: root key, the declared loop count and the loop records written. */
    WaveBuilder& smpl (uint8_t rootKey, std::vector<std::pair<uint32_t, uint32_t>> loops, int64_t declaredLoops = -1)
    {
        Bytes body;
        putLE (body, 0, 4);                 // manufacturer
        putLE (body, 0, 4);                 // product
        putLE (body, 22675, 4);             // sample period
        putLE (body, rootKey, 4);           // MIDI unity note
        putLE (body, 0, 4);                 // pitch fraction
        putLE (body, 0, 4);                 // SMPTE format
        putLE (body, 0, 4);                 // SMPTE offset
        putLE (body, declaredLoops < 0 ? loops.size() : (uint64_t) declaredLoops, 4);
        putLE (body, 0, 4);                 // sampler data

        for (auto [start, end] : loops)
        {
            putLE (body, 0, 4);             // cue point id
            putLE (body, 0, 4);             // type
            putLE (body, start, 4);
            putLE (body, end, 4);
            putLE (body, 0, 4);             // fraction
            putLE (body, 0, 4);             // play count
        }

        return chunk ("smpl", body);
    }

    /** The whole file; riffSize < 0 means the correct size. */
    Bytes build (int64_t riffSize = -1) const
    {
        Bytes out { 'R', 'I', 'F', 'F' };
        putLE (out, riffSize < 0 ? content.size() + 4 : (uint64_t) riffSize, 4);
        out.insert (out.end(), { 'W', 'A', 'V', 'E' });
        out.insert (out.end(), content.begin(), content.end());
        return out;
    }

private:
    Bytes content;
};

inline bool writeFile (const std::string& path, const Bytes& bytes)
{
    auto* f = std::fopen (path.c_str(), "wb");

    if (f == nullptr)
        return false;

    const bool ok = bytes.empty() || std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose (f) == 0 && ok;
}

/** A folder of its own under /tmp for one test, removed with its files afterwards. */
class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/vtr-test-XXXXXX";

        if (::mkdtemp (pattern) != nullptr)
            folder = pattern;
    }

    ~TempFolder()
    {
        for (auto& f : files)
            std::remove (f.c_str());

        ::rmdir (folder.c_str());
    }

    /** Full path of a file in the folder (created by the caller). */
    std::string path (const std::string& name)
    {
        files.push_back (folder + "/" + name);
        return files.back();
    }

    /** Writes the bytes to a new file of that name and returns its path. */
    std::string write (const std::string& name, const Bytes& bytes)
    {
        auto p = path (name);
        writeFile (p, bytes);
        return p;
    }

    const std::string& get() const { return folder; }

private:
    std::string folder;
    std::vector<std::string> files;
};

/** An embedded sample block: the 24-byte header and the given sample bytes. */
inline Bytes embeddedBlock (int32_t format, int32_t rate, int32_t channels, int64_t frames, const Bytes& samples)
{
    Bytes out;
    putLE (out, (uint32_t) format, 4);
    putLE (out, (uint32_t) rate, 4);
    putLE (out, (uint32_t) channels, 4);
    putLE (out, 0, 4);
    putLE (out, (uint64_t) frames, 8);
    out.insert (out.end(), samples.begin(), samples.end());
    return out;
}

} // namespace vtr::test
