#pragma once

#include <cstdint>

namespace vtr
{

/** A biquad section in direct form I: normalised coefficients and the last two inputs
    and outputs. A plain record of nine floats; the engine filter of output pair 1. */
struct VFilterSection
{
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float y1 = 0, y2 = 0, x1 = 0, x2 = 0;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

    /** Writes the five coefficients of an Audio EQ Cookbook design; the state is kept.

        type: 0 low-pass, 1 high-pass, 2 band-pass (constant skirt gain), 3 band-pass (0 dB
        peak), 4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf; gainDb is used by
        6 to 8 only. Any other type gives a pass-through. The frequency is kept inside
        (0, Nyquist) so the section is always stable; a frequency, rate, Q or gain that is
        not a usable number leaves the coefficients as they were. */
    static void design (VFilterSection& section, int32_t type, double frequency, double sampleRate,
                        double q, double gainDb) noexcept;
};

} // namespace vtr
