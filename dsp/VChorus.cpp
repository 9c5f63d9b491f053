/*
 * Runs a cross-fed stereo chorus: per sample it steps the depth ramp and both LFOs, derives the
 * two delays, reads both lines, writes each with its input plus 0.45 of the other side's wet
 * signal, then blends by the mix ramp. setSampleRate reallocates the lines, so it belongs before
 * processing, not during it.
 */
#include "dsp/VChorus.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

namespace
{
    constexpr int rampSteps = 441;

    // The longest delay is about 311 samples; lines never get shorter than this, whatever
    // the rate, so the sweep always stays inside them.
    constexpr int32_t shortestLine = 512;

    float clampedUnit (float value) noexcept { return std::clamp (value, 0.0f, 1.0f); }
}

// Depth and mix start settled at 0.5; the closing setSampleRate allocates the lines.
VChorus::VChorus()
{
    depthRamp.reset (rampSteps);
    depthRamp.setCurrentAndTargetValue (0.5f);
    mixRamp.reset (rampSteps);
    mixRamp.setCurrentAndTargetValue (0.5f);
    lfoLeft.setFrequency (0.7f);
    lfoRight.setFrequency (0.9f);
    setSampleRate (44100.0f);
}

void VChorus::setSampleRate (float rate)
{
    if (! (std::isfinite (rate) && rate > 0.0f))
        rate = 44100.0f;

    // At 44100 Hz the lines hold 4410 samples; below 5120 Hz the 512 floor applies.
    const auto samples = std::max (shortestLine, (int32_t) ((double) rate * 0.1));
    lineLeft.resize (samples);
    lineRight.resize (samples);

    lfoLeft.setSampleRate (rate);
    lfoRight.setSampleRate (rate);
    delayLeft = delayRight = 0.0f;
}

void VChorus::setRate (float hz) noexcept
{
    lfoLeft.setFrequency (hz);
    lfoRight.setFrequency (1.2f * hz);
}

void VChorus::setDepth (float depth) noexcept
{
    if (! std::isnan (depth))
        depthRamp.setTargetValue (clampedUnit (depth));
}

void VChorus::setMix (float mix) noexcept
{
    if (! std::isnan (mix))
        mixRamp.setTargetValue (clampedUnit (mix));
}

void VChorus::clear() noexcept
{
    lineLeft.clear();
    lineRight.clear();
}

void VChorus::releaseBuffers() noexcept
{
    lineLeft.release();
    lineRight.release();
}

void VChorus::processSample (float& left, float& right) noexcept
{
    const float depth = depthRamp.getNextValue();
    const float sL = lfoLeft.tick();
    const float sR = lfoRight.tick();

    // The sweep products are formed in double, the sums in float, the offsets added in double.
    const float sweepLeft = (float) (((double) sL + 1.01) * (double) depth * 100.0);
    const float sweepRight = (float) (((double) sR + 1.01) * (double) depth * 100.0);
    delayLeft = (float) ((double) (delayScale * 200.0f + sweepLeft) + 0.002);
    delayRight = (float) ((double) (sweepRight + delayScale * 220.0f) + 0.0015);

    const float wetLeft = lineLeft.readFractional (delayLeft);
    const float wetRight = lineRight.readFractional (delayRight);

    // Both lines are read before either is written, so the cross-feedback uses this sample's wet
    // values.
    lineLeft.write (crossFeedback * wetRight + left);
    lineRight.write (crossFeedback * wetLeft + right);

    const float m = mixRamp.getNextValue();
    left = (1.0f - m) * left + m * wetLeft;
    right = (1.0f - m) * right + m * wetRight;
}

} // namespace vtr
