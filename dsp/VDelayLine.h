#pragma once

#include <cstdint>
#include <memory>

namespace vtr
{

/** Circular delay line with a linearly interpolated fractional read. */
class VDelayLine
{
public:
    /** Frees the old data and allocates n zeroed samples (none for n <= 0); the write
        position stays and is reduced at the next write. Allocates: not for the audio thread. */
    void resize (int32_t n);

    void clear() noexcept;
    void release() noexcept;

    /** The sample written d samples ago, interpolated between neighbours for a fractional d.
        Any d is read modulo the line, so the read never leaves it; d not finite reads as 0. */
    float readFractional (float d) const noexcept;

    /** Writes at the write position (reduced modulo the length) and advances it. */
    void write (float x) noexcept
    {
        if (length < 1)
            return;

        writePos %= length;
        data[writePos] = x;
        writePos = (writePos + 1) % length;
    }

    int32_t getLength() const noexcept { return length; }
    int32_t getWritePosition() const noexcept { return writePos; }

private:
    int32_t writePos = 0;
    int32_t length = 0;
    std::unique_ptr<float[]> data;
};

} // namespace vtr
