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
