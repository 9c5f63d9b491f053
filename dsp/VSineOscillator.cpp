/*
 * Steps a sine LFO's phase by an increment derived from its frequency and rate; each setter
 * recomputes that increment.
 */
#include "dsp/VSineOscillator.h"

#include <cmath>

namespace vtr
{

VSineOscillator::VSineOscillator() noexcept
    : pi (2.0f * std::acos (0.0f)), twoPi (2.0f * pi)
{
    updateIncrement();
}

float VSineOscillator::tick() noexcept
{
    if (disabled)
        return 0.0f;

    const float value = std::sin (phase);
    phase += increment;

    // The increment is at most pi, so one subtraction brings the phase back into range.
    while (phase >= twoPi)
        phase -= twoPi;

    return value;
}

void VSineOscillator::setFrequency (float hz) noexcept
{
    frequency = hz;
    updateIncrement();
}

void VSineOscillator::setSampleRate (double rate) noexcept
{
    sampleRate = (float) rate;
    updateIncrement();
}

void VSineOscillator::updateIncrement() noexcept
{
    // For example, 2 Hz at 48000 Hz gives about 0.000262 radians per tick. A zero rate gives
    // infinity or NaN here, and that stops the oscillator.
    const float step = frequency * twoPi / sampleRate;

    if (! std::isfinite (step) || step < 0.0f)
        increment = 0.0f;
    else
        increment = step > pi ? pi : step;
}

void VSineOscillator::setPhase (float newPhase) noexcept
{
    if (! std::isfinite (newPhase))
        newPhase = 0.0f;

    // fmod keeps the sign of its input, so -1 wraps to about 5.283 once two pi is added.
    newPhase = std::fmod (newPhase, twoPi);
    phase = newPhase < 0.0f ? newPhase + twoPi : newPhase;

    // A tiny negative remainder plus two pi can round to exactly two pi in float; this pulls it
    // back to 0.
    if (phase >= twoPi)
        phase = 0.0f;
}

} // namespace vtr
