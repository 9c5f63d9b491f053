/*
 * Builds, resets and tears down an instrument. The constructor zeroes the record and sets its
 * voice settings before building the voice pool, because buildVoicePool reads them. It then
 * rebuilds the default group and joins the streaming service last. The rebuild lock is recursive
 * because clearInstrument, resetToDefault and buildVoicePool call other operations that take it
 * again on the same thread. The groups lock is held only while the group list and active set
 * change. Deleting zones and voices happens outside it.
 */
#include "engine/VInstrument.h"

#include "engine/EngineLimits.h"
#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/InstrumentGroup.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VVoice.h"
#include "resources/DefaultLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vtr
{

VInstrument::VInstrument()
{
    // 1. Lists, LFO, filters and effects are constructed as members; the block's event
    //    list gets its whole capacity now so that the audio thread never allocates.
    blockEvents.reserve (eventQueueCapacity);

    // 2. The record: zero, then the voice settings and the defaults.
    std::memset (&params, 0, sizeof (params));
    // Current and stored voice settings start equal; these four fields decide the voice count,
    // voice kind and stream length in buildVoicePool.
    params.streamBufferFrames = params.storedStreamBufferFrames = 44100;
    params.sample16Bit = params.storedSample16Bit = 1;
    params.streaming = params.storedStreaming = 1;
    params.voiceCount = params.storedVoiceCount = 32;
    // setDefaultParams leaves the voice settings alone, so applying it never requires a new voice
    // pool.
    setDefaultParams();

    // 3. Per-key and per-controller state.
    std::fill (std::begin (lastVelocity), std::end (lastVelocity), (uint8_t) 127);
    std::fill (std::begin (noteOnTimeMs), std::end (noteOnTimeMs), 0.0);
    std::fill (std::begin (controllerValues), std::end (controllerValues), (uint8_t) 0);

    // 4. The voice pool.
    buildVoicePool();

    // 5. One active, selected default group.
    clearInstrument();
    // addGroup already selects the new group; selecting index 0 picks the same one here, the only
    // group.
    activateGroup (addGroup ("Default Group"));
    selectGroup (0);
    // Defaults are applied again after clearInstrument, then updateParameters has the audio thread
    // derive its values from them.
    setDefaultParams();
    updateParameters();

    // 6. Join the module's streaming service (the first instrument starts it).
    registerThreadClient (this);
    // Registered before the thread is acquired; the destructor undoes the two in reverse order.
    acquireStreamingThread();
}

VInstrument::~VInstrument()
{
    // Set first so that rendering, streaming and voice releases are skipped for the rest of
    // destruction.
    beingDestroyed.store (true, std::memory_order_relaxed);

    unregisterThreadClient (this);
    // Leaving the service before groups and voices are deleted keeps streaming passes away from
    // them.
    releaseStreamingThread();

    clearInstrument();
    deleteVoices();
}

//==============================================================================
void VInstrument::setDefaultParams()
{
    params.interpolation = 2;
    params.velocityCurve = 0;
    params.gainDb = 0.0f;
    params.pan = 0.0f;
    params.lfoDepth = 0.0f;
    params.lfoRateHz = 3.0f;
    params.lfoShape = 0;
    params.lfoTarget = 1;
    params.lfoDepthSource = 1;
    params.reverbControllerLevel = 0.0f;
    params.velocityFloorDb = -48;
    params.velocityRangeOffsetDb = 0;
    params.hardClip = 1;
    params.distortionDrive = 1.0f;
    params.distortionGain = 0.7f;
    params.distortionMix = 0.5f;
    params.delayTime = 0.25f;
    params.delayMix = 0.5f;
    params.delayFeedback = 0.01f;
    params.chorusMix = 0.5f;
    params.chorusRate = 0.5f;
    params.chorusDepth = 0.5f;
    params.reverbMix = 0.5f;
    params.reverbSize = 0.6f;
    params.reverbDamping = 1.0f;
    params.reverbWidth = 0.7f;

    name = "Untitled";
    author = "Hollowmere";
    imageData.reset();
    imageSize = 0;
    // Copied with its stored size instead of relying on a terminator.
    layoutXml.assign (resources::defaultLayoutXml, (size_t) resources::defaultLayoutXmlSize);
}

void VInstrument::resetToDefault()
{
    // clearInstrument and the calls inside it take this lock again on the same thread.
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    clearInstrument();
    activateGroup (addGroup ("Default Group"));
    selectGroup (0);
    setDefaultParams();
    updateParameters();
}

//==============================================================================
InstrumentGroup* VInstrument::addGroup (const std::string& groupName)
{
    // The group is built outside the groups lock; only the push and the reserve hold it.
    auto group = std::make_unique<InstrumentGroup> (*this, groupName);
    auto* added = group.get();

    {
        const std::lock_guard<platform::Mutex> lock (groupsLock);
        groups.push_back (std::move (group));

        // Keep room for every group in the active set, so activation never allocates.
        activeGroups.reserve (groups.size());
    }

    selectedGroup.store (added, std::memory_order_relaxed);
    return added;
}

void VInstrument::selectGroup (int index) noexcept
{
    // An out-of-range index stores null, so no group is selected.
    selectedGroup.store (getGroup (index), std::memory_order_relaxed);
}

int VInstrument::getSelectedGroupIndex() const noexcept
{
    // Returns -1 when nothing is selected or the selected group is no longer listed.
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == getSelectedGroup())
            return (int) i;

    return -1;
}

