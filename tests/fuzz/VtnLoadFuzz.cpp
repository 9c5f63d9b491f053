// Feeds arbitrary bytes to the instrument file reader as a real file, then plays the
// result briefly, so whatever the reader accepted is also rendered.
//
// The file lies in a folder that also holds two WAVE files, one of them large, so a small
// input can name large sounds (as often and in as many ways as it likes). What the load
// allocates (the peak of live heap bytes) must stay within the bound that the file and
// the sounds it can name justify (see allocationBound). An input that makes a load
// allocate more is reported as a crash; one that makes it slow, as a timeout.
#include "engine/EngineLimits.h"
#include "engine/EngineTables.h"
#include "engine/VInstrument.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

//==============================================================================
namespace
{
    std::atomic<int64_t> liveBytes { 0 }, peakBytes { 0 };

    void* counted (size_t size) noexcept
    {
        void* p = std::malloc (size == 0 ? 1 : size);

        if (p != nullptr)
        {
            const auto bytes = (int64_t) malloc_usable_size (p);
            const auto now = liveBytes.fetch_add (bytes, std::memory_order_relaxed) + bytes;
            auto peak = peakBytes.load (std::memory_order_relaxed);

            while (now > peak && ! peakBytes.compare_exchange_weak (peak, now, std::memory_order_relaxed)) {}
        }

        return p;
    }

    void released (void* p) noexcept
    {
        if (p != nullptr)
        {
            liveBytes.fetch_sub ((int64_t) malloc_usable_size (p), std::memory_order_relaxed);
            std::free (p);
        }
    }
}

void* operator new (size_t s)                                   { if (auto* p = counted (s)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t s)                                 { if (auto* p = counted (s)) return p; throw std::bad_alloc(); }
void* operator new (size_t s, const std::nothrow_t&) noexcept   { return counted (s); }
void* operator new[] (size_t s, const std::nothrow_t&) noexcept { return counted (s); }
void operator delete (void* p) noexcept                         { released (p); }
void operator delete[] (void* p) noexcept                       { released (p); }
void operator delete (void* p, size_t) noexcept                 { released (p); }
void operator delete[] (void* p, size_t) noexcept               { released (p); }

//==============================================================================
namespace
{
    struct Silent : vtr::VTNDelegate
    {
        bool loadProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char answer[512]) override { answer[0] = 0; }
        void parametersChanged() override {}
    };

    void put (std::vector<uint8_t>& out, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((uint8_t) (value >> (8 * i)));
    }

    /** A 16-bit WAVE file, optionally with a loop in its "smpl" chunk. */
    std::vector<uint8_t> wave (int channels, uint32_t frames, uint32_t loopStart, uint32_t loopEnd)
    {
        const auto dataBytes = frames * 2u * (uint32_t) channels;
        const bool loop = loopEnd > loopStart;
        std::vector<uint8_t> out;
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };

        text ("RIFF"); put (out, 36 + dataBytes + (loop ? 8 + 60 : 0), 4); text ("WAVE");
        static_assert (15 * 4 == 60);
        text ("fmt "); put (out, 16, 4); put (out, 1, 2); put (out, (uint64_t) channels, 2);
        put (out, 44100, 4); put (out, 44100u * 2u * (uint32_t) channels, 4); put (out, 2u * (uint32_t) channels, 2); put (out, 16, 2);

        if (loop)
        {
            // Manufacturer, product, period, root key 60, tuning, SMPTE format and offset,
            // one loop, no extra data; the loop: id, type, start, end, fraction, count.
            const uint32_t smpl[] = { 0, 0, 0, 60, 0, 0, 0, 1, 0, 0, 0, loopStart, loopEnd, 0, 0 };
            text ("smpl"); put (out, sizeof (smpl), 4);

            for (auto word : smpl)
                put (out, word, 4);
        }

        text ("data"); put (out, dataBytes, 4);

        for (uint32_t i = 0; i < frames * (uint32_t) channels; ++i)
            put (out, (i * 2654435761u) >> 16, 2);

        return out;
    }

    void writeFile (const std::string& path, const uint8_t* data, size_t size)
    {
        if (FILE* f = std::fopen (path.c_str(), "wb"))
        {
            if (size > 0)
                std::fwrite (data, 1, size, f);

            std::fclose (f);
        }
    }

    struct Folder
    {
        Folder()
        {
            char name[] = "/tmp/vtr_fuzz_XXXXXX";

            if (::mkdtemp (name) == nullptr)
                std::abort();

            path = name;
            const auto big = wave (2, 1u << 18, 0, 0);
            const auto looped = wave (1, 2000, 100, 1900);
            writeFile (path + "/big.wav", big.data(), big.size());
            writeFile (path + "/loop.wav", looped.data(), looped.size());

            // What holding these sounds once takes, as floats.
            namedSoundBytes = (int64_t) (1 << 18) * 2 * 4 + 2000 * 4;
        }

        ~Folder()
        {
            std::remove ((path + "/big.wav").c_str());
            std::remove ((path + "/loop.wav").c_str());
            std::remove ((path + "/input.vtn").c_str());
            ::rmdir (path.c_str());
        }

        std::string path;
        int64_t namedSoundBytes = 0;
    };

    Folder& folder()
    {
        static Folder f;
        return f;
    }

    vtr::VInstrument& engine()
    {
        static Silent delegate;
        static auto* instrument = []
        {
            auto* i = new vtr::VInstrument();   // lives for the whole run
            i->setDelegate (&delegate);
            return i;
        }();
        return *instrument;
    }

    /** The most a load of `size` input bytes may allocate at its peak: 64 MB and four
        times the file, and twice what the folder's sounds take to hold as floats (a file
        can name them as often as it likes), besides the largest voice pool its settings
        can ask for. A slow load is a finding too: the fuzzer's -timeout. */
    int64_t allocationBound (size_t size)
    {
        const int64_t voicePool = vtr::maxVoicePoolFrames * 2 * 2 * (int64_t) sizeof (float);
        return ((int64_t) 64 << 20) + 4 * (int64_t) size + 2 * folder().namedSoundBytes + voicePool;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instrument = engine();
    const auto path = folder().path + "/input.vtn";
    writeFile (path, data, size);

    const auto before = liveBytes.load();
    peakBytes = before;
    const bool loaded = instrument.loadFromFile (path);
    const auto allocated = peakBytes.load() - before;

    if (allocated > allocationBound (size))
    {
        std::fprintf (stderr, "a load of %zu bytes allocated %lld bytes, beyond its bound of %lld\n",
                      size, (long long) allocated, (long long) allocationBound (size));
        std::abort();
    }

    if (! loaded)
        return 0;

    float left[32], right[32];
    float* channels[] = { left, right };

    for (int key = 36; key < 96; key += 7)
        instrument.pushEvent (0x90, 0, (uint8_t) key, 100, key % 32);

    for (int block = 0; block < 4; ++block)
        instrument.renderBlock (channels, 2, 32);

    instrument.stopAllVoices();
    instrument.clearInstrument();
    return 0;
}
