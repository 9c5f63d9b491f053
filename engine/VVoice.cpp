#include "engine/VVoice.h"

#include "engine/EngineEnums.h"
#include "engine/EngineLimits.h"
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/FrameReadKernels.h"
#include "engine/Interpolation.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VSoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace vtr
{

using kernels::readKernel;
using kernels::kernelFor;

namespace
{
    // The attack aims above 1 and the release below 0, so both end after about one time
    // constant, close to the zone's attack and release times.
    constexpr float attackAim = 1.5873016f;
    constexpr float releaseAim = 0.5873016f;

    // The smallest step a single-precision coefficient 1 - exp(-x) can take; a release
    // never fades slower than this, so it always ends.
    constexpr float slowestReleaseCoef = 5.9604645e-8f;


    // Key distance, tuning and velocity gain from files are bounded before they reach
    // the ratio and gain conversions.
    constexpr float maxSemitones = 240.0f;
    constexpr float minVelocityDb = -240.0f, maxVelocityDb = 120.0f;

    // Longest glide; a longer or non-finite time is not a glide anyone asked for.
    constexpr float maxGlideMs = 60000.0f;

    // Positions beyond this (2^53) no longer hold a fraction; they only occur with
    // broken frame points and read the zone's last frame.
    constexpr double maxPosition = 9007199254740992.0;

    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    /** One step of the gain ramp (the engine's smoothing step per frame, as a double). */
    double approach (double gain, double target, double step) noexcept
    {
        if (std::abs (gain - target) < step)
            return target;

        return target > gain ? gain + step : gain - step;
    }


    /** base ratio x pitch bend x glide (x LFO pitch), bounded; lfoIn tells whether an LFO
        term went in. */
    inline double pitchIncrement (double baseRatio, float pitch, float glideRatio, float lfoValue, float lfoDepth,
                                  int32_t lfoTarget, bool& lfoIn) noexcept
    {
        float factor = pitch * glideRatio;
        lfoIn = false;

        if (lfoTarget == lfoTargetPitch)
        {
            const float modulation = lfoValue * lfoDepth;

            if (modulation != 0.0f)
            {
                factor *= semitonesToRatio (modulation);
                lfoIn = true;
            }
        }

        double next = (double) ((float) baseRatio * factor);

        // A bend, glide or LFO value that gives no usable ratio leaves the note at its own
        // pitch; the rest is bounded so the position always moves and stays finite.
        if (std::isnan (next))
            next = (double) (float) baseRatio;

        return std::clamp (next, VVoice::minIncrement, VVoice::maxIncrement);
    }

#if defined (__SSE2__)
    /** The interpolation formulas of interpolateSample, operation for operation, on both
        channels at once (lane 0 left, lane 1 right), so each lane rounds exactly as the
        scalar code does. */
    template <int kind>
    [[gnu::always_inline]] inline __m128 interpolateLanes (float t, __m128 xm1, __m128 x0, __m128 x1, __m128 x2) noexcept
    {
        if constexpr (kind == 0)
        {
            return x0 + (x1 - x0) * t;
        }
        else if constexpr (kind == 1)
        {
            const __m128 c1 = 0.5f * (x1 - xm1);
            const __m128 c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const __m128 c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
            return x0 + t * (c1 + t * (c2 + t * c3));
        }
        else
        {
            const float z = t - 0.5f;
            const __m128 even1 = x0 + x1, odd1 = x1 - x0;
            const __m128 even2 = xm1 + x2, odd2 = x2 - xm1;
            const __m128 c0 = even1 * 0.45868972f + even2 * 0.04131402f;
            const __m128 c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
            const __m128 c2 = even1 * -0.246185f + even2 * 0.24614027f;
            const __m128 c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }
    }

    /** readKernel for stereo frames: the four frames around index in two loads. */
    template <typename Sample, int kind>
    [[gnu::always_inline]] inline void readStereoKernel (const Sample* frames, int64_t index, float t, float& left, float& right) noexcept
    {
        const Sample* p = frames + (index - 1) * 2;
        __m128 before, after;   // frames index - 1 and index, and index + 1 and index + 2

        if constexpr (std::is_same_v<Sample, int16_t>)
        {
            const __m128i raw = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            before = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (raw, raw), 16)) * (1.0f / 32768.0f);
            after = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpackhi_epi16 (raw, raw), 16)) * (1.0f / 32768.0f);
        }
        else
        {
            before = _mm_loadu_ps (p);
            after = _mm_loadu_ps (p + 4);
        }

        const __m128 y = interpolateLanes<kind> (t, before, _mm_movehl_ps (before, before), after, _mm_movehl_ps (after, after));
        left = _mm_cvtss_f32 (y);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
    }
