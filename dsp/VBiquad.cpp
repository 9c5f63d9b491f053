/*
 * Designs the low-pass or high-pass coefficients for processSample from frequency, rate and Q,
 * keeping the unnormalised terms and storing them divided by a0.
 */
#include "dsp/VBiquad.h"

#include "dsp/FilterDesignLimits.h"

#include <cmath>

namespace vtr
{

void VBiquad::design (int32_t newType, double newFrequency, double sampleRate, double newQ, double newGainDb) noexcept
{
    // Only this bounded copy enters the design; the stored frequency keeps the requested value.
    double bounded = newFrequency;

    if (! boundDesignFrequency (bounded, sampleRate) || ! (newQ > 0.0 && std::isfinite (newQ)))
        return;

    frequency = (float) newFrequency;
    q = (float) newQ;
    gainDb = (float) newGainDb;
    type = newType;
    rawA0 = rawA1 = rawA2 = rawB0 = rawB1 = rawB2 = 0.0;

    if (type != 0 && type != 1)
    {
        alpha = 0.0;
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
        return;
    }

    // For 1000 Hz at 44100 Hz and Q 1, w is about 0.1425 and alpha about 0.071.
    const double w = bounded * 6.283185307179586 / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    alpha = s / (2.0 * newQ);

    if (type == 0)
    {
        rawB0 = rawB2 = (1.0 - c) / 2.0;
        rawB1 = 1.0 - c;
    }
    else
    {
        rawB0 = rawB2 = (1.0 + c) / 2.0;
        rawB1 = -(1.0 + c);
    }

    rawA0 = 1.0 + alpha;
    rawA1 = -2.0 * c;
    rawA2 = 1.0 - alpha;

    // The bounded w lies strictly between 0 and pi, so alpha is positive and rawA0 exceeds 1: the
    // division is always defined.
    b0 = (float) (rawB0 / rawA0);
    b1 = (float) (rawB1 / rawA0);
    b2 = (float) (rawB2 / rawA0);
    a1 = (float) (rawA1 / rawA0);
    a2 = (float) (rawA2 / rawA0);
}

} // namespace vtr
