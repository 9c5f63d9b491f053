// The queue between event producers and the audio thread: order, limits, and many
// producers against one taker on other threads.
#include "engine/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace vtr;

namespace
{
    EngineMidiEvent event (uint8_t status, uint8_t data1, uint8_t data2, int32_t time)
    {
        return { status, data1, data2, time };
    }

    std::vector<EngineMidiEvent> takeAll (EventQueue& q, size_t max = 1u << 20)
    {
        std::vector<EngineMidiEvent> out;
        q.take (max, [&] (const EngineMidiEvent& e) { out.push_back (e); });
        return out;
    }
}

TEST (EventQueue, KeepsOrderFieldsAndLimitsAcrossLaps)
{
    EventQueue q (8);
    ASSERT_EQ (q.getCapacity(), 8u);

    // Several laps of the ring, each filled to its limit and emptied in two takes.
    for (int lap = 0; lap < 5; ++lap)
    {
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE (q.push (event (0x90, (uint8_t) i, (uint8_t) lap, 1000 * lap - i), 6)) << lap << " " << i;

        EXPECT_FALSE (q.push (event (0x90, 99, 0, 0), 6));        // at the limit
        EXPECT_TRUE (q.push (event (0x80, 6, 0, -7), 8));          // room kept above it
        EXPECT_EQ (q.size(), 7u);

        auto first = takeAll (q, 3);
        auto rest = takeAll (q);
        first.insert (first.end(), rest.begin(), rest.end());
        ASSERT_EQ (first.size(), 7u);

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (first[(size_t) i].status, 0x90);
            EXPECT_EQ (first[(size_t) i].data1, i);
            EXPECT_EQ (first[(size_t) i].data2, lap);
            EXPECT_EQ (first[(size_t) i].time, 1000 * lap - i);
        }

        EXPECT_EQ (first[6].time, -7);
        EXPECT_EQ (q.size(), 0u);
    }

    // No event has status 0 (it marks a free slot).
    EXPECT_FALSE (q.push (event (0, 1, 2, 3), 8));
    EXPECT_TRUE (takeAll (q).empty());
}

TEST (EventQueue, ATakerNeverWaitsForAPusherInterruptedMidPush)
{
    // A pusher has its ticket but has not written its event yet when the audio thread
    // takes the queue: the events behind it are taken anyway, and the interrupted pusher
    // finds itself overtaken and pushes again, into the next block.
    EventQueue q (8);

    for (int round = 0; round < 6; ++round)     // across the ring's laps
    {
        const auto interrupted = q.claim();
        ASSERT_TRUE (q.push (event (0x90, 1, 0, 11), 8));
        ASSERT_TRUE (q.push (event (0x90, 2, 0, 22), 8));

        auto taken = takeAll (q);
        ASSERT_EQ (taken.size(), 2u) << round;
        EXPECT_EQ (taken[0].data1, 1);
        EXPECT_EQ (taken[1].data1, 2);

        EXPECT_EQ (q.write (interrupted, event (0x80, 3, 0, 33)), EventQueue::Written::skipped);
        ASSERT_TRUE (q.push (event (0x80, 3, 0, 33), 8));

        taken = takeAll (q);
        ASSERT_EQ (taken.size(), 1u);
        EXPECT_EQ (taken[0].data1, 3);
        EXPECT_EQ (q.size(), 0u);
    }

    // Written just in time (before the taker reaches it), the event is taken in its place.
    const auto ticket = q.claim();
    ASSERT_TRUE (q.push (event (0x90, 5, 0, 0), 8));
    EXPECT_EQ (q.write (ticket, event (0x90, 4, 0, 0)), EventQueue::Written::yes);
    const auto taken = takeAll (q);
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].data1, 4);
    EXPECT_EQ (taken[1].data1, 5);
}

TEST (EventQueue, APusherHeldUpWhileTheRingGoesRoundManyTimesIsToldItWasOvertaken)
{
    // Pushed and taken through a ring of two while one pusher sits between claiming its
    // ticket and writing it: however many laps the ring went round meanwhile (around the
    // points where a narrow lap count would wrap), its write reports it was overtaken,
    // writes nothing, and the push after it lands.
    for (const int laps : { 1, 127, 128, 129, 255, 256, 257, 1000, 70000 })
    {
        EventQueue q (2);
        const auto heldUp = q.claim();

        for (int n = 0; n < 2 * laps; ++n)
        {
            ASSERT_TRUE (q.push (event (0x90, 1, 0, n), 2)) << laps;
            ASSERT_EQ (takeAll (q).size(), 1u) << laps;
        }

        EXPECT_EQ (q.write (heldUp, event (0x80, 9, 0, 0)), EventQueue::Written::skipped) << laps;
        EXPECT_TRUE (takeAll (q).empty()) << laps;
        ASSERT_TRUE (q.push (event (0x80, 9, 0, 0), 2));
        const auto taken = takeAll (q);
        ASSERT_EQ (taken.size(), 1u) << laps;
        EXPECT_EQ (taken[0].data1, 9);
    }
}

