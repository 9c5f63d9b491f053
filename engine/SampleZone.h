#pragma once

#include "engine/ZoneParams.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vtr
{

class InstrumentGroup;
class VInstrument;
class VSoundFile;
class ZoneFrameCache;

/** One sample of an instrument group: its key and velocity ranges, play mode and loop,
    envelope, gain and pan (the ZoneParams head), and the sound source with the frames a
    voice reads.

    A zone holds its whole sound in memory, or, when the instrument streams, a preload of
    the first streamBufferFrames frames of its play stream; readFrames delivers the rest
    of that stream (following the loop, with its cross-fade) to streaming voices.

    Threads: the loader builds the zone; afterwards the streaming thread is the only one
    that reads its source (readFrames), the audio thread reads frames and coefficients,
    and the thread that changes a group recomputes the coefficients. Each coefficient is
    written whole. The frame and stream reads are bounded by the zone's own buffers
    whatever the ZoneParams hold, so a broken record can't make them read or write out of
    bounds. */
class SampleZone
{
public:
    /** Takes the voice settings from the instrument (null: RAM mode, int16 frames,
        44100-frame stream buffers, 44100 Hz) and opens the sound: the block at
        blockOffset inside embeddedFile when that is given, else the WAVE file at path.

        With a frame cache (a load's), the frames are not read here but by the first
        clampLoopPoints, through the cache: shared with other zones of the same sound and
        charged to the load's allowance. A zone the allowance refuses has no frames
        (hasFrames) and is dropped by the loader like a missing sample. The cache must
        outlive that call. */
    SampleZone (VInstrument* instrument, const std::string& path, FILE* embeddedFile, int64_t blockOffset,
                ZoneFrameCache* frameCache = nullptr);
    ~SampleZone();

    /** Stored byte for byte in instrument files; the reader reads the record over it and
        then calls clampLoopPoints. */
    ZoneParams params;

    //==============================================================================
    /** Replaces the sound source and, on success, takes the frame count, loop and root
        key from it and loads the frames. A source that fails to open, or that has no
        frames or more than two channels, leaves the zone unopened (it stays owned). */
    bool openSound (const std::string& path, FILE* embeddedFile, int64_t blockOffset);

    bool isOpened() const noexcept                  { return opened; }

    /** True when the frame buffer holds the zone's frames (always for an opened zone
        built without a frame cache). */
    bool hasFrames() const noexcept                 { return bufferFrames > 0; }
    VSoundFile* getSoundFile() const noexcept       { return soundFile.get(); }

    /** Recomputes the envelope coefficients, level and pan gains from the zone, its group
        and the instrument's sample rate. */
    void updateCoefficients();

    /** updateCoefficients when the group's scales changed since the last one (see
        InstrumentGroup::invalidateZoneCoefficients). Audio thread: no allocation, no lock. */
    void refreshCoefficients() noexcept;

    /** Number of coefficient computations of all zones so far (for tests and diagnostics). */
    static uint64_t getCoefficientUpdateCount() noexcept;

    /** Brings the frame points inside the sound, refills the cross-fade buffer and the
        preload. Afterwards 1 <= endFrame <= frames - 1 (when frames >= 2),
        startFrame < endFrame, 1 <= loopEnd <= endFrame and loopStart < loopEnd. */
    void clampLoopPoints();

    /** Fills the frame buffer with the first streamBufferFrames frames of the play
        stream (streaming) or with the whole sound (RAM); false when the source isn't
        open or the buffer can't be allocated (the old buffer then stays). */
    bool preload();
    bool loadWhole();

    //==============================================================================
    /** One frame from the frame buffer; beyond its last frame the last frame repeats.
        Silence when there is no buffer. Audio thread: no allocation, no lock. */
    void readFrame (uint64_t frame, float& left, float& right) const noexcept;

    /** Fills buffer (streamBufferFrames frames, int16 or float as holdsInt16 says, one
        or two values per frame) with the play stream from source frame `position`,
        looping and cross-fading, and returns the position that follows. What can't be
        read is silence. */
    uint64_t readFrames (uint64_t position, void* buffer);

    /** Reads up to `frames` frames from the source's current position into a buffer of
        streamBufferFrames frames at frame `frameOffset`; returns the frames delivered.
        Nothing is written past the end of that buffer. */
    uint64_t readRaw (void* buffer, uint64_t frames, uint64_t frameOffset)
    {
        return readRawInto (buffer, frames, frameOffset, streamLength());
    }

    /** Mixes `count` frames of a stream buffer, from frame firstFrame on, toward the
        frames that lead into loopStart (count at most 4000). */
    void applyLoopCrossfade (void* buffer, uint64_t firstFrame, uint64_t count) noexcept;

    /** Cross-fades the frames of a stream buffer that hold source frames [sourceFrame,
        sourceFrame + frames) (from buffer frame bufferFrame on), each by its own place in
        the fade before loopEnd: the last min(loop length, 4000) frames of the loop move
        from the loop's own frames toward the frames that lead into loopStart. */
    void fadeByPosition (void* buffer, uint64_t bufferFrame, uint64_t sourceFrame, uint64_t frames) noexcept
    {
        fadeByPositionIn (buffer, streamLength(), bufferFrame, sourceFrame, frames);
    }

    /** Stops every voice of the instrument and drops the source and the buffers. */
    void release();

    //==============================================================================
    uint64_t getNumFrames() const noexcept          { return numFrames; }
    int32_t getNumChannels() const noexcept         { return channels; }
    bool isMono() const noexcept                    { return mono; }
    bool isStreaming() const noexcept               { return streaming; }

    /** True when the zone holds its whole sound in place of the stream a streaming
        instrument would play: voices then read its frames as that stream delivers them
        (see VVoice::readAsStreamFrom), not as a sound in memory. */
    bool standsInForStream() const noexcept         { return inPlaceOfStream; }
    bool holdsInt16() const noexcept                { return sample16Bit; }
    int32_t getStreamBufferFrames() const noexcept  { return streamBufferFrames; }

    /** For a zone that stands in for its stream with a loop shorter than shortLoopFrames:
        the loop's passes laid end to end, as the stream's buffers hold them (cross-fade
        included), loopRunFrames of them (a whole number of passes, at least
        loopRunMinFrames), in the frame buffer's layout; null for other zones, or when the
        load's allowance for runs was spent. A voice reads many passes through one window
        of it rather than one window per pass. */
    const void* getLoopRun() const noexcept         { return loopRun.get(); }
    uint64_t getLoopRunFrames() const noexcept      { return loopRunFrames; }

    static constexpr uint64_t shortLoopFrames = 256;
    static constexpr uint64_t loopRunMinFrames = 512;

    /** Frames in the frame buffer: the preload length or the whole sound; 0 without one. */
    uint64_t getBufferFrames() const noexcept       { return bufferFrames; }
    const int16_t* getInt16Buffer() const noexcept  { return int16Buffer.get(); }
    const float* getFloatBuffer() const noexcept    { return floatBuffer.get(); }

    /** The frames of a preload that starts at startFrame: the stream length, or for a
        stream that doesn't loop, the frames up to endFrame and two more for the
        interpolation to look at (silence past the sound's end), if that is less. */
    uint64_t preloadLength() const noexcept;

    /** The frames before loopStart (4000 frames, interleaved), or null while the zone has
        no cross-fade; cross-fades then fade toward silence. */
    const float* getCrossfadeBuffer() const noexcept { return crossfadeBuffer.get(); }

    static constexpr uint64_t crossfadeFrames = 4000;

    //==============================================================================
    // Derived by updateCoefficients; read by voices on the audio thread.
    float attackCoef = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float sustainLevel = 0.0f;
    float panGainL = 0.0f;
    float panGainR = 0.0f;
    float level = 0.0f;

    VInstrument* instrument = nullptr;     // not owned
    InstrumentGroup* group = nullptr;      // not owned; set when a group adds the zone

private:
    bool fillCrossfadeBuffer();
    bool readCrossfadeFrames();
    void loadFramesThroughCache();

    /** The loop run of a zone held whole in place of its stream (see getLoopRun), shared
        through the cache with the zones holding the same frames (framesKey) and loop. */
    void holdLoopRun (ZoneFrameCache& cache, const std::string& framesKey);
    std::string soundKey() const;

    /** The sound's frames as its source stores them, in bytes. */
    int64_t ownBytes() const noexcept;

    uint64_t readStream (uint64_t position, void* buffer, uint64_t length);
    uint64_t readRawInto (void* buffer, uint64_t frames, uint64_t frameOffset, uint64_t length);
    void fadeByPositionIn (void* buffer, uint64_t length, uint64_t bufferFrame, uint64_t sourceFrame, uint64_t frames) noexcept;

    /** Steps step .. step + frames - 1 of a fade of `count` steps on the buffer frames
        from firstFrame on. */
    void fadeFrames (void* buffer, uint64_t length, uint64_t firstFrame, uint64_t step, uint64_t frames, uint64_t count) noexcept;
    void freeBuffers() noexcept;
    uint64_t streamLength() const noexcept  { return (uint64_t) streamBufferFrames; }

    bool opened = false;
    std::atomic<uint32_t> coefficientGeneration { 0 };   // the group's, at the last computation
    std::unique_ptr<VSoundFile> soundFile;
    bool mono = false;
    bool streaming = false;
    bool inPlaceOfStream = false;
    bool sample16Bit = true;
    int32_t streamBufferFrames = 44100;
    int32_t channels = 0;
    uint64_t numFrames = 0;

    // Shared between the zones of one sound (see ZoneFrameCache); never written once the
    // zone has been added to a group.
    std::shared_ptr<float[]> floatBuffer;
    std::shared_ptr<int16_t[]> int16Buffer;
    uint64_t bufferFrames = 0;
    std::shared_ptr<float[]> crossfadeBuffer;
    std::shared_ptr<void> loopRun;
    uint64_t loopRunFrames = 0;
    ZoneFrameCache* frameCache = nullptr;   // until the first clampLoopPoints

    SampleZone (const SampleZone&) = delete;
    SampleZone& operator= (const SampleZone&) = delete;
};

} // namespace vtr
