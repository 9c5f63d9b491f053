/*
 * Tests the amp stage piece by piece: the saturation table against an independent Newton solution
 * of the clipper equation, the table lookup in saturate(), the op-amp filter's frequency response
 * against the analogue RC network, the drive ramp and how it handles bad arguments, the mix and
 * output bound of processDistortion, the decimator after reset, and the cabinet impulse and its
 * trimmed convolution. The helpers in the anonymous namespace compute reference values in double,
 * which gives the stage's float results an independent yardstick. settle() feeds silence so that
 * ramped settings finish before a check.
 */
#include "dsp/VAmpStage.h"
#include "resources/CabinetImpulse.h"
#include "resources/SaturationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace vtr;
using resources::saturationCurve;

namespace
{
    // Independent solution of v = y + 0.02 sinh (y / 0.026) by Newton's method.
    double clipperOutput (double v)
    {
        // Since the sinh term has the sign of y, the root satisfies |y| <= |v|. Starting inside
        // ±0.2 keeps sinh and cosh small on the first steps, and the loop runs a fixed 200
        // iterations with no convergence test.
        double y = std::clamp (v, -0.2, 0.2);
        for (int i = 0; i < 200; ++i)
            y -= (y + 0.02 * std::sinh (y / 0.026) - v) / (1.0 + 0.02 / 0.026 * std::cosh (y / 0.026));
        return y;
    }

    // Magnitude of the analogue RC network of the op-amp stage.
    double analogueGain (double R1, double hz)
    {
        const double C1 = 0.047e-6, C2 = 10.0e-12, R2 = 1.0e6;
        const std::complex<double> s (0.0, 6.283185307179586 * hz);
        // At DC both polynomials are 1, so the gain starts at 1. In mid-band the s terms dominate,
        // and for R1 = 4.7 kohm their ratio is 0.04723/0.000231, about 205.
        const auto num = 1.0 + s * (C1 * R2 + C1 * R1 + C2 * R2) + s * s * (C1 * C2 * R1 * R2);
        const auto den = 1.0 + s * (C1 * R1 + C2 * R2) + s * s * (C1 * C2 * R1 * R2);
        return std::abs (num / den);
    }