#endif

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
bool VVoice::start (SampleZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannelTag) noexcept
{
    if (newZone == nullptr)
        return false;

    if (stolen)
    {
        deferredZone = newZone;
        deferredKey = newKey;
        deferredVelocity = velocity;
        deferredChannelTag = newChannelTag;
        return false;
    }

    const auto& ip = instrument.params;
    const float sampleRate = engineSampleRate();
    const bool fresh = ! isActive();

    if (fresh)
    {
        // A legato retrigger keeps the stream, and with it the frame that joins the halves.
        lastFrameL = lastFrameR = 0.0f;
        zone = newZone;
        const auto& zp = zone->params;

        mono = zone->isMono();
        streaming = loadRelaxed (ip.streaming) != 0;
        streamBufferFrames = effectiveStreamBufferFrames (ip);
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

        // Direct reads of the zone's frame buffer for frames away from its ends.
        const bool int16Frames = zone->holdsInt16();

        if (zone->getNumChannels() == 2)
            kernel = int16Frames ? kernelFor<int16_t, 2> (interpolation) : kernelFor<float, 2> (interpolation);
        else
            kernel = int16Frames ? kernelFor<int16_t, 1> (interpolation) : kernelFor<float, 1> (interpolation);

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
    releasing.store (false, std::memory_order_relaxed);
    sustained.store (false, std::memory_order_relaxed);
    active.store (true, std::memory_order_relaxed);
    return true;
}

//==============================================================================
bool VVoice::renderFrame (float& left, float& right) noexcept
{
    if (! isActive())
        return false;

    float l = 0.0f, r = 0.0f;
    readInterpolated (position, l, r);

    if (! stepEnvelope())
    {
        // The fade ended. A stolen voice has started its deferred note, which sounds from
        // the next frame on.
        if (! isActive())
            return false;

        left = right = 0.0f;
        return true;
    }

    l *= envelopeLevel;
    r *= envelopeLevel;

    const double level = loadRelaxed (zone->level);
    const double step = instrument.getSmoothingStep();
    gainL = approach (gainL, (double) loadRelaxed (zone->panGainL) * level * velocityGain, step);
    gainR = approach (gainR, (double) loadRelaxed (zone->panGainR) * level * velocityGain, step);
    l = (float) (l * gainL);
    r = (float) (r * gainR);

    // The pitch changes only while the bend moves, the LFO modulates it or a glide runs.
    const bool lfoOn = (currentRun != nullptr ? currentRun->lfoDepth : loadRelaxed (instrument.params.lfoDepth)) > 0.0f;
    const bool bendMoving = currentRun != nullptr ? currentRun->pitchMoving[runIndex] != 0 : instrument.isPitchMoving();

    if (bendMoving || lfoOn || glideMs > 0.0f || lfoInIncrement)
    {
        if (glideMs > 0.0f)
        {
            if (std::abs (glideStep) > std::abs (glideTarget - glideRatio))
                glideRatio = glideTarget;
            else
                glideRatio += glideStep;
        }

        updatePitch();
    }

    // One wrap per frame: an increment longer than the loop leaves the position past the
    // loop end, and the next frame wraps again.
    double next = position + increment;

    if (looping && next >= loopEndPosition)
        next = loopStartPosition + (next - loopEndPosition);

    position = next;
    left = l;
    right = r;

    if (position >= endPosition)
    {
        finish();
        return isActive();
    }

    return true;
}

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
    const float depth = target == lfoTargetPitch ? loadRelaxed (ip.lfoDepth) : 0.0f;
    increment = pitchIncrement (baseRatio, instrument.getCurrentPitch(), glideRatio, instrument.getLfo().value,
                                depth, target, lfoInIncrement);
}

