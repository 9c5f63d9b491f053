#pragma once

#include <atomic>
#include <cstdint>

namespace vtr
{

class VInstrument;
class SampleZone;

/** The instrument's state at each sample of a run of samples between events, computed
    before the voices render the run: what the voices read from the instrument per
    sample, and the master gains their frames are mixed with. Arrays are indexed from the
    run's first sample. */
struct VoiceRun
{
    const float* pitch = nullptr;          // pitch bend ratio after this sample's smoothing
    const uint8_t* pitchMoving = nullptr;  // the bend ratio moved on this sample
    const float* lfoValue = nullptr;       // the LFO value after this sample's tick
    const float* gainL = nullptr;          // master gain x pan gain
    const float* gainR = nullptr;
    float lfoDepth = 0.0f;
    int32_t lfoTarget = 0;
    int32_t firstSample = 0;               // the run's first sample in the output block
};

/** One voice of the instrument's pool: plays one note on one zone from memory.

    Every output frame it reads an interpolated frame at its fractional position, steps
    its envelope (attack toward 1, decay toward the sustain level, release toward 0),
    moves its gains toward the zone's level and pan times the velocity gain, and advances
    by an increment that carries the source rate, tuning, key tracking, pitch bend, glide
    and LFO pitch; it loops and ends as the zone's play mode says.

    Stealing: a voice that is stolen fades out fast; a note started on it meanwhile waits
    as its deferred note and starts when the fade ends (or at once on a second steal).

    Threads: everything runs on the audio thread except release and fastRelease, which
    the processor's reset and the editor may call from their own threads; they only set
    flags, and the flags those threads read or write are atomic. */
class VVoice
{
public:
    explicit VVoice (VInstrument& owner);
    virtual ~VVoice();

    //==============================================================================
    /** Starts a note on an idle voice, or retriggers a sounding one (legato: the stage
        and position stay, the pitch glides to the new key). On a stolen voice the note is
        only kept as the deferred note (false). False for a null zone. releaseTriggered
        says the note was started by a note-off (a release-triggered group): note-offs
        never release such a note, whatever its group's flag says later. */
    virtual bool start (SampleZone* zone, uint8_t key, uint8_t velocity, uint8_t channelTag,
                        bool releaseTriggered = false) noexcept;

    /** One output frame, rendered as a run of one sample at the instrument's present
        state; false, with the outputs untouched, when the voice is idle or stopped during
        this frame. */
    virtual bool renderFrame (float& left, float& right) noexcept;

