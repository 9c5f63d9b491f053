/*
 * Exercises the platform layer's small services: a bounded counting semaphore, alone and waking a
 * worker thread; a seeded random generator kept apart from the C library's; path helpers that
 * accept both separator styles and drive letters; the open-file limit; and finding the module that
 * holds a code address. Each test stands alone, and the only state they share is the global random
 * seed.
 */
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/Semaphore.h"
#include "platform/System.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/resource.h>

using namespace vtr::platform;

TEST (Semaphore, CountsUpToItsMaximumAndRefusesBeyond)
{
    // Starts at 0 with a ceiling of 3, so the first tryAcquire finds nothing and exactly three
    // releases fit.
    Semaphore s (0, 3);
    EXPECT_FALSE (s.tryAcquire());

    EXPECT_TRUE (s.release());
    EXPECT_TRUE (s.release());
    EXPECT_TRUE (s.release());
    EXPECT_FALSE (s.release());     // past the maximum: refused, count unchanged
    EXPECT_EQ (s.getCount(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (s.tryAcquire());

    EXPECT_FALSE (s.tryAcquire());
    EXPECT_FALSE (s.waitFor (20));
}

TEST (Semaphore, WakesAWaitingThreadOncePerRelease)
{
    // A ceiling of 999 keeps all 100 releases below the maximum, so none of them is refused.
    Semaphore s (0, 999);
    std::atomic<int> passes { 0 };
    std::atomic<bool> stop { false };
    Thread worker;

    worker.start ([&]
    {
        for (;;)
        {
            s.wait();

            if (stop)
                return;

            ++passes;
        }
    });

    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (s.release());

    // Polls at most 500 times at 2 ms, about one second, then checks the count whether or not it
    // got there.
    for (int i = 0; i < 500 && passes < 100; ++i)
        sleepMilliseconds (2);

    EXPECT_EQ (passes.load(), 100);

    stop = true;
    // One more release wakes the worker blocked in wait, so it can see stop and return; without
    // it, join would block forever.
    s.release();
    worker.join();
    EXPECT_FALSE (worker.isRunning());
}

TEST (Random, SeededSequencesRepeatAndStayInRange)
{
    seedRandom (1234);
    int first[16];

    for (auto& v : first)
        v = nextRandom();

    seedRandom (1234);

    for (int v : first)
    {
        EXPECT_EQ (nextRandom(), v);
        EXPECT_GE (v, 0);
        EXPECT_LE (v, randomMaximum);
    }

    // The host's generator is not ours: drawing from it changes nothing here.
    seedRandom (99);
    const auto a = nextRandom();
    seedRandom (99);
    std::srand (7);
    (void) std::rand();
    EXPECT_EQ (nextRandom(), a);
}

TEST (Paths, BothSeparatorsAndDriveLettersAreUnderstood)
{
    EXPECT_EQ (toNativePath ("Samples\\Piano\\C4.wav"), "Samples/Piano/C4.wav");
    // A backslash path keeps its own separator in the parent, and a bare name with no separator
    // has an empty parent.
    EXPECT_EQ (parentFolder ("C:\\Lib\\inst.vtn"), "C:\\Lib");
    EXPECT_EQ (parentFolder ("/home/u/inst.vtn"), "/home/u");
    EXPECT_EQ (parentFolder ("inst.vtn"), "");
    EXPECT_EQ (fileNameOf ("a/b\\c.wav"), "c.wav");
    EXPECT_EQ (joinPath ("/home/u/Lib", "Samples\\C4.wav"), "/home/u/Lib/Samples/C4.wav");
    EXPECT_EQ (joinPath ("/home/u/Lib/", "\\Samples/C4.wav"), "/home/u/Lib/Samples/C4.wav");

    EXPECT_TRUE (isAbsolutePath ("/x"));
    EXPECT_TRUE (isAbsolutePath ("C:\\x"));
    EXPECT_TRUE (isAbsolutePath ("d:/x"));
    EXPECT_FALSE (isAbsolutePath ("x\\y"));
    EXPECT_FALSE (isAbsolutePath (""));
}

TEST (System, FileLimitIsRaisedButNeverLowered)
{
    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &before), 0);

    raiseOpenFileLimit (16);   // below what every system allows: must not lower it

    rlimit after {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &after), 0);
    EXPECT_GE (after.rlim_cur, before.rlim_cur);

    // The larger raise is tried only when the hard limit lets the soft limit reach 2048.
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max >= 2048)
    {
        EXPECT_TRUE (raiseOpenFileLimit (2048));
        ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &after), 0);
        EXPECT_GE (after.rlim_cur, (rlim_t) 2048);
    }
}

TEST (System, FindsTheFileThatHoldsCode)
{
    // Takes the address of a function linked into the test binary, so the module found should be
    // that binary.
    const auto path = pathOfModuleContaining (reinterpret_cast<const void*> (&nextRandom));
    EXPECT_NE (path.find ("vtr_unit_tests"), std::string::npos) << path;
}
