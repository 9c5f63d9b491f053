/*
 * A counting semaphore whose count is itself the futex word. release raises the count by
 * compare-and-swap up to the ceiling and issues a wake only when the sleepers counter shows a
 * registered waiter. wait and waitFor loop on tryAcquire, register in sleepers, re-read the count
 * and sleep only on an expected value of 0, so a count that has already arrived makes the futex
 * call return at once.
 */
#include "platform/Semaphore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vtr::platform
{

namespace
{
    long futexWait (std::atomic<int32_t>& word, int32_t expected, const timespec* timeout) noexcept
    {
        return syscall (SYS_futex, reinterpret_cast<int32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
    }

    void futexWakeOne (std::atomic<int32_t>& word) noexcept
    {
        syscall (SYS_futex, reinterpret_cast<int32_t*> (&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    timespec now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return t;
    }

    long long nanosecondsBetween (const timespec& a, const timespec& b) noexcept
    {
        return (long long) (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
    }
}

// A negative maximum becomes 0 and the initial count is clamped into 0..maximum, so Semaphore (5,
// 3) starts at 3 and Semaphore (2, -1) starts at 0.
Semaphore::Semaphore (int initialCount, int maximumCount) noexcept
    : count (std::clamp (initialCount, 0, std::max (0, maximumCount))),
      maximum (std::max (0, maximumCount))
{
}

bool Semaphore::release() noexcept
{
    auto current = count.load (std::memory_order_relaxed);

    do
    {
        // Each failed compare-and-swap reloads current, so the ceiling check always sees the
        // latest count.
        if (current >= maximum)
            return false;
    }
    while (! count.compare_exchange_weak (current, current + 1, std::memory_order_release, std::memory_order_relaxed));

    if (sleepers.load (std::memory_order_seq_cst) > 0)
        futexWakeOne (count);

    return true;
}

bool Semaphore::tryAcquire() noexcept
{
    auto current = count.load (std::memory_order_relaxed);

    while (current > 0)
        if (count.compare_exchange_weak (current, current - 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;

    return false;
}

void Semaphore::wait() noexcept
{
    while (! tryAcquire())
    {
        sleepers.fetch_add (1, std::memory_order_seq_cst);

        // Sleep only while the count is still zero; a release in between changes the word
        // and the futex call returns at once.
        if (count.load (std::memory_order_seq_cst) == 0)
            futexWait (count, 0, nullptr);

        sleepers.fetch_sub (1, std::memory_order_seq_cst);
    }
}

bool Semaphore::waitFor (int milliseconds) noexcept
{
    const auto start = now();
    // A zero or negative time still makes one tryAcquire, then gives up.
    const auto limit = (long long) std::max (0, milliseconds) * 1000000LL;

    while (! tryAcquire())
    {
        // The time left is measured from the start on every pass, so a wake without a count never
        // stretches the total wait. For 250 ms with 100 ms gone, the timeout becomes 0 s and
        // 150000000 ns.
        const auto remaining = limit - nanosecondsBetween (start, now());

        if (remaining <= 0)
            return false;

        timespec timeout { (time_t) (remaining / 1000000000LL), (long) (remaining % 1000000000LL) };

        sleepers.fetch_add (1, std::memory_order_seq_cst);

        if (count.load (std::memory_order_seq_cst) == 0)
            futexWait (count, 0, &timeout);

        sleepers.fetch_sub (1, std::memory_order_seq_cst);
    }

    return true;
}

} // namespace vtr::platform
