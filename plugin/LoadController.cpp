#include "plugin/LoadController.h"

#include "engine/VSoundFile.h"
#include "engine/VtnFormat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>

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
    {
        const juce::ScopedLock requesting (requestLock);
        shuttingDown = true;
    }

    // The pool's own shutdown is bounded: queued jobs are dropped, the running one is
    // told to stop and waited for a few seconds, then its thread is stopped by force. No
    // step of a job waits without limit, so in practice it ends by itself at once.
    loadPool.reset();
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

        if (shuttingDown)
            return;

        if (path.isEmpty() || path == requestedInstrumentPath.get())
        {
            // Already requested: only the state travels, behind the load of that path if it
            // is still queued or running.
            if (applyStateIfSame && state.getSize() > 0)
            {
                const auto generation = ++jobGeneration;
                loading = true;
                loadPool->addJob ([this, state = std::move (state), generation] { runApplyStateJob (state, generation); });
            }

            return;
        }

        LoadJob job;
        job.generation = ++jobGeneration;
        // Every request but a restore is a choice, also of the instrument that is loaded
        // already: it replaces a restore still pending, so a save names what plays.
        job.chosen = ! applyStateIfSame;

        // If this load fails, the one requested before it is what plays (and if that one
        // fails, the one before it...); a load that has ended needs no fallback: the
        // engine holds what it left.
        if (lastLoadPending)
        {
            job.fallbacks.push_back (lastLoad.target);
            job.fallbacks.insert (job.fallbacks.end(), lastLoad.fallbacks.begin(), lastLoad.fallbacks.end());
            job.fallbacks.erase (std::remove_if (job.fallbacks.begin(), job.fallbacks.end(),
                                                 [&] (const Target& t) { return t.path == path; }),
                                 job.fallbacks.end());

            if (job.fallbacks.size() > maxFallbacks)
                job.fallbacks.resize (maxFallbacks);
        }

        job.target = Target { path, index, std::move (state) };
        lastLoad = job;
        lastLoadPending = true;

        latestLoad = job.generation;
        loading = true;
        requestedInstrumentPath = path;

        // Queued jobs are dropped; a running one stops at its next progress report, and a
        // question it waits on is answered "not found" now, before the new job can ask
        // one of its own. The caller never waits for the loader.
        loadPool->removeAllJobs (false, 0);
        client.loadSuperseded();
        loadPool->addJob ([this, job = std::move (job)] { runLoadJob (job); });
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

        loaded = loadWhileLocked (job.target);
        replaced = ! loaded && ! shouldContinueLoading();

        if (! loaded && ! replaced)
            fallBackWhileLocked (job);

        runningLoad = 0;
        jobHoldsEngine = false;
        client.jobEndingWhileLocked();
    }

    juce::MessageManager::callAsync ([] { juce::MouseCursor::hideWaitCursor(); });

    if (! replaced)
        succeeded = loaded;

    finishJob (job.generation);

    if (! replaced && ! shuttingDown)
        client.loadEnded (job.target.path, loaded, job.chosen);
}

bool LoadController::loadWhileLocked (const Target& target)
{
    // A file the engine refuses before it starts leaves the instrument it holds as it was;
    // any other failure leaves part of a new one.
    if (! refusedBeforeTouchingEngine (target.path))
        engineWhole = false;

    if (! instrument.loadFromFile (target.path.toStdString()))
        return false;

    engineWhole = true;
    loadedInstrumentPath = target.path;
    currentInstrumentIndex = target.index;

    if (target.state.getSize() > 0)
        client.applyStateWhileLocked (target.state);

    return true;
}

void LoadController::fallBackWhileLocked (const LoadJob& job)
{
    const auto settleOn = [this, &job] (const juce::String& path)
    {
        // Unless a newer request came meanwhile, the host is shown what plays, and asking
        // again for the file that failed tries it again.
        const juce::ScopedLock requesting (requestLock);

        if (latestLoad == job.generation)
            requestedInstrumentPath = path;
    };

    for (const auto& fallback : job.fallbacks)
    {
        if (! shouldContinueLoading())
            return;

        if (fallback.path == loadedInstrumentPath.get() && engineWhole)
            break;

        settleOn (fallback.path);

        if (loadWhileLocked (fallback))
        {
            settleOn (fallback.path);
            return;
        }
    }

    if (! shouldContinueLoading())
        return;

    const auto previous = loadedInstrumentPath.get();

    if (! engineWhole && previous.isNotEmpty())
    {
        settleOn (previous);
        loadWhileLocked (Target { previous, currentInstrumentIndex.load(), {} });
    }

    if (! engineWhole && shouldContinueLoading())
    {
        // Nothing whole could be put back: the engine plays nothing rather than a part.
        instrument.resetToDefault();
        engineWhole = true;
        loadedInstrumentPath = juce::String();
        currentInstrumentIndex = -1;
    }

    settleOn (loadedInstrumentPath.get());
}

bool LoadController::refusedBeforeTouchingEngine (const juce::String& path)
{
    // The engine's own first check: the magic and the version, before anything else.
    // (A relative path is opened wherever the process runs: not known, so not refused.)
    if (! juce::File::isAbsolutePath (path))
        return false;

    // Opened the way the engine opens it: a pipe, a device or a folder is refused at once
    // instead of holding both locks while it waits for a writer that may never come.
    FILE* file = vtr::openFileForReading (path.toStdString());

    if (file == nullptr)
        return true;

    vtr::VtnStream in (file);
    char magic[4] = {};
    const bool refused = in.read (magic, 4) != 4 || std::memcmp (magic, vtr::vtnMagic, 4) != 0
                      || in.remaining() < 4 || in.readInt32() < vtr::vtnMinimumVersion;
    std::fclose (file);
    return refused;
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

    if (generation == lastLoad.generation)
        lastLoadPending = false;

    if (generation == jobGeneration)
        loading = false;
}
