#include "platform/FileReader.h"

#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtr::platform
{

FILE* openRegularFileForReading (const std::string& path) noexcept
{
    if (path.empty() || path.find ('\0') != std::string::npos)
        return nullptr;

    // A path that names no regular file is never opened: opening a device can have effects
    // of its own. The type is checked again on what was opened, as the path may change in
    // between; O_NONBLOCK keeps that open() from waiting for a writer if it is now a FIFO.
    struct stat named {};

    if (::stat (path.c_str(), &named) != 0 || ! S_ISREG (named.st_mode))
        return nullptr;

    int fd;

    do
        fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return nullptr;

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    const int flags = ::fcntl (fd, F_GETFL);

    if (flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    if (auto* file = ::fdopen (fd, "rb"))
        return file;

    ::close (fd);
    return nullptr;
}

std::string fileIdentityOf (FILE* file)
{
    struct stat info {};

    if (file == nullptr || ::fileno (file) < 0 || ::fstat (::fileno (file), &info) != 0)
        return {};

    return std::to_string ((unsigned long long) info.st_dev) + ":" + std::to_string ((unsigned long long) info.st_ino);
}

int64_t fileSizeOf (FILE* file) noexcept
{
    if (file == nullptr)
        return -1;

    const int fd = ::fileno (file);

    if (fd >= 0)
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 ? (int64_t) info.st_size : -1;
    }

    // Streams without a descriptor (memory streams): measure under the stream's lock and
    // put the position back, so a reader walking the stream is not disturbed.
    ::flockfile (file);
    const auto saved = ::ftello (file);
    int64_t size = -1;

    if (saved >= 0 && ::fseeko (file, 0, SEEK_END) == 0)
    {
        size = (int64_t) ::ftello (file);
        ::fseeko (file, saved, SEEK_SET);
    }

    ::funlockfile (file);
    return size;
}

size_t readAt (FILE* file, int64_t offset, void* destination, size_t bytes) noexcept
{
    if (file == nullptr || destination == nullptr || offset < 0 || bytes == 0)
        return 0;

    auto* out = static_cast<char*> (destination);
    const int fd = ::fileno (file);

    if (fd >= 0)
    {
        // Positional reads: no shared file position, so no lock is needed.
        size_t done = 0;

        while (done < bytes)
        {
            const auto chunk = bytes - done;
            const auto got = ::pread (fd, out + done, chunk > (size_t) 0x40000000 ? (size_t) 0x40000000 : chunk,
                                      (off_t) (offset + (int64_t) done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        return done;
    }

    ::flockfile (file);
    size_t done = 0;
    const auto saved = ::ftello (file);

    if (saved >= 0 && ::fseeko (file, (off_t) offset, SEEK_SET) == 0)
    {
        done = ::fread (out, 1, bytes, file);
        ::clearerr (file);
        ::fseeko (file, saved, SEEK_SET);
    }

    ::funlockfile (file);
    return done;
}

size_t utf16LengthOfUtf8 (const std::string& text) noexcept
{
    size_t units = 0;
    size_t i = 0;
    const auto n = text.size();

    while (i < n)
    {
        const auto lead = (unsigned char) text[i];
        size_t length = 1;
        size_t unitsForSequence = 1;

        if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)  length = 3;
        else if (lead >= 0xf0 && lead <= 0xf4)  { length = 4; unitsForSequence = 2; }

        bool valid = i + length <= n;

        for (size_t k = 1; valid && k < length; ++k)
            valid = ((unsigned char) text[i + k] & 0xc0) == 0x80;

        if (valid && length > 1)
        {
            i += length;
            units += unitsForSequence;
        }
        else
        {
            i += 1;
            units += 1;
        }
    }

    return units;
}

} // namespace vtr::platform
