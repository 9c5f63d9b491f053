#include "engine/VVoice.h"

#include "engine/EngineEnums.h"
#include "engine/EngineLimits.h"
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VSoundFile.h"
#include "engine/VoiceSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace vtr
{

using namespace voicesteps;

namespace
{
    // Key distance, tuning and velocity gain from files are bounded before they reach
    // the ratio and gain conversions.
    constexpr float maxSemitones = 240.0f;
    constexpr float minVelocityDb = -240.0f, maxVelocityDb = 120.0f;

    // Longest glide; a longer or non-finite time is not a glide anyone asked for.
    constexpr float maxGlideMs = 60000.0f;

    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

}

//==============================================================================
VVoice::VVoice (VInstrument& owner) : instrument (owner) {}

VVoice::~VVoice() = default;

float VVoice::engineSampleRate() const noexcept
{
    const float rate = instrument.getSampleRate();
    return (rate >= 1.0f && std::isfinite (rate)) ? rate : 44100.0f;
}

//==============================================================================
bool VVoice::start (SampleZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannelTag,
                    bool startedByRelease) noexcept
{
    if (newZone == nullptr)
        return false;

    if (stolen)
    {
        deferredZone = newZone;
        deferredKey = newKey;
        deferredVelocity = velocity;
        deferredChannelTag = newChannelTag;
        deferredReleaseTriggered = startedByRelease;
        return false;
    }

    const auto& ip = instrument.params;
    const float sampleRate = engineSampleRate();
    const bool fresh = ! isActive();

    if (fresh)
    {
        // A legato retrigger keeps the stream, and with it the frame that joins the halves.
        lastFrameL = lastFrameR = 0.0f;
        streamedRead = false;
        zone = newZone;
        const auto& zp = zone->params;

        mono = zone->isMono();
        streaming = loadRelaxed (ip.streaming) != 0;
        streamBufferFrames = instrument.getStreamLength();
        sample16Bit = loadRelaxed (ip.sample16Bit) != 0;

        // A stored kind the interpolator doesn't know would silence every frame between
        // two source frames; such voices use the default kind.
        interpolation = loadRelaxed (ip.interpolation);

        if (interpolation < interpolationLow || interpolation > interpolationHigh)
            interpolation = interpolationHigh;

        position = (double) zp.startFrame;
        envelopeLevel = 0.0f;
        fastReleasing.store (false, std::memory_order_relaxed);
        releasing.store (false, std::memory_order_relaxed);
        attacking = true;
        increment = 1.0;
        key = startKey = newKey;
        glideRatio = 1.0f;

        // The play stream's points, fixed for the note.
        endPosition = (double) zp.endFrame;
        loopStartPosition = (double) zp.loopStart;
        loopEndPosition = (double) zp.loopEnd;
        looping = zp.playMode == (int32_t) ZonePlayMode::loop && zp.loopEnd > zp.loopStart;
        loopWrapped = false;
        readAsStreamFrom (*zone);

        // 1. Source rate over engine rate; a source without a usable rate counts as 44.1 kHz.
        const auto* source = zone->getSoundFile();
        const int32_t sourceRate = source != nullptr ? source->getSampleRate() : 0;
        const float rateRatio = (float) (sourceRate > 0 ? sourceRate : 44100) / sampleRate;

        // 2. Velocity gain: the curve spans |floor + offset| dB above the floor.
        const int64_t floorDb = loadRelaxed (ip.velocityFloorDb);
        const int64_t span = std::llabs (floorDb + (int64_t) loadRelaxed (ip.velocityRangeOffsetDb));
        const float velocityDb = velocityCurveValue (loadRelaxed (ip.velocityCurve), velocity) * (float) span + (float) floorDb;
        velocityGain = dbToGain (std::clamp (velocityDb, minVelocityDb, maxVelocityDb));

        // 3. No ramp at the start.
        const double level = loadRelaxed (zone->level);
        gainL = (double) loadRelaxed (zone->panGainL) * level * velocityGain;
        gainR = (double) loadRelaxed (zone->panGainR) * level * velocityGain;

        // 4. Tuning and key tracking.
        const float tune = zone->group != nullptr ? finiteOrZero (loadRelaxed (zone->group->params.tuneSemitones)) : 0.0f;
        float semitones = (tune * 100.0f + finiteOrZero (zp.fineTuneCents)) / 100.0f;

        if (zp.fixedPitch == 0)
            semitones += (float) std::clamp ((int64_t) newKey - (int64_t) zp.rootKey, (int64_t) -1000, (int64_t) 1000);

        if (std::isnan (semitones))
            semitones = 0.0f;

        semitones = std::clamp (semitones, -maxSemitones, maxSemitones);
        baseRatio = std::clamp ((double) (semitonesToRatio (semitones) * rateRatio), minIncrement, maxIncrement);

        // 5. The gains above carry the velocity; they move to the unscaled level.
        if (zp.ignoreVelocity != 0)
            velocityGain = 1.0f;
    }

    // Glide, for fresh starts and legato retriggers alike.
    const auto playMode = loadRelaxed (ip.playMode);
    glideMs = 0.0f;

    if (playMode != playModePoly)
    {
        const float stored = loadRelaxed (ip.glideMs);
        glideMs = (stored > 0.0f && std::isfinite (stored)) ? std::min (stored, maxGlideMs) : 0.0f;
    }

    if (! fresh)
    {
        glideTarget = semitonesToRatio ((float) ((int) newKey - (int) startKey));
        key = newKey;
    }
    else
    {
        const auto fromKey = std::clamp (instrument.getLastNote(), (int32_t) -1000, (int32_t) 1000);
        glideRatio = semitonesToRatio ((float) (fromKey - (int32_t) newKey));
        glideTarget = 1.0f;
    }

    if (glideMs > 0.0f)
    {
        const float frames = glideMs * sampleRate / 1000.0f;
        glideStep = frames > 0.0f ? (glideTarget - glideRatio) / frames : glideTarget - glideRatio;
    }
    else
    {
        glideRatio = glideTarget;
    }

    if (playMode == playModePoly)
        glideRatio = glideTarget = 1.0f;

    updatePitch();
    channelTag = newChannelTag;
    releaseTriggered = startedByRelease;
    releasing.store (false, std::memory_order_relaxed);
    sustained.store (false, std::memory_order_relaxed);
    active.store (true, std::memory_order_relaxed);
    return true;
}

//==============================================================================
void VVoice::updatePitch() noexcept
{
    if (currentRun != nullptr)
    {
        const auto& run = *currentRun;
        increment = pitchIncrement (baseRatio, run.pitch[runIndex], glideRatio, run.lfoValue[runIndex],
                                    run.lfoDepth, run.lfoTarget, lfoInIncrement);
        return;
    }

    const auto& ip = instrument.params;
    const auto target = loadRelaxed (ip.lfoTarget);
    const float depth = target == lfoTargetPitch ? effectiveLfoDepth (ip) : 0.0f;
    increment = pitchIncrement (baseRatio, instrument.getCurrentPitch(), glideRatio, instrument.getLfo().value,
                                depth, target, lfoInIncrement);
}

void VVoice::readFrame (int64_t frame, float& left, float& right, bool) noexcept
{
    if (zone == nullptr)
    {
        left = right = 0.0f;
        return;
    }

    zone->readFrame ((uint64_t) std::max (frame, (int64_t) 0), left, right);
}

//==============================================================================
void VVoice::release() noexcept
{
    if (isActive())
        releasing.store (true, std::memory_order_relaxed);
}

void VVoice::fastRelease() noexcept
{
    if (isActive())
    {
        fastReleasing.store (true, std::memory_order_relaxed);
        releasing.store (true, std::memory_order_relaxed);
    }
}

void VVoice::finish() noexcept
{
    active.store (false, std::memory_order_relaxed);
    fastReleasing.store (false, std::memory_order_relaxed);

    if (stolen)
    {
        stolen = false;

        // The deferred note is used once; a later steal that gets no new note must not
        // bring it back.
        if (auto* next = deferredZone)
        {
            deferredZone = nullptr;
            start (next, deferredKey, deferredVelocity, deferredChannelTag, deferredReleaseTriggered);
            return;
        }
    }

    zone = nullptr;
}

void VVoice::steal() noexcept
{
    if (stolen)
    {
        finish();
        return;
    }

    // An idle voice has no fade to wait for; marking it would park every later note on it.
    if (! isActive())
        return;

    stolen = true;
    deferredZone = nullptr;
    release();
}

void VVoice::clearDeferred() noexcept
{
    stolen = false;
    deferredZone = nullptr;
}

bool VVoice::matchesDeferred (uint8_t noteKey, uint8_t noteChannelTag) const noexcept
{
    return stolen && deferredZone != nullptr && ! deferredReleaseTriggered && noteKey == deferredKey
            && (noteChannelTag == deferredChannelTag || deferredChannelTag == 0);
}

} // namespace vtr
