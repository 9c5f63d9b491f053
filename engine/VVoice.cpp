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
#include "engine/VoiceRunKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>


namespace vtr
{

using kernels::readKernel;
using kernels::readFrameKernel;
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

    // Gain ramp per frame (the single-precision constant, as a double).
    constexpr double gainStep = (double) 0.01f;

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

    double approach (double gain, double target) noexcept
    {
        if (std::abs (gain - target) < gainStep)
            return target;

        return target > gain ? gain + gainStep : gain - gainStep;
    }

    /** The zone's envelope settings, read once per run (or per frame sample by sample). */
    struct EnvelopeCoefs
    {
        float attack, decay, sustain, release;

        explicit EnvelopeCoefs (const SampleZone& zone) noexcept
            : attack (loadRelaxed (zone.attackCoef)), decay (loadRelaxed (zone.decayCoef)),
              sustain (loadRelaxed (zone.sustainLevel)), release (loadRelaxed (zone.releaseCoef))
        {
        }
    };

    /** One envelope step: attack toward 1, decay toward the sustain level, release toward
        0 (fast for a stolen or fast-released voice). False when the release ended. */
    [[gnu::always_inline]] inline bool stepLevel (float& level, bool& attacking, bool releasing, bool fast,
                                                  const EnvelopeCoefs& c) noexcept
    {
        if (releasing)
        {
            float coef;

            if (! (c.release > 0.0f))
            {
                // No release time: the voice stops on this step, fast or not.
                level = 0.0f;
                coef = fast ? VVoice::fastReleaseCoef : 0.0f;
            }
            else
            {
                coef = fast ? VVoice::fastReleaseCoef : std::max (c.release, slowestReleaseCoef);
            }

            level -= (level + releaseAim) * coef;
            return level > 0.0f;
        }

        if (attacking)
        {
            level += (attackAim - level) * c.attack;

            if (! (level <= 1.0f))
            {
                level = 1.0f;
                attacking = false;
            }
        }
        else if (c.decay != 0.0f)
        {
            level += (c.sustain - level) * c.decay;
        }

        return true;
    }

    /** True when an envelope step leaves the level where it is (the attack over and no
        release). */
    [[gnu::always_inline]] inline bool levelHolds (float level, const EnvelopeCoefs& c) noexcept
    {
        float next = level;

        if (c.decay != 0.0f)
            next += (c.sustain - level) * c.decay;

        return next == level;
    }

    /** The glide ratio one frame on toward its target. */
    [[gnu::always_inline]] inline void stepGlide (float& ratio, float target, float step) noexcept
    {
        if (std::abs (step) > std::abs (target - ratio))
            ratio = target;
        else
            ratio += step;
    }

    /** The position one frame on; one wrap per frame: an increment longer than the loop
        leaves the position past the loop end, and the next frame wraps again. */
    [[gnu::always_inline]] inline double nextPosition (double position, double increment, bool looping,
                                                       double loopStart, double loopEnd) noexcept
    {
        double next = position + increment;

        if (looping && next >= loopEnd)
            next = loopStart + (next - loopEnd);

        return next;
    }

