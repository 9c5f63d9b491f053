#pragma once

// Shared by the fuzz targets: hands the fuzzer's bytes to the readers as a real file,
// without touching the disk.

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vtr::fuzz
{

/** A memory-backed file holding the given bytes, reachable by path and as a FILE*. */
class MemoryFile
{
public:
    MemoryFile (const uint8_t* data, size_t size)
    {
        fd = ::memfd_create ("vtr-fuzz", MFD_CLOEXEC);

        if (fd < 0)
            return;

        for (size_t done = 0; done < size;)
        {
            const auto n = ::write (fd, data + done, size - done);

            if (n <= 0)
                break;

            done += (size_t) n;
        }

        path = "/proc/self/fd/" + std::to_string (fd);
    }

    ~MemoryFile()
    {
        if (stream != nullptr)
            std::fclose (stream);

        if (fd >= 0)
            ::close (fd);
    }

    bool isValid() const { return fd >= 0; }
    const std::string& getPath() const { return path; }

    /** The file as a stream of its own (its own position), opened on first use. */
    FILE* getStream()
    {
        if (stream == nullptr && fd >= 0)
        {
            const int copy = ::dup (fd);

            if (copy >= 0 && (stream = ::fdopen (copy, "rb")) == nullptr)
                ::close (copy);
        }

        return stream;
    }

private:
    int fd = -1;
    std::string path;
    FILE* stream = nullptr;
};

} // namespace vtr::fuzz