bool VVoice::stepEnvelope() noexcept
{
    float level = envelopeLevel;

    if (releasing.load (std::memory_order_relaxed))
    {
        const float zoneCoef = loadRelaxed (zone->releaseCoef);
        float coef;

        if (! (zoneCoef > 0.0f))
        {
            // No release time: the voice stops on this step, fast or not.
            level = 0.0f;
            coef = (stolen || isFastReleasing()) ? instrument.getFastReleaseCoef() : 0.0f;
        }
        else
        {
            coef = (stolen || isFastReleasing()) ? instrument.getFastReleaseCoef() : std::max (zoneCoef, slowestReleaseCoef);
        }

        level -= (level + releaseAim) * coef;
        envelopeLevel = level;

        if (! (level > 0.0f))
        {
            finish();
            return false;
        }

        return true;
    }

    if (attacking)
    {
        level += (attackAim - level) * loadRelaxed (zone->attackCoef);

        if (! (level <= 1.0f))
        {
            level = 1.0f;
            attacking = false;
        }
    }
    else
    {
        const float decayCoef = loadRelaxed (zone->decayCoef);

        if (decayCoef != 0.0f)
            level += (loadRelaxed (zone->sustainLevel) - level) * decayCoef;
    }

    envelopeLevel = level;
    return true;
}

//==============================================================================
int32_t VVoice::outputChannel (int32_t numChannels) const noexcept
{
    int32_t k = 0;

    if (zone != nullptr && zone->group != nullptr)
        k = 2 * effectiveOutputPair (loadRelaxed (zone->group->params.outputPair));

    return k + 1 >= numChannels ? 0 : k;
}

void VVoice::renderRun (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    const void* buffer = zone != nullptr ? (zone->holdsInt16() ? (const void*) zone->getInt16Buffer()
                                                               : (const void*) zone->getFloatBuffer())
                                         : nullptr;

    if (streaming || buffer == nullptr || from >= to)
    {
        renderRunFrames (run, from, to, channels, numChannels);
        return;
    }

    const bool int16Frames = zone->holdsInt16();
    const bool stereo = zone->getNumChannels() == 2;

    // The kernel is chosen once per run; the loop itself has no indirect calls.
    #define VTR_RUN_KINDS(S, C) \
        switch (interpolation) \
        { \
            case 0:  renderRunWith<S, C, 0> (run, from, to, channels, numChannels); break; \
            case 1:  renderRunWith<S, C, 1> (run, from, to, channels, numChannels); break; \
            default: renderRunWith<S, C, 2> (run, from, to, channels, numChannels); break; \
        }

    if (int16Frames)
    {
        if (stereo) { VTR_RUN_KINDS (int16_t, 2) } else { VTR_RUN_KINDS (int16_t, 1) }
    }
    else
    {
        if (stereo) { VTR_RUN_KINDS (float, 2) } else { VTR_RUN_KINDS (float, 1) }
    }

    #undef VTR_RUN_KINDS
}

void VVoice::renderRunFrames (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    currentRun = &run;

    for (int32_t j = from; j < to && isActive(); ++j)
    {
        runIndex = j;
        float left = 0.0f, right = 0.0f;

        if (! VVoice::renderFrame (left, right))
            continue;

        const int32_t k = outputChannel (numChannels);
        const int32_t i = run.firstSample + j;
        channels[k][i] += left * run.gainL[j];

        if (k + 1 < numChannels)
            channels[k + 1][i] += right * run.gainR[j];
    }

    currentRun = nullptr;
}

