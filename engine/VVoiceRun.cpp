#include "engine/VVoice.h"

#include "engine/EngineLimits.h"
#include "engine/FrameReadKernels.h"
#include "engine/InstrumentGroup.h"
#include "engine/Interpolation.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VoiceRunKernels.h"
#include "engine/VoiceSteps.h"

#include <algorithm>
#include <limits>
#include <type_traits>

// What a voice renders, written once: a run of samples between two events, read from the
// frames of a read window (the zone's, or a streamed voice's preload or half) where it
// can and through the general read elsewhere. A single frame is a run of one sample, so
// sample-by-sample rendering and runs give the same bits by construction.

namespace vtr
{

using namespace voicesteps;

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
    if (readsAsStream)
        return heldStreamWindow();

    FrameWindow w;

    // A voice of this class told to stream has no halves: it reads the zone's frames a
    // stream length at a time, through the general read.
    if (zone != nullptr && ! streaming)
    {
        w.frames = zone->holdsInt16() ? (const void*) zone->getInt16Buffer() : (const void*) zone->getFloatBuffer();
        w.count = (int64_t) std::min (zone->getBufferFrames(), (uint64_t) INT64_MAX);
    }

    w.end = std::numeric_limits<double>::infinity();
    return w;
}

bool VVoice::renderFrame (float& left, float& right) noexcept
{
    if (! isActive())
        return false;

    // The instrument's state now as a run of one sample, mixed with master gains of 1
    // into a silent pair of its own: the frame comes out as the voice made it (a negative
    // zero as zero, which sums the same).
    const auto& ip = instrument.params;
    const float pitch = instrument.getCurrentPitch();
    const uint8_t pitchMoving = instrument.isPitchMoving() ? 1 : 0;
    const float lfoValue = instrument.getLfo().value;
    const float unity = 1.0f;

    VoiceRun one;
    one.pitch = &pitch;
    one.pitchMoving = &pitchMoving;
    one.lfoValue = &lfoValue;
    one.gainL = &unity;
    one.gainR = &unity;
    one.lfoDepth = effectiveLfoDepth (ip);
    one.lfoTarget = loadRelaxed (ip.lfoTarget);

    float l = 0.0f, r = 0.0f;
    float* pair[2] = { &l, &r };
    renderRun (one, 0, 1, pair, 2);

    // Stopped during the frame, and no deferred note took over.
    if (! isActive())
        return false;

    left = l;
    right = r;
    return true;
}

