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
        from full level to endLevel. */
    double loopDecaySeconds (double period, double loopGain) noexcept
    {
        if (loopGain <= 0.0)
            return period;

        if (loopGain >= 1.0)
            return std::numeric_limits<double>::infinity();

        return period * (1.0 + std::log (endLevel) / std::log (loopGain));
    }

    double delayTail (const InstrumentParams& p, float tempo, int32_t denominator) noexcept
    {
        const auto fixedTime = loadRelaxed (p.delayTime);
        const auto longest = std::max (VEffectsChain::divisionTime (loadRelaxed (p.delayDivisionLeft), fixedTime, tempo, denominator),
                                       VEffectsChain::divisionTime (loadRelaxed (p.delayDivisionRight), fixedTime, tempo, denominator));

        // Times the delay can't take leave it at whatever it had, at most its longest.
        const auto period = clampedOr (longest, 0.0f, VStereoDelay::longestTime, VStereoDelay::longestTime);
        return loopDecaySeconds (period, clampedOr (loadRelaxed (p.delayFeedback), 0.0f, 1.0f, 0.0f));
    }

    double reverbTail (const InstrumentParams& p) noexcept
    {
        // The framework's reverb: eight feedback combs, the longest 1617 + 23 samples at
        // 44.1 kHz, each looping with gain 0.7 + 0.28 x room size, then four all-passes
        // in series, each looping with gain 0.5.
        constexpr double longestComb = (1617.0 + 23.0) / 44100.0;
        const auto roomSize = clampedOr (loadRelaxed (p.reverbSize), 0.0f, 1.0f, 0.5f);
        auto tail = loopDecaySeconds (longestComb, 0.7 + 0.28 * roomSize);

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

} // namespace vtr