template <typename Sample, int numFrameChannels, int kind>
void VVoice::renderRunWith (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    constexpr float scale = std::is_same_v<Sample, int16_t> ? 1.0f / 32768.0f : 1.0f;
    const auto* buffer = std::is_same_v<Sample, int16_t> ? (const Sample*) (const void*) zone->getInt16Buffer()
                                                         : (const Sample*) (const void*) zone->getFloatBuffer();
    const auto frameCount = (int64_t) std::min (zone->getBufferFrames(), (uint64_t) INT64_MAX);

    // Constant within a run: the zone's coefficients and levels and the instrument's LFO
    // settings change only between runs (events) or from other threads.
    const float attackCoef = loadRelaxed (zone->attackCoef);
    const float decayCoef = loadRelaxed (zone->decayCoef);
    const float sustainLevel = loadRelaxed (zone->sustainLevel);
    const float zoneReleaseCoef = loadRelaxed (zone->releaseCoef);
    const double level = loadRelaxed (zone->level);
    const double targetL = (double) loadRelaxed (zone->panGainL) * level * velocityGain;
    const double targetR = (double) loadRelaxed (zone->panGainR) * level * velocityGain;
    const bool lfoOn = run.lfoDepth > 0.0f;
    const bool gliding = glideMs > 0.0f;
    const double gainStep = instrument.getSmoothingStep();
    const float fastCoef = instrument.getFastReleaseCoef();

    const int32_t k = outputChannel (numChannels);
    float* outL = channels[k] + run.firstSample;
    float* outR = k + 1 < numChannels ? channels[k + 1] + run.firstSample : nullptr;

    double pos = position, inc = increment, gL = gainL, gR = gainR;
    float env = envelopeLevel, glide = glideRatio;
    bool attack = attacking, lfoIn = lfoInIncrement;

    const auto store = [&]
    {
        position = pos;
        increment = inc;
        gainL = gL;
        gainR = gR;
        envelopeLevel = env;
        glideRatio = glide;
        attacking = attack;
        lfoInIncrement = lfoIn;
    };

    // After the voice finished at sample j: the deferred note, if one started, plays the
    // rest of the run (from its own zone) and this sample's frame goes to its output pair.
    const auto handOver = [&] (int32_t j, float left, float right)
    {
        currentRun = &run;
        runIndex = j;
        finish();
        currentRun = nullptr;

        if (! isActive())
            return;

        const int32_t kn = outputChannel (numChannels);
        const int32_t i = run.firstSample + j;
        channels[kn][i] += left * run.gainL[j];

        if (kn + 1 < numChannels)
            channels[kn + 1][i] += right * run.gainR[j];

        if (j + 1 < to)
            renderRun (run, j + 1, to, channels, numChannels);
    };

    for (int32_t j = from; j < to; ++j)
    {
        // The frame at the position.
        double x = pos;

        if (! (x >= 0.0))
            x = 0.0;
        else if (x > maxPosition)
            x = maxPosition;

        // x is not negative: truncation is the floor.
        const auto index = (int64_t) x;
        const float t = (float) (x - (double) index);
        float l, r;

        if (index >= 1 && index + 2 < frameCount)
        {
            if (t == 0.0f)
            {
                // The polynomial kind does not pass through the frames.
                const Sample* p = buffer + index * numFrameChannels;
                l = (float) p[0] * scale;
                r = numFrameChannels == 2 ? (float) p[1] * scale : l;
            }
            else
            {
               #if defined (__SSE2__)
                if constexpr (numFrameChannels == 2)
                    readStereoKernel<Sample, kind> (buffer, index, t, l, r);
                else
               #endif
                    readKernel<Sample, numFrameChannels, kind> (buffer, index, t, l, r);
            }
        }
        else
        {
            readZoneInterpolated (x, l, r);
        }

        // The envelope.
        if (releasing.load (std::memory_order_relaxed))
        {
            const bool fast = stolen || isFastReleasing();
            float coef;

            if (! (zoneReleaseCoef > 0.0f))
            {
                env = 0.0f;
                coef = fast ? fastCoef : 0.0f;
            }
            else
            {
                coef = fast ? fastCoef : std::max (zoneReleaseCoef, slowestReleaseCoef);
            }

            env -= (env + releaseAim) * coef;

            if (! (env > 0.0f))
            {
                store();
                handOver (j, 0.0f, 0.0f);
                return;
            }
        }
        else if (attack)
        {
            env += (attackAim - env) * attackCoef;

            if (! (env <= 1.0f))
            {
                env = 1.0f;
                attack = false;
            }
        }
        else if (decayCoef != 0.0f)
        {
            env += (sustainLevel - env) * decayCoef;
        }

        l *= env;
        r *= env;
        gL = approach (gL, targetL, gainStep);
        gR = approach (gR, targetR, gainStep);
        l = (float) (l * gL);
        r = (float) (r * gR);

        // The pitch changes only while the bend moves, the LFO modulates it or a glide runs.
        if (run.pitchMoving[j] != 0 || lfoOn || gliding || lfoIn)
        {
            if (gliding)
            {
                if (std::abs (glideStep) > std::abs (glideTarget - glide))
                    glide = glideTarget;
                else
                    glide += glideStep;
            }

            inc = pitchIncrement (baseRatio, run.pitch[j], glide, run.lfoValue[j], run.lfoDepth, run.lfoTarget, lfoIn);
        }

        double next = pos + inc;

        if (looping && next >= loopEndPosition)
            next = loopStartPosition + (next - loopEndPosition);

        pos = next;

        if (pos >= endPosition)
        {
            store();
            handOver (j, l, r);
            return;
        }

        outL[j] += l * run.gainL[j];

        if (outR != nullptr)
            outR[j] += r * run.gainR[j];
    }

    store();
}

