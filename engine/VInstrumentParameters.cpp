// Settings the audio thread derives from the record: gains, pan, LFO, filter, effects, rate and tempo.
#include "engine/VInstrument.h"

#include "engine/EngineLimits.h"
#include "engine/RelaxedAccess.h"
#include "engine/InstrumentGroup.h"
#include "engine/VVoice.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

void VInstrument::updateParameters()
{
    // The audio thread derives what it plays with from the record at its next sample;
    // several threads may ask at once and it always sees a whole set of values.
    parametersDirty.store (true, std::memory_order_release);

    if (delegate != nullptr)
        delegate->parametersChanged();
}

void VInstrument::applyPendingParameters() noexcept
{
    if (parametersDirty.load (std::memory_order_relaxed) && parametersDirty.exchange (false, std::memory_order_acquire))
        applyDerivedParameters();
}

void VInstrument::updateParametersNow() noexcept
{
    // Controllers change the record on the audio thread: what it derives applies before the
    // next event, so an expression controller after a volume controller at the same sample
    // is not overwritten.
    applyDerivedParameters();

    if (delegate != nullptr)
        delegate->parametersChanged();
}

void VInstrument::applyDerivedParameters() noexcept
{
    const auto gainDb = loadRelaxed (params.gainDb);
    const auto gain = std::isfinite (gainDb) ? std::pow (10.0f, std::min (gainDb, 60.0f) / 20.0f) : 0.0f;
    targetGain = gain < 1.0e-6f ? 0.0f : gain;

    applyPanGains (loadRelaxed (params.pan));
    lfo.setShape (loadRelaxed (params.lfoShape));
    applyRateDerivedParameters();
    effects.applyParameters (params);
}

void VInstrument::applyRateDerivedParameters() noexcept
{
    lfo.setRate (loadRelaxed (params.lfoRateHz));

    const auto type = loadRelaxed (params.filterType);

    if (type > 0)
    {
        auto cutoff = loadRelaxed (params.filterCutoff);
        cutoff = std::isfinite (cutoff) ? std::clamp (cutoff, 0.0f, 1.0f) : 1.0f;
        const auto frequency = (double) (int) (cutoff * 19980.0f + 20.0f);

        // A rate that is no rate designs for 44.1 kHz, as the LFO and the voices count.
        const float rate = getSampleRate();
        const double designRate = (rate >= 1.0f && std::isfinite (rate)) ? (double) rate : 44100.0;
        VFilterSection::design (filterL, type - 1, frequency, designRate, 1.0, 0.0);
        VFilterSection::design (filterR, type - 1, frequency, designRate, 1.0, 0.0);
    }
}

void VInstrument::applyPanGains (float pan) noexcept
{
    if (! std::isfinite (pan))
        pan = 0.0f;

    pan = std::clamp (pan, -1.0f, 1.0f);

    if (pan <= 0.0f)
    {
        panGainL = 1.0f;
        panGainR = std::abs (pan + 1.0f);
    }
    else
    {
        panGainR = 1.0f;
        panGainL = std::abs (1.0f - pan);
    }
}

void VInstrument::setSampleRate (float rate)
{
    const bool changed = rate != getSampleRate();
    storeRelaxed (sampleRate, rate);
    effects.setSampleRate (rate);
    effects.setTempo (tempoBpm, timeSigDenominator);
    lfo.setSampleRate (rate);

    // Per-sample steps keep their times at 44.1 kHz: a step s becomes s x 44100 / rate, a
    // one-pole coefficient c becomes 1 - (1 - c)^(44100 / rate); at 44.1 kHz both stay.
    const float usable = (rate >= 1.0f && std::isfinite (rate)) ? rate : 44100.0f;
    const double ratio = 44100.0 / (double) usable;
    storeRelaxed (smoothingStep, usable == 44100.0f ? 0.01f : (float) (0.01 * ratio));
    storeRelaxed (fastReleaseCoef, usable == 44100.0f ? VVoice::fastReleaseCoef
                                                      : (float) (1.0 - std::pow (1.0 - (double) VVoice::fastReleaseCoef, ratio)));

    // Nothing derived from the rate stays at the old one: the effect settings, the LFO
    // increment and the filter now, the zones' envelopes below. Sounding voices took their
    // increments and glides from the old rate; they stop.
    effects.applyParameters (params);
    applyRateDerivedParameters();

    if (isBeingDestroyed())
        return;

    if (changed)
        stopAllVoices();

    for (auto& group : groups)
        group->updateZoneCoefficients();
}

void VInstrument::setTempo (float bpm, int32_t denominator)
{
    if (! (std::abs (tempoBpm - bpm) > 0.1f) && denominator == timeSigDenominator)
        return;

    if (! std::isfinite (bpm) || bpm <= 0.0f)
        return;

    tempoBpm = bpm;
    timeSigDenominator = denominator;
    effects.setTempo (bpm, denominator);

    if (loadRelaxed (params.delayOn) != 0)
        effects.applyParameters (params);
}

} // namespace vtr