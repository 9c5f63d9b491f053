// The active set of groups: which groups answer notes, changed by events on the audio
// thread and by other threads under the groups lock.
#include "engine/VInstrument.h"

#include "engine/EngineEnums.h"
#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"

#include <algorithm>
#include <mutex>

namespace vtr
{

namespace
{
    constexpr uint8_t noteOn = 0x90;
}

InstrumentGroup* VInstrument::getActiveGroup (int index) const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return (index >= 0 && index < (int) activeGroups.size()) ? activeGroups[(size_t) index] : nullptr;
}

int VInstrument::getNumActiveGroups() const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return (int) activeGroups.size();
}

void VInstrument::activateGroup (InstrumentGroup* group)
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    activateGroupWhileLocked (group);
}

void VInstrument::deactivateGroup (InstrumentGroup* group)
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    deactivateGroupWhileLocked (group);
}

void VInstrument::deactivateAllGroups() noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    deactivateAllGroupsWhileLocked();
}

void VInstrument::activateGroupWhileLocked (InstrumentGroup* group)
{
    if (group == nullptr || group->isInActiveSet())
        return;

    activeGroups.push_back (group);   // room for every group is reserved by addGroup
    group->setInActiveSet (true);
    storeRelaxed (group->params.active, (int32_t) 1);

    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void VInstrument::deactivateGroupWhileLocked (InstrumentGroup* group)
{
    if (group == nullptr || ! group->isInActiveSet())
        return;

    group->setInActiveSet (false);
    storeRelaxed (group->params.active, (int32_t) 0);

    // During an event's pass over the groups the set is compacted once at the end (each
    // group is visited once per pass); erasing here would make the pass quadratic.
    if (activeSetRemovalsDeferred)
        activeSetNeedsCompaction = true;
    else if (auto at = std::find (activeGroups.begin(), activeGroups.end(), group); at != activeGroups.end())
        activeGroups.erase (at);

    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void VInstrument::compactActiveSet() noexcept
{
    if (! activeSetNeedsCompaction)
        return;

    activeSetNeedsCompaction = false;
    activeGroups.erase (std::remove_if (activeGroups.begin(), activeGroups.end(),
                                        [] (const InstrumentGroup* g) { return ! g->isInActiveSet(); }),
                        activeGroups.end());
}

bool VInstrument::isGroupActive (const InstrumentGroup* group) const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return isActiveWhileLocked (group);
}

bool VInstrument::isActiveWhileLocked (const InstrumentGroup* group) const noexcept
{
    // Callers may hold a pointer from before a rebuild: compared, never followed.
    return std::find (activeGroups.begin(), activeGroups.end(), group) != activeGroups.end();
}

void VInstrument::deactivateAllGroupsWhileLocked() noexcept
{
    for (auto* group : activeGroups)
    {
        group->setInActiveSet (false);
        storeRelaxed (group->params.active, (int32_t) 0);
    }

    activeGroups.clear();
    activeSetNeedsCompaction = false;
}

//==============================================================================
void VInstrument::updateGroupActivation (const EngineMidiEvent& e) noexcept
{
    const auto channel = e.status & 0x0f;
    bool keyswitchSeen = false;

    // One pass over the groups; each is visited once, so a group that leaves the set here
    // does not come back into it in the same pass but through a keyswitch, which empties
    // the whole set first.
    activeSetRemovalsDeferred = true;

    for (auto& owned : groups)
    {
        auto* group = owned.get();
        const auto& p = group->params;

        if (loadRelaxed (p.disabled) != 0)
        {
            deactivateGroupWhileLocked (group);
            continue;
        }

        switch (loadRelaxed (p.triggerMode))
        {
            case triggerAlways:
                activateGroupWhileLocked (group);
                break;

            case triggerChannel:
                if (channel == loadRelaxed (p.triggerChannel))
                    activateGroupWhileLocked (group);
                else
                    deactivateGroupWhileLocked (group);
                break;

            case triggerNote:
                if ((e.status & 0xf0) == noteOn && e.data1 == loadRelaxed (p.triggerNote))
                {
                    if (! keyswitchSeen)
                        deactivateAllGroupsWhileLocked();

                    keyswitchSeen = true;
                    activateGroupWhileLocked (group);
                }
                break;

            case triggerController:
            case triggerProgram:
                refreshGroupActivationWhileLocked (group);
                break;

            default:
                break;
        }
    }

    activeSetRemovalsDeferred = false;
    compactActiveSet();
}

void VInstrument::refreshGroupActivation (InstrumentGroup* group) noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    refreshGroupActivationWhileLocked (group);
}

void VInstrument::refreshGroupActivationWhileLocked (InstrumentGroup* group) noexcept
{
    if (group == nullptr)
        return;

    const auto& p = group->params;
    const auto mode = loadRelaxed (p.triggerMode);

    if (mode == triggerController)
    {
        const auto number = loadRelaxed (p.triggerController);
        const int value = (number >= 0 && number < 128) ? controllerValues[number] : -1;

        if (value >= 0 && loadRelaxed (p.triggerLow) <= value && value <= loadRelaxed (p.triggerHigh))
            activateGroupWhileLocked (group);
        else
            deactivateGroupWhileLocked (group);
    }
    else if (mode == triggerProgram)
    {
        if (programNumber == loadRelaxed (p.triggerProgram))
            activateGroupWhileLocked (group);
        else
            deactivateGroupWhileLocked (group);
    }
}

} // namespace vtr
