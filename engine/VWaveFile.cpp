#include "engine/VWaveFile.h"

#include "platform/FileReader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
               "16-bit WAVE data is read straight into int16 buffers");

namespace vtr
{

namespace
{
    uint32_t le16 (const uint8_t* p) noexcept { return (uint32_t) p[0] | ((uint32_t) p[1] << 8); }

    uint32_t le32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    int32_t le24 (const uint8_t* p) noexcept
    {
        // Sign-extend through the top byte of a 32-bit value.
        return (int32_t) (((uint32_t) p[0] << 8) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 24)) >> 8;
    }

    bool isId (const uint8_t* p, const char* id) noexcept { return std::memcmp (p, id, 4) == 0; }

    constexpr size_t smplHeaderBytes = 36;
    constexpr size_t smplLoopBytes = 24;
}

//==============================================================================
void VWaveFile::convert8ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept
{
    for (size_t i = 0; i < samples; ++i)
        destination[i] = (int16_t) (((int32_t) source[i] - 128) * 256);
}

namespace
{
    /** Sample i of packed 24-bit data, sign-extended. From the second sample on, one
        four-byte load that ends with the sample puts it in the top three bytes, and an
        arithmetic shift brings it down; the first sample has no byte before it. */
    inline int32_t sample24 (const uint8_t* source, size_t i) noexcept
    {
        if (i == 0)
            return le24 (source);

        int32_t word;
        std::memcpy (&word, source + 3 * i - 1, 4);
        return word >> 8;
    }
}

void VWaveFile::convert24ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept
{
    // Integer division truncates toward zero: -1 becomes 0, not -1.
    for (size_t i = 0; i < samples; ++i)
        destination[i] = (int16_t) (sample24 (source, i) / 256);
}

void VWaveFile::convert32ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept
{
    // As for 24-bit data: the top 16 bits, truncated toward zero.
    for (size_t i = 0; i < samples; ++i)
    {
        int32_t value;
        std::memcpy (&value, source + 4 * i, 4);
        destination[i] = (int16_t) (value / 65536);
    }
}

void VWaveFile::convert8ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept
{
    for (size_t i = 0; i < samples; ++i)
        destination[i] = (float) ((int32_t) source[i] - 128) * (1.0f / 128.0f);
}

void VWaveFile::convert16ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept
{
    // Scaling by a power of two: the product is exactly the quotient.
    for (size_t i = 0; i < samples; ++i)
    {
        int16_t value;
        std::memcpy (&value, source + 2 * i, 2);
        destination[i] = (float) value * (1.0f / 32768.0f);
    }
}

void VWaveFile::convert24ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept
{
    for (size_t i = 0; i < samples; ++i)
        destination[i] = (float) sample24 (source, i) * (1.0f / 8388608.0f);
}

void VWaveFile::convert32ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept
{
    for (size_t i = 0; i < samples; ++i)
    {
        int32_t value;
        std::memcpy (&value, source + 4 * i, 4);
        destination[i] = (float) value * (1.0f / 2147483648.0f);
    }
}

//==============================================================================
VWaveFile::~VWaveFile()
{
    close();
}

void VWaveFile::resetFormat() noexcept
{
    dataOffset = 0;
    sampleRate = 44100;
    channels = 2;
    rootKeyPresent = loopPresent = false;
    bytesPerSample = 0;
    loopStart = loopEnd = 0;
    bytesPerFrame = 0;
    riffSize = 0;
    numFrames = 0;
    rootKey = 0;
    fileSize = 0;
    readPosition = 0;
}

bool VWaveFile::open (const std::string& newPath, FILE*, int64_t)
{
    if (! openFile (newPath))
        return false;

    channelsAtFirstOpen = channels;
    return true;
}

