#pragma once

#include "dsp/VBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace vtr
{

/** Two-line feedback delay with independent left and right times, one feedback amount, a
    ramped dry/wet mix, and a low-pass then high-pass tone pair on the wet signal only (the
    feedback path stays unfiltered). The lines hold 8 s at 192 kHz and are allocated once. */
class VStereoDelay
{
public:
    static constexpr int32_t lineSize = 1536000;
    static constexpr float longestTime = 8.0f;

    VStereoDelay();

    /** One stereo sample; the results are left in outLeft and outRight. */
    void processSample (const float& left, const float& right) noexcept;

    /** A time above 8 s, or not a number, is ignored (the side keeps its time and length).
        Otherwise the length is int (seconds x sampleRate), kept within 0..lineSize; a length
        of 0 gives a one-sample delay. */
    void setTimeLeft (float seconds, float sampleRate) noexcept;
    void setTimeRight (float seconds, float sampleRate) noexcept;

    /** Kept within 0..1, where the echoes never grow; not a number is ignored. */
    void setFeedback (float amount) noexcept;

    /** New target of the mix ramp, kept within 0..1; not a number is ignored. */
    void setMix (float mix) noexcept;

    /** Both lengths recomputed from the present times for a new rate. */
    void updateLengths (float sampleRate) noexcept;

    /** Zeroes both lines, both write positions and both outputs. */
    void clear() noexcept;

    /** The mix ramp takes the step count and stands at its target. */
    void resetMixRamp (int steps) noexcept;

    /** Wet-path tone filters for a rate: high-pass 150 Hz, low-pass 12 kHz, Q 1/sqrt 2. */
    void designToneFilters (double sampleRate) noexcept;

    float outLeft = 0.0f, outRight = 0.0f;

    int32_t getLengthLeft() const noexcept { return lengthLeft; }
    int32_t getLengthRight() const noexcept { return lengthRight; }
    float getTimeLeft() const noexcept { return timeLeft; }
    float getTimeRight() const noexcept { return timeRight; }
    float getFeedback() const noexcept { return feedback; }
    float getMixTarget() const noexcept { return mixRamp.getTargetValue(); }
    const VBiquad& getLowPass (int side) const noexcept { return lowPass[side]; }
    const VBiquad& getHighPass (int side) const noexcept { return highPass[side]; }

private:
    static int32_t lengthFor (float seconds, float sampleRate) noexcept;

    int32_t writePosLeft = 0, writePosRight = 0;
    int32_t lengthLeft = 0, lengthRight = 0;
    float timeLeft = 0.0f, timeRight = 0.0f;
    float feedback = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    std::unique_ptr<float[]> lineLeft, lineRight;
    VBiquad highPass[2], lowPass[2];
};

} // namespace vtr
