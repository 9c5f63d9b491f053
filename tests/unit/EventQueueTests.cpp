// The queue between event producers and the audio thread: order, limits, and many
// producers against one taker on other threads.
#include "engine/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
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
