// Replaces the global allocation functions of the test program with ones that count
// per thread, so a test can require that a piece of code allocates nothing.
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
    // Counts only the allocations made while a counter is alive on this thread.
    thread_local size_t allocationsOnThisThread = 0;
    // Above zero while at least one counter is alive; nesting counters increments it again.
    thread_local int countingDepth = 0;
    // Bytes are measured with `malloc_usable_size`, so a block counts as what the allocator gave,
    // which can be more than was asked for.
    thread_local long long liveOnThisThread = 0, peakOnThisThread = 0;

    void* allocate (size_t size)
    {
        // A request for 0 bytes still takes 1, so each `new` returns a distinct non-null pointer.
        void* p = std::malloc (size == 0 ? 1 : size);

        if (p == nullptr)
            throw std::bad_alloc();

        if (countingDepth > 0)
        {
            ++allocationsOnThisThread;
            liveOnThisThread += (long long) malloc_usable_size (p);
            peakOnThisThread = std::max (peakOnThisThread, liveOnThisThread);
        }

        return p;
    }

    void release (void* p) noexcept
    {
        // A free made while counting lowers the live total even when the block was allocated
        // before counting began.
        if (p != nullptr && countingDepth > 0)
            liveOnThisThread -= (long long) malloc_usable_size (p);

        std::free (p);
    }
}

void* operator new (size_t size)                                  { return allocate (size); }
void* operator new[] (size_t size)                                { return allocate (size); }
// The nothrow forms turn the `bad_alloc` from `allocate` into a null return.
void* operator new (size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept{ try { return allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept                           { release (p); }
void operator delete[] (void* p) noexcept                         { release (p); }
// Sized deletes ignore the size; `release` reads the block's size from the allocator.
void operator delete (void* p, size_t) noexcept                   { release (p); }
void operator delete[] (void* p, size_t) noexcept                 { release (p); }

namespace vtr::test
{

// Starting the peak at the current live total makes `getPeakBytes` measure from this counter's
// start; the enclosing peak is kept in `outerPeak`.
ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationsOnThisThread), startLive (liveOnThisThread), outerPeak (peakOnThisThread)
{
    peakOnThisThread = liveOnThisThread;
    ++countingDepth;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    --countingDepth;
    // Restores the enclosing counter's peak, raised to this counter's if that went higher, so an
    // outer counter still sees the highest point.
    peakOnThisThread = std::max (outerPeak, peakOnThisThread);
}

size_t ScopedAllocationCounter::getCount() const noexcept { return allocationsOnThisThread - startCount; }
long long ScopedAllocationCounter::getPeakBytes() const noexcept { return peakOnThisThread - startLive; }

} // namespace vtr::test
