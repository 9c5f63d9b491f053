#pragma once

#include <cstdint>

namespace vtr
{

/** Value between x0 and x1 at fraction t (0 <= t < 1), from four consecutive samples.
    kind: 0 linear, 1 Catmull-Rom cubic, 2 the 4-point 3rd-order polynomial optimal for
    2x-oversampled signals (z-form; it does not pass through the samples), else 0. */
inline float interpolateSample (float t, float xm1, float x0, float x1, float x2, int32_t kind) noexcept
{
    switch (kind)
    {
        case 0:
            return x0 + (x1 - x0) * t;

        case 1:
        {
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
            return x0 + t * (c1 + t * (c2 + t * c3));
        }

        case 2:
        {
            const float z = t - 0.5f;
            const float even1 = x0 + x1, odd1 = x1 - x0;
            const float even2 = xm1 + x2, odd2 = x2 - xm1;
            const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
            const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
            const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
            const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }

        default:
            return 0.0f;
    }
}

} // namespace vtr
