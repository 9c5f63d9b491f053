#pragma once

#include "engine/VTNThreadClient.h"

#include <cstdint>

namespace vtr
{

/*  The module-wide streaming service: one worker thread shared by every instrument of
    the loaded module, woken through a counting semaphore (one release per refill request),
    that asks every registered client in turn to service its streams.

    The first acquireStreamingThread() of the module starts the thread and builds the
    engine tables; the release that brings the count back to 0 stops the thread and waits
    for it to end. Instruments may be built and destroyed on several threads at once.

    The registry lock is held only while the registry or a client's in-pass mark changes,
    never while a client is serviced: a pass marks its clients, services them without the
    lock, and unmarks each when done, so creating or destroying one instrument never waits
    for the disk reads of others. A client's own locks are only ever try-locked from a
    pass. Nothing here waits on the audio thread or on the message thread.
*/
void registerThreadClient (VTNThreadClient* client);

/** Removes the client. When this returns the streaming thread is not inside the client's
    service operation and will never call it again. */
void unregisterThreadClient (VTNThreadClient* client);

void acquireStreamingThread();
void releaseStreamingThread();

/** Asks the streaming thread for one pass (audio-thread safe: never blocks or allocates).
    False when the service is stopped, or when the semaphore is at its maximum (the
    thread then has passes to come anyway). */
bool requestStreamingPass() noexcept;

/** Called by a client from its service operation when it had to skip work (its data was
    being rebuilt): the thread comes back for another pass shortly instead of sleeping
    until the next request. */
void requestStreamingRetry() noexcept;

/** For tests: whether the thread runs, and how many instruments hold it. */
bool isStreamingThreadRunning();
int getStreamingInstanceCount();

//==============================================================================
/*  Hooks for tests and benchmarks. */

/** Runs one pass over every registered client on the calling thread, after any pass of
    the streaming thread that is inside a client has left it. */
void runStreamingPassNow();

/** While paused, the thread's passes skip the clients (runStreamingPassNow still works);
    resuming wakes the thread for one pass, so nothing requested meanwhile is lost. */
void setStreamingPaused (bool shouldPause);

/** Counters of the module's streaming since the last reset. Latencies run from a voice's
    request to the end of the refill that answers it. */
struct StreamingStats
{
    uint64_t underruns = 0;         // halves reached before their refill had arrived
    uint64_t refills = 0;           // halves filled
    uint64_t passes = 0;            // passes of the streaming thread
    uint64_t maxLatencyNs = 0;

    // Refill latencies by power of two: bucket b counts latencies in [2^b, 2^(b+1)) us,
    // bucket 0 also everything below 1 us.
    static constexpr int numBuckets = 32;
    uint64_t latencyBuckets[numBuckets] = {};

    /** The latency in ns below which the given fraction of refills fell (bucket bound). */
    uint64_t latencyPercentileNs (double fraction) const noexcept;
};

StreamingStats getStreamingStats() noexcept;
void resetStreamingStats() noexcept;

/** Audio-thread safe counters, used by the streaming voices. */
void countStreamingUnderrun() noexcept;
void recordStreamingRefill (int64_t latencyNs) noexcept;

/** Monotonic nanoseconds (audio-thread safe). */
int64_t streamingClockNs() noexcept;

} // namespace vtr
