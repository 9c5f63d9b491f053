// Program requests a host makes on its audio thread reach the loader in the order made,
// also those a newer request replaced before the courier took them: the loader falls back
// to the request before a failing one, so that one must not vanish on the way.
#include "plugin/AudioThreadRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    bool waitFor (const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::yield();
        }

        return true;
    }
}

TEST (AudioThreadRequests, ProgramsReplacedBeforeTheCourierTookThemAreHandedOnFirstInOrder)
{
    std::mutex lock;
    std::vector<int> handed;
    std::atomic<bool> holding { false }, release { false };

    AudioThreadRequests requests ([&] (const AudioThreadRequests::Request& request)
    {
        std::vector<int> programs (request.earlierPrograms, request.earlierPrograms + request.numEarlier);
        programs.push_back (request.program);

        {
            const std::lock_guard<std::mutex> adding (lock);
            handed.insert (handed.end(), programs.begin(), programs.end());
        }

        // The courier stays busy with the first request while the next ones are posted.
        holding = true;
        waitFor ([&] { return release.load(); });
    });

    requests.postProgram (1);
    ASSERT_TRUE (waitFor ([&] { return holding.load(); }));

    requests.postProgram (2);
    requests.postProgram (3);
    EXPECT_EQ (requests.pendingProgram(), 3) << "the host is shown the program asked for last";

    release = true;
    ASSERT_TRUE (waitFor ([&] { return ! requests.isPending(); }));
    EXPECT_EQ (requests.pendingProgram(), -1);

    const std::lock_guard<std::mutex> reading (lock);
    EXPECT_EQ (handed, (std::vector<int> { 1, 2, 3 }));
}

TEST (AudioThreadRequests, AStateLargerThanASlotIsCarriedWholeAndReadableUntilHandedOn)
{
    std::vector<uint8_t> handed;
    std::atomic<bool> release { false };

    AudioThreadRequests requests ([&] (const AudioThreadRequests::Request& request)
    {
        waitFor ([&] { return release.load(); });
        handed.assign (request.data(), request.data() + request.size);
    });

    std::vector<uint8_t> block (AudioThreadRequests::stateCapacity + 1000);

    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (uint8_t) (i * 7 + 3);

    ASSERT_TRUE (requests.postState (block.data(), (int) block.size()));

    // Until the courier has handed it on, the posting thread reads the block it posted.
    const uint8_t* pending = nullptr;
    size_t size = 0;
    ASSERT_TRUE (requests.pendingState (pending, size));
    EXPECT_EQ (std::vector<uint8_t> (pending, pending + size), block);

    release = true;
    ASSERT_TRUE (waitFor ([&] { return ! requests.isPending(); }));
    EXPECT_FALSE (requests.pendingState (pending, size));
    EXPECT_EQ (handed, block);
}
