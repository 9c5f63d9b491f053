#pragma once

#include "engine/VVoice.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vtr
{

/** A voice that plays the start of its zone from the zone's preload and the rest from a
    double buffer that the streaming thread refills from disk.

    The play stream (the zone's frames from its start frame on, following the loop) is cut
    into segments of L = the zone's stream length frames: segment -1 is the preload, and
    segment k >= 0 lives in half k mod 2. The voice reads at its stream counter and, on
    entering segment k, asks for half k mod 2 to hold segment k and the other half to hold
    segment k + 1.

    Hand-over without locks on the audio thread: each half has a wanted tag (note
    generation, segment), written only by the audio thread, and a filled tag, written only
    by the streaming side after the half's frames are complete. The audio thread reads a
    half only while its filled tag equals the tag it wants, and the streaming side writes
    a half only when the two differ, which the audio thread makes happen only after it
    has left that half. Each request is state, not a count, so requests made while a pass
    is behind are all answered by the next one, in stream order. A half that is not ready
    when it is reached plays silence (never stale frames) and counts as an underrun; the
    voice picks the stream up again as soon as its refill lands.

    A note start never waits: it publishes the zone and a new generation and signals the
    streaming thread. No lock: the streaming service never runs two passes over one
    instrument at once, so one thread at a time services a voice. */
class VDSVoice : public VVoice
{
public:
    /** bufferFrames stereo frames per half, int16 or float as the instrument keeps them. */
    VDSVoice (VInstrument& owner, int bufferFrames, bool sample16Bit);
    ~VDSVoice() override;

    /** A fresh start on a streamed zone resets the stream and asks for its first two
        segments; a legato retrigger leaves the stream running. A zone whose stream
        doesn't fit this voice's halves is refused (false). A zone that holds its whole
        sound plays from memory (read as its stream, when it holds it in place of one). */
    bool start (SampleZone* zone, uint8_t key, uint8_t velocity, uint8_t channelTag,
                bool releaseTriggered = false) noexcept override;

    void finish() noexcept override;

    /** Streaming side: fills every half whose wanted segment it doesn't hold yet, lower
        segment first. Never called on the audio thread. Returns the halves filled. */
    int serviceRefill();

    //==============================================================================
    int getBufferFrames() const noexcept             { return bufferFrames; }
    bool holdsInt16() const noexcept                 { return int16Frames; }
    const void* getHalf (int index) const noexcept   { return halves[index & 1].get(); }

    /** Audio thread: the stream counter, and the segment being played (-1: preload). */
    double getStreamCounter() const noexcept         { return streamCounter; }
    int64_t getCurrentSegment() const noexcept       { return currentSegment; }
    bool isStreamingFromDisk() const noexcept        { return streaming; }

    /** Segments this voice reached before their refill had arrived (any thread). */
    uint32_t getUnderruns() const noexcept           { return underruns.load (std::memory_order_relaxed); }

    /** True while some half waits for a refill (any thread). */
    bool hasPendingRefill() const noexcept;

protected:
    /** The preload or the half of the segment being played, while it holds its frames. */
    FrameWindow readWindow() noexcept override;
    void crossWindow() noexcept override;
    void readFrame (int64_t frame, float& left, float& right, bool otherHalf) noexcept override;

private:
    static constexpr int generationBits = 24;
    static constexpr int segmentBits = 64 - generationBits;
    static constexpr uint64_t segmentMask = (uint64_t (1) << segmentBits) - 1;
    static constexpr uint64_t noTag = ~uint64_t (0);

    static uint64_t makeTag (uint32_t generation, int64_t segment) noexcept
    {
        return ((uint64_t) generation << segmentBits) | ((uint64_t) segment & segmentMask);
    }

    static uint32_t generationOf (uint64_t tag) noexcept { return (uint32_t) (tag >> segmentBits); }
    static int64_t segmentOf (uint64_t tag) noexcept     { return (int64_t) (tag & segmentMask); }

    void nextGeneration() noexcept;
    void enterSegment (int64_t segment) noexcept;
    bool want (int half, uint64_t tag) noexcept;
    bool isReady (int half) noexcept;

    const int bufferFrames;
    const bool int16Frames;
    std::unique_ptr<uint8_t[]> halves[2];

    // Audio thread only.
    int64_t currentSegment = -1;
    int64_t lastUnderrunSegment = -1;
    uint32_t generation = 0;
    uint64_t wantedTag[2] = { noTag, noTag };
    bool ready[2] = { false, false };

    // Audio thread to streaming side.
    std::atomic<uint64_t> wanted[2];
    std::atomic<int64_t> requestedAtNs[2];
    std::atomic<SampleZone*> noteZone { nullptr };
    std::atomic<uint32_t> liveGeneration { 0 };

    // Streaming side to audio thread.
    std::atomic<uint64_t> filled[2];
    std::atomic<uint32_t> underruns { 0 };

    // Streaming side only: where the stream of the note being serviced
    // continues.
    uint32_t streamGeneration = 0;
    int64_t streamSegment = 0;
    uint64_t streamPosition = 0;
};

} // namespace vtr
