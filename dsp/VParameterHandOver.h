#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

namespace vtr
{

/** Hands the newest of a series of values from any number of threads to one consumer
    thread, whole, without locks.

    Writers fill a free slot and swap it in as the newest; the consumer swaps the newest out
    and copies it. Each publication takes a ticket before it builds its value, and neither a
    writer nor the consumer ever replaces a higher ticket with a lower one. The publication
    with the last ticket started reading the shared source after every other one had
    started, so once writers stop the consumer ends on a value that reflects every change
    made before the last publish began, whatever order racing writers finish in. Neither
    side ever waits for the other: a consumer finding nothing new carries on with what it
    has.

    Used for settings that must change together (a filter's coefficients, a reverb's
    parameters): the audio thread sees the old set or the new one, never a mix. */
template <typename Value, int slotCount = 16>
class VParameterHandOver
{
    static_assert (std::is_trivially_copyable_v<Value>);
    static_assert (slotCount >= 4 && slotCount <= 256);

public:
    /** Any thread. fill (Value&) builds the value in place; it runs after the ticket is
        taken, so it should read the shared source itself. */
    template <typename Fill>
    void publish (Fill&& fill) noexcept
    {
        const uint64_t ticket = nextTicket.fetch_add (1, std::memory_order_acq_rel);
        const int index = acquireFreeSlot();

        fill (slots[index].value);

        const uint64_t mine = (ticket << 8) | (uint64_t) index;
        uint64_t newest = newestPacked.load (std::memory_order_acquire);

        for (;;)
        {
            if (newest != empty && (newest >> 8) > ticket)
            {
                // A later value is already waiting: ours is stale.
                releaseSlot (index);
                return;
            }

            if (newestPacked.compare_exchange_weak (newest, mine, std::memory_order_acq_rel, std::memory_order_acquire))
            {
                if (newest != empty)
                    releaseSlot ((int) (newest & 0xff));
                return;
            }
        }
    }

    /** Consumer thread only. Copies the newest value into out and returns true when one
        arrived since the last call; otherwise leaves out alone. */
    bool collect (Value& out) noexcept
    {
        if (newestPacked.load (std::memory_order_relaxed) == empty)
            return false;

        const uint64_t taken = newestPacked.exchange (empty, std::memory_order_acq_rel);

        if (taken == empty)
            return false;

        const int index = (int) (taken & 0xff);
        const uint64_t ticket = taken >> 8;
        const bool newer = ticket > lastCollectedTicket;

        if (newer)
        {
            out = slots[index].value;
            lastCollectedTicket = ticket;
        }

        releaseSlot (index);
        return newer;
    }

    /** Whether a value is waiting (any thread; a hint only). */
    bool hasPending() const noexcept { return newestPacked.load (std::memory_order_relaxed) != empty; }

private:
    struct Slot
    {
        std::atomic<bool> busy { false };
        Value value {};
    };

    static constexpr uint64_t empty = 0;   // tickets start at 1, so no packed value is 0

    int acquireFreeSlot() noexcept
    {
        // At most one slot is the newest, one is being read and one per writer in flight,
        // so a free slot exists unless slotCount - 2 writers publish at the same moment.
        for (;;)
        {
            for (int i = 0; i < slotCount; ++i)
            {
                bool expected = false;
                if (! slots[i].busy.load (std::memory_order_relaxed)
                    && slots[i].busy.compare_exchange_strong (expected, true, std::memory_order_acquire))
                    return i;
            }

            std::this_thread::yield();
        }
    }

    void releaseSlot (int index) noexcept { slots[index].busy.store (false, std::memory_order_release); }

    std::array<Slot, slotCount> slots;
    std::atomic<uint64_t> newestPacked { empty };
    std::atomic<uint64_t> nextTicket { 1 };
    uint64_t lastCollectedTicket = 0;
};

} // namespace vtr
