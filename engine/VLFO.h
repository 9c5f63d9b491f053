#pragma once

#include <atomic>
#include <cstdint>

namespace vtr
{

/** The instrument's low-frequency oscillator: a 257-point table of one cycle read with a
    32-bit 8.24 fixed-point phase (top 8 bits the point, low 24 bits the fraction toward
    the next one) and linear interpolation. Output -1..+1 for every shape.

    The five shape tables are built once per process and never change; a shape change
    only swaps which one is read, and the rate is one whole 32-bit value, so parameter
    updates on other threads never race with the audio thread's ticks. */
class VLFO
{
public:
    VLFO();
    virtual ~VLFO();

    static constexpr int tableSize = 257;
    static constexpr int numShapes = 5;

    /** LfoShape: 0 Triangle, 1 Sin, 2 Saw, 3 Square, 4 Exponent; any other value leaves
        the shape as it is. The phase runs on. */
    void setShape (int32_t shape) noexcept;
    int32_t getShape() const noexcept { return shape.load (std::memory_order_relaxed); }

    /** The rate the increment is computed for; 44100 when rate is not a positive number.
        The increment follows at the next setRate. */
    void setSampleRate (float rate) noexcept;
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** Phase increment for a rate in Hz: hz x 2^32 / sample rate, truncated. A negative,
        NaN or infinite rate stops the oscillator where it is; a rate at or above the
        sample rate wraps to its alias below it. */
    void setRate (float hz) noexcept;
    uint32_t getPhaseIncrement() const noexcept { return phaseIncrement.load (std::memory_order_relaxed); }

    uint32_t getPhase() const noexcept { return phase; }
    void setPhase (uint32_t newPhase) noexcept { phase = newPhase; }

    /** The value at the current phase, then one step; the value is also kept in `value`.
        Audio thread. */
    float tick() noexcept
    {
        const float* t = table.load (std::memory_order_relaxed);
        const uint32_t p = phase;
        const uint32_t i = p >> 24;
        const float f = (float) (p & 0xffffffu) * (1.0f / 16777216.0f);
        phase = p + phaseIncrement.load (std::memory_order_relaxed);
        value = (1.0f - f) * t[i] + f * t[i + 1];
        return value;
    }

    /** The table in use (tableSize values). */
    const float* getTable() const noexcept { return table.load (std::memory_order_relaxed); }

    /** The table of a shape, or null for a value outside 0..4. */
    static const float* getShapeTable (int32_t shape) noexcept;

    /** Last output; written by the render loop once per sample, read by voices. */
    float value = 0.0f;

private:
    std::atomic<float> sampleRate { 44100.0f };
    uint32_t phase = 0;
    std::atomic<uint32_t> phaseIncrement { 0 };
    std::atomic<const float*> table { nullptr };
    std::atomic<int32_t> shape { 0 };

    VLFO (const VLFO&) = delete;
    VLFO& operator= (const VLFO&) = delete;
};

} // namespace vtr
