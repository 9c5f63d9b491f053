#pragma once

#include <cstdint>

namespace vtr
{

/** The interpolation formulas, written once for a single value and for the voices' vector
    forms alike (V: float or a vector of floats, each lane one value; T: the fraction, a
    float or a vector of them). Every form does the same operations in the same order, so
    each lane rounds exactly as the single value does. */
template <int kind, typename T, typename V>
[[gnu::always_inline]] inline V interpolate (T t, V xm1, V x0, V x1, V x2) noexcept
{
    static_assert (kind >= 0 && kind <= 2);

    if constexpr (kind == 0)
    {
        return x0 + (x1 - x0) * t;
    }
    else if constexpr (kind == 1)
    {
        const V c1 = 0.5f * (x1 - xm1);
        const V c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const V c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
        return x0 + t * (c1 + t * (c2 + t * c3));
    }
    else
    {
        const T z = t - 0.5f;
        const V even1 = x0 + x1, odd1 = x1 - x0;
        const V even2 = xm1 + x2, odd2 = x2 - xm1;
        const V c0 = even1 * 0.45868972f + even2 * 0.04131402f;
        const V c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
        const V c2 = even1 * -0.246185f + even2 * 0.24614027f;
        const V c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
}

/** Value between x0 and x1 at fraction t (0 <= t < 1), from four consecutive samples.
    kind: 0 linear, 1 Catmull-Rom cubic, 2 the 4-point 3rd-order polynomial optimal for
    2x-oversampled signals (z-form; it does not pass through the samples), else 0. */
inline float interpolateSample (float t, float xm1, float x0, float x1, float x2, int32_t kind) noexcept
{
    switch (kind)
    {
        case 0:  return interpolate<0> (t, xm1, x0, x1, x2);
        case 1:  return interpolate<1> (t, xm1, x0, x1, x2);
        case 2:  return interpolate<2> (t, xm1, x0, x1, x2);
        default: return 0.0f;
    }
}

} // namespace vtr
