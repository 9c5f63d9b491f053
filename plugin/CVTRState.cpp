// Saving and restoring the processor's state for the host.
#include "plugin/CVTR.h"

#include "plugin/ProcessorState.h"

namespace
{
    // A save waits this long at most for a parameter write or a sample-rate change to
    // let go of the instrument; loads are never waited for.
    constexpr int saveLockTimeoutMs = 500;

    juce::String savedFormOf (const juce::String& path)
    {
        // Paths are stored in the platform's normal form; anything else is kept as given.
        return juce::File::isAbsolutePath (path) ? juce::File (path).getFullPathName() : path;
    }
}

void CVTR::getStateInformation (juce::MemoryBlock& destData)
{
    // A restore the host handed over inside its audio callback is held before anything
    // is read; inside the callback itself, the block as it was handed over is the save.
    if (hostRequests.isInsideCallback())
    {
        const uint8_t* posted = nullptr;
        size_t size = 0;
        ProcessorState::HostBlock block;

        if (hostRequests.pendingState (posted, size) && ProcessorState::split (posted, (int) size, block))
        {
            destData.append (posted, size);
            return;
        }
    }
    else
    {
        hostRequests.takeNow();
    }

    // A restore that has not reached the engine yet (still loading, or its file is
    // missing), or whose job is still ending after it applied the state, is saved as it
    // was handed over.
    {
        juce::String path;
        juce::MemoryBlock state;
        bool applied = false;

        if (pendingRestore.get (path, state, applied))
        {
            const bool stillTheSave = applied ? loading() && requestedInstrumentPath() == path
                                              : loading() || loadedInstrumentPath() != path;

            if (stillTheSave)
            {
                ProcessorState::appendPath (destData, path);
                destData.append (state.getData(), state.getSize());
                return;
            }

            pendingRestore.forget();
        }
    }

    // While a load rebuilds the engine its records are not ours to read: the instrument
    // being loaded is saved with its own settings, which is what the load will give.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) saveLockTimeoutMs;

    for (;;)
    {
        if (loading())
        {
            ProcessorState::appendPath (destData, savedFormOf (requestedInstrumentPath()));
            return;
        }

        const juce::ScopedTryLock engine (engineEditLock);

        if (engine.isLocked())
        {
            ProcessorState::appendPath (destData, savedFormOf (loadedInstrumentPath()));
            ProcessorState::appendState (destData, instrument);
            return;
        }

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ProcessorState::appendPath (destData, savedFormOf (loadedInstrumentPath()));
            return;
        }

        juce::Thread::sleep (1);
    }
}

void CVTR::setStateInformation (const void* data, int sizeInBytes)
{
    // Inside the audio callback the block is copied into a slot and restored from another
    // thread; nothing here may lock there. Any other call, also one between blocks on the
    // thread that renders, restores here and now.
    if (hostRequests.isInsideCallback())
    {
        hostRequests.postState (data, sizeInBytes);
        return;
    }

    hostRequests.takeNow();
    restoreState (data, sizeInBytes);
}

void CVTR::restoreState (const void* data, int sizeInBytes)
{
    ProcessorState::HostBlock block;

    if (! ProcessorState::split (data, sizeInBytes, block))
        return;

    pendingRestore.hold (block.path, block.state);

    // Only full paths are loaded: a relative one would be looked up wherever the host
    // happens to run. Its block is still kept for the next save.
    if (juce::File::isAbsolutePath (block.path))
        loadInstrument (-1, block.path, block.state, true);
}

void CVTR::applyState (juce::MemoryBlock block)
{
    ProcessorState::apply (instrument, block.getData(), block.getSize());
    pendingRestore.applied (loadedInstrumentPath(), block.getData(), block.getSize());
}
