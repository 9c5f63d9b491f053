/*
 * Tests the stereo chorus and its building blocks. The chorus tests drive processSample with fixed
 * or sinusoidal input, then read back each side's current delay, its line and its LFO. They check
 * the base delays at depth 0, the swept range at full depth, pass-through at mix 0, the cross-fed
 * wet path, line lengths and LFO steps after a sample-rate change, and finite output under
 * non-finite settings. The delay-line test covers whole, fractional, wrapped and out-of-range
 * reads. The oscillator test covers phase wrapping, disabling and the cap on its step.
 */
#include "dsp/VChorus.h"
#include "dsp/VDelayLine.h"
#include "dsp/VSineOscillator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace vtr;

TEST (Chorus, DepthZeroHoldsBothDelaysAtTheirBase)
{
    VChorus chorus;
    chorus.setDepth (0.0f);

    // 441 silent samples come first, so the depth change has finished before the delays are
    // checked.
    for (int i = 0; i < 441; ++i)
    {
        float l = 0.0f, r = 0.0f;
        chorus.processSample (l, r);
    }

    for (int i = 0; i < 1000; ++i)
    {
        float l = 0.1f, r = 0.2f;
        chorus.processSample (l, r);
        // The base delays are about 100 samples on the left and 110 on the right, and they must
        // not move at all at depth 0.
        ASSERT_FLOAT_EQ (chorus.getDelayLeft(), 100.002f);
        ASSERT_FLOAT_EQ (chorus.getDelayRight(), 110.0015f);
    }
}

TEST (Chorus, FullDepthSweepsWithinItsBoundsAtAnyRate)
{
    for (float rate : { 22050.0f, 44100.0f, 192000.0f })
    {
        VChorus chorus;
        chorus.setSampleRate (rate);
        chorus.setRate (50.0f);          // fast, so a short run covers whole cycles
        chorus.setDepth (1.0f);

        float lowL = 1e9f, highL = 0.0f, lowR = 1e9f, highR = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            float l = 0.5f, r = -0.5f;
            chorus.processSample (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            // The first 441 samples are left out of the range, as in the depth-0 test.
            if (i < 441)
                continue;
            lowL = std::min (lowL, chorus.getDelayLeft());
            highL = std::max (highL, chorus.getDelayLeft());
            lowR = std::min (lowR, chorus.getDelayRight());
            highR = std::max (highR, chorus.getDelayRight());
        }

        EXPECT_GE (lowL, 100.002f);
        EXPECT_LE (highL, 301.002f);
        EXPECT_GE (lowR, 110.0015f);
        EXPECT_LE (highR, 311.0015f);
        // At full depth the left delay sweeps 201.002 ± 100 samples, so its low point is 101.002
        // and its high point 301.002.
        EXPECT_NEAR (lowL, 101.002f, 0.5f) << rate;     // the sweep bottoms out at sine -1
        EXPECT_NEAR (highL, 301.002f, 0.5f) << rate;
        // The right delay's peak must stay inside its line at every rate, including 22050, where
        // the line is shortest.
        EXPECT_LT (highR, (float) chorus.getLineRight().getLength()) << rate;
    }
}

TEST (Chorus, MixZeroPassesTheInputThrough)
{
    VChorus chorus;
    chorus.setMix (0.0f);
    for (int i = 0; i < 441; ++i)
    {
        float l = 0.3f, r = 0.3f;
        chorus.processSample (l, r);
    }

    for (int i = 0; i < 1000; ++i)
    {
        // A different signal on each side would show any cross-feed or wet term, and the
        // comparison is bit-exact.
        const float inL = std::sin (0.05f * (float) i), inR = std::cos (0.07f * (float) i);
        float l = inL, r = inR;
        chorus.processSample (l, r);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
}

TEST (Chorus, WetSignalIsTheOtherSidesCrossFedDelayedInput)
{
    // Depth 0, fully wet: a left impulse comes out on the left 100.002 samples later (split
    // across two neighbours) and reaches the right line through the cross-feed.
    VChorus chorus;
    chorus.setDepth (0.0f);
    chorus.setMix (1.0f);
    // 2000 silent samples let depth and mix settle and leave the lines empty.
    for (int i = 0; i < 2000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        chorus.processSample (l, r);
    }

    float leftAt100 = 0.0f, leftAt101 = 0.0f, rightEnergy = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = 0.0f;
        chorus.processSample (l, r);
        if (i == 100) leftAt100 = l;
        if (i == 101) leftAt101 = l;
        rightEnergy += r * r;
    }

    // The delay's 0.002 fraction splits the impulse by linear interpolation: 0.998 lands at sample
    // 100 and 0.002 at 101.
    EXPECT_NEAR (leftAt100, 0.998f, 1e-3f);
    EXPECT_NEAR (leftAt101, 0.002f, 1e-3f);
    // The right output carries energy even though only the left side had input.
    EXPECT_GT (rightEnergy, 0.1f);
}

