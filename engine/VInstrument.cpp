#include "engine/VInstrument.h"

#include "engine/EngineLimits.h"
#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/InstrumentGroup.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VVoice.h"
#include "resources/DefaultLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vtr
{

VInstrument::VInstrument()
{
    // 1. Lists, LFO, filters and effects are constructed as members; the block's event
    //    list gets its whole capacity now so that the audio thread never allocates.
    blockEvents.reserve (eventQueueCapacity);

    // 2. The record: zero, then the voice settings and the defaults.
    std::memset (&params, 0, sizeof (params));
    params.streamBufferFrames = params.storedStreamBufferFrames = 44100;
    params.sample16Bit = params.storedSample16Bit = 1;
    params.streaming = params.storedStreaming = 1;
    params.voiceCount = params.storedVoiceCount = 32;
    setDefaultParams();

    // 3. Per-key and per-controller state.
    std::fill (std::begin (lastVelocity), std::end (lastVelocity), (uint8_t) 127);
    std::fill (std::begin (noteOnTimeMs), std::end (noteOnTimeMs), 0.0);
    std::fill (std::begin (controllerValues), std::end (controllerValues), (uint8_t) 0);

    // 4. The voice pool.
    buildVoicePool();

    // 5. One active, selected default group.
    clearInstrument();
    activateGroup (addGroup ("Default Group"));
    selectGroup (0);
    setDefaultParams();
    updateParameters();

    // 6. Join the module's streaming service (the first instrument starts it).
    registerThreadClient (this);
    acquireStreamingThread();
}

VInstrument::~VInstrument()
{
    beingDestroyed.store (true, std::memory_order_relaxed);

    unregisterThreadClient (this);
    releaseStreamingThread();

    clearInstrument();
    deleteVoices();
}

//==============================================================================
void VInstrument::setDefaultParams()
{
    params.interpolation = 2;
    params.velocityCurve = 0;
    params.gainDb = 0.0f;
    params.pan = 0.0f;
    params.lfoDepth = 0.0f;
    params.lfoRateHz = 3.0f;
    params.lfoShape = 0;
    params.lfoTarget = 1;
    params.lfoDepthSource = 1;
    params.reverbControllerLevel = 0.0f;
    params.velocityFloorDb = -48;
    params.velocityRangeOffsetDb = 0;
    params.hardClip = 1;
    params.distortionDrive = 1.0f;
    params.distortionGain = 0.7f;
    params.distortionMix = 0.5f;
    params.delayTime = 0.25f;
    params.delayMix = 0.5f;
    params.delayFeedback = 0.01f;
    params.chorusMix = 0.5f;
    params.chorusRate = 0.5f;
    params.chorusDepth = 0.5f;
    params.reverbMix = 0.5f;
    params.reverbSize = 0.6f;
    params.reverbDamping = 1.0f;
    params.reverbWidth = 0.7f;

    name = "Untitled";
    author = "Hollowmere";
    imageData.reset();
    imageSize = 0;
    layoutXml.assign (resources::defaultLayoutXml, (size_t) resources::defaultLayoutXmlSize);
}

void VInstrument::resetToDefault()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    clearInstrument();
    activateGroup (addGroup ("Default Group"));
    selectGroup (0);
    setDefaultParams();
    updateParameters();
}

//==============================================================================
InstrumentGroup* VInstrument::addGroup (const std::string& groupName)
{
    auto group = std::make_unique<InstrumentGroup> (*this, groupName);
    auto* added = group.get();

    {
        const std::lock_guard<platform::Mutex> lock (groupsLock);
        groups.push_back (std::move (group));

        // Keep room for every group in the active set, so activation never allocates.
        activeGroups.reserve (groups.size());
    }

    selectedGroup.store (added, std::memory_order_relaxed);
    return added;
}

void VInstrument::selectGroup (int index) noexcept
{
    selectedGroup.store (getGroup (index), std::memory_order_relaxed);
}

int VInstrument::getSelectedGroupIndex() const noexcept
{
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == getSelectedGroup())
            return (int) i;

    return -1;
}

InstrumentGroup* VInstrument::getGroup (int index) const noexcept
{
    return (index >= 0 && index < (int) groups.size()) ? groups[(size_t) index].get() : nullptr;
}

InstrumentGroup* VInstrument::getActiveGroup (int index) const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return (index >= 0 && index < (int) activeGroups.size()) ? activeGroups[(size_t) index] : nullptr;
}

int VInstrument::getNumActiveGroups() const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return (int) activeGroups.size();
}

void VInstrument::activateGroup (InstrumentGroup* group)
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    activateGroupWhileLocked (group);
}

void VInstrument::deactivateGroup (InstrumentGroup* group)
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    deactivateGroupWhileLocked (group);
}

void VInstrument::deactivateAllGroups() noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    deactivateAllGroupsWhileLocked();
}

