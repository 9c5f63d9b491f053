#pragma once

#include <cstddef>

namespace vtr::test
{

/** Counts the heap allocations made on the calling thread while it is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    size_t getCount() const noexcept;

private:
    size_t startCount;
};

} // namespace vtr::test
