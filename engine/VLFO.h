#pragma once

#include <cstdint>

namespace vtr
{

/** The instrument's low-frequency oscillator: a one-cycle table read with an 8.24
    fixed-point phase. */
class VLFO
{
public:
    VLFO();

    void setSampleRate (float rate) noexcept;
    float getSampleRate() const noexcept { return sampleRate; }

    float value = 0.0f;

private:
    float sampleRate = 44100.0f;
};

} // namespace vtr
