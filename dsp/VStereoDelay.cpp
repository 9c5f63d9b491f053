#include "dsp/VStereoDelay.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

VStereoDelay::VStereoDelay()
{
    left.line.reset (new float[lineSize]());
    right.line.reset (new float[lineSize]());
    mixRamp.reset (441);
    mixRamp.setCurrentAndTargetValue (0.0f);
    mixRamp.setTargetValue (1.0f);
}

float VStereoDelay::tap (const Side& side, int32_t distance) const noexcept
{
    // Positions not written since the last clear hold old audio: they read as silence.
    if (distance > writtenSinceClear())
        return 0.0f;

    const int32_t index = writePos - distance;
    return side.line[index < 0 ? index + lineSize : index];
}

float VStereoDelay::readDelayed (Side& side) noexcept
{
    const int32_t target = readDistance (side.length);

    if (side.fadeRemaining == 0 && target != side.reading)
    {
        side.fadingFrom = side.reading;
        side.reading = target;
        side.fadeRemaining = crossFadeSteps;
    }

    const float delayed = tap (side, side.reading);

    if (side.fadeRemaining == 0)
        return delayed;

    --side.fadeRemaining;
    const float old = (float) side.fadeRemaining / (float) crossFadeSteps;
    return (1.0f - old) * delayed + old * tap (side, side.fadingFrom);
}

int32_t VStereoDelay::writtenSinceClear() const noexcept
{
    // Counted from the positions, so that the per-sample path only counts the wraps.
    if (wrapsSinceClear == 0)
        return writePos - clearedAt;
    if (wrapsSinceClear == 1 && writePos < clearedAt)
        return lineSize - clearedAt + writePos;
    return lineSize;
}

void VStereoDelay::readBothSlowly (float& dL, float& dR) noexcept
{
    dL = readDelayed (left);
    dR = readDelayed (right);

    // Plain reads from the next sample on, once no cross-fade is due or running and both
    // reads lie inside what will have been written by then.
    steady = left.fadeRemaining == 0 && right.fadeRemaining == 0
          && left.reading == readDistance (left.length) && right.reading == readDistance (right.length)
          && writtenSinceClear() + 1 >= std::max (left.reading, right.reading);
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

void VStereoDelay::setTime (Side& side, float seconds, float sampleRate) noexcept
{
    if (! (seconds <= longestTime))
        return;

    side.time = seconds;
    side.length = lengthFor (seconds, sampleRate);
    steady = false;
}

void VStereoDelay::setTimeLeft (float seconds, float sampleRate) noexcept
{
    setTime (left, seconds, sampleRate);
}

void VStereoDelay::setTimeRight (float seconds, float sampleRate) noexcept
{
    setTime (right, seconds, sampleRate);
}

void VStereoDelay::updateLengths (float sampleRate) noexcept
{
    left.length = lengthFor (left.time, sampleRate);
    right.length = lengthFor (right.time, sampleRate);
    steady = false;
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
    clearedAt = writePos;
    wrapsSinceClear = 0;
    steady = false;
    outLeft = outRight = 0.0f;

    for (auto* side : { &left, &right })
    {
        side->reading = side->fadingFrom = readDistance (side->length);
        side->fadeRemaining = 0;
    }

    // The tone filters' memory is the last of the old echoes.
    for (int side = 0; side < 2; ++side)
    {
        lowPass[side].clearState();
        highPass[side].clearState();
    }
}

void VStereoDelay::resetMixRamp (int steps) noexcept
{
    mixRamp.reset (steps);
}

void VStereoDelay::setCrossFadeLength (int32_t steps) noexcept
{
    crossFadeSteps = std::max (0, steps);
    steady = false;
    left.fadeRemaining = std::min (left.fadeRemaining, crossFadeSteps);
    right.fadeRemaining = std::min (right.fadeRemaining, crossFadeSteps);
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
