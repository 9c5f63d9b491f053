#include "dsp/EffectsTail.h"

#include "dsp/VEffectsChain.h"
#include "dsp/VStereoDelay.h"
#include "engine/RelaxedAccess.h"
#include "resources/CabinetImpulse.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtr
{

namespace
{
    // The level, relative to the input, below which a tail counts as ended (-60 dB).
    constexpr double endLevel = 0.001;

    float clampedOr (float value, float low, float high, float otherwise) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, low, high) : otherwise;
    }

    /** Time for a loop that repeats every `period` seconds with gain `loopGain` to fall
        from `startLevel` (relative to the input) to endLevel. */
    double loopDecaySeconds (double period, double loopGain, double startLevel = 1.0) noexcept
    {
        if (loopGain <= 0.0)
            return period;

        if (loopGain >= 1.0)
            return std::numeric_limits<double>::infinity();

        return period * (1.0 + std::max (0.0, std::log (endLevel / startLevel) / std::log (loopGain)));
    }

    double delayTail (const InstrumentParams& p, float tempo, int32_t denominator) noexcept
    {
        const auto fixedTime = loadRelaxed (p.delayTime);
        const auto longest = std::max (VEffectsChain::divisionTime (loadRelaxed (p.delayDivisionLeft), fixedTime, tempo, denominator),
                                       VEffectsChain::divisionTime (loadRelaxed (p.delayDivisionRight), fixedTime, tempo, denominator));

        // Times the delay can't take leave it at whatever it had, at most its longest. Its
        // echoes come one sample apart at the least, which at the chain's lowest rate is
        // the longest a sample lasts.
        const auto period = std::max ((double) clampedOr (longest, 0.0f, VStereoDelay::longestTime, VStereoDelay::longestTime),
                                      1.0 / VEffectsChain::lowestRate);
        // The delay holds a feedback beyond its range at the nearest end and ignores one
        // that is not a number, keeping what it had: that is counted here as none.
        const auto feedback = loadRelaxed (p.delayFeedback);
        const auto loopGain = std::isnan (feedback) ? 0.0f : std::clamp (feedback, 0.0f, 1.0f);
        // The wet path's tone filters ring for a few milliseconds after the last echo.
        constexpr double toneFilters = 0.05;
        return loopDecaySeconds (period, loopGain) + toneFilters;
    }

    double reverbTail (const InstrumentParams& p) noexcept
    {
        // The framework's reverb: the input, scaled by 0.015, feeds eight combs in
        // parallel, the longest 1617 + 23 samples at 44.1 kHz, each looping with gain
        // g = 0.7 + 0.28 x room size, so a steady sound can build up to 1 / (1 - g) in
        // each; the wet gain is at most 3. Then four all-passes in series loop with 0.5.
        constexpr double longestComb = (1617.0 + 23.0) / 44100.0;
        const auto roomSize = clampedOr (loadRelaxed (p.reverbSize), 0.0f, 1.0f, 0.5f);
        const auto loopGain = 0.7 + 0.28 * roomSize;
        const auto builtUp = 0.015 * 8.0 * 3.0 / (1.0 - loopGain);
        auto tail = loopDecaySeconds (longestComb, loopGain, std::max (1.0, builtUp));

        for (const double samples : { 556.0, 441.0, 341.0, 225.0 })
            tail += loopDecaySeconds ((samples + 23.0) / 44100.0, 0.5);

        return tail;
    }
}

double effectsTailSeconds (const InstrumentParams& p, float tempoBpm, int32_t denominator) noexcept
{
    double tail = 0.0;

    if (loadRelaxed (p.cabinetOn) != 0)
        tail += (double) resources::cabinetImpulseSize / 44100.0;

    if (loadRelaxed (p.delayOn) != 0)
        tail += delayTail (p, tempoBpm, denominator);

    // The chorus lines stay within about 311 samples at 44.1 kHz, fed back across sides.
    if (loadRelaxed (p.chorusOn) != 0)
        tail += 0.05;

    if (loadRelaxed (p.reverbOn) != 0)
        tail += reverbTail (p);

    return tail;
}

double countableTailSeconds (double tailSeconds, double sampleRate) noexcept
{
    if (! (tailSeconds > 0.0))
        return tailSeconds == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();

    // One sample below the largest count, so that neither wrapper's rounding reaches it.
    constexpr double largestCount = (double) std::numeric_limits<int32_t>::max() - 1.0;
    const auto rate = std::max (sampleRate, highestCountedRate);

    return tailSeconds * rate < largestCount ? tailSeconds : std::numeric_limits<double>::infinity();
}

} // namespace vtr