TEST (EventQueue, TimesBeyondAnyBlockSaturate)
{
    EventQueue q (4);
    const int32_t times[] = { (1 << 18) + 3, -(1 << 18), std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min() };
    const int32_t kept[] = { (1 << 18) + 3, -(1 << 18), (1 << 19) - 1, -(1 << 19) };

    for (const auto time : times)
        ASSERT_TRUE (q.push (event (0x90, 1, 0, time), 4));

    const auto taken = takeAll (q);
    ASSERT_EQ (taken.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (taken[i].time, kept[i]) << i;
}

TEST (EventQueue, ManyProducersAndOneTakerLoseNothingAndKeepEachProducersOrder)
{
    constexpr int producers = 4, perProducer = 20000;
    EventQueue q (256);
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back ([&q, &done, p]
        {
            // data1 names the producer; the time carries its running number.
            for (int n = 0; n < perProducer;)
                if (q.push (event (0x90, (uint8_t) p, 0, n), q.getCapacity()))
                    ++n;
                else
                    std::this_thread::yield();

            ++done;
        });
    }

    std::vector<int> next (producers, 0);
    int total = 0;

    while (done < producers || q.size() > 0)
    {
        q.take (64, [&] (const EngineMidiEvent& e)
        {
            ASSERT_LT (e.data1, producers);
            EXPECT_EQ (e.time, next[e.data1]) << "producer " << (int) e.data1;
            next[e.data1] = e.time + 1;
            ++total;
        });
    }

    for (auto& t : threads)
        t.join();

    takeAll (q);
    EXPECT_EQ (total, producers * perProducer);
}

TEST (EventQueue, FullOnlyWhenTheTicketsAheadReachTheLimit)
{
    // The counts are read one after the other, so the consumed count may have moved past
    // the ticket count read just before it; that is room, not a difference that wraps.
    struct Case { uint64_t issued, consumed; size_t limit; bool full; };
    const Case cases[] = {
        { 0, 0, 4, false },
        { 3, 0, 4, false },
        { 4, 0, 4, true },
        { 9, 4, 4, true },
        { 5, 7, 4, false },                  // consumed read after more pushes and a take
        { 100, 101, 1, false },
        { 1ull << 40, (1ull << 40) + 3, 4096, false },
        { 7, 7, 0, true },                   // a limit of nothing refuses everything
    };

    for (const auto& c : cases)
        EXPECT_EQ (EventQueue::isFull (c.issued, c.consumed, c.limit), c.full)
            << c.issued << " issued, " << c.consumed << " consumed, limit " << c.limit;
}

TEST (EventQueue, PushersHoldingOneEventEachAreNeverRefused)
{
    // Each pusher waits until the taker has passed its event before pushing the next, so
    // the queue never holds more than two tickets per pusher (one more while a pusher the
    // taker overtook pushes again): a queue of four times that is never full, however the
    // threads interleave. The count of refusals is exact, whatever the scheduling.
    constexpr int pushers = 8, perPusher = 60000;
    EventQueue q (4 * pushers);
    std::atomic<int> refusals { 0 }, finished { 0 };
    std::atomic<int> takenOf[pushers] = {};
    std::vector<std::thread> threads;

    for (int p = 0; p < pushers; ++p)
    {
        threads.emplace_back ([&, p]
        {
            for (int n = 0, pushed = 0; n < perPusher; ++n)
            {
                if (! q.push (event (0x90, (uint8_t) p, 0, n), q.getCapacity()))
                {
                    ++refusals;
                    continue;
                }

                ++pushed;

                while (takenOf[p].load (std::memory_order_acquire) < pushed)
                    std::this_thread::yield();
            }

            ++finished;
        });
    }

    std::vector<int> counts (pushers, 0);

    while (finished.load() < pushers)
    {
        q.take (q.getCapacity(), [&] (const EngineMidiEvent& e) { ++counts[e.data1 % pushers]; });

        // Published after the take has stored how far it got.
        for (int p = 0; p < pushers; ++p)
            takenOf[p].store (counts[(size_t) p], std::memory_order_release);
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (refusals.load(), 0);
}