TEST (Chorus, SampleRateSetsTheLinesAndKeepsTheLfoRates)
{
    struct Case { float rate; int32_t length; float lfoRate; };
    // The lines hold 0.1 s: 4410 samples at 44.1 kHz and 9600 at 96 kHz. At 2 kHz the line is 512,
    // and a rate of 0 or NaN falls back to 44.1 kHz.
    for (const auto& c : { Case { 44100.0f, 4410, 44100.0f }, Case { 96000.0f, 9600, 96000.0f },
                           Case { 2000.0f, 512, 2000.0f }, Case { 0.0f, 4410, 44100.0f },
                           Case { std::nanf (""), 4410, 44100.0f } })
    {
        VChorus chorus;
        chorus.setRate (0.5f);
        chorus.setSampleRate (c.rate);
        EXPECT_EQ (chorus.getLineLeft().getLength(), c.length) << c.rate;
        EXPECT_EQ (chorus.getLineRight().getLength(), c.length) << c.rate;

        // The sweep keeps its speed in Hz: the same frequencies, stepped for the new rate.
        EXPECT_EQ (chorus.getLfoLeft().getFrequency(), 0.5f);
        // setRate(0.5) sets the right LFO to 0.6 Hz; only the step changes with the sample rate.
        EXPECT_EQ (chorus.getLfoRight().getFrequency(), 0.6f);
        EXPECT_FLOAT_EQ (chorus.getLfoLeft().getIncrement(), 0.5f * chorus.getLfoLeft().getTwoPi() / c.lfoRate) << c.rate;
        EXPECT_FLOAT_EQ (chorus.getLfoRight().getIncrement(), 0.6f * chorus.getLfoRight().getTwoPi() / c.lfoRate) << c.rate;
    }

    VChorus fresh;
    // The default LFO frequencies, on a chorus never given setRate.
    EXPECT_EQ (fresh.getLfoLeft().getFrequency(), 0.7f);
    EXPECT_EQ (fresh.getLfoRight().getFrequency(), 0.9f);
}

TEST (Chorus, UntrustedRateAndDepthNeverHangOrLeaveTheLines)
{
    const float values[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f, 3.0e38f };
    const auto start = std::chrono::steady_clock::now();

    for (float value : values)
    {
        VChorus chorus;
        // The same value goes to rate, depth and mix, and each value is non-finite or far out of
        // range.
        chorus.setRate (value);
        chorus.setDepth (value);
        chorus.setMix (value);

        for (int i = 0; i < 5000; ++i)
        {
            float l = std::sin ((float) i), r = 0.5f;
            chorus.processSample (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << value;
            ASSERT_TRUE (std::isfinite (chorus.getDelayLeft())) << value;
        }
        // The phase stays wrapped below 2π even under these settings.
        EXPECT_LT (chorus.getLfoLeft().getPhase(), chorus.getLfoLeft().getTwoPi());
    }

    // All six runs of 5000 samples must finish within 2 s, so no value may start a long loop.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
}

TEST (DelayLine, ReadsWholeDelaysExactlyAndInterpolatesFractions)
{
    VDelayLine line;
    line.resize (1000);
    for (int i = 0; i < 1500; ++i)
        line.write ((float) i);                  // position 500 is next; 1499 was the last write

    // A read at delay d returns the value written d writes ago: 1500 - 100 = 1400.
    EXPECT_EQ (line.readFractional (100.0f), 1400.0f);
    EXPECT_EQ (line.readFractional (1.0f), 1499.0f);
    EXPECT_EQ (line.readFractional (1000.0f), 500.0f);     // the oldest sample in the line
    // Fractions interpolate linearly, so 100.25 lies a quarter of the way from 1400 towards 1399.
    EXPECT_FLOAT_EQ (line.readFractional (100.5f), 1399.5f);
    EXPECT_FLOAT_EQ (line.readFractional (100.25f), 1399.75f);

    // Across the wrap: position 0 holds 1000, the last index holds 999.
    EXPECT_FLOAT_EQ (line.readFractional (500.5f), 999.5f);

    // Out-of-range and non-finite delays read somewhere inside the line, at once.
    for (float d : { 1.0e30f, -1.0e30f, 2500.0f, -250.0f, INFINITY, std::nanf ("") })
    {
        const float value = line.readFractional (d);
        // Such delays must land between the oldest and newest stored values, 500 to 1499.
        EXPECT_TRUE (value >= 500.0f && value <= 1499.0f) << d << " read " << value;
    }

    VDelayLine empty;
    // A line that was never sized reads 0, and writing to it must not fault.
    EXPECT_EQ (empty.readFractional (10.0f), 0.0f);
    empty.write (1.0f);
}

TEST (SineOscillator, WrapsItsPhaseAndStandsStillWhenDisabled)
{
    VSineOscillator lfo;
    lfo.setSampleRate (100.0);
    lfo.setFrequency (7.0f);
    // The step per tick is frequency × 2π / rate.
    EXPECT_FLOAT_EQ (lfo.getIncrement(), 7.0f * lfo.getTwoPi() / 100.0f);

    float previous = 0.0f;
    int wraps = 0;
    for (int i = 0; i < 1000; ++i)
    {
        // tick returns the sine of the phase as it was before the step.
        EXPECT_FLOAT_EQ (lfo.tick(), std::sin (previous));
        ASSERT_GE (lfo.getPhase(), 0.0f);
        ASSERT_LT (lfo.getPhase(), lfo.getTwoPi());
        if (lfo.getPhase() < previous)
            ++wraps;
        previous = lfo.getPhase();
    }
    // 1000 ticks × 7/100 gives 70 whole cycles, and so 70 wraps.
    EXPECT_EQ (wraps, 70);

    lfo.setDisabled (true);
    const float phase = lfo.getPhase();
    // When disabled, tick returns 0 and leaves the phase unchanged.
    EXPECT_EQ (lfo.tick(), 0.0f);
    EXPECT_EQ (lfo.getPhase(), phase);

    // No step beyond half a turn, whatever the frequency or rate.
    for (float hz : { 1.0e9f, INFINITY, std::nanf (""), -5.0f })
    {
        VSineOscillator fast;
        fast.setFrequency (hz);
        // The step stays within [0, π] for huge, infinite, NaN and negative frequencies.
        EXPECT_GE (fast.getIncrement(), 0.0f);
        EXPECT_LE (fast.getIncrement(), fast.getTwoPi() / 2.0f);
    }
}
