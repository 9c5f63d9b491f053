/*
 * Wraps POSIX clocks: a monotonic clock turned into fractional milliseconds, and wall-clock
 * seconds as a seed.
 */
#include "platform/Clock.h"

#include <ctime>

namespace vtr::platform
{

double millisecondClock() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

unsigned int timeSeed() noexcept
{
    return (unsigned int) std::time (nullptr);
}

} // namespace vtr::platform
