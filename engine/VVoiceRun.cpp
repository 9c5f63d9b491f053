#include "engine/VVoice.h"

#include "engine/FrameReadKernels.h"
#include "engine/InstrumentGroup.h"
#include "engine/EngineLimits.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VoiceRunKernels.h"
#include "engine/VoiceSteps.h"

#include <algorithm>
#include <limits>
#include <type_traits>

// A voice's runs: the samples between two events rendered in one go, from the frames of
// a read window (the zone's, or a streamed voice's preload or half), with the same steps
// and the same results as the frame-by-frame path.

namespace vtr
{

using namespace voicesteps;
using kernels::readFrameKernel;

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
    const EnvelopeCoefs coefs (*zone, instrument.getFastReleaseCoef());
    const double gainStep = instrument.getSmoothingStep();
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
                bool wraps = false;
                const double next = nextPosition (pos, inc, looping, loopStartPosition, loopEndPosition, wraps);

                // Frames near the window's edges and the last frame take the path below.
                if (! (index >= 1 && index + 2 < window.count) || next >= endPosition)
                    break;

                spanIndex[n] = index;
                spanT[n] = (float) (x - (double) whole);
                ++n;
                pos = next;
                loopWrapped = loopWrapped || wraps;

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
        gL = approach (gL, targetL, gainStep);
        gR = approach (gR, targetR, gainStep);
        l = (float) (l * gL);
        r = (float) (r * gR);

        // The pitch changes only while the bend moves, the LFO modulates it or a glide runs.
        if (run.pitchMoving[j] != 0 || lfoOn || gliding || lfoIn)
        {
            if (gliding)
                stepGlide (glide, glideTarget, glideStep);

            inc = pitchIncrement (baseRatio, run.pitch[j], glide, run.lfoValue[j], run.lfoDepth, run.lfoTarget, lfoIn);
        }

        pos = nextPosition (pos, inc, looping, loopStartPosition, loopEndPosition, loopWrapped);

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

} // namespace vtr
