#include "engine/VDSVoice.h"

#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VInstrument.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace vtr
{

namespace
{
    constexpr uint32_t generationLimit = 1u << 24;

    /** The source position that SampleZone::readFrames returns after a full read of
        `length` stream frames from `position`, following the loop the same way. */
    uint64_t positionAfter (const ZoneParams& p, uint64_t length, uint64_t position) noexcept
    {
        const uint64_t loopStart = p.loopStart, loopEnd = p.loopEnd;
        const bool looping = p.playMode >= 2 && loopEnd > loopStart;

        if (! looping)
            return position > UINT64_MAX - length ? UINT64_MAX : position + length;

        const uint64_t loopLength = loopEnd - loopStart;

        if (position > loopEnd)
        {
            const uint64_t into = (position - loopEnd) % loopLength;
            position = into == 0 ? loopEnd : loopStart + into;
        }

        if (loopEnd - position < length)
            return loopStart + (length - (loopEnd - position)) % loopLength;

        return position + length;
    }

    /** The source position of stream frame `frame` (counted from the start frame), in
        the form readFrames takes it. */
    uint64_t positionOfStreamFrame (const ZoneParams& p, uint64_t frame) noexcept
    {
        const uint64_t start = p.startFrame;
        const uint64_t absolute = start > UINT64_MAX - frame ? UINT64_MAX : start + frame;
        const bool looping = p.playMode >= 2 && p.loopEnd > p.loopStart;

        if (! looping || absolute <= p.loopEnd)
            return absolute;

        const uint64_t into = (absolute - p.loopEnd) % (p.loopEnd - p.loopStart);
        return into == 0 ? p.loopEnd : p.loopStart + into;
    }

    // Segments skipped at once (increments far beyond the stream length) are stepped over
    // one by one up to this many; beyond it the position is computed directly.
    constexpr int64_t maxSteppedSegments = 64;

    // Beyond this a position no longer holds a fraction; such counters take the general
    // path, which bounds them.
    constexpr double maxDirectPosition = 4503599627370496.0;


}

//==============================================================================
VDSVoice::VDSVoice (VInstrument& owner, int frames, bool sample16Bit)
    : VVoice (owner), bufferFrames (std::max (1, frames)), int16Frames (sample16Bit)
{
    const auto bytes = (size_t) bufferFrames * 2 * (int16Frames ? sizeof (int16_t) : sizeof (float));

    for (auto& half : halves)
        half.reset (new uint8_t[bytes]());

    for (int h = 0; h < 2; ++h)
    {
        wanted[h].store (noTag, std::memory_order_relaxed);
        filled[h].store (noTag, std::memory_order_relaxed);
        requestedAtNs[h].store (0, std::memory_order_relaxed);
    }
}

VDSVoice::~VDSVoice() = default;

//==============================================================================
bool VDSVoice::start (SampleZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannelTag,
                      bool releaseTriggered) noexcept
{
    const bool fresh = newZone != nullptr && ! stolen && ! isActive();

    // The refills write a whole stream length of the zone's frames into a half.
    if (fresh && newZone->isStreaming()
         && (newZone->getStreamBufferFrames() > bufferFrames || newZone->holdsInt16() != int16Frames
              || newZone->getNumChannels() < 1 || newZone->getNumChannels() > 2))
        return false;

    // A legato retrigger keeps the stream, including the frame the interpolation looks
    // back to at the start of the current half.
    const float keptL = lastFrameL, keptR = lastFrameR;

    if (! VVoice::start (newZone, newKey, velocity, newChannelTag, releaseTriggered))
        return false;

    if (! fresh)
    {
        lastFrameL = keptL;
        lastFrameR = keptR;
        return true;
    }

    // A zone that holds its whole sound plays from memory (read as its stream would be,
    // when it stands in for one: see VVoice::readAsStreamFrom).
    streaming = zone->isStreaming();

    if (! streaming)
        return true;

    streamedRead = true;

    streamBufferFrames = zone->getStreamBufferFrames();

    streamCounter = 0.0;
    currentSegment = -1;
    lastUnderrunSegment = -1;

    // Published in this order: the streaming side takes the zone of a live generation
    // only after seeing that generation.
    nextGeneration();
    noteZone.store (zone, std::memory_order_relaxed);
    liveGeneration.store (generation, std::memory_order_release);

    want (0, makeTag (generation, 0));
    want (1, makeTag (generation, 1));
    requestStreamingPass();
    return true;
}

void VDSVoice::finish() noexcept
{
    VVoice::finish();

    // Stopped for good (no deferred note took over): outstanding refills are dropped.
    if (! isActive())
    {
        nextGeneration();
        liveGeneration.store (generation, std::memory_order_release);
    }
}

void VDSVoice::nextGeneration() noexcept
{
    generation = (generation + 1) % generationLimit;

    if (generation == 0)
        generation = 1;
}

//==============================================================================
bool VDSVoice::want (int half, uint64_t tag) noexcept
{
    if (wantedTag[half] == tag)
        return false;

    wantedTag[half] = tag;
    ready[half] = false;
    requestedAtNs[half].store (streamingClockNs(), std::memory_order_relaxed);
    wanted[half].store (tag, std::memory_order_release);
    return true;
}

bool VDSVoice::isReady (int half) noexcept
{
    if (! ready[half] && filled[half].load (std::memory_order_acquire) == wantedTag[half])
        ready[half] = true;

    return ready[half];
}

bool VDSVoice::hasPendingRefill() const noexcept
{
    const auto live = liveGeneration.load (std::memory_order_acquire);

    for (int h = 0; h < 2; ++h)
    {
        const auto tag = wanted[h].load (std::memory_order_acquire);

        if (tag != noTag && generationOf (tag) == live && filled[h].load (std::memory_order_acquire) != tag)
            return true;
    }

    return false;
}

void VDSVoice::enterSegment (int64_t segment) noexcept
{
    // The interpolation at the first frame of the new half looks back at the last frame
    // of the one being left.
    if (segment == currentSegment + 1)
        readFrame (streamBufferFrames - 1, lastFrameL, lastFrameR, false);
    else
        lastFrameL = lastFrameR = 0.0f;

    currentSegment = segment;

    // Leaving the preload asks for nothing new: both halves were asked for at the start.
    bool asked = want ((int) (segment & 1), makeTag (generation, segment));
    asked = want ((int) ((segment + 1) & 1), makeTag (generation, segment + 1)) || asked;

    if (asked)
        instrument.requestStreaming();
}

//==============================================================================
VVoice::FrameWindow VDSVoice::readWindow() noexcept
{
    if (! streaming)
        return VVoice::readWindow();

    // Segment s covers stream frames (s + 1) L .. (s + 2) L; counters this far out take
    // the general path, frame by frame.
    FrameWindow w;
    const auto length = (int64_t) std::max (streamBufferFrames, (int32_t) 1);
    const int64_t base = (currentSegment + 1) * length;

    if ((double) (base + length) >= maxDirectPosition)
        return w;

    w.base = base;
    w.count = length;
    w.end = (double) (base + length);

    if (currentSegment < 0)
    {
        // The preload, as far as it holds frames (a short sound's may end early).
        if (zone != nullptr)
        {
            w.frames = int16Frames ? (const void*) zone->getInt16Buffer() : (const void*) zone->getFloatBuffer();
            w.count = (int64_t) std::min (zone->getBufferFrames(), (uint64_t) length);
        }
    }
    else
    {
        const int half = (int) (currentSegment & 1);

        if (isReady (half))
            w.frames = halves[half].get();
    }

    return w;
}

void VDSVoice::crossWindow() noexcept
{
    // A zone held whole has no halves to move between.
    if (! streaming)
        return;

    const auto length = (int64_t) std::max (streamBufferFrames, (int32_t) 1);
    const auto whole = (int64_t) std::floor (streamCounter);
    const int64_t segment = whole / length - 1;

    if (segment > currentSegment)
        enterSegment (segment);
}

void VDSVoice::readFrame (int64_t frame, float& left, float& right, bool otherHalf) noexcept
{
    if (! streaming)
    {
        VVoice::readFrame (frame, left, right, otherHalf);
        return;
    }

    const int64_t segment = currentSegment + (otherHalf ? 1 : 0);

    if (segment < 0)
    {
        VVoice::readFrame (frame, left, right, false);
        return;
    }

    const int half = (int) (segment & 1);

    if (! isReady (half))
    {
        // Silence rather than frames of another part of the stream; counted once per
        // segment.
        if (segment > lastUnderrunSegment)
        {
            lastUnderrunSegment = segment;
            underruns.fetch_add (1, std::memory_order_relaxed);
            countStreamingUnderrun();
        }

        left = right = 0.0f;
        return;
    }

    if (frame < 0 || frame >= (int64_t) streamBufferFrames)
    {
        left = right = 0.0f;
        return;
    }

    const auto index = (size_t) frame;

    if (int16Frames)
    {
        const auto* values = reinterpret_cast<const int16_t*> (halves[half].get());

        if (mono)
        {
            left = right = (float) values[index] / 32768.0f;
        }
        else
        {
            left = (float) values[2 * index] / 32768.0f;
            right = (float) values[2 * index + 1] / 32768.0f;
        }
    }
    else
    {
        const auto* values = reinterpret_cast<const float*> (halves[half].get());

        if (mono)
        {
            left = right = values[index];
        }
        else
        {
            left = values[2 * index];
            right = values[2 * index + 1];
        }
    }
}

//==============================================================================
int VDSVoice::serviceRefill()
{
    const auto live = liveGeneration.load (std::memory_order_acquire);
    const uint64_t tags[2] = { wanted[0].load (std::memory_order_acquire), wanted[1].load (std::memory_order_acquire) };
    const int64_t askedAt[2] = { requestedAtNs[0].load (std::memory_order_relaxed), requestedAtNs[1].load (std::memory_order_relaxed) };

    // The stream is read forward: the earlier segment first.
    int order[2] = { 0, 1 };

    if (segmentOf (tags[1]) < segmentOf (tags[0]))
        std::swap (order[0], order[1]);

    int count = 0;

    for (const int h : order)
    {
        const uint64_t tag = tags[h];

        if (tag == noTag || generationOf (tag) != live || filled[h].load (std::memory_order_relaxed) == tag)
            continue;

        auto* source = noteZone.load (std::memory_order_relaxed);

        if (source == nullptr)
            continue;

        const auto& p = source->params;
        const auto length = (uint64_t) source->getStreamBufferFrames();
        const int64_t segment = segmentOf (tag);

        // A new note (or a request behind the stream) starts again after the preload.
        if (generationOf (tag) != streamGeneration || segment < streamSegment)
        {
            streamGeneration = generationOf (tag);
            streamSegment = 0;
            streamPosition = positionAfter (p, length, p.startFrame);
        }

        if (segment - streamSegment > maxSteppedSegments)
        {
            streamPosition = positionOfStreamFrame (p, (uint64_t) (segment + 1) * length);
        }
        else
        {
            for (; streamSegment < segment; ++streamSegment)
                streamPosition = positionAfter (p, length, streamPosition);
        }

        // The stream goes on where the note will be, whatever this read delivered: a
        // source that failed or came up short plays silence for those frames and
        // resumes in step with the note, not late by what it missed.
        source->readFrames (streamPosition, halves[h].get());
        streamPosition = positionAfter (p, length, streamPosition);
        streamSegment = segment + 1;

        filled[h].store (tag, std::memory_order_release);
        recordStreamingRefill (streamingClockNs() - askedAt[h]);
        ++count;
    }

    return count;
}

} // namespace vtr
