#include "engine/VLFO.h"

#include <cmath>

namespace vtr
{

namespace
{
    struct ShapeTables
    {
        float values[VLFO::numShapes][VLFO::tableSize];

        ShapeTables() noexcept
        {
            auto* triangle = values[0];

            for (int a = 0; a < 64; ++a)
            {
                triangle[a] = (float) a / 64.0f;
                triangle[64 + a] = (float) (64 - a) / 64.0f;
                triangle[128 + a] = (float) -a / 64.0f;
                triangle[192 + a] = (float) (a - 64) / 64.0f;
            }

            triangle[256] = 0.0f;

            // 2 pi formed in single precision, the sine taken in double; the last point is
            // the sine of that 2 pi, a hair above zero.
            const float twoPi = 2.0f * (4.0f * std::atan (1.0f));
            auto* sine = values[1];

            for (int i = 0; i <= 256; ++i)
                sine[i] = (float) std::sin ((double) twoPi * (double) i / 256.0);

            auto* saw = values[2];

            for (int i = 0; i < 256; ++i)
                saw[i] = 2.0f * (float) i / 255.0f - 1.0f;

            saw[256] = -1.0f;

            auto* square = values[3];

            for (int i = 0; i < 256; ++i)
                square[i] = i < 128 ? 1.0f : -1.0f;

            square[256] = 1.0f;

            auto* exponent = values[4];
            const float e = std::exp (1.0f);

            for (int b = 0; b < 128; ++b)
            {
                exponent[b] = 2.0f * (std::exp ((float) b / 128.0f) - 1.0f) / (e - 1.0f) - 1.0f;
                exponent[128 + b] = 2.0f * (std::exp ((float) (128 - b) / 128.0f) - 1.0f) / (e - 1.0f) - 1.0f;
            }

            exponent[256] = -1.0f;
        }
    };

    const ShapeTables& shapeTables() noexcept
    {
        static const ShapeTables tables;
        return tables;
    }
}

VLFO::VLFO()
{
    table.store (shapeTables().values[0], std::memory_order_relaxed);
    setRate (3.0f);
}

VLFO::~VLFO() = default;

const float* VLFO::getShapeTable (int32_t s) noexcept
{
    return (s >= 0 && s < numShapes) ? shapeTables().values[s] : nullptr;
}

void VLFO::setShape (int32_t newShape) noexcept
{
    if (const auto* t = getShapeTable (newShape))
    {
        table.store (t, std::memory_order_relaxed);
        shape.store (newShape, std::memory_order_relaxed);
    }
}

void VLFO::setSampleRate (float rate) noexcept
{
    sampleRate.store ((rate > 0.0f && std::isfinite (rate)) ? rate : 44100.0f, std::memory_order_relaxed);
}

void VLFO::setRate (float hz) noexcept
{
    // In single precision, as the increment has always been computed: hz x 256 / rate
    // table points per sample, in 8.24.
    float increment = hz * 256.0f / getSampleRate() * 16777216.0f;

    if (! (increment >= 0.0f) || ! std::isfinite (increment))
        increment = 0.0f;

    // A full cycle per sample or more: the phase would wrap anyway, so keep the part of
    // the increment below one cycle (converting the whole value would be out of range).
    constexpr float cycle = 4294967296.0f;

    if (increment >= cycle)
        increment = std::fmod (increment, cycle);

    phaseIncrement.store ((uint32_t) (uint64_t) increment, std::memory_order_relaxed);
}

} // namespace vtr
