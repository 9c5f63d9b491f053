#pragma once

#include "platform/Semaphore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** Program and state requests that a host makes from inside its audio callback, carried
    to a thread that may lock and allocate.

    Only a call made on the thread that is inside processBlock right now comes here (see
    CallbackScope): a host that renders and restores on one thread between blocks
    (command-line and offline renderers) is not in a callback then, and its requests take
    the ordinary path.

    The audio thread writes the request into one of three preallocated slots and wakes a
    courier thread, which hands it on; nothing on the way waits. A newer request replaces
    one the courier has not taken yet, but the programs asked for before it and not
    handed on yet travel with it (up to maxEarlier) and are handed on first, in order:
    when the newest request fails, the loader falls back to the one before it, so that one
    must reach the loader too. A state block longer than a slot is carried whole in a copy
    of its own, the one allocation the audio thread makes here, rather than lost.

    Threads: post* and pendingState on the audio thread (one writer). takeNow on any other
    thread; it and the courier hand requests on one at a time, in order. isPending and
    isInsideCallback: any thread. */
class AudioThreadRequests
{
public:
    static constexpr size_t stateCapacity = 256 * 1024;
    static constexpr int maxEarlier = 4;

    struct Request
    {
        enum class Kind { program, state } kind = Kind::program;
        int program = 0;
        size_t size = 0;
        juce::uint64 sequence = 0;
        std::unique_ptr<uint8_t[]> bytes { new uint8_t[stateCapacity] };
        std::unique_ptr<uint8_t[]> large;       // a block longer than stateCapacity
        size_t largeCapacity = 0;
        int earlierPrograms[maxEarlier] = {};   // asked for before this one, oldest first
        int numEarlier = 0;

        const uint8_t* data() const noexcept { return size > stateCapacity ? large.get() : bytes.get(); }
    };

    /** Marks the calling thread as inside the audio callback for its lifetime. */
    class CallbackScope
    {
    public:
        explicit CallbackScope (AudioThreadRequests& r) noexcept : requests (r)
        {
            requests.callbackThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
        }

        ~CallbackScope() { requests.callbackThread.store ({}, std::memory_order_relaxed); }

    private:
        AudioThreadRequests& requests;
        JUCE_DECLARE_NON_COPYABLE (CallbackScope)
    };

    /** handler runs on the courier thread, or on the thread calling takeNow. */
    explicit AudioThreadRequests (std::function<void (const Request&)> handler);
    ~AudioThreadRequests();

    bool postProgram (int program) noexcept;
    bool postState (const void* data, int size) noexcept;

    /** Hands on a request waiting now, on the calling thread (not the audio thread). */
    void takeNow();

    /** A request was posted and has not been handed on completely yet. */
    bool isPending() const noexcept { return posted.load() > handedOn.load(); }

    /** The program the latest request asked for while it is pending; -1 when nothing is
        pending or the latest request is a state. */
    int pendingProgram() const noexcept;

    /** The audio thread: the state block it posted last while that is still pending, so a
        save made in the callback returns what was restored. False otherwise. */
    bool pendingState (const uint8_t*& data, size_t& size) const noexcept;

    /** The calling thread is inside the audio callback (within a CallbackScope). */
    bool isInsideCallback() const noexcept
    {
        return callbackThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    static constexpr int fresh = 4;

    void publish (int program) noexcept;
    void courierLoop();

    std::function<void (const Request&)> handler;
    Request slots[3];
    int writeIndex = 0;                       // the audio thread's slot
    int lastPublished = -1;                   // the audio thread's: the slot it published last
    int readIndex = 1;                        // the taker's slot
    std::atomic<int> middle { 2 };            // the slot between, with `fresh` when it holds a new request
    juce::uint64 lastSequence = 0;            // the audio thread's count of posts
    struct Posted { juce::uint64 sequence; int program; };
    Posted recentPrograms[maxEarlier] {};     // the audio thread's latest program posts, oldest first
    int numRecent = 0;
    std::atomic<int> lastPostedProgram { -1 };  // of the latest post; -1 for a state
    std::atomic<juce::uint64> posted { 0 }, taken { 0 }, handedOn { 0 };
    std::atomic<std::thread::id> callbackThread {};

    std::mutex takeLock;                      // one taker at a time
    vtr::platform::Semaphore wake { 0, 1 << 20 };
    std::atomic<bool> stopping { false };
    std::thread courier;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadRequests)
};
