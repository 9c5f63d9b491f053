#pragma once

#include "dsp/VDelayLine.h"
#include "dsp/VSineOscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vtr
{

/** Two-voice stereo chorus: two sine LFOs at different rates sweep the read positions of
    two fractional delay lines, each fed with its own input plus the other side's wet signal.
    The delays stay within about 100..311 samples at any rate. */
class VChorus
{
public:
    /** Prepared for 44100 Hz: lines of 4410 samples, LFOs at 0.7 and 0.9 Hz until the first
        setRate. */
    VChorus();

    /** One stereo sample, in place. */
    void processSample (float& left, float& right) noexcept;

    /** New zeroed lines of a tenth of a second; the LFOs keep their frequencies and phases
        and step for the new rate. Allocates: only while audio is stopped. */
    void setSampleRate (float rate);

    /** Left LFO at hz, right at 1.2 x hz. */
    void setRate (float hz) noexcept;

    /** New ramp targets, each kept within 0..1; a value that is not a number is ignored. */
    void setDepth (float depth) noexcept;
    void setMix (float mix) noexcept;

    /** Empties both lines (no allocation). */
    void clear() noexcept;

    void releaseBuffers() noexcept;

    float getDelayLeft() const noexcept { return delayLeft; }
    float getDelayRight() const noexcept { return delayRight; }
    const VSineOscillator& getLfoLeft() const noexcept { return lfoLeft; }
    const VSineOscillator& getLfoRight() const noexcept { return lfoRight; }
    const VDelayLine& getLineLeft() const noexcept { return lineLeft; }
    const VDelayLine& getLineRight() const noexcept { return lineRight; }
    float getDepthTarget() const noexcept { return depthRamp.getTargetValue(); }
    float getMixTarget() const noexcept { return mixRamp.getTargetValue(); }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depthRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    const float delayScale = 0.5f;
    const float crossFeedback = 0.45f;
    float delayLeft = 0.0f, delayRight = 0.0f;
    VSineOscillator lfoLeft, lfoRight;
    VDelayLine lineLeft, lineRight;
};

} // namespace vtr
