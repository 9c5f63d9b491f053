#pragma once

#include <algorithm>
#include <cmath>

namespace vtr
{

/** Keeps a design frequency strictly inside (0, Nyquist).

    At or above Nyquist the bilinear designs put their poles on or outside the unit circle
    (a 12 kHz filter at 22.05 kHz would ring up without bound), and very close to 0 Hz the
    pole distance drops below what single-precision coefficients can hold. Clamping the
    frequency keeps every design stable: a low-pass asked for at or above Nyquist becomes a
    nearly transparent one just below it, a high-pass a nearly silent one.

    Returns false, leaving frequency alone, when the frequency or the rate is not a usable
    number; callers then keep their previous design. */
inline bool boundDesignFrequency (double& frequency, double sampleRate) noexcept
{
    constexpr double lowestFraction = 1.0e-4;
    constexpr double highestFraction = 0.49;

    if (! (std::isfinite (frequency) && std::isfinite (sampleRate) && sampleRate > 0.0))
        return false;

    frequency = std::clamp (frequency, lowestFraction * sampleRate, highestFraction * sampleRate);
    return true;
}

} // namespace vtr
