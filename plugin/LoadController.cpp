#include "plugin/LoadController.h"

#include <juce_gui_basics/juce_gui_basics.h>

LoadController::LoadController (vtr::VInstrument& inst, juce::CriticalSection& lock,
                                juce::CriticalSection& edits, Client& c)
    : instrument (inst), engineLock (lock), editLock (edits), client (c)
{
}

LoadController::~LoadController()
{
    shutDown();
}

void LoadController::shutDown()
{
    shuttingDown = true;
    loadPool.removeAllJobs (true, -1);
}

bool LoadController::shouldContinueLoading() const noexcept
{
    return ! shuttingDown.load() && runningLoad.load() == latestLoad.load();
}

//==============================================================================
void LoadController::request (int index, const juce::String& path, juce::MemoryBlock state, bool applyStateIfSame)
{
    if (shuttingDown)
        return;

    std::string ignored;
    const auto colour = path.isNotEmpty() ? vtr::VInstrument::readFileHeader (path.toStdString(), ignored, true) : 0u;

    {
        const juce::ScopedLock requesting (requestLock);

        if (path.isEmpty() || path == requestedInstrumentPath.get())
        {
            // Already requested: only the state travels, behind the load of that path if it
            // is still queued or running.
            if (applyStateIfSame && state.getSize() > 0)
            {
                const auto generation = ++jobGeneration;
                loading = true;
                loadPool.addJob ([this, state = std::move (state), generation] { runApplyStateJob (state, generation); });
            }

            return;
        }

        const auto generation = ++jobGeneration;
        latestLoad = generation;
        loading = true;
        requestedInstrumentPath = path;

        // Queued jobs are dropped; a running one stops at its next progress report, and a
        // question it waits on is answered "not found" now, before the new job can ask
        // one of its own. The caller never waits for the loader.
        loadPool.removeAllJobs (false, 0);
        client.loadSuperseded();
        loadPool.addJob ([this, job = LoadJob { path, index, std::move (state), generation }] { runLoadJob (job); });
    }

    client.loadRequested (colour);
}

void LoadController::runLoadJob (const LoadJob& job)
{
    if (shuttingDown || job.generation != latestLoad)
    {
        finishJob (job.generation);
        return;
    }

    juce::MessageManager::callAsync ([] { juce::MouseCursor::showWaitCursor(); });

    bool loaded = false;
    bool replaced = false;

    {
        const juce::ScopedLock edits (editLock);
        const juce::ScopedLock engine (engineLock);
        jobHoldsEngine = true;
        runningLoad = job.generation;

        loaded = instrument.loadFromFile (job.path.toStdString());
        replaced = ! loaded && ! shouldContinueLoading();

        if (loaded)
        {
            loadedInstrumentPath = job.path;
            currentInstrumentIndex = job.index;

            if (job.state.getSize() > 0)
                client.applyStateWhileLocked (job.state);
        }

        runningLoad = 0;
        jobHoldsEngine = false;
        client.jobEndingWhileLocked();
    }

    juce::MessageManager::callAsync ([] { juce::MouseCursor::hideWaitCursor(); });

    if (! replaced)
    {
        succeeded = loaded;

        if (! loaded)
        {
            // Asking for the same file again tries again.
            const juce::ScopedLock requesting (requestLock);

            if (requestedInstrumentPath == job.path)
                requestedInstrumentPath = juce::String();
        }
    }

    finishJob (job.generation);

    if (! replaced && ! shuttingDown)
        client.loadEnded (job.path, loaded);
}

void LoadController::runApplyStateJob (const juce::MemoryBlock& state, juce::uint64 generation)
{
    if (! shuttingDown)
    {
        const juce::ScopedLock edits (editLock);
        const juce::ScopedLock engine (engineLock);
        jobHoldsEngine = true;
        client.applyStateWhileLocked (state);
        jobHoldsEngine = false;
        client.jobEndingWhileLocked();
    }

    finishJob (generation);
}

void LoadController::finishJob (juce::uint64 generation)
{
    // `loading` stays set until the last job requested has ended.
    const juce::ScopedLock requesting (requestLock);

    if (generation == jobGeneration)
        loading = false;
}
