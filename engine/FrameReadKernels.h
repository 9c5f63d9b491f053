#pragma once

#include "engine/Interpolation.h"

#include <cstdint>
#include <type_traits>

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

    left = interpolateSample (t, (float) p[0] * scale, (float) p[channels] * scale,
                              (float) p[2 * channels] * scale, (float) p[3 * channels] * scale, kind);

    if constexpr (channels == 2)
        right = interpolateSample (t, (float) p[1] * scale, (float) p[3] * scale,
                                   (float) p[5] * scale, (float) p[7] * scale, kind);
    else
        right = left;
}

using ReadKernel = void (*) (const void*, int64_t, float, float&, float&) noexcept;

/** The kernel for an interpolation kind (any value other than 0 and 1 reads as 2). */
template <typename Sample, int channels>
ReadKernel kernelFor (int32_t kind) noexcept
{
    switch (kind)
    {
        case 0:  return &readKernel<Sample, channels, 0>;
        case 1:  return &readKernel<Sample, channels, 1>;
        default: return &readKernel<Sample, channels, 2>;
    }
}

} // namespace vtr::kernels
