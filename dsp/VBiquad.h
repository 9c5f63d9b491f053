#pragma once

#include <cstdint>

namespace vtr
{

/** A self-contained low-pass or high-pass biquad (the delay's tone filters): its own
    design, the unnormalised terms of the last design, and direct-form-I state.
    Never designed, it outputs 0. */
class VBiquad
{
public:
    /** type 0 low-pass, 1 high-pass; any other type gives a pass-through. The frequency is
        kept inside (0, Nyquist); a frequency, rate or Q that is not usable leaves the filter
        as it was. The state is kept, so a redesign while running continues smoothly. */
    void design (int32_t type, double frequency, double sampleRate, double q, double gainDb) noexcept;

    float processSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

    void clearState() noexcept { y1 = y2 = x1 = x2 = 0.0f; }

    float frequency = 0.0f;
    float q = 0.0f;
    float gainDb = 0.0f;
    int32_t type = 1;
    double alpha = 0.0;
    double rawA0 = 0.0, rawA1 = 0.0, rawA2 = 0.0, rawB0 = 0.0, rawB1 = 0.0, rawB2 = 0.0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    // The state is updated as one 16-byte group: aligned, it never straddles a cache line,
    // where the next sample's reads of it would stall.
    alignas (16) float y1 = 0.0f;
    float y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;
};

} // namespace vtr
