#pragma once

#include "dsp/VBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace vtr
{

/** Two-line feedback delay with independent left and right times, one feedback amount, a
    ramped dry/wet mix, and a low-pass then high-pass tone pair on the wet signal only (the
    feedback path stays unfiltered). The lines hold 8 s at 192 kHz and are allocated once.

    Both lines are written at one position that runs round the whole line; each side reads
    its length behind it (at least one sample). When a length changes while the delay runs,
    the read moves to the new place through a short cross-fade from the old one, so the
    echo never jumps; a change arriving during a cross-fade waits for it to end. Clearing
    is immediate whatever the line size: what was written before the clear reads as
    silence. */
class VStereoDelay
{
public:
    static constexpr int32_t lineSize = 1536000;
    static constexpr float longestTime = 8.0f;

    VStereoDelay();

    /** One stereo sample; the results are left in outLeft and outRight. */
    void processSample (const float& inLeft, const float& inRight) noexcept
    {
        float dL, dR;

        if (steady)
        {
            // The common case, kept as short as a plain ring: both reads at their lengths.
            const int32_t l = writePos - left.reading;
            const int32_t r = writePos - right.reading;
            dL = left.line[l < 0 ? l + lineSize : l];
            dR = right.line[r < 0 ? r + lineSize : r];
        }
        else
        {
            readBothSlowly (dL, dR);
        }

        left.line[writePos] = dL * feedback + inLeft;
        right.line[writePos] = dR * feedback + inRight;

        if (++writePos == lineSize)
        {
            writePos = 0;
            wrapsSinceClear = wrapsSinceClear < 2 ? wrapsSinceClear + 1 : 2;
        }

        const float m = mixRamp.getNextValue();
        const float wL = highPass[0].processSample (lowPass[0].processSample (dL));
        const float wR = highPass[1].processSample (lowPass[1].processSample (dR));

        outLeft = (1.0f - m) * inLeft + m * wL;
        outRight = (1.0f - m) * inRight + m * wR;
    }

    /** A time above 8 s, or not a number, is ignored (the side keeps its time and length).
        Otherwise the length is int (seconds x sampleRate), kept within 0..lineSize; a length
        of 0 gives a one-sample delay. */
    void setTimeLeft (float seconds, float sampleRate) noexcept;
    void setTimeRight (float seconds, float sampleRate) noexcept;

    /** Both lengths recomputed from the present times for a new rate. */
    void updateLengths (float sampleRate) noexcept;

    /** Kept within 0..1, where the echoes never grow; not a number is ignored. */
    void setFeedback (float amount) noexcept;

    /** New target of the mix ramp, kept within 0..1; not a number is ignored. */
    void setMix (float mix) noexcept;

    /** Empties both lines (in constant time: no sample written before reads back) and the
        tone filters' memory, zeroes both outputs, and reads at the present lengths at once,
        with no cross-fade. */
    void clear() noexcept;

    /** The mix ramp takes the step count and stands at its target. */
    void resetMixRamp (int steps) noexcept;

    /** Samples a read takes to move to a new length; 0 moves it at once. */
    void setCrossFadeLength (int32_t steps) noexcept;

    /** Wet-path tone filters for a rate: high-pass 150 Hz, low-pass 12 kHz, Q 1/sqrt 2. */
    void designToneFilters (double sampleRate) noexcept;

    float outLeft = 0.0f, outRight = 0.0f;

    int32_t getLengthLeft() const noexcept { return left.length; }
    int32_t getLengthRight() const noexcept { return right.length; }
    float getTimeLeft() const noexcept { return left.time; }
    float getTimeRight() const noexcept { return right.time; }
    float getFeedback() const noexcept { return feedback; }
    float getMixTarget() const noexcept { return mixRamp.getTargetValue(); }
    const VBiquad& getLowPass (int side) const noexcept { return lowPass[side]; }
    const VBiquad& getHighPass (int side) const noexcept { return highPass[side]; }

private:
    struct Side
    {
        std::unique_ptr<float[]> line;
        int32_t length = 0;          // the setting, in samples
        float time = 0.0f;           // the setting, in seconds
        int32_t reading = 1;         // distance behind the write position being read
        int32_t fadingFrom = 1;      // the distance being faded out
        int32_t fadeRemaining = 0;   // samples left of the cross-fade
    };

    static int32_t lengthFor (float seconds, float sampleRate) noexcept;
    static int32_t readDistance (int32_t length) noexcept { return length < 1 ? 1 : length; }

    float tap (const Side& side, int32_t distance) const noexcept;
    float readDelayed (Side& side) noexcept;
    void setTime (Side& side, float seconds, float sampleRate) noexcept;
    int32_t writtenSinceClear() const noexcept;
    void readBothSlowly (float& dL, float& dR) noexcept;

    Side left, right;
    int32_t writePos = 0;
    int32_t clearedAt = 0;           // the write position at the last clear
    int32_t wrapsSinceClear = 0;     // times the write position went round since then, up to 2
    int32_t crossFadeSteps = 0;
    bool steady = false;             // no cross-fade due or running, every read inside what was written
    float feedback = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    VBiquad highPass[2], lowPass[2];
};

} // namespace vtr
