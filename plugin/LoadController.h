#pragma once

#include "engine/VInstrument.h"
#include "plugin/SharedString.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** Loads instruments and applies saved states on the processor's one loader thread.

    The rule every path through here keeps: what the engine plays, the program the host
    reads, the loaded path and the state a save writes name the same instrument, and the
    engine never plays part of an instrument.
    - A load that succeeds names its instrument.
    - A request that fails leaves playing, and named, the instrument that the request
      before it asked for. When that request's load was abandoned on the way (dropped from
      the queue, or stopped half-way by the newer one), the failing job completes it, with
      the state it carried; when that fails too, the request before that one, and so on
      back to the instrument that was in the engine. An engine that ends up holding none
      of them whole is reset to the empty default instrument.
    - While a load is pending the requested path is the one the host is shown
      (requestedPath); after a failure it is the instrument that plays again.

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
    - The end of a load (Client::loadEnded) never waits for another thread: an offline
      block on the message thread may be waiting for the jobs behind it.
    - shouldContinueLoading: the loader thread (the engine's progress callback).
    - The status accessors: any thread.
    - shutDown: the owner's destructor; queued jobs are dropped and the running one ends
      at its next progress report. It waits for the job within a bound: no job step waits
      on the file system without limit (files are opened without blocking, and anything
      but a regular file is refused), and past the bound the job's thread is stopped. */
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
            a newer request replaced). path is what was requested; succeeded says whether
            it loaded; chosen says the request was a choice (a program, the editor, ...),
            not a restore: the instrument already loaded counts as a choice too. Must not
            wait for another thread. */
        virtual void loadEnded (const juce::String& path, bool succeeded, bool chosen) = 0;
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

    /** Until shutDown. */
    juce::ThreadPool& pool() noexcept               { return *loadPool; }

private:
    /** An instrument a request asked for, with the state that came with it. */
    struct Target
    {
        juce::String path;
        int index = -1;
        juce::MemoryBlock state;

        // (replaceAll: the framework's copy assignment hands memcpy a null pointer for an
        // empty block, and most requests carry none.)
        Target& operator= (const Target& other)
        {
            path = other.path;
            index = other.index;
            state.replaceAll (other.state.getData(), other.state.getSize());
            return *this;
        }
    };

    struct LoadJob
    {
        Target target;
        std::vector<Target> fallbacks;   // newest first: what plays if this load fails
        juce::uint64 generation = 0;
        bool chosen = false;
    };

    // How many earlier requests a failing load may fall back through.
    static constexpr size_t maxFallbacks = 4;

    void runLoadJob (const LoadJob& job);
    void runApplyStateJob (const juce::MemoryBlock& state, juce::uint64 generation);
    void finishJob (juce::uint64 generation);

    /** Loader thread, both locks held: loads target whole (or fails); false when a newer
        request stopped it or it failed. */
    bool loadWhileLocked (const Target& target);

    /** Loader thread, both locks held, after job's own load failed: puts back the
        instrument the rule above names. */
    void fallBackWhileLocked (const LoadJob& job);

    /** Whether the engine refuses the file before touching the instrument it holds. */
    static bool refusedBeforeTouchingEngine (const juce::String& path);

    vtr::VInstrument& instrument;
    juce::CriticalSection& engineLock;
    juce::CriticalSection& editLock;
    Client& client;

    SharedString loadedInstrumentPath;              // the instrument in the engine, as requested
    SharedString requestedInstrumentPath;           // the load pending, or after a failure the one that plays
    std::atomic<int> currentInstrumentIndex { -1 }; // its library index (-1: none, or a new scan)
    std::atomic<bool> loading { false };
    std::atomic<bool> succeeded { true };
    std::atomic<bool> jobHoldsEngine { false };
    std::atomic<bool> shuttingDown { false };

    juce::CriticalSection requestLock;              // requestedInstrumentPath, loading, generations, lastLoad
    juce::uint64 jobGeneration = 0;                 // of the last job queued
    std::atomic<juce::uint64> latestLoad { 0 };     // generation of the last load requested
    std::atomic<juce::uint64> runningLoad { 0 };    // generation of the load job running
    LoadJob lastLoad;                               // the last load requested...
    bool lastLoadPending = false;                   // ...until its job has ended

    bool engineWhole = true;                        // loader thread: the engine holds loadedInstrumentPath whole

    std::unique_ptr<juce::ThreadPool> loadPool = std::make_unique<juce::ThreadPool> (1);   // null after shutDown

    JUCE_DECLARE_NON_COPYABLE (LoadController)
};
