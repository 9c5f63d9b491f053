#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vtr { class VInstrument; }

/*  The state block the processor gives the host: the loaded instrument's path in UTF-8
    and a zero byte, then the state part: the instrument's 592-byte settings record, the
    group count (int32), the selected group's position (int32, -1 for none) and each
    group's 580-byte settings record, all little-endian. Restoring loads the named file
    and then overlays the state part on it.

    Blocks from the host are untrusted: every read stays inside the block, and a block
    that does not hold what a step needs skips that step. */
namespace ProcessorState
{
    constexpr int maxPathBytes = 4095;
    constexpr size_t paramsBytes = 592;
    constexpr size_t groupBytes = 580;
    constexpr size_t headerBytes = 600;   // settings record, group count, selected group

    /** Appends the path, cut after the last whole character within maxPathBytes, and its
        zero byte. */
    void appendPath (juce::MemoryBlock& dest, const juce::String& path);

    /** Appends the state part read from the engine. The caller keeps loads from
        rebuilding the instrument meanwhile; single fields that the audio thread changes
        are read whole. */
    void appendState (juce::MemoryBlock& dest, const vtr::VInstrument& instrument);

    /** A host block taken apart. */
    struct HostBlock
    {
        juce::String path;
        juce::MemoryBlock state;
    };

    /** Splits a block from the host into its path and state part. False (nothing to
        restore) for a null or empty block, one without a zero byte, an empty path, a path
        longer than maxPathBytes or one that is not valid UTF-8. */
    bool split (const void* data, int sizeInBytes, HostBlock& out);

    /** The block for a path and a state part. */
    juce::MemoryBlock join (const juce::String& path, const juce::MemoryBlock& state);

    enum class Applied
    {
        nothing,              // empty, or too short for the settings record and counts
        instrumentSettings,   // the groups differ from the saved ones, or their records are cut short
        everything
    };

    /** Overlays a state part on the instrument: 36 settings of the record (the voice
        settings, theme colour, hard clip and reserved bytes stay the instrument's own),
        and when the group count matches, every group's record, the active set and the
        selected group. The caller makes sure the audio thread is not rendering and no
        load runs. */
    Applied apply (vtr::VInstrument& instrument, const void* state, size_t size);
}

/** The state a host handed over, kept until the instrument it names is in the engine
    with the state applied: a save in the meantime returns it, so nothing is lost when
    the host saves while the restore is still loading, or when the instrument file is
    missing. Message thread and loader thread; not for the audio thread. */
class PendingRestore
{
public:
    void hold (const juce::String& path, const juce::MemoryBlock& state)
    {
        const juce::ScopedLock lock (mutex);
        heldPath = path;
        // (replaceAll: the framework's copy assignment hands memcpy a null pointer for an
        // empty block.)
        heldState.replaceAll (state.getData(), state.getSize());
        held = true;
        inEngine = false;
    }

    /** The held path and state part, and whether the state is already in the engine;
        false when nothing is held. */
    bool get (juce::String& path, juce::MemoryBlock& state, bool& applied) const
    {
        const juce::ScopedLock lock (mutex);
        path = heldPath;
        state.replaceAll (heldState.getData(), heldState.getSize());
        applied = inEngine;
        return held;
    }

    /** A state part was applied to the instrument at loadedPath: when it was the one
        held, the engine has the restore. It stays held until the job that applied it has
        ended (the saver forgets it then): until that moment the engine's records are the
        loader's, and a save must still return the restore. */
    void applied (const juce::String& loadedPath, const void* state, size_t size)
    {
        const juce::ScopedLock lock (mutex);

        if (held && loadedPath == heldPath && heldState.matches (state, size))
            inEngine = true;
    }

    /** A load of loadedPath succeeded, and requestedPath is the load asked for last: when
        neither is the held one, a later load has replaced the restore. (A failed load
        leaves it: the restored instrument is still the one to keep.) */
    void loadMovedOn (const juce::String& loadedPath, const juce::String& requestedPath)
    {
        const juce::ScopedLock lock (mutex);

        if (held && loadedPath != heldPath && requestedPath != heldPath)
            clear();
    }

    /** Another request follows a restore the engine already has: the restore is no longer
        what a save returns while that request loads. */
    void forgetIfApplied()
    {
        const juce::ScopedLock lock (mutex);

        if (held && inEngine)
            clear();
    }

    void forget()
    {
        const juce::ScopedLock lock (mutex);
        clear();
    }

private:
    void clear()
    {
        held = false;
        inEngine = false;
        heldPath = {};
        heldState.reset();
    }

    juce::CriticalSection mutex;
    juce::String heldPath;
    juce::MemoryBlock heldState;
    bool held = false;
    bool inEngine = false;
};
