#include "engine/StreamingService.h"

#include "engine/EngineTables.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vtr
{

namespace
{
    constexpr int semaphoreMaximum = 999;

    struct StreamingState
    {
        // Guards the registry; held by the thread for a whole pass, so unregistering
        // waits for a pass that is inside the client.
        std::mutex registryLock;
        std::vector<VTNThreadClient*> registry;

        // Serialises start and stop of the thread between instruments built or destroyed
        // on different threads at once.
        std::mutex lifecycleLock;
        int instanceCount = 0;

        std::atomic<bool> stopFlag { false };
        std::atomic<platform::Semaphore*> semaphore { nullptr };
        std::unique_ptr<platform::Semaphore> ownedSemaphore;
        platform::Thread thread;

        ~StreamingState()
        {
            // The module is unloading with an instrument still alive (a host that never
            // destroyed it): stop the thread rather than wait for a pass that never comes.
            if (thread.isRunning())
            {
                stopFlag = true;
                semaphore.load()->release();
                thread.join();
            }
        }
    };

    StreamingState& state()
    {
        static StreamingState s;
        return s;
    }

    void streamingThreadProc()
    {
        auto& s = state();
        auto* semaphore = s.semaphore.load();

        while (! s.stopFlag.load())
        {
            semaphore->wait();

            if (s.stopFlag.load())
                break;

            std::lock_guard<std::mutex> lock (s.registryLock);

            for (auto* client : s.registry)
                client->serviceStreams();
        }
    }
}

void registerThreadClient (VTNThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.registryLock);
    s.registry.push_back (client);
}

void unregisterThreadClient (VTNThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.registryLock);
    auto it = std::find (s.registry.begin(), s.registry.end(), client);

    if (it != s.registry.end())
        s.registry.erase (it);
}

void acquireStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);

    if (++s.instanceCount > 1)
        return;

    s.stopFlag = false;
    s.ownedSemaphore = std::make_unique<platform::Semaphore> (0, semaphoreMaximum);
    s.semaphore = s.ownedSemaphore.get();
    s.thread.start (streamingThreadProc);

    buildEngineTables();
    platform::seedRandom (platform::timeSeed());
}

void releaseStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);

    if (s.instanceCount <= 0 || --s.instanceCount > 0)
        return;

    s.stopFlag = true;
    s.semaphore.load()->release();
    platform::sleepMilliseconds (100);

    // The thread leaves at the end of its current pass; it is never ended from outside.
    s.thread.join();

    s.semaphore = nullptr;
    s.ownedSemaphore.reset();
}

bool requestStreamingPass() noexcept
{
    auto* semaphore = state().semaphore.load (std::memory_order_acquire);
    return semaphore != nullptr && semaphore->release();
}

bool isStreamingThreadRunning()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);
    return s.thread.isRunning();
}

int getStreamingInstanceCount()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);
    return s.instanceCount;
}

} // namespace vtr
