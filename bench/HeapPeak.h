#pragma once

// The process's live heap bytes and their peak, counted by replacing the global allocation
// functions. Include this from exactly one file of a benchmark program: the replacements
// are definitions.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace vtr::bench
{
    inline std::atomic<int64_t> liveHeapBytes { 0 }, peakHeapBytes { 0 };

    /** Starts a measurement; the peak above the returned base is peakHeapBytes - base. */
    inline int64_t startHeapPeak() noexcept
    {
        const auto base = liveHeapBytes.load();
        peakHeapBytes = base;
        return base;
    }

    inline void* countedAllocation (size_t size) noexcept
    {
        void* p = std::malloc (size == 0 ? 1 : size);

        if (p == nullptr)
            return nullptr;

        const auto bytes = (int64_t) malloc_usable_size (p);
        const auto now = liveHeapBytes.fetch_add (bytes) + bytes;
        auto peak = peakHeapBytes.load();

        while (now > peak && ! peakHeapBytes.compare_exchange_weak (peak, now)) {}

        return p;
    }

    inline void countedRelease (void* p) noexcept
    {
        if (p != nullptr)
        {
            liveHeapBytes.fetch_sub ((int64_t) malloc_usable_size (p));
            std::free (p);
        }
    }
}

void* operator new (size_t s)                                   { if (auto* p = vtr::bench::countedAllocation (s)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t s)                                 { if (auto* p = vtr::bench::countedAllocation (s)) return p; throw std::bad_alloc(); }
void* operator new (size_t s, const std::nothrow_t&) noexcept   { return vtr::bench::countedAllocation (s); }
void* operator new[] (size_t s, const std::nothrow_t&) noexcept { return vtr::bench::countedAllocation (s); }
void operator delete (void* p) noexcept                         { vtr::bench::countedRelease (p); }
void operator delete[] (void* p) noexcept                       { vtr::bench::countedRelease (p); }
void operator delete (void* p, size_t) noexcept                 { vtr::bench::countedRelease (p); }
void operator delete[] (void* p, size_t) noexcept               { vtr::bench::countedRelease (p); }
