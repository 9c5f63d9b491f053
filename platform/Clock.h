#pragma once

namespace vtr::platform
{

/** Milliseconds from a fixed point in the past, monotonic and never wrapping. */
double millisecondClock() noexcept;

/** Seconds since the epoch, used once to seed the module's random generator. */
unsigned int timeSeed() noexcept;

} // namespace vtr::platform
