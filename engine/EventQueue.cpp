#include "engine/EventQueue.h"

#include <algorithm>

namespace vtr
{

namespace
{
    int log2Of (size_t value) noexcept
    {
        int bits = 0;

        while (((size_t) 1 << bits) < value)
            ++bits;

        return bits;
    }
}

EventQueue::EventQueue (size_t requested)
    : capacity ((size_t) 1 << log2Of (requested < 2 ? 2 : requested)),
      mask ((uint64_t) capacity - 1),
      lapBits (log2Of (capacity)),
      slots (new std::atomic<uint64_t>[capacity])
{
    // Every slot starts free for the first lap.
    for (size_t i = 0; i < capacity; ++i)
        slots[i].store (emptyWord (0), std::memory_order_relaxed);
}

uint64_t EventQueue::encode (const EngineMidiEvent& e, uint64_t lap) noexcept
{
    const auto time = (uint64_t) (uint32_t) std::clamp (e.time, minTime, maxTime) & timeMask;
    return (uint64_t) e.status | ((uint64_t) e.data1 << 8) | ((uint64_t) e.data2 << 16)
         | (time << 24) | emptyWord (lap);
}

int32_t EventQueue::timeOf (uint64_t word) noexcept
{
    // Sign-extends the 20-bit field.
    const auto field = (int32_t) ((word >> 24) & timeMask);
    return field > maxTime ? field - (int32_t) (timeMask + 1) : field;
}

EngineMidiEvent EventQueue::decode (uint64_t word) noexcept
{
    return { (uint8_t) word, (uint8_t) (word >> 8), (uint8_t) (word >> 16), timeOf (word) };
}

bool EventQueue::push (const EngineMidiEvent& event, size_t limit) noexcept
{
    // A status of 0 marks a free slot; no event has one.
    if (event.status == 0)
        return false;

    limit = limit < capacity ? limit : capacity;

    for (;;)
    {
        // A full queue refuses before taking a ticket (a ticket taken while full is a gap
        // that the taker steps over). The consumed count is read after the ticket count,
        // so it is at least what was consumed when the tickets were counted; other pushes
        // and a take in between can carry it past that count, which is room, not a
        // wrapped difference.
        const auto issued = tickets.load (std::memory_order_seq_cst);
        const auto done = consumed.load (std::memory_order_seq_cst);

        if (isFull (issued, done, limit))
            return false;

        switch (write (claim(), event))
        {
            case Written::yes:      return true;
            case Written::full:     return false;
            case Written::skipped:  break;    // overtaken by the taker: push again
        }
    }
}

uint64_t EventQueue::claim() noexcept
{
    return tickets.fetch_add (1, std::memory_order_seq_cst);
}

EventQueue::Written EventQueue::write (uint64_t ticket, const EngineMidiEvent& event) noexcept
{
    const auto lap = lapOf (ticket);
    auto& slot = slots[ticket & mask];
    auto expected = emptyWord (lap);

    if (slot.compare_exchange_strong (expected, encode (event, lap), std::memory_order_release, std::memory_order_relaxed))
        return Written::yes;

    // Skipped by the taker: the slot moved on to a later lap, any number of laps later.
    // A slot of an earlier lap still holds an older event: the queue filled up meanwhile
    // (by a lap or two at most, as pushes check for room before they claim).
    const auto ahead = ((expected >> lapShift) - lap) & lapMask;
    return (ahead == 0 || ahead > (lapMask >> 1)) ? Written::full : Written::skipped;
}

bool EventQueue::takeSlot (uint64_t ticket, EngineMidiEvent& event) noexcept
{
    const auto lap = lapOf (ticket);
    auto& slot = slots[ticket & mask];
    auto word = slot.load (std::memory_order_acquire);

    if (word == emptyWord (lap))
    {
        // Claimed but not written yet: move the slot on rather than wait. If the pusher
        // wrote it just now, the exchange fails and the event is taken after all.
        if (slot.compare_exchange_strong (word, emptyWord (lap + 1), std::memory_order_acq_rel, std::memory_order_acquire))
            return false;
    }

    if ((word & 0xff) == 0 || (word >> lapShift) != (lap & lapMask))
        return false;

    event = decode (word);
    slot.store (emptyWord (lap + 1), std::memory_order_release);
    return true;
}

size_t EventQueue::size() const noexcept
{
    const auto done = consumed.load (std::memory_order_acquire);
    const auto issued = tickets.load (std::memory_order_acquire);
    return issued > done ? (size_t) (issued - done) : 0;
}

} // namespace vtr
