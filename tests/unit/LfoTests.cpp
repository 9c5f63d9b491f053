/*
 * Tests VLFO, an oscillator that reads a waveform table at a 32-bit phase: the top 8 bits pick a
 * table point and the low 24 bits place the output on the straight line to the next point. Each
 * test sets shape, sample rate, rate or phase directly, then checks the table, the phase increment
 * or what tick returns. One VLFO is reused across cases, because a shape change is expected to
 * keep the phase and rate.
 */
#include "engine/EngineEnums.h"
#include "engine/VLFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vtr;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Phase of a table point plus a fraction of the way to the next. */
    uint32_t phaseAt (int point, double fraction)
    {
        // The point must be 0..255 to fit the top byte, and the fraction is scaled by 2^24. For
        // example, point 100 and fraction 0.5 give 0x64000000 | 0x800000 = 0x64800000.
        return ((uint32_t) point << 24) | (uint32_t) (fraction * 16777216.0);
    }

    float tickAt (VLFO& lfo, uint32_t phase)
    {
        // The tests expect tick to return the value at the phase just set, and only then to
        // advance it.
        lfo.setPhase (phase);
        return lfo.tick();
    }
}

TEST (LfoTest, EveryShapeMatchesItsFormula)
{
    struct Case
    {
        int32_t shape;
        const char* name;
        // Point 256 is included so that interpolation from point 255 has a neighbour to reach.
        std::function<double (int)> formula;   // points 0..256
    };

    const double e = std::exp (1.0);
    // For every shape, point 256 equals point 0, so the cycle closes. The saw climbs to +1 at
    // point 255 and is back at -1 by point 256.
    const Case cases[] = {
        { lfoTriangle, "triangle", [] (int i)
            { return i < 64 ? i / 64.0 : i < 192 ? (128 - i) / 64.0 : (i - 256) / 64.0; } },
        { lfoSin, "sine", [] (int i) { return std::sin (2.0 * pi * i / 256.0); } },
        { lfoSaw, "saw", [] (int i) { return i == 256 ? -1.0 : 2.0 * i / 255.0 - 1.0; } },
        { lfoSquare, "square", [] (int i) { return (i < 128 || i == 256) ? 1.0 : -1.0; } },
        { lfoExponent, "exponent", [e] (int i)
            { return i == 256 ? -1.0 : i < 128 ? 2.0 * (std::exp (i / 128.0) - 1.0) / (e - 1.0) - 1.0
                                               : 2.0 * (std::exp ((256 - i) / 128.0) - 1.0) / (e - 1.0) - 1.0; } },
    };

    VLFO lfo;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lfo.setShape (c.shape);
        EXPECT_EQ (lfo.getShape(), c.shape);
        const float* table = lfo.getTable();

        // ASSERT stops a case at its first wrong point rather than flooding the output.
        for (int i = 0; i < VLFO::tableSize; ++i)
            ASSERT_NEAR (table[i], c.formula (i), 1e-6) << "point " << i;

        // Between points the output is the straight line between them.
        for (int point : { 0, 37, 127, 128, 200, 255 })
            for (double f : { 0.0, 0.25, 0.5, 0.9 })
                ASSERT_NEAR (tickAt (lfo, phaseAt (point, f)), (1.0 - f) * table[point] + f * table[point + 1], 1e-6)
                    << point << " + " << f;
    }

    // The values the exponent shape is known by.
    lfo.setShape (lfoExponent);
    EXPECT_FLOAT_EQ (lfo.getTable()[0], -1.0f);
    // Worked through the formula: 2 * (e^(1/128) - 1) / (e - 1) - 1 ≈ 2 * 0.0078431 / 1.71828 - 1
    // ≈ -0.99087.
    EXPECT_NEAR (lfo.getTable()[1], -0.99087, 1e-5);
    EXPECT_NEAR (lfo.getTable()[64], -0.24492, 1e-5);
    EXPECT_NEAR (lfo.getTable()[127], 0.97538, 1e-5);
    EXPECT_NEAR (lfo.getTable()[128], 1.0, 1e-6);

    // The last 1/256 of a saw falls from +1 back to -1.
    lfo.setShape (lfoSaw);
    EXPECT_FLOAT_EQ (tickAt (lfo, phaseAt (255, 0.0)), 1.0f);
    EXPECT_NEAR (tickAt (lfo, phaseAt (255, 0.5)), 0.0, 1e-6);
    EXPECT_FLOAT_EQ (tickAt (lfo, 0), -1.0f);
}

