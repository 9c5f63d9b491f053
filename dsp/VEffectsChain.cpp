#include "dsp/VEffectsChain.h"

#include "engine/RelaxedAccess.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

namespace
{
    // Switches fade their stage in or out over this time; a delay time that moves
    // cross-fades its echo over the same.
    constexpr double switchRampSeconds = 0.005;

    // Far above anything the voices mix to, low enough that no stage can overflow to inf
    // (which would turn into NaN in the filters and stay there).
    constexpr float inputLimit = 1000.0f;

    float boundedInput (float x) noexcept
    {
        if (x >= -inputLimit && x <= inputLimit)
            return x;

        return std::isnan (x) ? 0.0f : std::copysign (inputLimit, x);
    }

    // A reverb setting within 0..1; not a number keeps the current one.
    float reverbSetting (float value, float current) noexcept
    {
        return std::isnan (value) ? current : std::clamp (value, 0.0f, 1.0f);
    }
}

const float VEffectsChain::delayDivisionTable[14] = { 0.0f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f,
                                                      3.0f, 6.0f, 12.0f, 24.0f, 48.0f, 96.0f };

VEffectsChain::VEffectsChain()
{
    // The stages start prepared for 44100 Hz.
    prepareRamps (44100.0);
}

void VEffectsChain::prepareRamps (double rate) noexcept
{
    const auto steps = (int32_t) std::lround (switchRampSeconds * rate);

    for (int stage = 0; stage < stageCount; ++stage)
    {
        switches[stage].prepare (steps);
        updateStageMasks (stage);
    }

    delay.setCrossFadeLength (steps);
}

VEffectsChain::~VEffectsChain()
{
    chorus.releaseBuffers();
}

float VEffectsChain::divisionTime (int32_t division, float fixedTime, float tempo, int32_t denominator) noexcept
{
    if (division < 1 || division > 13 || ! (tempo > 0.0f))
        return fixedTime;

    return (float) ((double) denominator * 60.0 / (double) tempo / (double) delayDivisionTable[division]);
}

void VEffectsChain::setTempo (float bpm, int32_t denominator) noexcept
{
    tempoBpm.store (bpm, std::memory_order_relaxed);
    timeSigDenominator.store (denominator, std::memory_order_relaxed);
}

void VEffectsChain::applyParameters (const InstrumentParams& params) noexcept
{
    pendingSettings.publish ([&] (Settings& s)
    {
        const float tempo = tempoBpm.load (std::memory_order_relaxed);
        const int32_t denominator = timeSigDenominator.load (std::memory_order_relaxed);
        const float fixedTime = loadRelaxed (params.delayTime);

        s.distortionOn = loadRelaxed (params.distortionOn) != 0;
        s.cabinetOn = loadRelaxed (params.cabinetOn) != 0;
        s.delayOn = loadRelaxed (params.delayOn) != 0;
        s.chorusOn = loadRelaxed (params.chorusOn) != 0;
        s.reverbOn = loadRelaxed (params.reverbOn) != 0;
        s.distortionDrive = loadRelaxed (params.distortionDrive);
        s.distortionGain = loadRelaxed (params.distortionGain);
        s.distortionMix = loadRelaxed (params.distortionMix);
        s.delayTimeLeft = divisionTime (loadRelaxed (params.delayDivisionLeft), fixedTime, tempo, denominator);
        s.delayTimeRight = divisionTime (loadRelaxed (params.delayDivisionRight), fixedTime, tempo, denominator);
        s.delayFeedback = loadRelaxed (params.delayFeedback);
        s.delayMix = loadRelaxed (params.delayMix);
        s.chorusRate = loadRelaxed (params.chorusRate);
        s.chorusDepth = loadRelaxed (params.chorusDepth);
        s.chorusMix = loadRelaxed (params.chorusMix);
        s.reverbSize = loadRelaxed (params.reverbSize);
        s.reverbDamping = loadRelaxed (params.reverbDamping);
        s.reverbWidth = loadRelaxed (params.reverbWidth);
        s.reverbMix = loadRelaxed (params.reverbMix);
    });
}

void VEffectsChain::takePendingParameters() noexcept
{
    Settings settings;

    if (pendingSettings.collect (settings))
        applySettings (settings);
}

