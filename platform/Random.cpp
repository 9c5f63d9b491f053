#include "platform/Random.h"

#include <atomic>
#include <cstdint>

namespace vtr::platform
{

namespace
{
    std::atomic<uint32_t> randomState { 1 };
}

void seedRandom (unsigned int seed) noexcept
{
    randomState.store (seed, std::memory_order_relaxed);
}

int nextRandom() noexcept
{
    // One atomic step per draw, so draws from several threads never repeat a state.
    auto state = randomState.load (std::memory_order_relaxed);
    uint32_t next;

    do
        next = state * 214013u + 2531011u;
    while (! randomState.compare_exchange_weak (state, next, std::memory_order_relaxed));

    return (int) ((next >> 16) & 0x7fffu);
}

} // namespace vtr::platform
