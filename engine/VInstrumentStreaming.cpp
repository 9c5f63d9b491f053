// The streaming thread's pass over one instrument.
#include "engine/VInstrument.h"

#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"

#include <mutex>

namespace vtr
{

void VInstrument::serviceStreams()
{
    // A load or reset holds the lock while it deletes groups, zones and voices; the pass
    // moves on to the other instruments instead of waiting for it (a load may itself be
    // waiting for the message thread) and comes back shortly.
    std::unique_lock<std::recursive_mutex> rebuilding (rebuildLock, std::try_to_lock);

    if (! rebuilding.owns_lock())
    {
        requestStreamingRetry();
        return;
    }

    // The pool decides, not the streaming flag: a pool of streaming voices is serviced
    // until it is rebuilt, whatever the record says meanwhile. A destroyed instrument is
    // never reached here: it leaves the registry before anything of it is deleted.
    for (auto& voice : voices)
        if (auto* streamed = dynamic_cast<VDSVoice*> (voice.get()))
            streamed->serviceRefill();
}

} // namespace vtr
