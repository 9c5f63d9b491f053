// Reading a zone's frames: from the frame buffer for voices, and the looping, cross-faded
// play stream for preloads and the disk-streaming voices.
#include "engine/SampleZone.h"

#include "engine/VSoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vtr
{

namespace
{
    int16_t toInt16 (float value) noexcept
    {
        if (std::isnan (value))
            return 0;

        return (int16_t) std::clamp (value, -32768.0f, 32767.0f);
    }
}

void SampleZone::readFrame (uint64_t frame, float& left, float& right) const noexcept
{
    if (bufferFrames == 0)
    {
        left = right = 0.0f;
        return;
    }

    const auto index = (size_t) std::min (frame, bufferFrames - 1) * (size_t) channels;

    if (sample16Bit)
    {
        const auto* values = int16Buffer.get();
        left = (float) values[index] / 32768.0f;
        right = mono ? left : (float) values[index + 1] / 32768.0f;
    }
    else
    {
        const auto* values = floatBuffer.get();
        left = values[index];
        right = mono ? left : values[index + 1];
    }
}

uint64_t SampleZone::readRawInto (void* buffer, uint64_t frames, uint64_t frameOffset, uint64_t length)
{
    if (buffer == nullptr || frameOffset >= length || channels < 1)
        return 0;

    frames = std::min (frames, length - frameOffset);
    const auto at = (size_t) frameOffset * (size_t) channels;
    uint64_t delivered = 0;

    // A source that changed its layout since the zone was built can't be read into
    // buffers sized for the old one.
    if (soundFile != nullptr && soundFile->getNumChannels() == channels)
    {
        if (sample16Bit)
            delivered = soundFile->readInt16 (static_cast<int16_t*> (buffer) + at, frames);
        else
            delivered = soundFile->readFloat (static_cast<float*> (buffer) + at, frames);
    }

    // What wasn't read is silence, never what the buffer held before.
    if (delivered < frames)
    {
        const auto from = at + (size_t) delivered * (size_t) channels, to = at + (size_t) frames * (size_t) channels;

        if (sample16Bit)
            std::fill (static_cast<int16_t*> (buffer) + from, static_cast<int16_t*> (buffer) + to, (int16_t) 0);
        else
            std::fill (static_cast<float*> (buffer) + from, static_cast<float*> (buffer) + to, 0.0f);
    }

    return delivered;
}

void SampleZone::applyLoopCrossfade (void* buffer, uint64_t firstFrame, uint64_t count) noexcept
{
    count = std::min (count, crossfadeFrames);
    fadeFrames (buffer, streamLength(), firstFrame, 0, count, count);
}

void SampleZone::fadeFrames (void* buffer, uint64_t length, uint64_t firstFrame, uint64_t step, uint64_t frames, uint64_t count) noexcept
{
    if (buffer == nullptr || channels < 1 || firstFrame >= length || count == 0 || count > crossfadeFrames || step >= count)
        return;

    frames = std::min ({ frames, count - step, length - firstFrame });

    const auto ch = (size_t) channels;
    const float* fade = crossfadeBuffer.get();

    for (uint64_t i = 0; i < frames; ++i)
    {
        const uint64_t k = step + i;
        const float w = (float) k / (float) count;
        const size_t x = (size_t) (firstFrame + i) * ch;
        const size_t c = (size_t) (crossfadeFrames - count + k) * ch;

        for (size_t j = 0; j < ch; ++j)
        {
            const float target = fade != nullptr ? fade[c + j] : 0.0f;

            if (sample16Bit)
            {
                auto* values = static_cast<int16_t*> (buffer);
                // Two truncations toward zero, in this order.
                const float faded = std::trunc ((float) values[x + j] * (1.0f - w));
                values[x + j] = toInt16 (std::trunc (target * 32768.0f * w + faded));
            }
            else
            {
                auto* values = static_cast<float*> (buffer);
                values[x + j] = (1.0f - w) * values[x + j] + w * target;
            }
        }
    }
}

void SampleZone::fadeByPositionIn (void* buffer, uint64_t length, uint64_t bufferFrame, uint64_t sourceFrame, uint64_t frames) noexcept
{
    // Each frame's weight follows from its own distance to the loop end, so the fade is
    // the same on every pass whichever refill happens to deliver which part of it.
    const uint64_t loopStart = params.loopStart, loopEnd = params.loopEnd;

    if (params.loopCrossfade == 0 || params.playMode < 2 || loopEnd <= loopStart)
        return;

    const uint64_t count = std::min (loopEnd - loopStart, crossfadeFrames);
    const uint64_t fadeStart = loopEnd - count;
    const uint64_t sourceEnd = sourceFrame + frames;

    if (sourceEnd <= fadeStart || sourceFrame >= loopEnd)
        return;

    const uint64_t first = std::max (sourceFrame, fadeStart), last = std::min (sourceEnd, loopEnd);
    fadeFrames (buffer, length, bufferFrame + (first - sourceFrame), first - fadeStart, last - first, count);
}

uint64_t SampleZone::readFrames (uint64_t position, void* buffer)
{
    return readStream (position, buffer, streamLength());
}

uint64_t SampleZone::readStream (uint64_t position, void* buffer, uint64_t length)
{
    if (buffer == nullptr || channels < 1)
        return position;

    const auto ch = (size_t) channels;
    const size_t valueBytes = sample16Bit ? sizeof (int16_t) : sizeof (float);
    auto* bytes = static_cast<uint8_t*> (buffer);
    const size_t frameBytes = ch * valueBytes;

    // Every frame of the buffer is written below (readRaw writes silence for what it
    // can't read); without a source the whole buffer is silence.
    if (soundFile != nullptr)
        soundFile->reopen();

    if (soundFile == nullptr || ! soundFile->isOpen())
    {
        std::memset (buffer, 0, (size_t) length * frameBytes);
        return position;
    }

    const uint64_t loopStart = params.loopStart;
    const uint64_t loopEnd = params.loopEnd;
    const bool looping = params.playMode >= 2 && loopEnd > loopStart;
    uint64_t next;

    if (looping && position > loopEnd)
    {
        // A stream position past the loop (a stored loop end below the start frame)
        // continues inside the loop, where the stream would have wrapped to.
        const uint64_t into = (position - loopEnd) % (loopEnd - loopStart);
        position = into == 0 ? loopEnd : loopStart + into;
    }

    if (looping && loopEnd - position < length)
    {
        const uint64_t first = loopEnd - position;
        const uint64_t loopLength = loopEnd - loopStart;
        const uint64_t rest = length - first;
        const uint64_t wholeLoops = rest / loopLength;
        const uint64_t partial = rest % loopLength;

        if (first > 0)
        {
            soundFile->seek (position);
            readRawInto (buffer, first, 0, length);
            fadeByPositionIn (buffer, length, 0, position, first);
        }

        next = loopStart;

        if (wholeLoops > 0)
        {
            // Every pass holds the same frames: read the loop once and repeat it, then
            // cross-fade the end of each pass.
            soundFile->seek (loopStart);
            const uint64_t got = readRawInto (buffer, loopLength, first, length);
            const uint8_t* pass = bytes + (size_t) first * frameBytes;

            for (uint64_t j = 1; j < wholeLoops; ++j)
                std::memcpy (bytes + (size_t) (first + j * loopLength) * frameBytes, pass, (size_t) loopLength * frameBytes);

            if (partial > 0)
            {
                std::memcpy (bytes + (size_t) (first + wholeLoops * loopLength) * frameBytes, pass, (size_t) partial * frameBytes);
                next += std::min (partial, got);
            }

            for (uint64_t j = 0; j < wholeLoops; ++j)
                fadeByPositionIn (buffer, length, first + j * loopLength, loopStart, loopLength);

            if (partial > 0)
                fadeByPositionIn (buffer, length, first + wholeLoops * loopLength, loopStart, partial);
        }
        else if (partial > 0)
        {
            soundFile->seek (loopStart);
            next += readRawInto (buffer, partial, first, length);
            fadeByPositionIn (buffer, length, first, loopStart, partial);
        }
    }
    else
    {
        soundFile->seek (position);
        next = position + readRawInto (buffer, length, 0, length);

        if (looping)
            fadeByPositionIn (buffer, length, 0, position, length);
    }

    soundFile->close();
    return next;
}

} // namespace vtr