void VVoice::renderRun (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
    if (zone == nullptr || from >= to || ! isActive())
        return;

    // The frame layout and the kind are chosen once per run; the loop itself has no
    // indirect calls. A voice whose window holds no frames reads every frame through the
    // general read, whatever layout it is rendered with.
    const bool int16Frames = zone->holdsInt16();
    const bool stereo = zone->getNumChannels() == 2;

    #define VTR_RUN_KINDS(S, C, R) \
        switch (interpolation) \
        { \
            case 0:  renderFrames<S, C, 0, R> (run, from, to, channels, numChannels); break; \
            case 1:  renderFrames<S, C, 1, R> (run, from, to, channels, numChannels); break; \
            default: renderFrames<S, C, 2, R> (run, from, to, channels, numChannels); break; \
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

//==============================================================================
template <typename Sample, int numFrameChannels, int kind>
[[gnu::always_inline]] inline void VVoice::readAt (const FrameWindow& window, double x, float& left, float& right) noexcept
{
    const auto at = readPointAt (x);
    const auto index = at.whole - window.base;

    if (window.frames != nullptr && window.holds (index))
        kernels::readFrameAt<Sample, numFrameChannels, kind> (static_cast<const Sample*> (window.frames), index, at.t, left, right);
    else
        readGeneral (at.whole, at.t, left, right);
}

void VVoice::readGeneral (int64_t whole, float t, float& left, float& right) noexcept
{
    // The polynomial kind does not pass through the frames; a whole position reads the
    // frame itself (and only it: a streamed voice counts a missing half when it reads it).
    if (t == 0.0f)
    {
        neighbourFrame (whole, 0, left, right);
        return;
    }

    float l[4], r[4];

    for (int j = 0; j < 4; ++j)
        neighbourFrame (whole, j - 1, l[j], r[j]);

    left = interpolateSample (t, l[0], l[1], l[2], l[3], interpolation);
    right = mono ? left : interpolateSample (t, r[0], r[1], r[2], r[3], interpolation);
}

void VVoice::neighbourFrame (int64_t whole, int offset, float& left, float& right) noexcept
{
    if (readsAsStream)
    {
        const int64_t frame = soundFrameOfStream (whole + offset);

        if (frame >= 0)
            readFrame (frame, left, right, false);
        else
            left = right = 0.0f;

        return;
    }

    if (streaming)
    {
        const int64_t length = std::max (streamBufferFrames, (int32_t) 1);
        const int64_t frame = whole % length + offset;

        if (frame < 0)
        {
            left = lastFrameL;
            right = lastFrameR;
        }
        else if (frame < length)
        {
            readFrame (frame, left, right, false);
        }
        else
        {
            readFrame (frame - length, left, right, true);
        }

        return;
    }

    // Near the ends: the frame before the first is silence at the start of the note, frames
    // past the last repeat it. Once a loop that starts at frame 0 has wrapped, the frame
    // played before frame 0 is the loop's last one; silence there would dip every pass.
    const int64_t frame = whole + offset;

    if (frame >= 0)
        readFrame (frame, left, right, false);
    else if (loopWrapped)
        readFrame ((int64_t) std::min (loopEndPosition, maxPosition) - 1, left, right, false);
    else
        left = right = 0.0f;
}

//==============================================================================
template <typename Sample, int numFrameChannels, int kind, bool streamed>
void VVoice::renderFrames (const VoiceRun& run, int32_t from, int32_t to, float* const* channels, int32_t numChannels) noexcept
{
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
    // in sequence, then the frames of the whole stretch at once. A lone frame (the last of
    // a run, or a frame rendered by itself) has nothing to gain from it.
    const bool pitchHolds = ! lfoOn && ! gliding;
    constexpr int32_t spanCapacity = 256;
    int64_t spanIndex[spanCapacity];
    float spanT[spanCapacity];

    for (int32_t j = from; j < to; ++j)
    {
        if (buffer != nullptr && j + 1 < to && pitchHolds && ! lfoIn && ! attack && run.pitchMoving[j] == 0 && gL == targetL && gR == targetR
             && ! releasing.load (std::memory_order_relaxed) && levelHolds (env, coefs))
        {
            int32_t n = 0;
            bool crossed = false;
            double counter = streamCounter;

            for (int32_t i = j; i < to && n < spanCapacity && run.pitchMoving[i] == 0; ++i)
            {
                const auto at = readPointAt (streamed ? counter : pos);
                const auto index = at.whole - window.base;
                bool wraps = false;
                const double next = nextPosition (pos, inc, looping, loopStartPosition, loopEndPosition, wraps);

                // Frames near the window's edges and the last frame take the path below.
                if (! window.holds (index) || next >= endPosition)
                    break;

                spanIndex[n] = index;
                spanT[n] = at.t;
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
                kernels::spanMixer (std::is_same_v<Sample, int16_t>, numFrameChannels, kind) (span);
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

        // The frame at the read position; a streamed voice's counter then moves on by the
        // increment the frame was read with (before this frame's pitch step).
        float l, r;
        readAt<Sample, numFrameChannels, kind> (window, streamed ? streamCounter : pos, l, r);

        if constexpr (streamed)
        {
            streamCounter += inc;

            // Into the next part of the stream past the window's end; a new window then,
            // or again while a half is missing (its refill may land at any time).
            if (streamCounter >= window.end)
            {
                crossWindow();
                window = readWindow();
                buffer = static_cast<const Sample*> (window.frames);
            }
            else if (buffer == nullptr)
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

        gL = approach (gL, targetL, gainStep);
        gR = approach (gR, targetR, gainStep);
        scaleFrame (l, r, env, gL, gR);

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
