#include "dsp/VStereoDelay.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

VStereoDelay::VStereoDelay()
    : lineLeft (new float[lineSize]()), lineRight (new float[lineSize]())
{
    mixRamp.reset (441);
    mixRamp.setCurrentAndTargetValue (0.0f);
    mixRamp.setTargetValue (1.0f);
}

void VStereoDelay::processSample (const float& left, const float& right) noexcept
{
    const float dL = lineLeft[writePosLeft];
    const float dR = lineRight[writePosRight];

    lineLeft[writePosLeft++] = dL * feedback + left;
    lineRight[writePosRight++] = dR * feedback + right;

    const float m = mixRamp.getNextValue();
    const float wL = highPass[0].processSample (lowPass[0].processSample (dL));
    const float wR = highPass[1].processSample (lowPass[1].processSample (dR));

    outLeft = (1.0f - m) * left + m * wL;
    outRight = (1.0f - m) * right + m * wR;

    // A length of 0 (or one that just shrank below the position) wraps here, so the position
    // never leaves the line.
    if (writePosLeft >= lengthLeft)
        writePosLeft = 0;
    if (writePosRight >= lengthRight)
        writePosRight = 0;
}

int32_t VStereoDelay::lengthFor (float seconds, float sampleRate) noexcept
{
    const float samples = sampleRate * seconds;

    // Not a number or negative gives the shortest delay; above 192 kHz 8 s no longer fit the
    // line, and such a request is held at the line's length.
    if (! (samples > 0.0f))
        return 0;

    return samples >= (float) lineSize ? lineSize : (int32_t) samples;
}

void VStereoDelay::setTimeLeft (float seconds, float sampleRate) noexcept
{
    if (! (seconds <= longestTime))
        return;

    timeLeft = seconds;
    lengthLeft = lengthFor (seconds, sampleRate);
}

void VStereoDelay::setTimeRight (float seconds, float sampleRate) noexcept
{
    if (! (seconds <= longestTime))
        return;

    timeRight = seconds;
    lengthRight = lengthFor (seconds, sampleRate);
}

void VStereoDelay::updateLengths (float sampleRate) noexcept
{
    lengthLeft = lengthFor (timeLeft, sampleRate);
    lengthRight = lengthFor (timeRight, sampleRate);
}

void VStereoDelay::setFeedback (float amount) noexcept
{
    if (! std::isnan (amount))
        feedback = std::clamp (amount, 0.0f, 1.0f);
}

void VStereoDelay::setMix (float mix) noexcept
{
    if (! std::isnan (mix))
        mixRamp.setTargetValue (std::clamp (mix, 0.0f, 1.0f));
}

void VStereoDelay::clear() noexcept
{
    std::fill (lineLeft.get(), lineLeft.get() + lineSize, 0.0f);
    std::fill (lineRight.get(), lineRight.get() + lineSize, 0.0f);
    writePosLeft = writePosRight = 0;
    outLeft = outRight = 0.0f;
}

void VStereoDelay::resetMixRamp (int steps) noexcept
{
    mixRamp.reset (steps);
}

void VStereoDelay::designToneFilters (double sampleRate) noexcept
{
    const double q = (double) (1.0f / std::sqrt (2.0f));

    for (int side = 0; side < 2; ++side)
    {
        highPass[side].design (1, 150.0, sampleRate, q, 0.0);
        lowPass[side].design (0, 12000.0, sampleRate, q, 0.0);
    }
}

} // namespace vtr