InstrumentGroup* VInstrument::getGroup (int index) const noexcept
{
    return (index >= 0 && index < (int) groups.size()) ? groups[(size_t) index].get() : nullptr;
}

void VInstrument::deleteAllGroups()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    // Groups are swapped out under the lock, and their zones are deleted after it is released. The
    // groups themselves are freed when this vector goes out of scope.
    std::vector<std::unique_ptr<InstrumentGroup>> deleted;

    {
        const std::lock_guard<platform::Mutex> lock (groupsLock);
        selectedGroup.store (nullptr, std::memory_order_relaxed);
        activeGroups.clear();
        // No active set is left to compact.
        activeSetNeedsCompaction = false;
        deleted.swap (groups);
    }

    for (auto& group : deleted)
        group->deleteZones();
}

void VInstrument::clearInstrument()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    deleteAllGroups();
    // Closed only after the groups, because zones may read their blocks from this file.
    embeddedFile.reset();
    imageData.reset();
    imageSize = 0;
    info.clear();
}

//==============================================================================
void VInstrument::buildVoicePool()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    // Old voices are finished and freed first; every new voice is of one kind, VDSVoice with the
    // current stream length when streaming is on, VVoice otherwise.
    deleteVoices();

    const auto count = effectiveVoiceCount (params);
    const auto frames = getStreamLength();
    const bool streamed = params.streaming != 0;
    const bool int16Frames = params.sample16Bit != 0;

    // Reserving up front stops the push_backs from reallocating. voiceSlots holds unowned pointers
    // in the same order as voices.
    voices.reserve ((size_t) count);
    voiceSlots.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        if (streamed)
            voices.push_back (std::make_unique<VDSVoice> (*this, frames, int16Frames));
        else
            voices.push_back (std::make_unique<VVoice> (*this));

        voiceSlots.push_back (voices.back().get());
    }
}

void VInstrument::deleteVoices()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    // Each voice is finished before it is destroyed; the slots are cleared before the voices so
    // that no slot points to a freed voice.
    for (auto& voice : voices)
        voice->finish();

    voiceSlots.clear();
    voices.clear();
}

VVoice* VInstrument::getVoice (int index) const noexcept
{
    // An out-of-range index returns null.
    return (index >= 0 && index < (int) voiceSlots.size()) ? voiceSlots[(size_t) index] : nullptr;
}

} // namespace vtr
