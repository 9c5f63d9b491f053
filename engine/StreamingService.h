#pragma once

#include "engine/VTNThreadClient.h"

namespace vtr
{

/*  The module-wide streaming service: one worker thread shared by every instrument of
    the loaded module, woken through a counting semaphore (one release per refill request),
    that asks every registered client in turn to service its streams.

    The first acquireStreamingThread() of the module starts the thread and builds the
    engine tables; the release that brings the count back to 0 stops the thread and waits
    for it to end.
*/
void registerThreadClient (VTNThreadClient* client);

/** Removes the client. When this returns the streaming thread is not inside the client's
    service operation and will never call it again. */
void unregisterThreadClient (VTNThreadClient* client);

void acquireStreamingThread();
void releaseStreamingThread();

/** Asks the streaming thread for one pass (audio-thread safe: never blocks or allocates).
    False when the semaphore is at its maximum or the service is not running. */
bool requestStreamingPass() noexcept;

/** For tests: whether the thread runs, and how many instruments hold it. */
bool isStreamingThreadRunning();
int getStreamingInstanceCount();

} // namespace vtr