    // Evaluates the biquad (b0 + b1 z^-1 + b2 z^-2)/(a0 + a1 z^-1 + a2 z^-2) in double at hz, for
    // a filter running at rate.
    double digitalGain (const VAmpStage::OpAmpCoefficients& c, double hz, double rate)
    {
        // z^-1 on the unit circle at angle -2π·hz/rate.
        const std::complex<double> z1 = std::polar (1.0, -6.283185307179586 * hz / rate);
        const auto z2 = z1 * z1;
        return std::abs (((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2)
                         / ((double) c.a0 + (double) c.a1 * z1 + (double) c.a2 * z2));
    }

    // Feeds silence so that ramped settings reach their targets; the output is thrown away.
    void settle (VAmpStage& stage, int samples = 500)
    {
        for (int i = 0; i < samples; ++i)
        {
            float x = 0.0f;
            stage.processDistortion (x);
        }
    }
}

TEST (AmpStage, SaturationCurveHitsItsListedPointsAndIsTheClipperSolution)
{
    // Index i stands for the input (i - 5000)/1000, so 5000 is 0, 6000 is 1 and 10000 is 5.
    EXPECT_EQ (saturationCurve[5000], 0.0f);
    EXPECT_FLOAT_EQ (saturationCurve[6000], 0.11651680f);
    EXPECT_FLOAT_EQ (saturationCurve[9500], 0.15791181f);
    EXPECT_FLOAT_EQ (saturationCurve[10000], 0.16073039f);
    // Central difference over ±0.001 at 0, giving the clipper's slope there: 1/(1 + 0.02/0.026) ≈
    // 0.5652.
    EXPECT_NEAR ((saturationCurve[5001] - saturationCurve[4999]) / 0.002, 0.5652, 1e-4);
    // outputGain scales the curve's top value, at input 5, to exactly 1.
    EXPECT_FLOAT_EQ (1.0f / saturationCurve[10000], VAmpStage::outputGain);

    for (int i = 0; i < resources::saturationCurveSize; ++i)
    {
        // Odd symmetry must hold bit for bit, and the check below makes the table strictly rising.
        ASSERT_EQ (saturationCurve[i], -saturationCurve[10000 - i]) << i;
        if (i > 0)
            ASSERT_GT (saturationCurve[i], saturationCurve[i - 1]) << i;
    }

    // Every 37th entry must equal the Newton solution exactly once rounded to float.
    for (int i = 0; i < resources::saturationCurveSize; i += 37)
        EXPECT_EQ (saturationCurve[i], (float) clipperOutput ((i - 5000) / 1000.0)) << i;
}

TEST (AmpStage, ClipperReadsTheTableInsideItsRange)
{
    // Exact positions read the entry; beyond 4.5 the curve is held at 4.5.
    EXPECT_EQ (VAmpStage::saturate (1.0f), saturationCurve[6000]);
    // -0.5 maps to 5000 - 500 = 4500.
    EXPECT_EQ (VAmpStage::saturate (-0.5f), saturationCurve[4500]);
    EXPECT_EQ (VAmpStage::saturate (4.5f), saturationCurve[9500]);
    EXPECT_EQ (VAmpStage::saturate (7.0f), saturationCurve[9500]);
    // Huge negative inputs are held at -4.5, which is index 500.
    EXPECT_EQ (VAmpStage::saturate (-1.0e30f), saturationCurve[500]);
    EXPECT_EQ (VAmpStage::saturate (INFINITY), saturationCurve[9500]);
    // NaN reads as 0, the value at the table's centre.
    EXPECT_EQ (VAmpStage::saturate (std::nanf ("")), 0.0f);

    // Between entries: the curve's value, within the interpolator's accuracy.
    for (float y : { 0.0005f, 1.2345f, -3.0007f, 4.4999f })
        EXPECT_NEAR (VAmpStage::saturate (y), clipperOutput (y), 2e-5) << y;
}

TEST (AmpStage, OpAmpStageFollowsTheRcNetworkForDriveAndRate)
{
    // Drive 1 gives R1 = 4.7 kohm (about 46 dB mid-band), drive 0 gives 1.0047 Mohm (about 6 dB).
    for (double rate : { 44100.0, 96000.0 })
    {
        for (float drive : { 0.0f, 0.5f, 1.0f })
        {
            VAmpStage stage;
            stage.setDrive (drive, rate);
            // R1 falls linearly with drive; for example, drive 0.5 gives 504.7 kohm.
            const double R1 = (1.0 - drive) * 1.0e6 + 4700.0;

            // The digital response is evaluated at 8 × rate, so the op-amp filter is designed for
            // the oversampled rate. Each point must come within 1 % of the analogue magnitude.
            for (double hz : { 100.0, 1000.0, 5000.0 })
                EXPECT_NEAR (digitalGain (stage.getOpAmpCoefficients(), hz, 8.0 * rate), analogueGain (R1, hz),
                             0.01 * analogueGain (R1, hz))
                    << "drive " << drive << " rate " << rate << " at " << hz << " Hz";
        }
    }
}

TEST (AmpStage, DriveRampRedesignsUntilItArrivesThenIgnoresRepeats)
{
    VAmpStage stage;
    // A fresh stage starts just above zero drive and is designed at 44.1 kHz.
    EXPECT_FLOAT_EQ (stage.getCurrentDrive(), 0.9f / 441.0f);
    EXPECT_EQ (stage.getDesignSampleRate(), 44100.0f);

    // While the ramp runs every call redesigns, with the target drive and the given rate.
    stage.setDrive (1.0f, 48000.0);
    EXPECT_EQ (stage.getDesignSampleRate(), 48000.0f);
    // The reference makes 441 calls. Its coefficients still match the stage's after one call, so
    // every call during the ramp designs from the target drive, not from the current one.
    VAmpStage reference;
    for (int i = 0; i < 441; ++i)
        reference.setDrive (1.0f, 48000.0);
    EXPECT_EQ (stage.getOpAmpCoefficients().b0, reference.getOpAmpCoefficients().b0);
    EXPECT_EQ (stage.getOpAmpCoefficients().a2, reference.getOpAmpCoefficients().a2);

    // Counting the first call, 441 calls in all bring the current drive to 1.
    for (int i = 0; i < 440; ++i)
        stage.setDrive (1.0f, 48000.0);
    EXPECT_FLOAT_EQ (stage.getCurrentDrive(), 1.0f);

    // Arrived: the same drive at another rate changes nothing.
    const auto before = stage.getOpAmpCoefficients();
    // Once the current drive equals the target, a repeated call does not redesign, so even the new
    // rate is not taken up.
    stage.setDrive (1.0f, 96000.0);
    stage.setDrive (1.0f, 96000.0);
    EXPECT_EQ (stage.getDesignSampleRate(), 48000.0f);
    EXPECT_EQ (stage.getOpAmpCoefficients().b0, before.b0);

    // Out-of-range drives are held at the range; NaN and bad rates are ignored.
    stage.setDrive (std::nanf (""), 44100.0);
    // A rate of 0 or NaN leaves the design rate at 48 kHz.
    stage.setDrive (0.5f, 0.0);
    stage.setDrive (0.5f, std::nan (""));
    EXPECT_EQ (stage.getDesignSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (stage.getCurrentDrive(), 1.0f);
    stage.setDrive (25.0f, 44100.0);
    EXPECT_FLOAT_EQ (stage.getCurrentDrive(), 1.0f);     // 25 is held at 1: the ramp doesn't move
}

TEST (AmpStage, MixZeroPassesTheInputThrough)
{
    VAmpStage stage;
    stage.setMix (0.0f);
    // The check starts only after 441 samples, so exact pass-through needs any mix change to have
    // finished by then.
    settle (stage, 441);

    std::minstd_rand random (3);
    std::uniform_real_distribution<float> noise (-2.0f, 2.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float x = noise (random);
        float y = x;
        stage.processDistortion (y);
        // Bit-exact: at mix 0 not even rounding from a wet term may reach the output.
        ASSERT_EQ (y, x) << i;
    }
}

TEST (AmpStage, DistortedOutputIsBoundedWhateverTheInput)
{
    // Fully wet, the output is the clipped curve made up to unity, times 0.38.
    VAmpStage stage;
    stage.setDrive (1.0f, 44100.0);
    // Full drive, then 500 silent samples so that the ramp has completed.
    settle (stage);

    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float inputs[] = { 1.0e30f, -1.0e30f, INFINITY, -INFINITY, std::nanf (""), 3.0e38f };
    float peak = 0.0f;

    for (int i = 0; i < 20000; ++i)
    {
        // Every 50th sample cycles through the six extreme inputs. Of the rest, every third is
        // scaled to ±1000.
        float x = i % 50 == 0 ? inputs[(i / 50) % 6] : noise (random) * (i % 3 == 0 ? 1000.0f : 1.0f);
        stage.processDistortion (x);
        ASSERT_TRUE (std::isfinite (x)) << i;
        peak = std::max (peak, std::abs (x));
    }
    // saturate's output is at most curve[10000], which outputGain brings to 1, so 0.38 is the
    // whole bound.
    EXPECT_LE (peak, 0.38f);

    // And it keeps working afterwards: a sine comes out as a sine-shaped distorted signal.
    float energy = 0.0f;
    for (int i = 0; i < 4410; ++i)
    {
        // A 220 Hz sine for 0.1 s, about 22 cycles, played after the extreme inputs.
        float x = 0.5f * std::sin (6.283185f * 220.0f * (float) i / 44100.0f);
        stage.processDistortion (x);
        ASSERT_TRUE (std::isfinite (x));
        energy += x * x;
    }
    // A sum of squares above 10 shows the stage is not stuck at silence after the extreme inputs.
    EXPECT_GT (energy, 10.0f);
}

TEST (AmpStage, ResetUsesTheStagesOwnDesignRate)
{
    VAmpStage stage;
    stage.setDrive (0.3f, 96000.0);
    stage.reset();

    VOnePole expected;
    // 768000 is 8 × 96000 and 48000 is half of 96000, so reset designs the decimator from the rate
    // the stage last stored.
    expected.design (48000.0f, 768000.0f);
    EXPECT_EQ (stage.getDecimator().b0, expected.b0);
    EXPECT_EQ (stage.getDecimator().a1, expected.a1);
    // reset also clears the decimator's state.
    EXPECT_EQ (stage.getDecimator().y1, 0.0f);
}

TEST (AmpStage, CabinetResponseHasItsStatedShape)
{
    using resources::cabinetImpulse;
    // Spot values of the table, scaled by 32768.
    const struct { int tap; int value; } fixed[] = {
        { 0, -139 }, { 1, -210 }, { 2, -317 }, { 9, 758 }, { 16, 32364 }, { 17, 32125 }, { 32, 15732 },
        { 64, 208 }, { 128, -282 }, { 256, 1218 }, { 512, -234 }, { 1024, -13 }, { 2048, 2 },
        { 4095, -1 }, { 4273, -1 }
    };
    for (const auto& f : fixed)
        EXPECT_EQ (cabinetImpulse[f.tap] * 32768.0f, (float) f.value) << "tap " << f.tap;

    float lowest = 0.0f, highest = 0.0f;
    int peakTap = 0;
    for (int k = 0; k < resources::cabinetImpulseSize; ++k)
    {
        const float scaled = cabinetImpulse[k] * 32768.0f;
        // Every tap times 32768 must be a whole number.
        ASSERT_EQ (scaled, std::round (scaled)) << k;
        // From tap 4274 on, the response is effectively zero.
        if (k >= 4274)
            ASSERT_LT (std::abs (cabinetImpulse[k]), 1e-6f) << k;
        if (cabinetImpulse[k] > highest)
        {
            highest = cabinetImpulse[k];
            peakTap = k;
        }
        lowest = std::min (lowest, cabinetImpulse[k]);
    }
    EXPECT_EQ (peakTap, 16);
    EXPECT_EQ (highest * 32768.0f, 32364.0f);
    EXPECT_EQ (lowest * 32768.0f, -17531.0f);

    // With the stage's trims (0.02 in, 2.7 out), a falling cabinet response at 44.1 kHz.
    const struct { double hz; double db; } response[] = {
        { 200.0, 1.8 }, { 1000.0, -5.0 }, { 2000.0, -15.0 }, { 5000.0, -24.0 }, { 10000.0, -42.0 }
    };
    for (const auto& point : response)
    {
        std::complex<double> sum;
        for (int k = 0; k < resources::cabinetImpulseSize; ++k)
            sum += (double) cabinetImpulse[k] * std::polar (1.0, -6.283185307179586 * point.hz * k / 44100.0);
        // 0.054 = 0.02 × 2.7 is the stage's combined trim, and each point may be off by up to 1
        // dB.
        EXPECT_NEAR (20.0 * std::log10 (std::abs (sum) * 0.054), point.db, 1.0) << point.hz << " Hz";
    }
}

TEST (AmpStage, CabinetOfAnImpulseIsTheTrimmedResponse)
{
    VAmpStage stage;
    float worst = 0.0f;

    for (int k = 0; k < 4600; ++k)
    {
        float x = k == 0 ? 1.0f : 0.0f;
        stage.processCabinet (x);
        // A unit impulse must come out as the trimmed response tap by tap, followed by zeros past
        // the table's end.
        const float expected = k < resources::cabinetImpulseSize ? 0.054f * resources::cabinetImpulse[k] : 0.0f;
        worst = std::max (worst, std::abs (x - expected));
    }
    EXPECT_LT (worst, 2e-6f);

    // A non-finite sample is taken as silence, so nothing lingers in the convolver.
    float bad = std::nanf ("");
    stage.processCabinet (bad);
    // The NaN comes out as 0, and the next 5000 outputs must all be exactly 0.
    EXPECT_EQ (bad, 0.0f);
    for (int k = 0; k < 5000; ++k)
    {
        float x = 0.0f;
        stage.processCabinet (x);
        ASSERT_EQ (x, 0.0f) << k;
    }
}
