#pragma once

// The most memory the process held resident while an object of this kind lived, above what
// it held when it was made: for code whose allocations happen inside C libraries (libpng,
// libjpeg), which the test program's allocation counter doesn't see.
#include <cstdio>
#include <cstring>

namespace vtr::test
{

class ResidentPeak
{
public:
    /** Resets the kernel's high-water mark of this process's resident memory. */
    ResidentPeak()
    {
        if (auto* f = std::fopen ("/proc/self/clear_refs", "w"))
        {
            available = std::fputs ("5", f) >= 0;
            available = (std::fclose (f) == 0) && available;
        }

        start = read ("VmRSS:");
    }

    /** False where the mark can't be reset (no /proc, or not allowed). */
    bool isAvailable() const noexcept  { return available && start >= 0; }

    long long getPeakAboveStartBytes() const  { return (read ("VmHWM:") - start) * 1024; }

private:
    static long long read (const char* field)
    {
        long long kilobytes = -1;

        if (auto* f = std::fopen ("/proc/self/status", "r"))
        {
            char line[256];

            while (std::fgets (line, sizeof (line), f) != nullptr)
                if (std::strncmp (line, field, std::strlen (field)) == 0)
                    std::sscanf (line + std::strlen (field), "%lld", &kilobytes);

            std::fclose (f);
        }

        return kilobytes;
    }

    bool available = false;
    long long start = -1;
};

} // namespace vtr::test
