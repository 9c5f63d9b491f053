/*
 * Buffers host parameter writes in per-slot atomics and applies them to the registered targets
 * only when the edit lock can be taken without waiting. A write stores its value, then its slot's
 * pending flag, then anyPending. Whoever next gets the lock drains every pending slot: a later
 * writer, beginBlock, or the loader through applyWhileLocked. Groups marked through
 * markGroupChanged collect in a bitmask. They are recomputed at once after a write from a thread
 * other than the audio thread, and at the next beginBlock after a write from the audio thread.
 */
#include "plugin/HostParameterWrites.h"

#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"

HostParameterWrites::HostParameterWrites (vtr::VInstrument& instrumentToWrite, juce::CriticalSection& lock) noexcept
    : instrument (instrumentToWrite), editLock (lock)
{
    // changedGroups is a 32-bit mask with one bit per group.
    static_assert (HostParameterTable::numGroupsWithParameters <= 32);
}

int HostParameterWrites::add (HostParameterTarget& target) noexcept
{
    jassert (numTargets < numSlots);

    // Past capacity add returns -1, a slot that write ignores.
    if (numTargets >= numSlots)
        return -1;

    targets[(size_t) numTargets] = &target;
    return numTargets++;
}

bool HostParameterWrites::onAudioThread() const noexcept
{
    return audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void HostParameterWrites::write (int slot, float value) noexcept
{
    if (slot < 0 || slot >= numTargets)
        return;

    // The value is stored before the release of its flag, so a pass that acquires the flag reads
    // this value.
    values[(size_t) slot].store (value, std::memory_order_relaxed);
    pending[(size_t) slot].store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);

    // While a load or another writer holds the lock, the write stays pending for the next holder.
    const juce::ScopedTryLock engine (editLock);

    if (! engine.isLocked())
        return;

    applyPending();

    if (! onAudioThread())
        recomputeChangedGroups();
}

void HostParameterWrites::beginBlock() noexcept
{
    // Records which thread renders, so that write can defer its recompute on that thread.
    audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);

    // Nothing waiting: skip the lock entirely.
    if (! anyPending.load (std::memory_order_acquire) && changedGroups.load (std::memory_order_relaxed) == 0)
        return;

    const juce::ScopedTryLock engine (editLock);

    if (engine.isLocked())
        applyWhileLocked();
}

void HostParameterWrites::applyWhileLocked() noexcept
{
    applyPending();
    recomputeChangedGroups();
}

void HostParameterWrites::markGroupChanged (int groupIndex) noexcept
{
    if (groupIndex >= 0 && groupIndex < HostParameterTable::numGroupsWithParameters)
        changedGroups.fetch_or (1u << groupIndex, std::memory_order_relaxed);
}

void HostParameterWrites::applyPending() noexcept
{
    // A write that lands after its slot was taken raises the flag again for the next pass.
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    for (int i = 0; i < numTargets; ++i)
        if (pending[(size_t) i].exchange (false, std::memory_order_acquire))
            targets[(size_t) i]->applyWrite (values[(size_t) i].load (std::memory_order_relaxed));
}

void HostParameterWrites::recomputeChangedGroups() noexcept
{
    // Bits set after this exchange stay in the mask for the next pass. For example, a mask of
    // 0b101 recomputes groups 0 and 2.
    auto changed = changedGroups.exchange (0, std::memory_order_relaxed);

    for (int g = 0; changed != 0; ++g, changed >>= 1)
        if ((changed & 1u) != 0)
            if (auto* group = instrument.getGroup (g))
                group->updateZoneCoefficients();
}
