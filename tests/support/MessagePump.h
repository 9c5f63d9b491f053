// Running the message thread's loop in a test, the way a host's event loop runs it.
#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace vtr::test
{

/** Runs the message loop for about `ms` milliseconds. */
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until `done` holds or `timeoutMs` has passed; returns whether it
    held. The wait is long: a loaded machine may take seconds for what takes milliseconds. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        pump (5);
    }

    return true;
}

} // namespace vtr::test