void VEffectsChain::applySettings (const Settings& s) noexcept
{
    distortionOn = s.distortionOn;
    delayOn = s.delayOn;
    chorusOn = s.chorusOn;
    reverbOn = s.reverbOn;
    cabinetOn = s.cabinetOn;

    // A stage that had stopped starts from empty memories: what it held is stale.
    if (switches[distortionStage].set (distortionOn))
        for (auto& stage : distortion)
            stage.clearDistortion();

    if (switches[cabinetStage].set (cabinetOn))
        for (auto& stage : cabinet)
            stage.clearCabinet();

    if (switches[delayStage].set (delayOn))
        delay.clear();

    if (switches[chorusStage].set (chorusOn))
        chorus.clear();

    if (switches[reverbStage].set (reverbOn))
        reverb.reset();

    for (int stage = 0; stage < stageCount; ++stage)
        updateStageMasks (stage);

    // A stage that is off keeps its old settings until it is switched on, which is itself a
    // parameter change and brings them in.
    if (distortionOn)
    {
        for (auto& stage : distortion)
        {
            stage.setDrive (s.distortionDrive, sampleRate);
            stage.setGain (s.distortionGain);
            stage.setMix (s.distortionMix);
        }
    }

    if (delayOn)
    {
        delay.setTimeLeft (s.delayTimeLeft, (float) sampleRate);
        delay.setTimeRight (s.delayTimeRight, (float) sampleRate);
        delay.setFeedback (s.delayFeedback);
        delay.setMix (s.delayMix);
    }

    if (chorusOn)
    {
        chorus.setRate (s.chorusRate);
        chorus.setDepth (s.chorusDepth);
        chorus.setMix (s.chorusMix);
    }

    if (reverbOn)
    {
        const auto current = reverb.getParameters();
        juce::Reverb::Parameters parameters;
        parameters.roomSize = reverbSetting (s.reverbSize, current.roomSize);
        parameters.damping = reverbSetting (s.reverbDamping, current.damping);
        parameters.wetLevel = reverbSetting (s.reverbMix, current.wetLevel);
        parameters.dryLevel = 1.0f - parameters.wetLevel;
        parameters.width = reverbSetting (s.reverbWidth, current.width);
        parameters.freezeMode = 0.0f;
        reverb.setParameters (parameters);
    }
}

void VEffectsChain::setSampleRate (double rate)
{
    // Settings published before the change belong to the old rate.
    takePendingParameters();

    if (! (std::isfinite (rate) && rate > 0.0))
        rate = 44100.0;

    // The reverb's shortest lines need a few samples; the chorus lines grow with the rate.
    rate = std::clamp (rate, lowestRate, highestRate);

    sampleRate = rate;
    reverb.setSampleRate (rate);
    chorus.setSampleRate ((float) rate);

    // The distortion is redesigned even while it is off: once its drive ramp has arrived,
    // switching it on again would not redesign it.
    for (auto& stage : distortion)
        stage.setSampleRate (rate);
    // The cabinet response follows the rate, made once for both sides.
    if (cabinet[0].getCabinetRate() != rate || cabinet[1].getCabinetRate() != rate)
    {
        const auto response = VAmpStage::cabinetResponseFor (rate);
        for (auto& stage : cabinet)
            stage.loadCabinetResponse (response, rate);
    }

    for (auto& stage : cabinet)
        stage.reset();

    delay.updateLengths ((float) rate);
    delay.clear();
    reverb.reset();
    delay.resetMixRamp ((int) std::floor (0.01 * rate));
    delay.designToneFilters (rate);

    // Audio starts afresh at the new rate: every switch stands where it is set.
    prepareRamps (rate);
}

void VEffectsChain::processSample (float& left, float& right) noexcept
{
    if (pendingSettings.hasPending())
        takePendingParameters();

    if (runningStages == 0)
        return;

    left = boundedInput (left);
    right = boundedInput (right);

    // Nearly always no switch is fading: then a stage is simply on or off.
    if (runningStages == settledStages)
        processStages<false> (left, right);
    else
        processStages<true> (left, right);
}

template <bool fading>
void VEffectsChain::processStages (float& left, float& right) noexcept
{
    runStage<fading> (distortionStage, left, right, [this] (float& l, float& r) {
        distortion[0].processDistortion (l);
        distortion[1].processDistortion (r);
    });

    runStage<fading> (cabinetStage, left, right, [this] (float& l, float& r) {
        cabinet[0].processCabinet (l);
        cabinet[1].processCabinet (r);
    });

    runStage<fading> (delayStage, left, right, [this] (float& l, float& r) {
        delay.processSample (l, r);
        l = delay.outLeft;
        r = delay.outRight;
    });

    runStage<fading> (chorusStage, left, right, [this] (float& l, float& r) {
        chorus.processSample (l, r);
    });

    runStage<fading> (reverbStage, left, right, [this] (float& l, float& r) {
        reverb.processStereo (&l, &r, 1);
    });
}

} // namespace vtr
