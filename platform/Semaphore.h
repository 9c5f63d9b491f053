#pragma once

#include <atomic>
#include <cstdint>

namespace vtr::platform
{

/** A counting semaphore with a ceiling.

    release() is safe on the audio thread: it never blocks, allocates or takes a lock
    (an atomic increment and, when a waiter may be asleep, one futex wake). A release
    that would take the count past the maximum is refused and reported as false.
*/
class Semaphore
{
public:
    Semaphore (int initialCount, int maximumCount) noexcept;
    ~Semaphore() = default;

    bool release() noexcept;

    /** Waits until the count is above zero, then takes one. */
    void wait() noexcept;

    /** As wait(), giving up after the given time; true when a count was taken. */
    bool waitFor (int milliseconds) noexcept;

    /** Takes one if available without waiting. */
    bool tryAcquire() noexcept;

    int getCount() const noexcept { return count.load (std::memory_order_relaxed); }
    int getMaximum() const noexcept { return maximum; }

private:
    std::atomic<int32_t> count;
    std::atomic<int32_t> sleepers { 0 };
    const int32_t maximum;

    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;
};

} // namespace vtr::platform