void VInstrument::activateGroupWhileLocked (InstrumentGroup* group)
{
    if (group == nullptr || isActiveWhileLocked (group))
        return;

    activeGroups.push_back (group);   // room for every group is reserved by addGroup
    storeRelaxed (group->params.active, (int32_t) 1);

    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

void VInstrument::deactivateGroupWhileLocked (InstrumentGroup* group)
{
    auto it = std::find (activeGroups.begin(), activeGroups.end(), group);

    if (group == nullptr || it == activeGroups.end())
        return;

    activeGroups.erase (it);
    storeRelaxed (group->params.active, (int32_t) 0);

    if (delegate != nullptr)
        delegate->activeGroupsChanged();
}

bool VInstrument::isGroupActive (const InstrumentGroup* group) const noexcept
{
    const std::lock_guard<platform::Mutex> lock (groupsLock);
    return isActiveWhileLocked (group);
}

bool VInstrument::isActiveWhileLocked (const InstrumentGroup* group) const noexcept
{
    return std::find (activeGroups.begin(), activeGroups.end(), group) != activeGroups.end();
}

void VInstrument::deactivateAllGroupsWhileLocked() noexcept
{
    for (auto* group : activeGroups)
        storeRelaxed (group->params.active, (int32_t) 0);

    activeGroups.clear();
}

void VInstrument::deleteAllGroups()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    std::vector<std::unique_ptr<InstrumentGroup>> deleted;

    {
        const std::lock_guard<platform::Mutex> lock (groupsLock);
        selectedGroup.store (nullptr, std::memory_order_relaxed);
        activeGroups.clear();
        deleted.swap (groups);
    }

    for (auto& group : deleted)
        group->deleteZones();
}

void VInstrument::clearInstrument()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    deleteAllGroups();
    embeddedFile.reset();
    imageData.reset();
    imageSize = 0;
    info.clear();
}

//==============================================================================
void VInstrument::buildVoicePool()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    deleteVoices();

    const auto count = effectiveVoiceCount (params);
    const auto frames = effectiveStreamBufferFrames (params);
    const bool streamed = params.streaming != 0;
    const bool int16Frames = params.sample16Bit != 0;

    voices.reserve ((size_t) count);
    voiceSlots.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        if (streamed)
            voices.push_back (std::make_unique<VDSVoice> (*this, frames, int16Frames));
        else
            voices.push_back (std::make_unique<VVoice> (*this));

        voiceSlots.push_back (voices.back().get());
    }
}

void VInstrument::deleteVoices()
{
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    for (auto& voice : voices)
        voice->finish();

    voiceSlots.clear();
    voices.clear();
}

VVoice* VInstrument::getVoice (int index) const noexcept
{
    return (index >= 0 && index < (int) voiceSlots.size()) ? voiceSlots[(size_t) index] : nullptr;
}

//==============================================================================
float VInstrument::getLfoModulation() const noexcept
{
    return lfo.value * effectiveLfoDepth (params);
}

void VInstrument::setPitchBend (float bend) noexcept
{
    if (! std::isfinite (bend))
        bend = 0.0f;

    bend = std::clamp (bend, -1.0f, 1.0f);
    storeRelaxed (pitchBend, bend);
    storeRelaxed (targetPitch, semitonesToRatio ((float) loadRelaxed (pitchBendRange) * bend));
}

