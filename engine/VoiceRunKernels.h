#pragma once

#include <cstdint>

namespace vtr::kernels
{

/** A stretch of a voice's run in which nothing but the position moves: the envelope sits
    at a level it no longer leaves, the gains are at their targets and the pitch holds.
    Every frame reads straight from one buffer, at frame index[i] and fraction t[i]
    (1 <= index[i] and index[i] + 2 below the buffer's frame count). */
struct SteadySpan
{
    const void* frames = nullptr;   // interleaved int16 or float, one or two channels
    const int64_t* index = nullptr;
    const float* t = nullptr;
    int32_t count = 0;

    float envelope = 0.0f;
    double gainL = 0.0, gainR = 0.0;
    const float* masterL = nullptr;   // the run's master gains, from the span's first frame
    const float* masterR = nullptr;
    float* outL = nullptr;            // from the span's first frame; outR may be null
    float* outR = nullptr;
};

/** Interpolates the span's frames and adds them, times the envelope, the voice's gains and
    the master gains, to the outputs: the same values, bit for bit, as the voice's frame by
    frame loop. */
using SpanMixer = void (*) (const SteadySpan&) noexcept;

/** The instruction sets the mixers are built for (the wide ones on x86-64 only, and not
    in sanitized builds). */
enum class MixerLevel { baseline, avx2, avx512 };

/** The mixer for a layout and interpolation kind (any kind but 0 and 1 reads as 2), in
    the widest form the processor runs, chosen once when the program loads. */
SpanMixer spanMixer (bool int16Frames, int channels, int kind) noexcept;

/** The level spanMixer chose. */
MixerLevel spanMixerLevel() noexcept;

/** The mixer of one level, or null where that level isn't built or the processor lacks
    it: lets tests hold every form against the baseline. */
SpanMixer spanMixerAt (MixerLevel level, bool int16Frames, int channels, int kind) noexcept;

} // namespace vtr::kernels
