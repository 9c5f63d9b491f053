#include "engine/StreamingService.h"

#include "engine/EngineTables.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vtr
{

namespace
{
    constexpr int semaphoreMaximum = 999;

    // How soon the thread comes back to a client that had to skip a pass; the wait grows
    // while the client stays busy (a long load), so a waiting thread costs next to nothing.
    constexpr int firstRetryMilliseconds = 2, lastRetryMilliseconds = 64;

    struct Client
    {
        VTNThreadClient* client;
        bool inPass;      // a pass is inside the client's service operation
    };

    struct StreamingState
    {
        // Guards the registry and the clients' in-pass marks; held only to change them,
        // never while a client is serviced, so registering or unregistering one instrument
        // never waits for the refills of others.
        std::mutex registryLock;
        std::condition_variable passLeftClient;
        std::vector<Client> registry;

        // Serialises start and stop of the thread between instruments built or destroyed
        // on different threads at once.
        std::mutex lifecycleLock;
        int instanceCount = 0;

        std::atomic<bool> running { false };
        std::atomic<bool> stopFlag { false };
        std::atomic<bool> retryRequested { false };
        std::atomic<bool> paused { false };

        // Lives as long as the module: an audio thread that signals it while the last
        // instrument goes away never touches a freed object. Counts left from an earlier
        // run are drained when the thread starts again.
        platform::Semaphore semaphore { 0, semaphoreMaximum };
        platform::Thread thread;

        std::atomic<uint64_t> underruns { 0 }, refills { 0 }, passes { 0 }, maxLatencyNs { 0 };
        std::atomic<uint64_t> latencyBuckets[StreamingStats::numBuckets] {};

        ~StreamingState()
        {
            // The module is unloading with an instrument still alive (a host that never
            // destroyed it): stop the thread rather than leave it running in unmapped code.
            if (thread.isRunning())
            {
                stopFlag = true;
                semaphore.release();
                thread.join();
            }
        }
    };

    StreamingState& state()
    {
        static StreamingState s;
        return s;
    }

    /** One pass: the clients registered when it starts, each marked under the registry lock
        just before it is serviced and unmarked right after, and serviced without the lock.
        A client another pass is inside is left to that pass, or, with waitForOthers,
        waited for; a client unregistered meanwhile is skipped. */
    void servicePass (StreamingState& s, std::vector<VTNThreadClient*>& clients, bool waitForOthers)
    {
        clients.clear();

        {
            const std::lock_guard<std::mutex> lock (s.registryLock);
            clients.reserve (s.registry.size());

            for (auto& entry : s.registry)
                clients.push_back (entry.client);
        }

        for (auto* client : clients)
        {
            {
                std::unique_lock<std::mutex> lock (s.registryLock);
                const auto find = [&s, client]
                {
                    return std::find_if (s.registry.begin(), s.registry.end(), [client] (const Client& c) { return c.client == client; });
                };

                if (waitForOthers)
                    s.passLeftClient.wait (lock, [&] { auto it = find(); return it == s.registry.end() || ! it->inPass; });

                auto it = find();

                if (it == s.registry.end() || it->inPass)
                    continue;

                it->inPass = true;
            }

            client->serviceStreams();

            {
                const std::lock_guard<std::mutex> lock (s.registryLock);

                for (auto& entry : s.registry)
                    if (entry.client == client)
                        entry.inPass = false;
            }

            s.passLeftClient.notify_all();
        }
    }

    void streamingThreadProc()
    {
        auto& s = state();
        int retryDelay = 0;
        std::vector<VTNThreadClient*> clients;

        for (;;)
        {
            if (retryDelay > 0)
                s.semaphore.waitFor (retryDelay);
            else
                s.semaphore.wait();

            if (s.stopFlag.load (std::memory_order_acquire))
                break;

            s.retryRequested.store (false, std::memory_order_relaxed);
            s.passes.fetch_add (1, std::memory_order_relaxed);

            if (! s.paused.load (std::memory_order_acquire))
                servicePass (s, clients, false);

            if (s.retryRequested.exchange (false, std::memory_order_relaxed))
                retryDelay = retryDelay == 0 ? firstRetryMilliseconds : std::min (2 * retryDelay, lastRetryMilliseconds);
            else
                retryDelay = 0;
        }
    }
}

//==============================================================================
void registerThreadClient (VTNThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.registryLock);
    s.registry.push_back ({ client, false });
}

