#pragma once

#include "plugin/HostParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace vtr { class VInstrument; }

/** What a host parameter does to the engine once it may touch it. */
class HostParameterTarget
{
public:
    virtual ~HostParameterTarget() = default;

    /** Writes the value (in the parameter's own units) into the engine. Called with the
        engine's edit lock held, so no load is replacing the records or the groups. */
    virtual void applyWrite (float value) noexcept = 0;
};

/** Carries host parameter writes into the engine without ever waiting.

    Hosts write parameters from any thread, the audio thread included, and several at
    once. A write is kept in its parameter's slot and applied at once when the engine's
    edit lock is free; while a load or a restore holds the lock (or another writer does), it
    stays in the slot and is applied by the next writer, at the start of the next block,
    or by the loader when it has finished with the instrument. So a write never blocks,
    never allocates, never touches a group that is being replaced, and the host's latest
    value is the one that lands.

    A group write recomputes that group's zone coefficients, which costs time in
    proportion to the group's zones. Written from the audio thread (hosts that apply
    automation inside their process call), the recompute waits for the start of the next
    block, where every group changed in the meantime is recomputed once. */
class HostParameterWrites
{
public:
    HostParameterWrites (vtr::VInstrument& instrument, juce::CriticalSection& editLock) noexcept;

    /** Registers the next parameter, in host order; returns its slot. */
    int add (HostParameterTarget& target) noexcept;

    /** A host wrote a parameter (any thread). */
    void write (int slot, float value) noexcept;

    /** The audio callback's first step: applies what is waiting when the lock is free. */
    void beginBlock() noexcept;

    /** Applies what is waiting. The caller holds the edit lock (the loader, at the end of
        a load or a restore). */
    void applyWhileLocked() noexcept;

    /** A group's zones need their coefficients recomputed. Edit lock held. */
    void markGroupChanged (int groupIndex) noexcept;

    vtr::VInstrument& instrument;

private:
    bool onAudioThread() const noexcept;
    void applyPending() noexcept;
    void recomputeChangedGroups() noexcept;

    static constexpr int numSlots = HostParameterTable::numParameters;

    juce::CriticalSection& editLock;
    std::array<HostParameterTarget*, numSlots> targets {};
    std::array<std::atomic<float>, numSlots> values {};
    std::array<std::atomic<bool>, numSlots> pending {};
    std::atomic<bool> anyPending { false };
    std::atomic<uint32_t> changedGroups { 0 };
    std::atomic<std::thread::id> audioThread {};
    int numTargets = 0;

    JUCE_DECLARE_NON_COPYABLE (HostParameterWrites)
};
