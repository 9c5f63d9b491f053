#pragma once

#include "platform/Semaphore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** Program and state requests that a host makes on its audio thread (VST2 hosts may send
    a program change or a state block there), carried to a thread that may lock and
    allocate.

    The audio thread writes the request into one of three preallocated slots and wakes a
    courier thread, which hands it on; nothing on the way allocates or waits. A newer
    request replaces one the courier has not taken yet, but the programs asked for before
    it and not handed on yet travel with it (up to maxEarlier) and are handed on first, in
    order: when the newest request fails, the loader falls back to the one before it, so
    that one must reach the loader too. A state block longer than a slot cannot be carried
    and is refused (false).

    Threads: post* on the audio thread (one writer). takeNow on any other thread; it and
    the courier hand requests on one at a time, in order. isPending: any thread. */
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
        int earlierPrograms[maxEarlier] = {};   // asked for before this one, oldest first
        int numEarlier = 0;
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

    /** The calling thread is the host's audio thread (the last one that rendered) and not
        the message thread, where a host may also render offline and may lock. */
    bool isAudioThread() const noexcept;
    void rememberAudioThread() noexcept { audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed); }

private:
    static constexpr int fresh = 4;

    void publish (int program) noexcept;
    void courierLoop();

    std::function<void (const Request&)> handler;
    Request slots[3];
    int writeIndex = 0;                       // the audio thread's slot
    int readIndex = 1;                        // the taker's slot
    std::atomic<int> middle { 2 };            // the slot between, with `fresh` when it holds a new request
    juce::uint64 lastSequence = 0;            // the audio thread's count of posts
    struct Posted { juce::uint64 sequence; int program; };
    Posted recentPrograms[maxEarlier] {};     // the audio thread's latest program posts, oldest first
    int numRecent = 0;
    std::atomic<int> lastPostedProgram { -1 };  // of the latest post; -1 for a state
    std::atomic<juce::uint64> posted { 0 }, taken { 0 }, handedOn { 0 };
    std::atomic<std::thread::id> audioThread {};

    std::mutex takeLock;                      // one taker at a time
    vtr::platform::Semaphore wake { 0, 1 << 20 };
    std::atomic<bool> stopping { false };
    std::thread courier;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadRequests)
};
