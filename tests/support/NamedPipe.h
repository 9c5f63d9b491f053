// A named pipe (FIFO) that nothing writes to, for tests of paths that must refuse it: a
// reader that opens it the blocking way waits for a writer for ever. Its watchdog frees
// such a reader after a generous limit, so a fault shows as a failed check, not a hung
// test binary.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtr::test
{

class NamedPipe
{
public:
    explicit NamedPipe (const juce::File& file)
        : path (file.getFullPathName().toStdString()),
          created (::mkfifo (path.c_str(), 0600) == 0)
    {
    }

    ~NamedPipe()
    {
        stopWatching();
        ::unlink (path.c_str());
    }

    NamedPipe (const NamedPipe&) = delete;
    NamedPipe& operator= (const NamedPipe&) = delete;

    /** Starts the watchdog: once `limit` has passed before stopWatching, it keeps opening
        the pipe for writing and closing it again, which lets a reader stuck in open()
        through to an empty read. */
    void watch (std::chrono::seconds limit)
    {
        stopWatching();
        stopped = false;
        freedAReader = false;

        watchdog = std::thread ([this, limit]
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (wake.wait_for (lock, limit, [this] { return stopped; }))
                return;

            while (! stopped)
            {
                // Succeeds only while a reader has the pipe open (or waits to).
                const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                if (fd >= 0)
                {
                    ::close (fd);
                    freedAReader = true;
                }

                wake.wait_for (lock, std::chrono::milliseconds (10), [this] { return stopped; });
            }
        });
    }

    /** Ends the watchdog; true when it had to free a reader stuck on the pipe. */
    bool stopWatching()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopped = true;
        }

        wake.notify_all();

        if (watchdog.joinable())
            watchdog.join();

        return freedAReader.load();
    }

    const std::string path;
    const bool created;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = true;
    std::atomic<bool> freedAReader { false };
    std::thread watchdog;
};

} // namespace vtr::test
