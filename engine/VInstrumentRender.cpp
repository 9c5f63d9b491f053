// The render loop: events, master smoothing and the voices, run by run or sample by sample.
#include "engine/VInstrument.h"

#include "engine/EngineLimits.h"
#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/InstrumentGroup.h"
#include "engine/StreamingService.h"
#include "engine/VVoice.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

// Renders the instrument's audio block by block. renderBlock zeroes the outputs and then either
// dispatches events and renders one sample at a time, or cuts the block into runs that end where
// the next event is due (and at most maxRunLength long) and renders each run in one go. Both paths
// advance the shared master state (pitch glide, gain smoothing, LFO) one sample at a time through
// stepMasterState. renderRun stores that state per sample in the run buffers for the voices, and
// turns all streaming requests made while the voices render into a single pass. Only the first
// output pair goes through the filter and effects; clipping then applies to every pair.
float VInstrument::getLfoModulation() const noexcept
{
    return lfo.value * effectiveLfoDepth (params);
}

void VInstrument::setPitchBend (float bend) noexcept
{
    // A non-finite bend counts as centred. The target ratio spans the bend range in semitones:
    // with a range of 2 and a bend of 0.5 it is one semitone up. currentPitch glides toward it in
    // stepMasterState.
    if (! std::isfinite (bend))
        bend = 0.0f;

    bend = std::clamp (bend, -1.0f, 1.0f);
    storeRelaxed (pitchBend, bend);
    storeRelaxed (targetPitch, semitonesToRatio ((float) loadRelaxed (pitchBendRange) * bend));
}

void VInstrument::renderBlock (float* const* channels, int32_t numChannels, int32_t numSamples) noexcept
{
    // The outputs are cleared before the destruction and null-pointer checks, so an early return
    // still leaves silence in every channel that exists.
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    for (int32_t c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            std::fill (channels[c], channels[c] + numSamples, 0.0f);

    if (isBeingDestroyed())
        return;

    // If any channel pointer is null, the whole block stays silent.
    for (int32_t c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return;

    // The exchange clears the flag, so each overflow request releases the voices only once.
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
    // With no events left, the run may go to the end of the block.
    if (blockEventIndex >= (int32_t) blockEvents.size())
        return numSamples;

    // The next event is applied at its time, or, when it is due already (its time passed
    // or the group lock was taken), tried again at the next sample; whatever is left at
    // the last sample.
    const auto time = (int64_t) (uint32_t) blockEvents[(size_t) blockEventIndex].time;
    // The time is read as unsigned. For example, at i = 10 an event at time 4 gives max(11, 4) =
    // 11, so it is retried at the next sample. An event at 300 in a 256-sample block gives 255,
    // the last sample, and the result is always at least i + 1.
    return (int32_t) std::max ((int64_t) i + 1, std::min (time, (int64_t) numSamples - 1));
}

void VInstrument::stepMasterState (int32_t target, float depth) noexcept
{
    const float step = smoothingStep;

    const auto stepToward = [step] (float& current, float aim)
    {
        // The value moves by one fixed step per sample and snaps to the aim once it is within a
        // step, so it never overshoots. With a step of 0.01, 0.995 aiming at 1.0 becomes exactly
        // 1.0.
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
    // pitchMoving records whether the pitch differed from its aim before this sample's step.
    pitchMoving = pitch != pitchAim;
    stepToward (pitch, pitchAim);
    storeRelaxed (currentPitch, pitch);
    stepToward (currentGain, targetGain);

    const float lfoValue = lfo.tick();

    if (target == lfoTargetExpression)
    {
        // With expression as the target, the LFO replaces the smoothed gain. A value of 1 at depth
        // 1 gives 1.0, and a value of -1 gives 0.
        currentGain = std::abs (lfoValue * depth * 0.5f + 0.5f);
    }
    else if (target == lfoTargetPan)
    {
        const float pan = lfoValue * depth;
        // With pan as the target, the LFO's pan is written into the record and the pan gains are
        // recomputed from it.
        storeRelaxed (params.pan, pan);
        applyPanGains (pan);
    }
}

void VInstrument::requestStreaming() noexcept
{
    // While renderRun renders voices, a request only sets a flag; one pass runs after all voices
    // are done.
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
        // Checking only after the first sample means every run renders at least one sample, so
        // renderBlock's loop always moves forward.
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
    // With a single channel there are no pairs, so there is no filter, no effects and no clip.
    const int32_t pairs = numChannels / 2;

    if (pairs > 0)
    {
        float* l = channels[0];
        float* r = channels[1];

        for (int32_t i = start; i < end; ++i)
        {
            // The filter type is read again for each sample, so a change made mid-run takes effect
            // at once.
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

        // Each voice goes to its group's output pair. A voice with no zone or no group goes to
        // pair 0.
        if (auto* zone = voice->getZone())
            if (zone->group != nullptr)
                k = 2 * effectiveOutputPair (loadRelaxed (zone->group->params.outputPair));

        // A pair the output can't hold falls back to pair 0. With four channels, pair 2 gives k =
        // 4, and since 5 ≥ 4 it becomes 0. On mono output the right channel is dropped.
        if (k + 1 >= numChannels)
            k = 0;

        channels[k][i] += left * gainL;

        if (k + 1 < numChannels)
            channels[k + 1][i] += right * gainR;
    }

    const bool clip = loadRelaxed (params.hardClip) != 0;
    const int32_t pairs = numChannels / 2;

    // Only pair 0 is filtered and run through the effects, while the clip applies to every pair.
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
} // namespace vtr
