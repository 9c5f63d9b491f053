#pragma once

#include "engine/EngineMidiEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vtr
{

/** The queue between the threads that push events and the audio thread that applies them:
    bounded, preallocated, and without locks.

    Any number of threads push; one thread (the audio thread) takes. Each event is packed
    into one 64-bit slot word together with the lap of the ring it belongs to, so a slot
    is published and freed by single atomic writes.

    A push claims a ticket (one atomic add) and writes its slot with one compare-exchange.
    Taking walks the tickets issued so far and never waits for a pusher: a ticket whose
    slot is not written yet (its pusher was interrupted between the two steps) is skipped
    by moving the slot on to the next lap; that pusher's write then fails and it pushes
    again with a new ticket. So the taker finishes in a bounded number of steps whatever
    the other threads do, and a pusher only repeats its push when the taker overtook it,
    which the audio thread, pushing and taking on one thread, never is. Events of one
    pusher keep their order; events of different pushers are ordered by their tickets. */
class EventQueue
{
public:
    /** capacity: a power of two, at least 2. */
    explicit EventQueue (size_t capacity);

    /** Appends the event unless the queue holds `limit` or more events (at most the
        capacity); false when it was not stored. Any thread. */
    bool push (const EngineMidiEvent& event, size_t limit) noexcept;

    /** Takes up to maxEvents events in order, handing each to take (the taking thread
        only). Returns the number taken. */
    template <typename Take>
    size_t take (size_t maxEvents, Take&& taker) noexcept
    {
        size_t taken = 0;
        const uint64_t end = tickets.load (std::memory_order_acquire);

        while (readTicket < end && taken < maxEvents)
        {
            EngineMidiEvent event;

            if (takeSlot (readTicket, event))
            {
                taker (event);
                ++taken;
            }

            ++readTicket;
        }

        // Ordered with the pushers' two loads (see push), so a pusher never counts a
        // ticket as waiting that this take has passed before the tickets it read.
        consumed.store (readTicket, std::memory_order_seq_cst);
        return taken;
    }

    /** The two steps of a push, for tests that stage a pusher interrupted between them:
        claim a ticket, then write the event for it. A write the taker overtook reports
        skipped, and the event must be pushed again. */
    enum class Written { yes, skipped, full };
    uint64_t claim() noexcept;
    Written write (uint64_t ticket, const EngineMidiEvent& event) noexcept;

    /** Whether `issued` tickets against `consumed` taken leave no room below `limit`. The
        two counts are read at different moments, so consumed may be ahead of issued: the
        queue then has room. */
    static constexpr bool isFull (uint64_t issued, uint64_t consumed, size_t limit) noexcept
    {
        return limit == 0 || (issued > consumed && issued - consumed >= (uint64_t) limit);
    }

    /** Events waiting (exact while no other thread pushes). Any thread. */
    size_t size() const noexcept;

    size_t getCapacity() const noexcept { return capacity; }

private:
    // A slot word: status, data1, data2 (bits 0-23), the time (24-43, signed, saturated:
    // a time past any block applies at the block's last sample either way) and the lap
    // (44-63).
    // The lap is wide so that a pusher held up between claiming and writing its ticket
    // while the ring goes round many times still sees that it was overtaken: its slot
    // would have to go round half a million times before it could look free for its
    // ticket or behind it.
    static constexpr int lapShift = 44;
    static constexpr uint64_t lapMask = ((uint64_t) 1 << 20) - 1;
    static constexpr uint64_t timeMask = ((uint64_t) 1 << 20) - 1;
    static constexpr int32_t maxTime = (1 << 19) - 1, minTime = -(1 << 19);

    static uint64_t emptyWord (uint64_t lap) noexcept { return (lap & lapMask) << lapShift; }
    static uint64_t encode (const EngineMidiEvent& e, uint64_t lap) noexcept;
    static EngineMidiEvent decode (uint64_t word) noexcept;
    static int32_t timeOf (uint64_t word) noexcept;
    uint64_t lapOf (uint64_t ticket) const noexcept { return ticket >> lapBits; }

    /** The event of a ticket when its pusher wrote it; false when the ticket was skipped. */
    bool takeSlot (uint64_t ticket, EngineMidiEvent& event) noexcept;

    const size_t capacity;
    const uint64_t mask;
    const int lapBits;
    std::unique_ptr<std::atomic<uint64_t>[]> slots;

    alignas (64) std::atomic<uint64_t> tickets { 0 };
    alignas (64) std::atomic<uint64_t> consumed { 0 };
    uint64_t readTicket = 0;   // the taking thread only
};

} // namespace vtr
