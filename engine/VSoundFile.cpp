#include "engine/VSoundFile.h"

#include "platform/FileReader.h"
#include "platform/Paths.h"

#include <algorithm>
#include <memory>
#include <new>

namespace vtr
{

FILE* openFileForReading (const std::string& path)
{
    // The instrument format came from a system whose path buffer held 256 UTF-16 units
    // with the terminator.
    constexpr size_t maxPathUnits = 255;

    if (path.empty() || platform::utf16LengthOfUtf8 (path) > maxPathUnits)
        return nullptr;

    if (auto* file = platform::openRegularFileForReading (path))
        return file;

    if (path.find ('\\') != std::string::npos)
        return platform::openRegularFileForReading (platform::toNativePath (path));

    return nullptr;
}

const std::string& VSoundFile::getFileName()
{
    const auto& path = getPath();
    const auto separator = path.find_last_of ("\\/");

    // A path without a separator has no file part of its own.
    fileName = separator == std::string::npos ? std::string() : path.substr (separator + 1);
    return fileName;
}

namespace
{
    void putLittleEndian32 (uint8_t* out, uint32_t value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            out[i] = (uint8_t) (value >> (8 * i));
    }

    bool writeAll (FILE* out, const void* data, size_t bytes) noexcept
    {
        return bytes == 0 || std::fwrite (data, 1, bytes, out) == bytes;
    }
}

bool VSoundFile::writeToFile (FILE* out, int32_t format)
{
    if (out == nullptr || (format != 2 && format != 4))
        return false;

    const bool wasOpen = isOpen();

    if (! wasOpen)
        open (getPath(), nullptr, 0);

    if (! isOpen())
        return false;

    const auto channels = getNumChannels();
    const auto frames = getNumFrames();

    uint8_t header[24] = {};
    putLittleEndian32 (header + 0, (uint32_t) format);
    putLittleEndian32 (header + 4, (uint32_t) getSampleRate());
    putLittleEndian32 (header + 8, (uint32_t) channels);

    for (int i = 0; i < 8; ++i)
        header[16 + i] = (uint8_t) (frames >> (8 * i));

    bool ok = channels > 0 && writeAll (out, header, sizeof (header));

    // Written in pieces so a long sample needs no buffer of its whole size. The reads
    // fill what they can't deliver with silence, so the block always holds exactly the
    // samples the header announces.
    constexpr uint64_t framesPerPiece = 16384;
    const auto valuesPerPiece = (size_t) framesPerPiece * (size_t) std::max (channels, 1);
    std::unique_ptr<uint8_t[]> piece (ok ? new (std::nothrow) uint8_t[valuesPerPiece * (size_t) format] : nullptr);
    ok = ok && piece != nullptr;

    seek (0);

    for (uint64_t done = 0; ok && done < frames;)
    {
        const auto count = std::min (framesPerPiece, frames - done);

        if (format == 2)
            readInt16 (reinterpret_cast<int16_t*> (piece.get()), count);
        else
            readFloat (reinterpret_cast<float*> (piece.get()), count);

        ok = writeAll (out, piece.get(), (size_t) count * (size_t) channels * (size_t) format);
        done += count;
    }

    if (! wasOpen)
        close();

    return ok;
}

} // namespace vtr
