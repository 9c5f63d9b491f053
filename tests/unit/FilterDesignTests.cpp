/*
 * Checks how VFilterSection designs its coefficients, and that VBiquad designs the same ones bit
 * for bit. Each design is judged two ways: by evaluating its transfer function on the unit circle,
 * and by running a copy on seeded noise to see whether the output grows. Unusable arguments must
 * leave the previous coefficients in place, while an unknown type must give a pass-through. A
 * separate test checks VOnePole's coefficients, its state reset on design and its gain at DC.
 */
#include "dsp/VBiquad.h"
#include "dsp/VFilterSection.h"
#include "dsp/VOnePole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace vtr;

namespace
{
    constexpr double twoPi = 6.283185307179586;

    double magnitudeAt (const VFilterSection& f, double hz, double rate)
    {
        // z1 is e^(-jω), the one-sample delay on the unit circle, and a0 is taken as 1. At 0 Hz z1
        // is 1, so the reference low-pass gives (0.0047304 + 0.0094608 + 0.0047304) / (1 -
        // 1.8484969 + 0.8674186) = 0.0189216 / 0.0189217, about 1.
        const std::complex<double> z1 = std::polar (1.0, -twoPi * hz / rate);
        const auto z2 = z1 * z1;
        return std::abs (((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
    }

    // Both poles strictly inside the unit circle (the stability triangle).
    bool isStable (float a1, float a2)
    {
        // For the reference low-pass, a2 = 0.867 < 1 and |a1| = 1.848 < 1.867, so it lies inside
        // the triangle.
        return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
    }

    // Peak output of a section driven by noise from rest.
    float peakOnNoise (VFilterSection f, int samples)
    {
        // The fixed seed makes the peak the same on every run, and the section is taken by value,
        // so the caller's state stays untouched.
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float peak = 0.0f;

        for (int i = 0; i < samples; ++i)
        {
            const float y = f.process (noise (random));
            // A non-finite sample returns infinity at once, so the caller's upper bound fails
            // rather than comparing NaN.
            if (! std::isfinite (y))
                return INFINITY;
            peak = std::max (peak, std::abs (y));
        }
        return peak;
    }
}

TEST (FilterDesign, LowPassAtOneKilohertzMatchesTheReferenceCoefficients)
{
    VFilterSection f;
    VFilterSection::design (f, 0, 1000.0, 44100.0, 1.0, 0.0);

    EXPECT_NEAR (f.b0, 0.0047304f, 5e-8);
    EXPECT_NEAR (f.b1, 0.0094608f, 5e-8);
    EXPECT_NEAR (f.b2, 0.0047304f, 5e-8);
    // The feedback coefficients get a looser bound because a float near 1.85 has steps of about
    // 1.2e-7, so 5e-8 could fail from rounding alone.
    EXPECT_NEAR (f.a1, -1.8484969f, 5e-7);
    EXPECT_NEAR (f.a2, 0.8674186f, 5e-7);

    VBiquad biquad;
    biquad.design (0, 1000.0, 44100.0, 1.0, 0.0);
    // These are exact comparisons, so VBiquad must reach the very same float values.
    EXPECT_EQ (biquad.b0, f.b0);
    EXPECT_EQ (biquad.b1, f.b1);
    EXPECT_EQ (biquad.b2, f.b2);
    EXPECT_EQ (biquad.a1, f.a1);
    EXPECT_EQ (biquad.a2, f.a2);
}

struct ShapeCase { int type; double hz; double gainDb; double probeHz; double expected; double tolerance; };

TEST (FilterDesign, EachTypeHasItsShape)
{
    // Probes where each cookbook shape has a known magnitude (Q 1 at 44.1 kHz).
    const ShapeCase cases[] = {
        { 0, 1000.0, 0.0, 0.0,      1.0,   1e-5 },     // low-pass: unity at DC
        { 0, 1000.0, 0.0, 1000.0,   1.0,   1e-4 },     // Q 1: unity at the corner
        { 0, 1000.0, 0.0, 4000.0,   0.06,  0.01 },     // 12 dB/octave fall
        { 1, 1000.0, 0.0, 22050.0,  1.0,   1e-5 },     // high-pass: unity at Nyquist
        { 1, 1000.0, 0.0, 10.0,     1e-4,  1e-4 },
        { 2, 1000.0, 0.0, 1000.0,   1.0,   1e-4 },     // skirt gain: peak Q at the centre
        { 3, 1000.0, 0.0, 1000.0,   1.0,   1e-4 },     // 0 dB peak
        { 3, 1000.0, 0.0, 0.0,      0.0,   1e-6 },
        { 4, 1000.0, 0.0, 1000.0,   0.0,   1e-3 },     // notch
        { 4, 1000.0, 0.0, 100.0,    1.0,   0.01 },
        { 5, 1000.0, 0.0, 300.0,    1.0,   1e-5 },     // all-pass
        { 5, 1000.0, 0.0, 9000.0,   1.0,   1e-5 },
        { 6, 1000.0, 6.0, 1000.0,   1.9953, 1e-3 },    // peaking +6 dB
        { 7, 1000.0, 6.0, 0.0,      1.9953, 1e-3 },    // low shelf: full gain at DC
        { 7, 1000.0, 6.0, 20000.0,  1.0,   0.01 },
        { 8, 1000.0, 6.0, 22050.0,  1.9953, 1e-3 },    // high shelf: full gain at Nyquist
        { 8, 1000.0, 6.0, 0.0,      1.0,   1e-4 },
    };

    // 1.9953 is 10^(6/20), the amplitude of +6 dB. The 4000 Hz low-pass probe lies two octaves
    // above the corner, so it expects about -24 dB, or 0.06.
    for (const auto& c : cases)
    {
        VFilterSection f;
        VFilterSection::design (f, c.type, c.hz, 44100.0, 1.0, c.gainDb);
        EXPECT_NEAR (magnitudeAt (f, c.probeHz, 44100.0), c.expected, c.tolerance)
            << "type " << c.type << " probed at " << c.probeHz << " Hz";
    }
}

TEST (FilterDesign, GainTypesAtZeroDecibelsPassThrough)
{
    for (int type = 6; type <= 8; ++type)
    {
        for (double hz : { 20.0, 1000.0, 15000.0 })
        {
            VFilterSection f;
            VFilterSection::design (f, type, hz, 48000.0, 1.0, 0.0);
            // b0 = 1, b1 = a1 and b2 = a2 make the numerator equal the denominator, so the gain is
            // exactly 1 at every frequency.
            EXPECT_FLOAT_EQ (f.b0, 1.0f) << type << " " << hz;
            EXPECT_FLOAT_EQ (f.b1, f.a1) << type << " " << hz;
            EXPECT_FLOAT_EQ (f.b2, f.a2) << type << " " << hz;
        }
    }
}

struct NyquistCase { int type; double hz; double rate; };

TEST (FilterDesign, DesignsAtOrBeyondNyquistOrNearZeroStayStable)
{
    const NyquistCase cases[] = {
        { 0, 12000.0, 22050.0 },    // the delay's tone filter at a low host rate
        { 1, 12000.0, 22050.0 },
        { 0, 20000.0, 32000.0 },    // the engine filter fully open at 32 kHz
        { 0, 22050.0, 44100.0 },    // exactly Nyquist
        { 1, 22050.0, 44100.0 },
        { 0, 1.0e6, 44100.0 },
        { 0, 0.0, 44100.0 },
        { 1, -50.0, 192000.0 },
        { 1, 20.0, 768000.0 },
    };

    for (const auto& c : cases)
    {
        // Every case also runs types 2 to 8. The gain types get Q 0.707 and +12 dB, the hardest of
        // these designs for stability.
        for (int type : { c.type, 2, 3, 4, 5, 6, 7, 8 })
        {
            VFilterSection f;
            VFilterSection::design (f, type, c.hz, c.rate, type >= 6 ? 0.707 : 1.0, type >= 6 ? 12.0 : 0.0);
            EXPECT_TRUE (isStable (f.a1, f.a2)) << "type " << type << " at " << c.hz << " Hz, rate " << c.rate;
            // 50 is a loose ceiling for noise in [-1, 1]. An output that keeps growing, or that
            // turns non-finite, exceeds it.
            EXPECT_LT (peakOnNoise (f, 20000), 50.0f) << "type " << type << " at " << c.hz << " Hz, rate " << c.rate;
        }
    }

    // Beyond Nyquist a low-pass is nearly transparent below it rather than anything wild.
    VFilterSection f;
    // 20 kHz lies above the 16 kHz Nyquist of a 32 kHz rate.
    VFilterSection::design (f, 0, 20000.0, 32000.0, 1.0, 0.0);
    EXPECT_NEAR (magnitudeAt (f, 1000.0, 32000.0), 1.0, 0.01);

    VBiquad tone;
    tone.design (0, 12000.0, 22050.0, 0.70710677, 0.0);
    EXPECT_TRUE (isStable (tone.a1, tone.a2));
}

TEST (FilterDesign, UnusableInputsKeepTheLastDesignAndUnknownTypesPassThrough)
{
    VFilterSection reference;
    VFilterSection::design (reference, 0, 1000.0, 44100.0, 1.0, 0.0);

    const double nan = std::nan ("");
    // Each row spoils one argument: a NaN or infinite frequency, a zero or NaN rate, a zero or NaN
    // Q, or a NaN gain.
    const double bad[][4] = {   // frequency, rate, Q, gain
        { nan, 44100.0, 1.0, 0.0 }, { INFINITY, 44100.0, 1.0, 0.0 }, { 1000.0, 0.0, 1.0, 0.0 },
        { 1000.0, nan, 1.0, 0.0 },  { 1000.0, 44100.0, 0.0, 0.0 },   { 1000.0, 44100.0, nan, 0.0 },
        { 1000.0, 44100.0, 1.0, nan },
    };

    for (const auto& b : bad)
    {
        for (int type = 0; type <= 8; ++type)
        {
            // Starting from a copy of the reference means unchanged coefficients show the design
            // was abandoned, not redone.
            VFilterSection f = reference;
            VFilterSection::design (f, type, b[0], b[1], b[2], b[3]);
            EXPECT_EQ (f.b0, reference.b0);
            EXPECT_EQ (f.a1, reference.a1);
            EXPECT_EQ (f.a2, reference.a2);
        }
    }

    // A shelf asked for an absurd gain overflows; the last design stays.
    VFilterSection shelf = reference;
    VFilterSection::design (shelf, 7, 1000.0, 44100.0, 1.0, 4000.0);
    EXPECT_EQ (shelf.b0, reference.b0);

    // Out-of-range types, negative ones included, yield the identity section instead of keeping
    // the last design, unlike the unusable inputs above.
    for (int type : { -1, 9, 1000 })
    {
        VFilterSection f = reference;
        VFilterSection::design (f, type, 1000.0, 44100.0, 1.0, 0.0);
        EXPECT_EQ (f.b0, 1.0f);
        EXPECT_EQ (f.b1, 0.0f);
        EXPECT_EQ (f.b2, 0.0f);
        EXPECT_EQ (f.a1, 0.0f);
        EXPECT_EQ (f.a2, 0.0f);
    }
}

TEST (FilterDesign, BiquadOutputsNothingUntilDesignedAndKeepsItsStateAcrossRedesigns)
{
    VBiquad biquad;
    EXPECT_EQ (biquad.type, 1);
    for (float x : { 1.0f, -0.5f, 0.25f })
        EXPECT_EQ (biquad.processSample (x), 0.0f);

    biquad.design (1, 150.0, 48000.0, 0.70710677, 0.0);
    EXPECT_EQ (biquad.frequency, 150.0f);
    // w0 = 2π·150/48000 ≈ 0.019635, so alpha ≈ 0.019634 / 1.41421 ≈ 0.013883.
    EXPECT_NEAR (biquad.alpha, std::sin (twoPi * 150.0 / 48000.0) / (2.0 * 0.70710677), 1e-12);
    // rawA0 is the denominator's leading term before normalisation, 1 + alpha for this design.
    EXPECT_NEAR (biquad.rawA0, 1.0 + biquad.alpha, 1e-15);

    // Ten unit samples leave state that is not all zeros, so the comparison after the redesign
    // means something.
    for (int i = 0; i < 10; ++i)
        biquad.processSample (1.0f);

    const float x1 = biquad.x1, y1 = biquad.y1, y2 = biquad.y2;
    // The type and the corner both change here, yet the stored history must carry over unchanged.
    biquad.design (0, 12000.0, 48000.0, 0.70710677, 0.0);
    EXPECT_EQ (biquad.x1, x1);
    EXPECT_EQ (biquad.y1, y1);
    EXPECT_EQ (biquad.y2, y2);
}

TEST (FilterDesign, OnePoleDecimatorCoefficientsAndUnityDcGain)
{
    VOnePole decimator;
    decimator.x1 = 0.3f;
    decimator.y1 = 0.2f;
    // 352800 is 8 × 44100. The values agree with K = tan(π·22050/352800) = tan(π/16) ≈ 0.19891, b0
    // = b1 = K/(1+K) and a1 = (K-1)/(K+1). The design also clears x1 and y1.
    decimator.design (22050.0f, 352800.0f);

    EXPECT_NEAR (decimator.b0, 0.1659107f, 2e-7);
    EXPECT_NEAR (decimator.b1, 0.1659107f, 2e-7);
    EXPECT_NEAR (decimator.a1, -0.6681786f, 2e-7);
    EXPECT_EQ (decimator.x1, 0.0f);
    EXPECT_EQ (decimator.y1, 0.0f);

    float y = 0.0f;
    // The DC gain is (b0 + b1) / (1 + a1) = 0.3318214 / 0.3318214 = 1. After 200 samples the
    // pole's 0.668^200 leaves no trace of the start.
    for (int i = 0; i < 200; ++i)
        y = decimator.process (1.0f);
    EXPECT_NEAR (y, 1.0f, 1e-5);

    // At half its rate (as constructed: 22050 Hz at 44100 Hz) it stays a stable low-pass.
    VOnePole fresh;
    EXPECT_LT (std::abs (fresh.a1), 1.0f);
}