void VWaveFile::reopen()
{
    if (opened)
        return;

    if (channelsAtFirstOpen == 0)
    {
        openFile (path);
        return;
    }

    // Streamed zones reopen their file for every refill, on the streaming thread, while
    // a note start on the audio thread reads the sample rate. So a reopen never parses
    // into this object: while the file keeps its size the header parsed at the first
    // open is used as it is, and a failed open changes nothing.
    FILE* again = openFileForReading (path);

    if (again == nullptr)
        return;

    const auto size = platform::fileSizeOf (again);

    if (size >= 0 && size == fileSize)
    {
        file = again;
        readPosition = 0;
        opened = true;
        return;
    }

    std::fclose (again);

    // The file changed: parse it on the side and take what reads need. Buffers were sized
    // for the channel count of the first open, so a file with another layout stays
    // closed; the rate, loop and root key the zone was set up from stay as they are.
    VWaveFile replaced;

    if (! replaced.openFile (path) || replaced.channels != channelsAtFirstOpen)
        return;

    file = replaced.file;
    replaced.file = nullptr;
    replaced.opened = false;

    dataOffset = replaced.dataOffset;
    bytesPerSample = replaced.bytesPerSample;
    bytesPerFrame = replaced.bytesPerFrame;
    riffSize = replaced.riffSize;
    numFrames = replaced.numFrames;
    fileSize = replaced.fileSize;
    readPosition = 0;
    opened = true;
}

bool VWaveFile::openFile (const std::string& newPath)
{
    close();
    resetFormat();
    path = newPath;

    file = openFileForReading (path);

    if (file == nullptr)
        return false;

    fileSize = platform::fileSizeOf (file);

    if (fileSize < 0 || ! parse())
    {
        close();
        resetFormat();
        return false;
    }

    identity = platform::fileIdentityOf (file);
    readPosition = 0;
    opened = true;
    return true;
}

void VWaveFile::close()
{
    if (file != nullptr)
        std::fclose (file);

    file = nullptr;
    opened = false;
}

bool VWaveFile::parse()
{
    uint8_t head[12];

    if (platform::readAt (file, 0, head, sizeof (head)) != sizeof (head)
         || ! isId (head, "RIFF") || ! isId (head + 8, "WAVE"))
        return false;

    riffSize = le32 (head + 4);

    bool haveFormat = false, haveData = false;
    uint64_t dataBytes = 0;

    // The walk ends where the RIFF size says or where the file ends, whichever is first.
    const int64_t riffEnd = 8 + (int64_t) riffSize;
    int64_t position = 12;

    while (riffSize > 4 && position < riffEnd && position + 8 <= fileSize)
    {
        uint8_t chunk[8];

        if (platform::readAt (file, position, chunk, sizeof (chunk)) != sizeof (chunk))
            break;

        const uint32_t size = le32 (chunk + 4);
        const int64_t body = position + 8;
        const uint64_t present = std::min ((uint64_t) size, (uint64_t) (fileSize - body));

        if (isId (chunk, "fmt ") && ! haveFormat)
        {
            uint8_t fmt[16];

            if (present < sizeof (fmt) || platform::readAt (file, body, fmt, sizeof (fmt)) != sizeof (fmt))
                return false;

            const uint32_t tag = le16 (fmt), channelCount = le16 (fmt + 2), rate = le32 (fmt + 4);
            const uint32_t blockAlign = le16 (fmt + 12), bits = le16 (fmt + 14);

            if (tag != 1 || channelCount < 1 || channelCount > 2)
                return false;

            if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return false;

            if (rate == 0 || rate > (uint32_t) INT32_MAX)
                return false;

            const uint32_t frameBytes = channelCount * (bits / 8);

            if (blockAlign != 0 && blockAlign != frameBytes)
                return false;

            channels = (int32_t) channelCount;
            sampleRate = (int32_t) rate;
            bytesPerFrame = frameBytes;
            bytesPerSample = (int32_t) (bits / 8);
            haveFormat = true;
        }
        else if (isId (chunk, "data") && ! haveData)
        {
            // A size beyond the end of the file is cut to what is there.
            dataOffset = body;
            dataBytes = present;
            haveData = true;
        }
        else if (isId (chunk, "smpl") && present >= smplHeaderBytes)
        {
            uint8_t smpl[smplHeaderBytes];

            if (platform::readAt (file, body, smpl, sizeof (smpl)) == sizeof (smpl))
            {
                rootKeyPresent = true;
                rootKey = (int8_t) smpl[12];

                // Only loop records that lie inside the chunk count.
                const uint32_t loopCount = le32 (smpl + 28);
                const uint64_t loopsInChunk = (present - smplHeaderBytes) / smplLoopBytes;
                uint8_t loop[smplLoopBytes];

                if (loopCount != 0 && loopsInChunk > 0
                     && platform::readAt (file, body + (int64_t) smplHeaderBytes, loop, sizeof (loop)) == sizeof (loop))
                {
                    loopPresent = true;
                    loopStart = (int32_t) le32 (loop + 8);
                    loopEnd = (int32_t) le32 (loop + 12);
                }
            }
        }

        // Every other chunk ("cue ", "inst", lists, repeated chunks) is skipped; odd
        // sizes are followed by a pad byte.
        position = body + (int64_t) size + (int64_t) (size & 1);
    }

    if (! haveFormat || ! haveData)
        return false;

    numFrames = dataBytes / bytesPerFrame;
    return true;
}

