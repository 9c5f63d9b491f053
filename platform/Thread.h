#pragma once

#include <functional>
#include <pthread.h>

namespace vtr::platform
{

/** A joinable thread that runs one function. It is never ended from outside: the owner
    asks the function to return and then joins. */
class Thread
{
public:
    Thread() = default;
    ~Thread();

    /** Starts the function on a new thread; false when the system refuses (or one runs). */
    bool start (std::function<void()> body);

    /** Waits until the function has returned. Nothing happens when no thread was started. */
    void join();

    bool isRunning() const noexcept { return started; }

private:
    static void* entry (void*);

    pthread_t handle {};
    bool started = false;
    std::function<void()> function;

    Thread (const Thread&) = delete;
    Thread& operator= (const Thread&) = delete;
};

/** Pauses the calling thread. */
void sleepMilliseconds (int milliseconds);

} // namespace vtr::platform
