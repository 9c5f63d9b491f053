/*
 * Thread wraps one pthread that runs the stored function. start gives the new thread a pointer to
 * the Thread object, and the destructor joins, so that object stays alive while the function runs.
 */
#include "platform/Thread.h"

#include <chrono>
#include <thread>

namespace vtr::platform
{

Thread::~Thread()
{
    join();
}

bool Thread::start (std::function<void()> body)
{
    if (started)
        return false;

    function = std::move (body);

    if (pthread_create (&handle, nullptr, &Thread::entry, this) != 0)
        return false;

    started = true;
    return true;
}

void Thread::join()
{
    if (! started)
        return;

    pthread_join (handle, nullptr);
    // Clearing the flag lets the same object be started again and makes a second join do nothing.
    started = false;
}

void* Thread::entry (void* self)
{
    static_cast<Thread*> (self)->function();
    return nullptr;
}

void sleepMilliseconds (int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

} // namespace vtr::platform