    /** A read position bounded to where it still holds a fraction. */
    [[gnu::always_inline]] inline double boundedPosition (double x) noexcept
    {
        if (! (x >= 0.0))
            return 0.0;

        return x > maxPosition ? maxPosition : x;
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
        streamedRead = false;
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

    if (streamedRead)
    {
        readInterpolated (streamCounter, l, r);

        // No window sample by sample: the crossing is checked on every frame.
        advanceStream (increment, 0.0);
    }
    else
    {
        readInterpolated (position, l, r);
    }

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
    gainL = approach (gainL, (double) loadRelaxed (zone->panGainL) * level * velocityGain);
    gainR = approach (gainR, (double) loadRelaxed (zone->panGainR) * level * velocityGain);
    l = (float) (l * gainL);
    r = (float) (r * gainR);

    // The pitch changes only while the bend moves, the LFO modulates it or a glide runs.
    const bool lfoOn = (currentRun != nullptr ? currentRun->lfoDepth : loadRelaxed (instrument.params.lfoDepth)) > 0.0f;
    const bool bendMoving = currentRun != nullptr ? currentRun->pitchMoving[runIndex] != 0 : instrument.isPitchMoving();

    if (bendMoving || lfoOn || glideMs > 0.0f || lfoInIncrement)
    {
        if (glideMs > 0.0f)
            stepGlide (glideRatio, glideTarget, glideStep);

        updatePitch();
    }

    position = nextPosition (position, increment, looping, loopStartPosition, loopEndPosition);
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
    const bool fast = stolen || isFastReleasing();

    if (! stepLevel (envelopeLevel, attacking, releasing.load (std::memory_order_relaxed), fast, EnvelopeCoefs (*zone)))
    {
        finish();
        return false;
    }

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

VVoice::FrameWindow VVoice::readWindow() noexcept
{
    FrameWindow w;

    if (zone != nullptr)
    {
        w.frames = zone->holdsInt16() ? (const void*) zone->getInt16Buffer() : (const void*) zone->getFloatBuffer();
        w.count = (int64_t) std::min (zone->getBufferFrames(), (uint64_t) INT64_MAX);
    }

    w.end = std::numeric_limits<double>::infinity();
    return w;
}

void VVoice::renderRun (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    const void* buffer = zone != nullptr ? (zone->holdsInt16() ? (const void*) zone->getInt16Buffer()
                                                               : (const void*) zone->getFloatBuffer())
                                         : nullptr;

    // A voice reading a stream it doesn't manage, or a zone without frames, goes frame by frame.
    if ((streaming && ! streamedRead) || buffer == nullptr || from >= to)
    {
        renderRunFrames (run, from, to, channels, numChannels);
        return;
    }

    const bool int16Frames = zone->holdsInt16();
    const bool stereo = zone->getNumChannels() == 2;

    // The kernel is chosen once per run; the loop itself has no indirect calls.
    #define VTR_RUN_KINDS(S, C, R) \
        switch (interpolation) \
        { \
            case 0:  renderRunWith<S, C, 0, R> (run, from, to, channels, numChannels); break; \
            case 1:  renderRunWith<S, C, 1, R> (run, from, to, channels, numChannels); break; \
            default: renderRunWith<S, C, 2, R> (run, from, to, channels, numChannels); break; \
        }

    #define VTR_RUN_SOURCES(S, C) \
        if (streamedRead) { VTR_RUN_KINDS (S, C, true) } else { VTR_RUN_KINDS (S, C, false) }

    if (int16Frames)
    {
        if (stereo) { VTR_RUN_SOURCES (int16_t, 2) } else { VTR_RUN_SOURCES (int16_t, 1) }
    }
    else
    {
        if (stereo) { VTR_RUN_SOURCES (float, 2) } else { VTR_RUN_SOURCES (float, 1) }
    }

    #undef VTR_RUN_SOURCES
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

template <typename Sample, int numFrameChannels, int kind, bool streamed>
void VVoice::renderRunWith (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    constexpr float scale = std::is_same_v<Sample, int16_t> ? 1.0f / 32768.0f : 1.0f;

    // Constant within a run: the zone's coefficients and levels and the instrument's LFO
    // settings change only between runs (events) or from other threads.
    const EnvelopeCoefs coefs (*zone);
    const double level = loadRelaxed (zone->level);
    const double targetL = (double) loadRelaxed (zone->panGainL) * level * velocityGain;
    const double targetR = (double) loadRelaxed (zone->panGainR) * level * velocityGain;
    const bool lfoOn = run.lfoDepth > 0.0f;
    const bool gliding = glideMs > 0.0f;

    const int32_t k = outputChannel (numChannels);
    float* outL = channels[k] + run.firstSample;
    float* outR = k + 1 < numChannels ? channels[k + 1] + run.firstSample : nullptr;

    // The frames read directly: the zone's, or the part of the stream being played. A
    // streamed run moves to the next window only where its counter crosses a half or the
    // preload's end.
    FrameWindow window = readWindow();
    const Sample* buffer = static_cast<const Sample*> (window.frames);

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

    // Stretches in which only the position moves go to the span mixer: the positions first,
    // in sequence, then the frames of the whole stretch at once.
    const auto mixSpan = kernels::spanMixer (std::is_same_v<Sample, int16_t>, numFrameChannels, kind);
    const bool pitchHolds = ! lfoOn && ! gliding;
    constexpr int32_t spanCapacity = 256;
    int64_t spanIndex[spanCapacity];
    float spanT[spanCapacity];

    for (int32_t j = from; j < to; ++j)
    {
        if (buffer != nullptr && pitchHolds && ! lfoIn && ! attack && run.pitchMoving[j] == 0 && gL == targetL && gR == targetR
             && ! releasing.load (std::memory_order_relaxed) && levelHolds (env, coefs))
        {
            int32_t n = 0;
            bool crossed = false;
            double counter = streamCounter;

            for (int32_t i = j; i < to && n < spanCapacity && run.pitchMoving[i] == 0; ++i)
            {
                const double x = boundedPosition (streamed ? counter : pos);
                const auto whole = (int64_t) x;
                const auto index = whole - window.base;
                const double next = nextPosition (pos, inc, looping, loopStartPosition, loopEndPosition);

                // Frames near the window's edges and the last frame take the path below.
                if (! (index >= 1 && index + 2 < window.count) || next >= endPosition)
                    break;

                spanIndex[n] = index;
                spanT[n] = (float) (x - (double) whole);
                ++n;
                pos = next;

                if constexpr (streamed)
                {
                    counter += inc;

                    if (counter >= window.end)
                    {
                        crossed = true;
                        break;
                    }
                }
            }

            streamCounter = counter;

            if (n > 0)
            {
                kernels::SteadySpan span;
                span.frames = buffer;
                span.index = spanIndex;
                span.t = spanT;
                span.count = n;
                span.envelope = env;
                span.gainL = gL;
                span.gainR = gR;
                span.masterL = run.gainL + j;
                span.masterR = run.gainR + j;
                span.outL = outL + j;
                span.outR = outR != nullptr ? outR + j : nullptr;
                mixSpan (span);
                j += n;
            }

            // The frames of the window left are mixed: the stream may now move on.
            if constexpr (streamed)
            {
                if (crossed)
                {
                    crossWindow();
                    window = readWindow();
                    buffer = static_cast<const Sample*> (window.frames);
                }
            }

            if (j >= to)
                break;
        }

        // The frame at the read position.
        const double x = boundedPosition (streamed ? streamCounter : pos);

        // x is not negative: truncation is the floor.
        const auto whole = (int64_t) x;
        const auto index = whole - window.base;
        const float t = (float) (x - (double) whole);
        float l, r;

        if (buffer != nullptr && index >= 1 && index + 2 < window.count)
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
                readFrameKernel<Sample, numFrameChannels, kind> (buffer, index, t, l, r);
            }
        }
        else
        {
            readInterpolated (x, l, r);
        }

        if constexpr (streamed)
        {
            const double windowEnd = window.end;
            advanceStream (inc, windowEnd);

            // A new window past a crossing, or again while a half is missing (its refill
            // may land at any time).
            if (streamCounter >= windowEnd || buffer == nullptr)
            {
                window = readWindow();
                buffer = static_cast<const Sample*> (window.frames);
            }
        }

        // The envelope.
        if (! stepLevel (env, attack, releasing.load (std::memory_order_relaxed), stolen || isFastReleasing(), coefs))
        {
            store();
            handOver (j, 0.0f, 0.0f);
            return;
        }

        l *= env;
        r *= env;
        gL = approach (gL, targetL);
        gR = approach (gR, targetR);
        l = (float) (l * gL);
        r = (float) (r * gR);

        // The pitch changes only while the bend moves, the LFO modulates it or a glide runs.
        if (run.pitchMoving[j] != 0 || lfoOn || gliding || lfoIn)
        {
            if (gliding)
                stepGlide (glide, glideTarget, glideStep);

            inc = pitchIncrement (baseRatio, run.pitch[j], glide, run.lfoValue[j], run.lfoDepth, run.lfoTarget, lfoIn);
        }

        pos = nextPosition (pos, inc, looping, loopStartPosition, loopEndPosition);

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
    x = boundedPosition (x);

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