TEST (LfoTest, ShapeChangesKeepThePhaseAndIgnoreUnknownShapes)
{
    VLFO lfo;
    // A new LFO starts as a triangle.
    EXPECT_EQ (lfo.getShape(), lfoTriangle);
    lfo.setShape (lfoSquare);

    for (int32_t unknown : { -1, 5, 1000 })
    {
        // An unknown shape leaves both the shape and its table as they were.
        lfo.setShape (unknown);
        EXPECT_EQ (lfo.getShape(), lfoSquare);
        EXPECT_EQ (lfo.getTable(), VLFO::getShapeTable (lfoSquare));
    }

    lfo.setPhase (phaseAt (100, 0.5));
    lfo.setShape (lfoSin);
    EXPECT_EQ (lfo.getPhase(), phaseAt (100, 0.5));
}

TEST (LfoTest, RateSetsTheIncrementAndBadRatesStopIt)
{
    const float two32 = 4294967296.0f;
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        float sampleRate, hz;
        uint32_t expected;
    };

    // The increment is hz / sampleRate * 2^32, so 3 Hz at 44100 gives about 292,175. At 44100 Hz
    // the 2^32 cycle wraps to 0, and 66150 Hz (1.5 * 2^32) wraps to 2^31. A rate that is not
    // finite or not positive gives 0, and a bad sample rate falls back to 44100.
    const Case cases[] = {
        { 44100, 3, (uint32_t) (3.0f * 256.0f / 44100.0f * 16777216.0f) },
        { 48000, 0.5f, (uint32_t) (0.5f * 256.0f / 48000.0f * 16777216.0f) },
        { 44100, 22050, 1u << 31 },                 // half a cycle per sample
        { 44100, 44100, 0 },                        // a whole cycle per sample: stands still
        { 44100, 66150, 1u << 31 },                 // wraps to its alias
        { 44100, 0, 0 },
        { 44100, -3, 0 },
        { 44100, notANumber, 0 },
        { 44100, infinity, 0 },
        { 44100, -infinity, 0 },
        { 0, 3, (uint32_t) (3.0f / 44100.0f * two32) },        // rate 0 or below: 44100
        { -96000, 3, (uint32_t) (3.0f / 44100.0f * two32) },
        { notANumber, 3, (uint32_t) (3.0f / 44100.0f * two32) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.sampleRate);
        VLFO lfo;
        lfo.setSampleRate (c.sampleRate);
        EXPECT_GT (lfo.getSampleRate(), 0.0f);
        lfo.setRate (c.hz);
        // A tolerance of 1 absorbs float rounding in the conversion.
        EXPECT_NEAR ((double) lfo.getPhaseIncrement(), (double) c.expected, 1.0);
    }

    // A new LFO runs a triangle at 3 Hz from phase 0.
    VLFO fresh;
    EXPECT_EQ (fresh.getSampleRate(), 44100.0f);
    EXPECT_EQ (fresh.getPhase(), 0u);
    // 768 is 3 Hz times 256 table points.
    EXPECT_EQ (fresh.getPhaseIncrement(), (uint32_t) (768.0f / 44100.0f * 16777216.0f));
}

TEST (LfoTest, PhaseWrapsAroundTheCycleAndRateZeroFreezes)
{
    VLFO lfo;
    lfo.setShape (lfoTriangle);
    lfo.setRate (1000.0f);
    const auto increment = lfo.getPhaseIncrement();

    // Just before the end of the cycle: the next step wraps to the start.
    const uint32_t phase = 0u - increment / 2;
    lfo.setPhase (phase);
    const float before = lfo.tick();
    EXPECT_EQ (lfo.getPhase(), phase + increment);
    EXPECT_LT (lfo.getPhase(), increment);
    // The triangle is near 0 at the end of its cycle and rises right after the wrap.
    EXPECT_NEAR (before, 0.0, 0.05);
    EXPECT_GT (lfo.tick(), 0.0f);

    // One cycle in steps comes back to the same phase and value.
    lfo.setRate (441.0f);   // 100 samples per cycle at 44100 Hz
    lfo.setPhase (0);
    double sum = 0.0;
    float highest = -2.0f, lowest = 2.0f;

    for (int i = 0; i < 100; ++i)
    {
        const float v = lfo.tick();
        // The public value field is expected to mirror the last tick's output.
        EXPECT_EQ (lfo.value, v);
        sum += v;
        highest = std::max (highest, v);
        lowest = std::min (lowest, v);
    }

    EXPECT_NEAR (sum / 100.0, 0.0, 1e-3);
    EXPECT_NEAR (highest, 1.0, 0.02);
    EXPECT_NEAR (lowest, -1.0, 0.02);

    // Rate 0 holds the value where it is.
    lfo.setPhase (phaseAt (50, 0.3));
    // An increment of 0 keeps the phase at point 50 plus 0.3, so every tick returns the same
    // value.
    lfo.setRate (0.0f);
    const float held = lfo.tick();

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (lfo.tick(), held);
}