void unregisterThreadClient (VTNThreadClient* client)
{
    auto& s = state();
    std::unique_lock<std::mutex> lock (s.registryLock);

    const auto find = [&s, client]
    {
        return std::find_if (s.registry.begin(), s.registry.end(), [client] (const Client& c) { return c.client == client; });
    };

    // Only a pass inside this very client is waited for; once it is gone, no pass can
    // take the client again.
    s.passLeftClient.wait (lock, [&] { auto it = find(); return it == s.registry.end() || ! it->inPass; });

    if (auto it = find(); it != s.registry.end())
        s.registry.erase (it);
}

void acquireStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);

    if (++s.instanceCount > 1)
        return;

    s.stopFlag = false;

    while (s.semaphore.tryAcquire())
    {
    }

    s.running.store (s.thread.start (streamingThreadProc), std::memory_order_release);

    buildEngineTables();
    platform::seedRandom (platform::timeSeed());
}

void releaseStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycleLock);

    if (s.instanceCount <= 0 || --s.instanceCount > 0)
        return;

    // A full semaphore still wakes the thread: it has passes to make, and checks the flag
    // before each.
    s.running.store (false, std::memory_order_release);
    s.stopFlag = true;
    s.semaphore.release();
    platform::sleepMilliseconds (100);

    // The thread leaves at the end of its current pass; it is never ended from outside.
    s.thread.join();
}

bool requestStreamingPass() noexcept
{
    auto& s = state();
    return s.running.load (std::memory_order_acquire) && s.semaphore.release();
}

void requestStreamingRetry() noexcept
{
    state().retryRequested.store (true, std::memory_order_relaxed);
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

//==============================================================================
void runStreamingPassNow()
{
    std::vector<VTNThreadClient*> clients;
    servicePass (state(), clients, true);
}

void setStreamingPaused (bool shouldPause)
{
    auto& s = state();
    s.paused.store (shouldPause, std::memory_order_release);

    if (! shouldPause)
        s.semaphore.release();
}

//==============================================================================
uint64_t StreamingStats::latencyPercentileNs (double fraction) const noexcept
{
    uint64_t total = 0;

    for (auto count : latencyBuckets)
        total += count;

    if (total == 0)
        return 0;

    const auto wanted = (uint64_t) std::ceil (std::clamp (fraction, 0.0, 1.0) * (double) total);
    uint64_t seen = 0;

    for (int b = 0; b < numBuckets; ++b)
    {
        seen += latencyBuckets[b];

        if (seen >= wanted)
            return (uint64_t) 1000 << (b + 1);
    }

    return maxLatencyNs;
}

StreamingStats getStreamingStats() noexcept
{
    auto& s = state();
    StreamingStats stats;
    stats.underruns = s.underruns.load (std::memory_order_relaxed);
    stats.refills = s.refills.load (std::memory_order_relaxed);
    stats.passes = s.passes.load (std::memory_order_relaxed);
    stats.maxLatencyNs = s.maxLatencyNs.load (std::memory_order_relaxed);

    for (int b = 0; b < StreamingStats::numBuckets; ++b)
        stats.latencyBuckets[b] = s.latencyBuckets[b].load (std::memory_order_relaxed);

    return stats;
}

void resetStreamingStats() noexcept
{
    auto& s = state();
    s.underruns = 0;
    s.refills = 0;
    s.passes = 0;
    s.maxLatencyNs = 0;

    for (auto& bucket : s.latencyBuckets)
        bucket = 0;
}

void countStreamingUnderrun() noexcept
{
    state().underruns.fetch_add (1, std::memory_order_relaxed);
}

void recordStreamingRefill (int64_t latencyNs) noexcept
{
    auto& s = state();
    const auto ns = (uint64_t) std::max<int64_t> (latencyNs, 0);
    s.refills.fetch_add (1, std::memory_order_relaxed);

    int bucket = 0;

    for (auto us = ns / 1000; us > 1 && bucket < StreamingStats::numBuckets - 1; us >>= 1)
        ++bucket;

    s.latencyBuckets[bucket].fetch_add (1, std::memory_order_relaxed);

    auto previous = s.maxLatencyNs.load (std::memory_order_relaxed);

    while (ns > previous && ! s.maxLatencyNs.compare_exchange_weak (previous, ns, std::memory_order_relaxed))
    {
    }
}

int64_t streamingClockNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace vtr