    /** Renders samples [from, to) of a run and adds them, times the run's master gains,
        to the output pair of the zone's group, exactly as renderFrame sample by sample
        would. Call only on an active voice. */
    virtual void renderRun (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept;

    /** Into the release stage (a sounding voice only). Any thread. */
    virtual void release() noexcept;

    /** Into the release stage with the fast fade (about 44 frames). Any thread. */
    virtual void fastRelease() noexcept;

    /** Stops at once; a stolen voice then starts its deferred note, if it has one. */
    virtual void finish() noexcept;

    /** Makes room for a new note: a sounding voice fades out fast and keeps the next
        start as its deferred note; a voice already stolen stops at once and starts it. */
    virtual void steal() noexcept;

    /** Drops the deferred note; the rest of a stolen voice's release then runs at the
        zone's own rate. */
    virtual void clearDeferred() noexcept;

    /** True for a stolen voice whose deferred note is this key, on this channel tag or
        on any channel, and was started by a note-on (a note-off doesn't cancel the
        release-triggered note it has just started). */
    bool matchesDeferred (uint8_t key, uint8_t channelTag) const noexcept;

    //==============================================================================
    SampleZone* getZone() const noexcept            { return zone; }
    bool isActive() const noexcept                  { return active.load (std::memory_order_relaxed); }
    bool isReleasing() const noexcept               { return releasing.load (std::memory_order_relaxed); }
    bool isFastReleasing() const noexcept           { return fastReleasing.load (std::memory_order_relaxed); }
    bool isAttacking() const noexcept               { return attacking; }
    bool isStolen() const noexcept                  { return stolen; }
    bool hasDeferredNote() const noexcept           { return deferredZone != nullptr; }
    SampleZone* getDeferredZone() const noexcept    { return deferredZone; }
    uint8_t getKey() const noexcept                 { return key; }
    uint8_t getStartKey() const noexcept            { return startKey; }
    uint8_t getChannelTag() const noexcept          { return channelTag; }

    /** The sounding note was started by a note-off (see start). */
    bool isReleaseTriggered() const noexcept        { return releaseTriggered; }
    double getStartTime() const noexcept            { return startTime; }
    void setStartTime (double ms) noexcept          { startTime = ms; }
    bool isSustained() const noexcept               { return sustained.load (std::memory_order_relaxed); }
    void setSustained (bool shouldBe) noexcept      { sustained.store (shouldBe, std::memory_order_relaxed); }

    double getPosition() const noexcept             { return position; }
    double getIncrement() const noexcept            { return increment; }
    float getEnvelopeLevel() const noexcept         { return envelopeLevel; }
    float getVelocityGain() const noexcept          { return velocityGain; }
    double getGainLeft() const noexcept             { return gainL; }
    double getGainRight() const noexcept            { return gainR; }
    float getGlideRatio() const noexcept            { return glideRatio; }
    float getGlideTarget() const noexcept           { return glideTarget; }
    int32_t getInterpolation() const noexcept       { return interpolation; }

    /** Bounds of the increment, in source frames per output frame, whatever the file,
        tuning, key distance and rates say. */
    static constexpr double minIncrement = 1.0 / 1048576.0;
    static constexpr double maxIncrement = 65536.0;

    /** Fade coefficient of a fast release and of a stolen voice per frame at 44.1 kHz; the
        engine scales it to its rate (VInstrument::getFastReleaseCoef). */
    static constexpr float fastReleaseCoef = 0.02242f;

protected:
    /** increment = base ratio x pitch bend x glide (x LFO pitch). */
    void updatePitch() noexcept;

    /** The run being rendered and the sample in it; while set, the pitch and LFO are read
        from the run instead of the instrument (whose state is already at the run's end). */
    const VoiceRun* currentRun = nullptr;
    int32_t runIndex = 0;

    /** Where a voice reads frames straight from a buffer: frames[i] is the frame at read
        index base + i, and a read at index base + i takes the direct path when
        1 <= i and i + 2 < count. The window holds until the read position reaches end. */
    struct FrameWindow
    {
        const void* frames = nullptr;   // null: every read takes the general path
        int64_t base = 0;
        int64_t count = 0;
        double end = 0.0;

        /** True when the four frames around a read at frames[index] lie in the window. */
        bool holds (int64_t index) const noexcept
        {
            return index >= 1 && index + 2 < count;
        }
    };

    /** The window at the current read position: the zone's frames for a voice in memory;
        for a zone held in place of its stream, the part of the stream the counter is in. */
    virtual FrameWindow readWindow() noexcept;

    /** A streamed voice's counter passed the end of its read window. */
    virtual void crossWindow() noexcept {}

    /** One frame. This class reads the zone's frames (the last frame repeats beyond the
        end) and ignores otherHalf. */
    virtual void readFrame (int64_t frame, float& left, float& right, bool otherHalf) noexcept;

    VInstrument& instrument;

    SampleZone* zone = nullptr;
    bool mono = false;
    bool streaming = false;
    bool sample16Bit = true;
    int32_t streamBufferFrames = 44100;
    int32_t interpolation = 2;

    std::atomic<bool> active { false };
    std::atomic<bool> releasing { false };
    bool attacking = false;
    std::atomic<bool> sustained { false };
    double startTime = 0.0;
    bool stolen = false;
    std::atomic<bool> fastReleasing { false };

    SampleZone* deferredZone = nullptr;
    uint8_t deferredKey = 0, deferredVelocity = 0, deferredChannelTag = 0;
    bool deferredReleaseTriggered = false;

    double increment = 1.0;
    double baseRatio = 1.0;
    double position = 0.0;
    uint8_t key = 0;
    uint8_t startKey = 0;
    uint8_t channelTag = 0;
    bool releaseTriggered = false;
    double gainL = 0.0, gainR = 0.0;
    float envelopeLevel = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideMs = 0.0f;
    float lastFrameL = 0.0f, lastFrameR = 0.0f;

    // A streamed voice reads at its stream counter (frames of the play stream since the
    // note's start) instead of the position, which keeps the loop and the end; so does a
    // voice on a zone held whole in place of its stream (readsAsStream).
    bool streamedRead = false;
    double streamCounter = 0.0;

private:
    float engineSampleRate() const noexcept;
    int32_t outputChannel (int32_t numChannels) const noexcept;

    template <typename Sample, int channels, int kind, bool streamed>
    void renderFrames (const VoiceRun& run, int32_t from, int32_t to, float* const* channels_, int32_t numChannels) noexcept;

    /** The frame at a read position: straight from the window where it holds the four
        frames around it, else through the general read. The voice's one interpolated read. */
    template <typename Sample, int channels, int kind>
    void readAt (const FrameWindow& window, double position, float& left, float& right) noexcept;

    /** The frame at a read position (whole frames + fraction t) from frames fetched one by
        one: the read near the ends of the sound, across a streamed voice's halves, or
        where no buffer can be read directly. */
    void readGeneral (int64_t whole, float t, float& left, float& right) noexcept;

    /** The frame `offset` (-1 .. 2) frames from frame `whole` of what the voice reads. In
        streaming mode whole counts within the current half: the frame before a half's
        first is the saved last frame of the half before, and frames past its end come
        from the other half. A zone held in place of its stream is read as that stream. */
    void neighbourFrame (int64_t whole, int offset, float& left, float& right) noexcept;

    /** Takes the points of the play stream from the zone of a fresh note, when the zone
        holds its whole sound in place of that stream (SampleZone::standsInForStream). */
    void readAsStreamFrom (const SampleZone& zone) noexcept;

    /** The frame of the zone's sound that frame n of the play stream holds, or -1 where
        the stream holds silence (before its first frame, past the sound's end). */
    int64_t soundFrameOfStream (int64_t n) const noexcept;

    /** The window of the play stream at the stream counter, over the zone's frames: the
        frames up to the loop's end, or one pass of the loop (a run of passes, for a short
        loop whose zone holds one: SampleZone::getLoopRun). */
    FrameWindow heldStreamWindow() const noexcept;

    // Copied from the zone at the start: the points of the play stream.
    double endPosition = 0.0;
    double loopStartPosition = 0.0, loopEndPosition = 0.0;
    bool looping = false;

    // The zone holds its whole sound in place of a stream: the voice reads its frames at
    // the stream counter, as the stream would deliver them (the loop's last frame runs on
    // into its first, cross-fade and all), the way a streamed voice reads its halves.
    bool readsAsStream = false;
    int64_t streamStartFrame = 0, streamLoopStart = 0, streamLoopEnd = 0, soundFrames = 0;
    const void* loopRun = nullptr;   // the zone's, valid while the voice plays it
    int64_t loopRunFrames = 0;

    // The position has gone back to the loop start at least once: from then on the frame
    // before frame 0 is the loop's last frame, not the silence before the sound.
    bool loopWrapped = false;

    // The last increment carried an LFO term, so it must be recomputed once the LFO no
    // longer applies (depth back to 0), or the pitch would stay bent.
    bool lfoInIncrement = false;

    VVoice (const VVoice&) = delete;
    VVoice& operator= (const VVoice&) = delete;
};

} // namespace vtr