void VInstrument::renderBlock (float* const* channels, int32_t numChannels, int32_t numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    for (int32_t c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            std::fill (channels[c], channels[c] + numSamples, 0.0f);

    if (isBeingDestroyed())
        return;

    for (int32_t c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return;

    if (releaseAllAfterOverflow.exchange (false, std::memory_order_relaxed))
        releaseVoicesNow (false, true);

    if (sampleBySample)
    {
        for (int32_t i = 0; i < numSamples; ++i)
        {
            applyPendingParameters();
            dispatchEvents (i, i == numSamples - 1);
            renderSample (channels, numChannels, i);
        }

        return;
    }

    // Between two samples where events are due nothing changes but the smoothing and the
    // LFO, so the voices render such runs of samples each in one go.
    for (int32_t i = 0; i < numSamples;)
    {
        applyPendingParameters();
        dispatchEvents (i, i == numSamples - 1);
        const auto end = std::min (nextDispatchSample (i, numSamples), i + maxRunLength);
        i = renderRun (channels, numChannels, i, end);
    }
}

int32_t VInstrument::nextDispatchSample (int32_t i, int32_t numSamples) const noexcept
{
    if (blockEventIndex >= (int32_t) blockEvents.size())
        return numSamples;

    // The next event is applied at its time, or, when it is due already (its time passed
    // or the group lock was taken), tried again at the next sample; whatever is left at
    // the last sample.
    const auto time = (int64_t) (uint32_t) blockEvents[(size_t) blockEventIndex].time;
    return (int32_t) std::max ((int64_t) i + 1, std::min (time, (int64_t) numSamples - 1));
}

void VInstrument::stepMasterState (int32_t target, float depth) noexcept
{
    const float step = smoothingStep;

    const auto stepToward = [step] (float& current, float aim)
    {
        if (current != aim)
        {
            if (std::abs (aim - current) < step)
                current = aim;
            else
                current += current < aim ? step : -step;
        }
    };

    const float pitchAim = loadRelaxed (targetPitch);
    float pitch = currentPitch;
    pitchMoving = pitch != pitchAim;
    stepToward (pitch, pitchAim);
    storeRelaxed (currentPitch, pitch);
    stepToward (currentGain, targetGain);

    const float lfoValue = lfo.tick();

    if (target == lfoTargetExpression)
    {
        currentGain = std::abs (lfoValue * depth * 0.5f + 0.5f);
    }
    else if (target == lfoTargetPan)
    {
        const float pan = lfoValue * depth;
        storeRelaxed (params.pan, pan);
        applyPanGains (pan);
    }
}

void VInstrument::requestStreaming() noexcept
{
    if (collectStreamRequests)
        streamRequestCollected = true;
    else
        requestStreamingPass();
}

int32_t VInstrument::renderRun (float* const* channels, int32_t numChannels, int32_t start, int32_t end) noexcept
{
    // 1. The master state of every sample of the run. New parameters from another thread
    //    end the run: they apply from their sample on, before its events, as sample by
    //    sample.
    const auto target = loadRelaxed (params.lfoTarget);
    const auto depth = effectiveLfoDepth (params);

    for (int32_t i = start; i < end; ++i)
    {
        if (i > start && parametersDirty.load (std::memory_order_relaxed))
        {
            end = i;
            break;
        }

        const auto j = i - start;
        stepMasterState (target, depth);
        runPitch[j] = currentPitch;
        runPitchMoving[j] = pitchMoving ? 1 : 0;
        runLfoValue[j] = lfo.value;
        runGainL[j] = currentGain * panGainL;
        runGainR[j] = currentGain * panGainR;
    }

    // 2. The voices, in slot order, so each output sample sums them in the same order.
    VoiceRun run;
    run.pitch = runPitch;
    run.pitchMoving = runPitchMoving;
    run.lfoValue = runLfoValue;
    run.gainL = runGainL;
    run.gainR = runGainR;
    run.lfoDepth = depth;
    run.lfoTarget = target;
    run.firstSample = start;

    const auto length = end - start;
    const auto voiceCount = std::min ((int32_t) voiceSlots.size(), effectiveVoiceCount (params));

    collectStreamRequests = true;

    for (int32_t v = 0; v < voiceCount; ++v)
    {
        auto* voice = voiceSlots[(size_t) v];

        if (voice->isActive())
            voice->renderRun (run, 0, length, channels, numChannels);
    }

    collectStreamRequests = false;

    if (streamRequestCollected)
    {
        streamRequestCollected = false;
        requestStreamingPass();
    }

    // 3. Pair 1 through the filter and the effects, then the clip.
    const bool clip = loadRelaxed (params.hardClip) != 0;
    const int32_t pairs = numChannels / 2;

    if (pairs > 0)
    {
        float* l = channels[0];
        float* r = channels[1];

        for (int32_t i = start; i < end; ++i)
        {
            if (loadRelaxed (params.filterType) > 0)
            {
                l[i] = filterL.process (l[i]);
                r[i] = filterR.process (r[i]);
            }

            effects.processSample (l[i], r[i]);
        }
    }

    if (clip)
    {
        for (int32_t c = 0; c < 2 * pairs; ++c)
        {
            float* out = channels[c];

            for (int32_t i = start; i < end; ++i)
                out[i] = std::clamp (out[i], -1.0f, 1.0f);
        }
    }

    return end;
}

void VInstrument::renderSample (float* const* channels, int32_t numChannels, int32_t i) noexcept
{
    stepMasterState (loadRelaxed (params.lfoTarget), effectiveLfoDepth (params));

    const float gainL = currentGain * panGainL;
    const float gainR = currentGain * panGainR;
    const auto voiceCount = std::min ((int32_t) voiceSlots.size(), effectiveVoiceCount (params));

    for (int32_t v = 0; v < voiceCount; ++v)
    {
        float left = 0.0f, right = 0.0f;
        auto* voice = voiceSlots[(size_t) v];

        if (! voice->renderFrame (left, right))
            continue;

        int32_t k = 0;

        if (auto* zone = voice->getZone())
            if (zone->group != nullptr)
                k = 2 * effectiveOutputPair (loadRelaxed (zone->group->params.outputPair));

        if (k + 1 >= numChannels)
            k = 0;

        channels[k][i] += left * gainL;

        if (k + 1 < numChannels)
            channels[k + 1][i] += right * gainR;
    }

    const bool clip = loadRelaxed (params.hardClip) != 0;
    const int32_t pairs = numChannels / 2;

    for (int32_t j = 0; j < pairs; ++j)
    {
        float& l = channels[2 * j][i];
        float& r = channels[2 * j + 1][i];

        if (j == 0)
        {
            if (loadRelaxed (params.filterType) > 0)
            {
                l = filterL.process (l);
                r = filterR.process (r);
            }

            effects.processSample (l, r);
        }

        if (clip)
        {
            l = std::clamp (l, -1.0f, 1.0f);
            r = std::clamp (r, -1.0f, 1.0f);
        }
    }
}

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
