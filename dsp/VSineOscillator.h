#pragma once

namespace vtr
{

/** Sine LFO: a phase in radians kept in [0, 2 pi), advanced by a fixed increment per tick. */
class VSineOscillator
{
public:
    /** 440 Hz at 44100 Hz, phase 0. */
    VSineOscillator() noexcept;

    /** The value at the current phase, then one step on; 0 and no step when disabled. */
    float tick() noexcept;

    /** Each of these recomputes the increment. The increment is kept within one half turn
        per tick (Nyquist) and a frequency or rate that is not a usable number stops the
        oscillator, so the phase always stays finite and in range. */
    void setFrequency (float hz) noexcept;
    void setSampleRate (double rate) noexcept;
    void updateIncrement() noexcept;

    void setDisabled (bool shouldBeDisabled) noexcept { disabled = shouldBeDisabled; }

    float getFrequency() const noexcept { return frequency; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getIncrement() const noexcept { return increment; }
    float getPhase() const noexcept { return phase; }
    float getTwoPi() const noexcept { return twoPi; }

    /** Moves the phase (wrapped into [0, 2 pi); not finite gives 0). */
    void setPhase (float newPhase) noexcept;

private:
    float pi;
    float twoPi;
    bool disabled = false;
    float frequency = 440.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 0.0f;
};

} // namespace vtr