//==============================================================================
void VVoice::readInterpolated (double x, float& left, float& right) noexcept
{
    if (! (x >= 0.0))
        x = 0.0;
    else if (x > maxPosition)
        x = maxPosition;

    if (streaming)
        readStreamInterpolated (x, left, right);
    else
        readZoneInterpolated (x, left, right);
}

void VVoice::readZoneInterpolated (double x, float& left, float& right) noexcept
{
    const double whole = std::floor (x);
    const auto i = (int64_t) whole;
    const float t = (float) (x - whole);

    // The polynomial kind does not pass through the frames; a whole position reads the
    // frame itself.
    if (t == 0.0f)
    {
        readFrame (i, left, right, false);
        return;
    }

    const void* buffer = zone->holdsInt16() ? (const void*) zone->getInt16Buffer() : (const void*) zone->getFloatBuffer();

    if (buffer != nullptr && kernel != nullptr && i >= 1 && (uint64_t) i + 2 < zone->getBufferFrames())
    {
        kernel (buffer, i, t, left, right);
        return;
    }

    // Near the ends: the frame before the first is silence, frames past the last repeat it.
    float l[4], r[4];

    for (int j = 0; j < 4; ++j)
    {
        const int64_t frame = i - 1 + j;

        if (frame < 0)
            l[j] = r[j] = 0.0f;
        else
            readFrame (frame, l[j], r[j], false);
    }

    left = interpolateSample (t, l[0], l[1], l[2], l[3], interpolation);
    right = mono ? left : interpolateSample (t, r[0], r[1], r[2], r[3], interpolation);
}

void VVoice::readStreamInterpolated (double x, float& left, float& right) noexcept
{
    const int64_t length = std::max (streamBufferFrames, (int32_t) 1);
    const double whole = std::floor (x);
    const int64_t i = (int64_t) whole % length;
    const float t = (float) (x - whole);

    if (t == 0.0f)
    {
        readFrame (i, left, right, false);
        return;
    }

    float l[4], r[4];

    // The frame before a half's first frame is the saved last frame of the half before;
    // frames past a half's end are the first frames of the other half.
    if (i == 0)
    {
        l[0] = lastFrameL;
        r[0] = lastFrameR;
    }
    else
    {
        readFrame (i - 1, l[0], r[0], false);
    }

    readFrame (i, l[1], r[1], false);

    for (int j = 2; j < 4; ++j)
    {
        const int64_t frame = i + j - 1;

        if (frame < length)
            readFrame (frame, l[j], r[j], false);
        else
            readFrame (frame - length, l[j], r[j], true);
    }

    left = interpolateSample (t, l[0], l[1], l[2], l[3], interpolation);
    right = mono ? left : interpolateSample (t, r[0], r[1], r[2], r[3], interpolation);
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
            start (next, deferredKey, deferredVelocity, deferredChannelTag);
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
    return stolen && deferredZone != nullptr && noteKey == deferredKey
            && (noteChannelTag == deferredChannelTag || deferredChannelTag == 0);
}

} // namespace vtr
