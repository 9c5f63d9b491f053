#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vtr::platform
{

/** Opens an existing regular file for binary reading; null for anything else.

    The file is opened without blocking and checked before it is handed out, so a path
    that names a FIFO, a device or a folder fails at once instead of hanging the caller
    or pretending to be an endless file. The descriptor is close-on-exec. */
FILE* openRegularFileForReading (const std::string& path) noexcept;

/** Size in bytes of an open file, or -1 when the system can't tell. */
int64_t fileSizeOf (FILE* file) noexcept;

/** A text that is the same for every path that leads to one file (its device and inode),
    empty when the system can't tell. */
std::string fileIdentityOf (FILE* file);

/** Reads up to `bytes` bytes at the absolute byte offset `offset` into `destination` and
    returns how many arrived (fewer at the end of the file or on an error).

    The stream's own position is neither used nor moved, so several threads may read one
    shared FILE at once, and a caller walking the same FILE with fread is not disturbed.
    A negative offset reads nothing. */
size_t readAt (FILE* file, int64_t offset, void* destination, size_t bytes) noexcept;

/** Number of UTF-16 code units the UTF-8 text needs (without a terminator). Bytes that
    are not valid UTF-8 count one unit each, as a replacement character would. */
size_t utf16LengthOfUtf8 (const std::string& text) noexcept;

} // namespace vtr::platform
