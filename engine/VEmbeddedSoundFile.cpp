/*
 * Reads one sample block embedded in a shared instrument file. open decodes and checks the 24-byte
 * header at the block's byte offset, then counts how many whole frames really lie in the file.
 * seek only moves a private frame position. readInt16 and readFloat both go through readFrames,
 * which reads positionally from the block's data, zero-fills whatever it could not deliver and
 * advances the position. Nothing is read until open has succeeded.
 */
#include "engine/VEmbeddedSoundFile.h"

#include "platform/FileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
               "embedded samples are read straight into int16 and float buffers");

namespace vtr
{

namespace
{
    // Builds the value from bytes lowest first, so header fields decode without aligned reads;
    // bytes 02 00 00 00 give 2.
    uint32_t le32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    constexpr int64_t headerBytes = (int64_t) sizeof (EmbeddedSampleHeader);
}

EmbeddedSampleHeader decodeEmbeddedSampleHeader (const uint8_t* bytes) noexcept
{
    EmbeddedSampleHeader h {};
    h.format = (int32_t) le32 (bytes);
    h.sampleRate = (int32_t) le32 (bytes + 4);
    h.channels = (int32_t) le32 (bytes + 8);
    std::memcpy (h.reserved, bytes + 12, 4);
    // The frame count is stored as two 32-bit words, low word first; a count with its top bit set
    // comes out negative and open refuses it.
    h.frames = (int64_t) ((uint64_t) le32 (bytes + 16) | ((uint64_t) le32 (bytes + 20) << 32));
    return h;
}

bool VEmbeddedSoundFile::open (const std::string&, FILE* newFile, int64_t offset)
{
    // Everything is reset before any check, so a failed open leaves a closed source with zero
    // frames.
    opened = false;
    file = newFile;
    blockOffset = offset;
    header = {};
    availableFrames = 0;
    readPosition = 0;

    if (file == nullptr || offset < 0)
        return false;

    uint8_t bytes[headerBytes];

    if (platform::readAt (file, offset, bytes, sizeof (bytes)) != sizeof (bytes))
        return false;

    header = decodeEmbeddedSampleHeader (bytes);

    // Only 2 or 4 passes, and with channels of at least 1 the frame size used as a divisor below
    // is never zero.
    if (header.format != 2 && header.format != 4)
        return false;

    // Checked before anyone sizes a buffer from the header.
    if (header.channels < 1 || header.channels > 2 || header.sampleRate <= 0 || header.frames < 0)
        return false;

    const auto fileSize = platform::fileSizeOf (file);

    // Keeps the subtraction below from going negative.
    if (fileSize < offset + headerBytes)
        return false;

    const auto frameBytes = (uint64_t) header.channels * (uint64_t) header.format;
    // Integer division drops a partial trailing frame: stereo int16 gives 4-byte frames, so 1001
    // data bytes hold 250 frames, and a header claiming 300 is cut to 250.
    const auto framesInFile = (uint64_t) (fileSize - offset - headerBytes) / frameBytes;
    availableFrames = std::min ((uint64_t) header.frames, framesInFile);

    opened = true;
    return true;
}

uint64_t VEmbeddedSoundFile::getDataSize() const
{
    // When open was refused the header can hold negative fields, but availableFrames is then 0;
    // the max calls keep the product from wrapping.
    return (uint64_t) headerBytes + availableFrames * (uint64_t) std::max (header.channels, 0)
                                                    * (uint64_t) std::max (header.format, 0);
}

void VEmbeddedSoundFile::seek (uint64_t frame)
{
    // A position past availableFrames is accepted; later reads then deliver nothing and fill
    // silence.
    if (opened)
        readPosition = frame;
}

template <typename Sample>
uint64_t VEmbeddedSoundFile::readFrames (Sample* buffer, uint64_t frames, int32_t format)
{
    // The buffer must hold frames times channels values.
    if (buffer == nullptr || ! opened)
        return 0;

    const auto valuesPerFrame = (uint64_t) header.channels;
    const auto frameBytes = valuesPerFrame * sizeof (Sample);
    uint64_t delivered = 0;

    // A block of the other format delivers nothing: its zone plays silence.
    if (header.format == format && readPosition < availableFrames)
    {
        const auto wanted = std::min (frames, availableFrames - readPosition);
        // When the formats match, sizeof (Sample) equals header.format, so this is the block's
        // data start plus readPosition whole frames.
        const auto at = blockOffset + headerBytes + (int64_t) (readPosition * frameBytes);
        // A short read counts only whole frames; the bytes of a partial frame are overwritten by
        // the fill below.
        delivered = platform::readAt (file, at, buffer, (size_t) (wanted * frameBytes)) / frameBytes;
        readPosition += delivered;

        // Stored floats can be anything; a NaN or infinity would stick in every filter
        // downstream, so it becomes silence.
        if constexpr (std::is_same_v<Sample, float>)
            for (uint64_t i = 0; i < delivered * valuesPerFrame; ++i)
                if (! std::isfinite (buffer[i]))
                    buffer[i] = 0.0f;
    }

    // Zeroes everything after the delivered frames: asking for 512 stereo frames and getting 100
    // zeroes values 200 to 1023.
    std::fill (buffer + delivered * valuesPerFrame, buffer + frames * valuesPerFrame, Sample {});
    return delivered;
}

uint64_t VEmbeddedSoundFile::readInt16 (int16_t* buffer, uint64_t frames)
{
    return readFrames (buffer, frames, 2);
}

uint64_t VEmbeddedSoundFile::readFloat (float* buffer, uint64_t frames)
{
    return readFrames (buffer, frames, 4);
}

} // namespace vtr
