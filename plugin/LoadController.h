#pragma once

#include "engine/VInstrument.h"
#include "plugin/SharedString.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** Loads instruments and applies saved states on the processor's one loader thread.

    Every request goes through request(): a new path starts a load job (queued jobs are
    dropped, a running load is told to stop at its next progress report); the path
    requested last only queues an apply job for its state. Jobs run one at a time.

    Threads and locks:
    - request: any thread but the audio thread; it never waits for the loader.
    - Jobs run on the loader thread and hold the engine lock for the whole rebuild or
      state apply, so the audio thread (which only try-locks it, or waits for it when
      rendering offline) never renders an engine being rebuilt. The last thing a job does
      with the lock held is Client::jobEndingWhileLocked, where the processor applies
      what host calls parked meanwhile (a sample rate, a reset).
    - shouldContinueLoading: the loader thread (the engine's progress callback).
    - The status accessors: any thread.
    - shutDown: the owner's destructor; queued jobs are dropped and the running one ends
      at its next progress report. */
class LoadController
{
public:
    /** What the loader needs from the processor. */
    class Client
    {
    public:
        virtual ~Client() = default;

        /** A new load was requested (the requesting thread). */
        virtual void loadRequested (juce::uint32 themeColour) = 0;

        /** A newer request replaces the load that may be running (the requesting thread,
            before the new job is queued). */
        virtual void loadSuperseded() = 0;

        /** Loader thread, engine lock held: overlay a saved state on the instrument. */
        virtual void applyStateWhileLocked (const juce::MemoryBlock& state) = 0;

        /** Loader thread, engine lock held: the last step of every job. */
        virtual void jobEndingWhileLocked() = 0;

        /** Loader thread, engine lock released: a load ended (not called for a load that
            a newer request replaced). */
        virtual void loadEnded (const juce::String& path, bool succeeded) = 0;
    };

    /** engineLock shuts the audio thread out of a rebuild; editLock shuts out every other
        thread that edits the engine (parameter writes, state reads, the editor). Jobs
        hold both, the edit lock first. */
    LoadController (vtr::VInstrument& instrument, juce::CriticalSection& engineLock,
                    juce::CriticalSection& editLock, Client& client);
    ~LoadController();

    /** Starts loading path (library index `index`, or -1), or, when path is empty or the
        path requested last, queues `state` to be applied if applyStateIfSame is set. */
    void request (int index, const juce::String& path, juce::MemoryBlock state, bool applyStateIfSame);

    /** False once a newer load was requested, or the owner shuts down. */
    bool shouldContinueLoading() const noexcept;

    void shutDown();

    //==============================================================================
    /** A load or apply job is queued or running (until the last one requested ends). */
    bool isLoading() const noexcept                 { return loading.load(); }
    bool lastLoadSucceeded() const noexcept         { return succeeded.load(); }
    juce::String loadedPath() const                 { return loadedInstrumentPath.get(); }
    juce::String requestedPath() const              { return requestedInstrumentPath.get(); }
    int currentIndex() const noexcept               { return currentInstrumentIndex.load(); }
    void forgetCurrentIndex() noexcept              { currentInstrumentIndex = -1; }

    /** True from the moment a job holds the engine lock until just before it applies
        what was parked (see Client::jobEndingWhileLocked). */
    bool isJobHoldingEngine() const noexcept        { return jobHoldsEngine.load(); }

    juce::ThreadPool& pool() noexcept               { return loadPool; }

private:
    struct LoadJob
    {
        juce::String path;
        int index = -1;
        juce::MemoryBlock state;
        juce::uint64 generation = 0;
    };

    void runLoadJob (const LoadJob& job);
    void runApplyStateJob (const juce::MemoryBlock& state, juce::uint64 generation);
    void finishJob (juce::uint64 generation);

    vtr::VInstrument& instrument;
    juce::CriticalSection& engineLock;
    juce::CriticalSection& editLock;
    Client& client;

    SharedString loadedInstrumentPath;              // the last load that succeeded, as requested
    SharedString requestedInstrumentPath;           // the last load started (cleared when it fails)
    std::atomic<int> currentInstrumentIndex { -1 }; // its library index (-1: none, or a new scan)
    std::atomic<bool> loading { false };
    std::atomic<bool> succeeded { true };
    std::atomic<bool> jobHoldsEngine { false };
    std::atomic<bool> shuttingDown { false };

    juce::CriticalSection requestLock;              // requestedInstrumentPath, loading, generations
    juce::uint64 jobGeneration = 0;                 // of the last job queued
    std::atomic<juce::uint64> latestLoad { 0 };     // generation of the last load requested
    std::atomic<juce::uint64> runningLoad { 0 };    // generation of the load job running

    juce::ThreadPool loadPool { 1 };

    JUCE_DECLARE_NON_COPYABLE (LoadController)
};
