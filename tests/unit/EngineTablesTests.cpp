/*
 * Checks the engine's lookup tables and the functions built on them. `semitonesToRatio` reads
 * `pitchTable` within plus or minus 24 semitones and uses `powf` outside that range. `dbToGain`
 * reads `gainTable` from -60 to 0 dB and uses `powf` outside it. The tests also check the three
 * velocity curves and the four-point `interpolateSample` kinds.
 */
#include "engine/EngineTables.h"
#include "engine/Interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vtr;

TEST (EngineTables, TableEntriesAtTheirEnds)
{
    // The index is 2400 plus hundredths of a semitone: 0 is -24 semitones (0.25), 2400 is unity
    // and 4800 is +24 semitones (4.0).
    EXPECT_FLOAT_EQ (pitchTable[0], 0.25f);
    EXPECT_FLOAT_EQ (pitchTable[2400], 1.0f);
    EXPECT_FLOAT_EQ (pitchTable[4800], 4.0f);
    // The index is 6000 plus hundredths of a dB, so 0 is -60 dB (0.001) and 6000 is 0 dB.
    EXPECT_FLOAT_EQ (gainTable[0], 0.001f);
    EXPECT_FLOAT_EQ (gainTable[6000], 1.0f);
}

struct RatioCase { float semitones; float expected; };

TEST (EngineTables, SemitonesToRatioUsesTheTableWithinTwoOctavesAndPowfOutside)
{
    // The hundredths offset is truncated toward zero: 0.009 gives 0.9, read as entry 2400; 0.019
    // gives 1.9, entry 2401; -0.019 gives -1.9, entry 2399.
    const RatioCase cases[] = {
        { 24.0f,    pitchTable[4800] },
        { -24.0f,   pitchTable[0] },
        { 0.009f,   1.0f },                          // truncates to entry 2400
        { 0.019f,   pitchTable[2401] },
        { -0.019f,  pitchTable[2399] },
        { 12.0f,    pitchTable[3600] },
        { 24.001f,  powf (2.0f, 24.001f / 12.0f) },
        { -30.0f,   powf (2.0f, -30.0f / 12.0f) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (semitonesToRatio (c.semitones), c.expected) << "semitones " << c.semitones;

    // Only near 2, since the table entry is stored to float precision.
    EXPECT_NEAR (semitonesToRatio (12.0f), 2.0f, 1.0e-6f);
}

TEST (EngineTables, DbToGainUsesTheTableWithinRangeAndPowfOutside)
{
    EXPECT_EQ (dbToGain (0.0f), 1.0f);
    EXPECT_EQ (dbToGain (-60.0f), gainTable[0]);
    EXPECT_FLOAT_EQ (dbToGain (-60.0f), 0.001f);
    // -6.005 dB gives -600.5 hundredths, which truncates to -600, entry 5400.
    EXPECT_EQ (dbToGain (-6.005f), gainTable[6000 - 600]);
    EXPECT_EQ (dbToGain (0.5f), powf (10.0f, 0.5f / 20.0f));
    EXPECT_EQ (dbToGain (-60.5f), powf (10.0f, -60.5f / 20.0f));
}

TEST (EngineTables, VelocityCurvesMatchTheirPublishedValues)
{
    // Curve 0 is Normal, 1 Weak and 2 Strong; only Normal gives a non-zero value (0.01) at
    // velocity 0.
    struct Row { int velocity; float normal, weak, strong; };
    const Row rows[] = {
        { 0,   0.01f,     0.0f,        0.0f },
        { 1,   0.0233334f, 0.00012207031f, 0.00787402f },
        { 32,  0.503333f, 0.033805f,   0.251969f },
        { 63,  0.746667f,     0.1339746f,  0.496063f },
        { 64,  0.753333f, 0.138532f,   0.503937f },
        { 96,  0.903333f, 0.347528f,   0.755906f },
        { 126, 0.996667f, 0.8752444f,  0.992126f },
        { 127, 1.0f,      1.0f,        1.0f },
    };

    for (const auto& r : rows)
    {
        const auto v = (uint8_t) r.velocity;
        EXPECT_NEAR (velocityCurveValue (0, v), r.normal, 1.0e-6f) << "velocity " << r.velocity;
        EXPECT_NEAR (velocityCurveValue (1, v), r.weak, 1.0e-6f) << "velocity " << r.velocity;
        EXPECT_NEAR (velocityCurveValue (2, v), r.strong, 1.0e-6f) << "velocity " << r.velocity;
    }

    // Any curve other than Normal and Strong reads as Weak.
    for (int curve : { 3, -1, 1000 })
        EXPECT_EQ (velocityCurveValue (curve, 63), velocityCurveValue (1, 63));

    // A stray high bit in the velocity never reads outside the table.
    EXPECT_EQ (velocityCurveValue (0, 0xff), velocityCurveValue (0, 127));
}

TEST (Interpolation, EachKindOnKnownPoints)
{
    // Linear and cubic pass through the samples; the polynomial kind does not.
    EXPECT_EQ (interpolateSample (0.0f, 5.0f, 1.0f, 3.0f, 7.0f, 0), 1.0f);
    // At t = 0, linear (kind 0) and cubic (kind 1) both return the second of the four samples.
    EXPECT_EQ (interpolateSample (0.0f, 5.0f, 1.0f, 3.0f, 7.0f, 1), 1.0f);
    // A lone 1 between zeros comes out as about 0.5924 from kind 2, not 1.
    EXPECT_NEAR (interpolateSample (0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2), 0.5924f, 1.0e-4f);
    // Linear: 1 + 0.25 * (3 - 1) = 1.5, ignoring the outer samples.
    EXPECT_FLOAT_EQ (interpolateSample (0.25f, 0.0f, 1.0f, 3.0f, 0.0f, 0), 1.5f);

    // On a straight line every kind stays on the line (the polynomial to within its design error).
    for (int kind = 0; kind <= 2; ++kind)
        for (float t : { 0.1f, 0.5f, 0.9f })
            EXPECT_NEAR (interpolateSample (t, -1.0f, 0.0f, 1.0f, 2.0f, kind), t, kind == 2 ? 2.0e-3f : 1.0e-6f)
                << "kind " << kind << " t " << t;

    // Kinds outside 0 to 2 return 0 whatever the samples are.
    EXPECT_EQ (interpolateSample (0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 3), 0.0f);
    EXPECT_EQ (interpolateSample (0.5f, 1.0f, 1.0f, 1.0f, 1.0f, -1), 0.0f);
}
