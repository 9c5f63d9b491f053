#pragma once

#include <mutex>

namespace vtr::platform
{

/** An unnamed, non-recursive mutex that is not owned at creation. */
class Mutex
{
public:
    void lock() noexcept        { m.lock(); }
    bool tryLock() noexcept     { return m.try_lock(); }
    void unlock() noexcept      { m.unlock(); }

    // Lets std::lock_guard and std::unique_lock take it.
    bool try_lock() noexcept    { return tryLock(); }

private:
    std::mutex m;
};

using ScopedLock = std::lock_guard<Mutex>;

} // namespace vtr::platform
