#pragma once

#include <cstddef>

namespace vtr::test
{

/** Counts the heap allocations made on the calling thread while it is alive, and the
    most heap the thread held above what it held at the start (blocks it frees count
    against it, whichever thread allocated them). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    size_t getCount() const noexcept;
    long long getPeakBytes() const noexcept;

private:
    size_t startCount;
    long long startLive, outerPeak;
};

} // namespace vtr::test
