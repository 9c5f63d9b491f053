/*
 * Designs the one-pole low-pass from a cutoff and rate with a prewarped cutoff, keeping both the
 * raw terms and the terms divided by a0.
 */
#include "dsp/VOnePole.h"

#include "dsp/FilterDesignLimits.h"

#include <cmath>

namespace vtr
{

VOnePole::VOnePole() noexcept
{
    design (22050.0f, 44100.0f);
}

void VOnePole::design (float cutoff, float sampleRate) noexcept
{
    double bounded = cutoff;

    if (! boundDesignFrequency (bounded, sampleRate))
        return;

    // Prewarped: 1/K = k / wa with K = tan (pi cutoff / sampleRate).
    const float T = 1.0f / sampleRate;
    const float k = 2.0f / T;
    const float angle = (float) (2.0 * 3.141592653589793 * bounded) * T * 0.5f;
    const float wa = (float) ((double) k * std::tan ((double) angle));
    // With a cutoff of a quarter of the rate, tan gives 1, so inverseK is 1, a0 is 2, b0 and b1
    // are 0.5, and a1 is 0.
    const float inverseK = k / wa;

    a0 = 1.0f + inverseK;
    rawA1 = 1.0f - inverseK;
    rawB0 = rawB1 = 1.0f;
    b0 = b1 = 1.0f / a0;
    a1 = rawA1 / a0;
    x1 = y1 = 0.0f;
}

} // namespace vtr
