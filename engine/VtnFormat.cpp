/*
 * Reads instrument files through a stream that keeps its own position and a size taken once from
 * the file. Every read and seek is clamped to that size, and the size drops to the position
 * whenever the file yields less, so remaining() then reports zero. Sample paths stored in the file
 * are resolved separately, against the instrument's own path.
 */
#include "engine/VtnFormat.h"

#include "platform/FileReader.h"

#include <algorithm>
#include <cstring>

namespace vtr
{

// A failed size query (negative) or a null file gives size 0, so reads return nothing without
// touching the file. The rewind matches position, which starts at 0.
VtnStream::VtnStream (FILE* f)
    : file (f), size (std::max<int64_t> (0, platform::fileSizeOf (f)))
{
    if (file != nullptr)
        std::fseek (file, 0, SEEK_SET);
}

size_t VtnStream::read (void* destination, size_t bytes)
{
    const auto wanted = (size_t) std::min<int64_t> ((int64_t) bytes, remaining());
    const auto got = wanted > 0 ? std::fread (destination, 1, wanted, file) : 0;
    position += (int64_t) got;

    if (got < wanted)       // the file shrank under us: nothing more is there
        size = position;

    return got;
}

int32_t VtnStream::readInt32()
{
    uint8_t b[4] = {};

    // A short read still advances the position by what it got, yet the value returned is 0.
    if (read (b, 4) < 4)
        return 0;

    return (int32_t) ((uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16) | ((uint32_t) b[3] << 24));
}

uint8_t VtnStream::readByte()
{
    uint8_t b = 0;
    read (&b, 1);
    return b;
}

std::string VtnStream::readString (int32_t limit)
{
    std::string text;
    const auto keep = (int64_t) std::max (0, limit);

    // Consumes at most keep + 1 bytes: with limit 3 and "abcdef", a to d are consumed, "abc" is
    // kept, and the next read starts at e.
    for (int64_t consumed = 0; consumed <= keep && ! atEnd(); ++consumed)
    {
        // Uses fgetc rather than read, so position and the shrinking size are kept by hand here.
        const int c = std::fgetc (file);

        if (c == EOF)
        {
            size = position;
            break;
        }

        ++position;

        if (c == 0)
            break;

        if (consumed < keep)
            text.push_back ((char) c);
    }

    return text;
}

void VtnStream::seek (int64_t newPosition)
{
    // Seeking past the end lands at size, so remaining() is 0.
    position = std::clamp<int64_t> (newPosition, 0, size);
    fseeko (file, (off_t) position, SEEK_SET);
}

//==============================================================================
std::string resolveSamplePath (const std::string& s, const std::string& instrumentPath)
{
    const bool absolute = ! s.empty() && (s[0] == '\\' || s[0] == '/' || (s.size() > 1 && s[1] == ':'));

    if (s.empty() || (! instrumentPath.empty() && instrumentPath[0] == '.') || absolute)
        return s;

    // Paths written on Windows use backslashes; a POSIX instrument path uses slashes.
    const bool windowsStyle = instrumentPath.find ('\\') != std::string::npos
                           || instrumentPath.find ('/') == std::string::npos;
    // A bare file name with no separator counts as Windows style.
    const char separator = windowsStyle ? '\\' : '/';

    std::string relative = s;
    std::replace (relative.begin(), relative.end(), '/', '\\');

    int climbs = 0;
    size_t afterLast = 0;

    // Every "..\" anywhere counts as one climb, and everything up to the end of the last one is
    // dropped.
    for (size_t pos = relative.find ("..\\"); pos != std::string::npos; pos = relative.find ("..\\", pos + 3))
    {
        ++climbs;
        afterLast = pos + 3;
    }

    relative.erase (0, afterLast);

    if (! windowsStyle)
        std::replace (relative.begin(), relative.end(), '\\', '/');

    const auto lastSeparatorOf = [&] (const std::string& text)
    {
        return windowsStyle ? text.find_last_of ('\\') : text.find_last_of ('/');
    };

    auto cut = lastSeparatorOf (instrumentPath);
    std::string dir = cut == std::string::npos ? instrumentPath : instrumentPath.substr (0, cut);

    for (int i = 0; i < climbs; ++i)
    {
        cut = lastSeparatorOf (dir);

        if (cut == std::string::npos)
            break;

        dir.erase (cut);
    }

    // Example: instrument "/data/kit/a.vtn" and sample "../s/k.wav" give one climb, relative
    // "s/k.wav", dir "/data" and result "/data/s/k.wav".
    return dir + separator + relative;
}

} // namespace vtr
