#pragma once

#include "engine/Interpolation.h"

#include <cstdint>
#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace vtr::kernels
{

/** One interpolated frame from a buffer of interleaved frames (int16 full scale at
    32768, or float), between frames index and index + 1 at fraction t. Reads frames
    index - 1 .. index + 2. Inlined into the voices' loops, where the results stay in
    registers. */
template <typename Sample, int channels, int kind>
[[gnu::always_inline]] inline void readKernel (const void* frames, int64_t index, float t, float& left, float& right) noexcept
{
    constexpr float scale = std::is_same_v<Sample, int16_t> ? 1.0f / 32768.0f : 1.0f;
    const Sample* p = static_cast<const Sample*> (frames) + (index - 1) * channels;

    left = interpolate<kind> (t, (float) p[0] * scale, (float) p[channels] * scale,
                              (float) p[2 * channels] * scale, (float) p[3 * channels] * scale);

    if constexpr (channels == 2)
        right = interpolate<kind> (t, (float) p[1] * scale, (float) p[3] * scale,
                                   (float) p[5] * scale, (float) p[7] * scale);
    else
        right = left;
}

#if defined (__SSE2__)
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

    // Lane 0 left, lane 1 right.
    const __m128 y = interpolate<kind> (t, before, _mm_movehl_ps (before, before), after, _mm_movehl_ps (after, after));
    left = _mm_cvtss_f32 (y);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
}
#endif

/** The fastest scalar read of one frame for the layout: both channels of a stereo frame at
    once where SSE2 is there. The same results as readKernel. */
template <typename Sample, int channels, int kind>
[[gnu::always_inline]] inline void readFrameKernel (const Sample* frames, int64_t index, float t, float& left, float& right) noexcept
{
   #if defined (__SSE2__)
    if constexpr (channels == 2)
        readStereoKernel<Sample, kind> (frames, index, t, left, right);
    else
   #endif
        readKernel<Sample, channels, kind> (frames, index, t, left, right);
}

/** The frame at index + t: where t is 0 the frame itself (the polynomial kind does not
    pass through the frames), else the interpolated frame. The one direct read of the
    voices, their runs and their span mixers. */
template <typename Sample, int channels, int kind>
[[gnu::always_inline]] inline void readFrameAt (const Sample* frames, int64_t index, float t, float& left, float& right) noexcept
{
    if (t == 0.0f)
    {
        constexpr float scale = std::is_same_v<Sample, int16_t> ? 1.0f / 32768.0f : 1.0f;
        const Sample* p = frames + index * channels;
        left = (float) p[0] * scale;
        right = channels == 2 ? (float) p[1] * scale : left;
        return;
    }

    readFrameKernel<Sample, channels, kind> (frames, index, t, left, right);
}

} // namespace vtr::kernels