void VWaveFile::seek (uint64_t frame)
{
    if (opened)
        readPosition = frame;
}

//==============================================================================
template <typename Sample>
uint64_t VWaveFile::readFrames (Sample* buffer, uint64_t frames)
{
    if (buffer == nullptr || ! opened)
        return 0;

    constexpr bool toInt16 = std::is_same_v<Sample, int16_t>;
    const auto valuesPerFrame = (uint64_t) channels;

    // Every width the header allows converts to both kinds of frames.
    const bool convertible = bytesPerSample >= 1 && bytesPerSample <= 4;
    const uint64_t available = convertible && readPosition < numFrames ? numFrames - readPosition : 0;
    const uint64_t wanted = std::min (frames, available);
    uint64_t delivered = 0;

    const auto byteOffset = [this] (uint64_t frame) { return dataOffset + (int64_t) (frame * bytesPerFrame); };

    if (wanted > 0 && toInt16 && bytesPerSample == 2)
    {
        // Stored as int16 already: straight into the caller's buffer.
        const auto bytes = (size_t) (wanted * bytesPerFrame);
        delivered = platform::readAt (file, byteOffset (readPosition), buffer, bytes) / bytesPerFrame;
    }
    else if (wanted > 0)
    {
        uint8_t scratch[scratchBytes];
        const uint64_t piece = scratchBytes / bytesPerFrame;

        while (delivered < wanted)
        {
            const auto count = std::min (piece, wanted - delivered);
            const auto got = platform::readAt (file, byteOffset (readPosition + delivered), scratch,
                                               (size_t) (count * bytesPerFrame)) / bytesPerFrame;
            const auto samples = (size_t) (got * valuesPerFrame);
            Sample* out = buffer + delivered * valuesPerFrame;

            if constexpr (toInt16)
            {
                switch (bytesPerSample)
                {
                    case 1:  convert8ToInt16 (scratch, out, samples); break;
                    case 3:  convert24ToInt16 (scratch, out, samples); break;
                    default: convert32ToInt16 (scratch, out, samples); break;
                }
            }
            else
            {
                switch (bytesPerSample)
                {
                    case 1:  convert8ToFloat (scratch, out, samples); break;
                    case 2:  convert16ToFloat (scratch, out, samples); break;
                    case 3:  convert24ToFloat (scratch, out, samples); break;
                    default: convert32ToFloat (scratch, out, samples); break;
                }
            }

            delivered += got;

            if (got < count)
                break;
        }
    }

    readPosition += delivered;

    // What could not be read is silence, never what the buffer held before.
    std::fill (buffer + delivered * valuesPerFrame, buffer + frames * valuesPerFrame, Sample {});
    return delivered;
}

uint64_t VWaveFile::readInt16 (int16_t* buffer, uint64_t frames)
{
    return readFrames (buffer, frames);
}

uint64_t VWaveFile::readFloat (float* buffer, uint64_t frames)
{
    return readFrames (buffer, frames);
}

} // namespace vtr
