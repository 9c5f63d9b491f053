#pragma once

namespace vtr
{

/** First-order low-pass by the bilinear transform with a prewarped cutoff: the distortion's
    decimation filter. Processing is inline: y = b0 x + b1 x1 - a1 y1. */
class VOnePole
{
public:
    /** Designed for 22050 Hz at 44100 Hz (kept just below Nyquist), state cleared. */
    VOnePole() noexcept;

    /** New coefficients; clears the state. The cutoff is kept inside (0, Nyquist); a cutoff
        or rate that is not usable leaves the filter as it was. */
    void design (float cutoff, float sampleRate) noexcept;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    float a0 = 0.0f, rawA1 = 0.0f, rawB0 = 1.0f, rawB1 = 1.0f;
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;
};

} // namespace vtr
