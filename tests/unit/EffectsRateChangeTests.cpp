/*
 * Checks that an effects chain moved to a new rate with setSampleRate ends up where a chain
 * freshly prepared at that rate would be. This covers delay lengths and tone filters, chorus LFO
 * increments, distortion op-amp and decimator coefficients, and the cabinet's rate and length.
 * Stages switched off across a rate change must play at the new rate when switched back on, and
 * the echo must keep its time in seconds. The cabinet's level at several frequencies must stay
 * within 0.5 dB of its 44.1 kHz level, and at 44.1 kHz it must match an untouched stage sample for
 * sample. The last test checks resampleResponse directly: edge inputs, doubling the rate, and
 * dropping below a tone's frequency.
 */
#include "PreparedEffectsChain.h"
#include "dsp/VEffectsChain.h"
#include "dsp/VResponseResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace vtr;

namespace
{
    InstrumentParams everyStageOn()
    {
        InstrumentParams p;
        // Zeroing first leaves every field not set below at zero, delayDivisionRight included, so
        // the right delay falls back to delayTime.
        std::memset (&p, 0, sizeof p);
        p.distortionOn = p.cabinetOn = p.delayOn = p.chorusOn = p.reverbOn = 1;
        p.distortionDrive = 0.3f;
        p.distortionGain = 0.7f;
        p.distortionMix = 0.5f;
        p.delayTime = 0.25f;
        p.delayDivisionLeft = 3;          // 1/4 at 120 BPM: 0.5 s
        p.delayFeedback = 0.3f;
        p.delayMix = 0.5f;
        p.chorusRate = 0.5f;
        p.chorusDepth = 0.5f;
        p.chorusMix = 0.5f;
        p.reverbSize = 0.6f;
        p.reverbDamping = 0.5f;
        p.reverbWidth = 0.7f;
        p.reverbMix = 0.3f;
        return p;
    }

    using vtr::test::preparedChain;

    // The fixed seed makes every call feed the same noise, so each chain carries the same
    // non-empty state into a rate change.
    void runNoise (VEffectsChain& chain, int samples)
    {
        std::minstd_rand random (3);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int i = 0; i < samples; ++i)
        {
            float l = noise (random), r = noise (random);
            chain.processSample (l, r);
        }
    }

    void expectSameDesign (const VBiquad& a, const VBiquad& b, const char* what)
    {
        // Exact float equality: the moved and fresh designs must be computed identically, not
        // merely close.
        EXPECT_EQ (a.b0, b.b0) << what;
        EXPECT_EQ (a.b1, b.b1) << what;
        EXPECT_EQ (a.a1, b.a1) << what;
        EXPECT_EQ (a.a2, b.a2) << what;
    }
}

struct RateChange { double from, to; };

// A chain moved to a new rate, with no further parameter change, stands where a chain
// prepared at that rate with the same settings stands, in everything derived from the rate.
TEST (EffectsRateChange, EverythingDerivedFromTheRateFollowsAtOnce)
{
    // The last pair keeps the rate, so even a call to setSampleRate with the current rate must
    // leave the chain matching a fresh one.
    const RateChange changes[] = { { 44100.0, 96000.0 }, { 96000.0, 48000.0 }, { 48000.0, 192000.0 },
                                   { 48000.0, 22050.0 }, { 44100.0, 44100.0 } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (testing::Message() << change.from << " Hz -> " << change.to << " Hz");
        const auto params = everyStageOn();
        auto moved = preparedChain (change.from, params);
        runNoise (*moved, 3000);
        // No applyParameters follows, so everything compared below must be recomputed by
        // setSampleRate alone.
        moved->setSampleRate (change.to);

        const auto fresh = preparedChain (change.to, params);

        // For example, the 0.5 s left delay gives 48000 samples at 96 kHz and 11025 at 22050 Hz.
        EXPECT_EQ (moved->getDelay().getLengthLeft(), (int32_t) (0.5 * change.to));
        EXPECT_EQ (moved->getDelay().getLengthLeft(), fresh->getDelay().getLengthLeft());
        EXPECT_EQ (moved->getDelay().getLengthRight(), fresh->getDelay().getLengthRight());
        for (int side = 0; side < 2; ++side)
        {
            expectSameDesign (moved->getDelay().getLowPass (side), fresh->getDelay().getLowPass (side), "delay low-pass");
            expectSameDesign (moved->getDelay().getHighPass (side), fresh->getDelay().getHighPass (side), "delay high-pass");
        }

        // The chorus sweeps at the instrument's rate, not at its start-up 0.7 and 0.9 Hz.
        const auto& lfoLeft = moved->getChorus().getLfoLeft();
        const auto& lfoRight = moved->getChorus().getLfoRight();
        // Before the rate change was applied, these held the instrument's rate, not the start-up
        // values, and they must survive it.
        EXPECT_EQ (lfoLeft.getFrequency(), 0.5f);
        EXPECT_EQ (lfoRight.getFrequency(), 0.6f);
        EXPECT_EQ (lfoLeft.getIncrement(), fresh->getChorus().getLfoLeft().getIncrement());
        EXPECT_EQ (lfoRight.getIncrement(), fresh->getChorus().getLfoRight().getIncrement());

        for (int side = 0; side < 2; ++side)
        {
            const auto& stage = moved->getDistortionStage (side);
            const auto a = stage.getOpAmpCoefficients();
            const auto b = fresh->getDistortionStage (side).getOpAmpCoefficients();
            // The stage records the rate it was designed for as a float, so the double rate is
            // cast before comparing.
            EXPECT_EQ (stage.getDesignSampleRate(), (float) change.to);
            EXPECT_EQ (a.b0, b.b0);
            EXPECT_EQ (a.b1, b.b1);
            EXPECT_EQ (a.a0, b.a0);
            EXPECT_EQ (a.a2, b.a2);
            EXPECT_EQ (stage.getDecimator().b0, fresh->getDistortionStage (side).getDecimator().b0);
            EXPECT_EQ (stage.getDecimator().a1, fresh->getDistortionStage (side).getDecimator().a1);

            EXPECT_EQ (moved->getCabinetStage (side).getCabinetRate(), change.to);
            EXPECT_EQ (moved->getCabinetStage (side).getCabinetLength(), fresh->getCabinetStage (side).getCabinetLength());
        }
    }
}

TEST (EffectsRateChange, AStageThatWasOffPlaysAtTheNewRateWhenSwitchedOn)
{
    // The distortion's drive ramp has long arrived, so switching it on again would not
    // redesign it; the delay is given no new time.
    auto params = everyStageOn();
    auto chain = preparedChain (44100.0, params);
    for (int i = 0; i < 500; ++i)
    {
        // Taking the pending set at once each time lets the drive ramp settle without processing
        // samples. ASSERT stops the test if it has not reached 0.3, because the comparison below
        // would then mean nothing.
        chain->applyParameters (params);
        chain->takePendingParameters();
    }
    ASSERT_EQ (chain->getDistortionStage (0).getCurrentDrive(), 0.3f);
    runNoise (*chain, 1000);

    params.distortionOn = params.delayOn = params.chorusOn = 0;
    chain->applyParameters (params);
    runNoise (*chain, 1000);

    // The rate changes while distortion, delay and chorus are off, so only switching them on can
    // bring them to 96 kHz.
    chain->setSampleRate (96000.0);
    params.distortionOn = params.delayOn = params.chorusOn = 1;
    chain->applyParameters (params);
    // Taking the pending parameters here makes the switch-on take effect before any sample is
    // processed.
    chain->takePendingParameters();

    const auto fresh = preparedChain (96000.0, params);
    const auto a = chain->getDistortionStage (0).getOpAmpCoefficients();
    const auto b = fresh->getDistortionStage (0).getOpAmpCoefficients();
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.a0, b.a0);
    EXPECT_EQ (a.a1, b.a1);
    // The division is unchanged, so 0.5 s at 96 kHz must come out as 48000 samples with no new
    // time given.
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 48000);
    EXPECT_EQ (chain->getChorus().getLfoLeft().getIncrement(), fresh->getChorus().getLfoLeft().getIncrement());
}

TEST (EffectsRateChange, TheEchoKeepsItsTimeInSecondsAcrossRates)
{
    InstrumentParams params;
    std::memset (&params, 0, sizeof params);
    // Only the delay is on. Feedback and division stay zero, so there is a single echo at
    // delayTime: 441 samples at 44.1 kHz.
    params.delayOn = 1;
    params.delayTime = 0.01f;
    params.delayMix = 1.0f;

    auto chain = preparedChain (44100.0, params);
    runNoise (*chain, 2000);

    for (double rate : { 96000.0, 32000.0, 48000.0 })
    {
        chain->setSampleRate (rate);

        // The loudest output after the impulse itself; the tone filters smear it by a sample
        // or two.
        int echoAt = -1;
        float loudest = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = l;
            chain->processSample (l, r);
            // Skipping the first three samples keeps the impulse itself out of the search.
            if (i > 2 && std::abs (l) > loudest)
            {
                loudest = std::abs (l);
                echoAt = i;
            }
        }
        // Expected positions are 960, 320 and 480 samples. The tolerance of 3 also absorbs the
        // truncation of the float product.
        EXPECT_NEAR (echoAt, (int) (0.01f * (float) rate), 3) << rate;
    }
}

namespace
{
    // The cabinet alone at a rate: its output for a unit impulse.
    std::vector<float> cabinetImpulseResponse (double rate)
    {
        InstrumentParams params;
        std::memset (&params, 0, sizeof params);
        params.cabinetOn = 1;
        // Preparing at 44.1 kHz and then moving makes every response come through the rate-change
        // path rather than through preparation.
        auto chain = preparedChain (44100.0, params);
        chain->setSampleRate (rate);

        // The response is always 0.12 s long, for example 5292 samples at 44.1 kHz and 23040 at
        // 192 kHz.
        std::vector<float> out ((size_t) (0.12 * rate));
        for (size_t i = 0; i < out.size(); ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = l;
            chain->processSample (l, r);
            out[i] = l;
        }
        return out;
    }

    // This is a single-bin DFT of the response at hz, returned in dB. A response summing to
    // exactly zero at that frequency would give negative infinity.
    double levelDb (const std::vector<float>& response, double rate, double hz)
    {
        std::complex<double> sum;
        for (size_t k = 0; k < response.size(); ++k)
            sum += (double) response[k] * std::polar (1.0, -6.283185307179586 * hz * (double) k / rate);
        return 20.0 * std::log10 (std::abs (sum));
    }
}

TEST (EffectsRateChange, TheCabinetSoundsTheSameAtEveryRate)
{
    const auto reference = cabinetImpulseResponse (44100.0);

    for (double rate : { 32000.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto response = cabinetImpulseResponse (rate);
        // Even the 10 kHz probe lies below the 16 kHz Nyquist frequency of the lowest rate tested.
        for (double hz : { 200.0, 1000.0, 2000.0, 5000.0, 10000.0 })
            EXPECT_NEAR (levelDb (response, rate, hz), levelDb (reference, 44100.0, hz), 0.5)
                << hz << " Hz at " << rate << " Hz";
    }
}

TEST (EffectsRateChange, At44100TheCabinetIsTheRecordedResponseBitForBit)
{
    // A stage that never saw a rate plays the built-in response as it is.
    VAmpStage untouched;
    InstrumentParams params;
    std::memset (&params, 0, sizeof params);
    params.cabinetOn = 1;
    auto chain = preparedChain (44100.0, params);

    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    auto expectSame = [&] (const char* when) {
        for (int i = 0; i < 6000; ++i)
        {
            // The same noise value goes to both paths: x through the bare stage's cabinet, l
            // through the whole chain.
            float x = noise (random), l = x, r = x;
            untouched.processCabinet (x);
            chain->processSample (l, r);
            // ASSERT_EQ requires bitwise-equal output and ends the test at the first differing
            // sample.
            ASSERT_EQ (l, x) << when << ", sample " << i;
        }
    };

    // Switched on, the cabinet fades in: start both from the same silent history.
    for (int i = 0; i < 1000; ++i)
    {
        float x = 0.0f, l = 0.0f, r = 0.0f;
        untouched.processCabinet (x);
        chain->processSample (l, r);
    }
    expectSame ("prepared at 44.1 kHz");

    // Away and back: the same response again, from an empty history.
    chain->setSampleRate (96000.0);
    chain->setSampleRate (44100.0);
    // Reloading the untouched stage's impulse gives it the fresh history the moved chain now has,
    // so the two stay in step.
    untouched.loadCabinetImpulse();
    expectSame ("back at 44.1 kHz");
}

TEST (ResponseResampler, KeepsTheLevelAndTheSamplesItCanKeep)
{
    std::vector<float> response (300);
    for (size_t k = 0; k < response.size(); ++k)
        response[k] = (float) (std::exp (-0.02 * (double) k) * std::sin (0.3 * (double) k));

    // An equal rate must return the input unchanged. A zero or NaN rate, or null data, must return
    // an empty vector.
    EXPECT_EQ (resampleResponse (response.data(), response.size(), 44100.0, 44100.0), response);
    EXPECT_TRUE (resampleResponse (response.data(), response.size(), 44100.0, 0.0).empty());
    EXPECT_TRUE (resampleResponse (response.data(), response.size(), std::nan (""), 48000.0).empty());
    EXPECT_TRUE (resampleResponse (nullptr, 10, 44100.0, 48000.0).empty());

    // Twice the rate: every other tap is an original one at half the level, and the
    // response's sum (its level at DC) stays.
    const auto doubled = resampleResponse (response.data(), response.size(), 44100.0, 88200.0);
    // Doubling 300 taps must give at least 600, so every index 2k checked below exists.
    ASSERT_GE (doubled.size(), 2 * response.size());
    double sum = 0.0, doubledSum = 0.0;
    for (size_t k = 0; k < response.size(); ++k)
    {
        // Halving each tap keeps the sum, because twice as many taps cover the same time. The sum
        // must stay within 1 percent.
        EXPECT_NEAR (doubled[2 * k], 0.5f * response[k], 1e-6f) << k;
        sum += response[k];
    }
    for (float x : doubled)
        doubledSum += x;
    EXPECT_NEAR (doubledSum, sum, 0.01 * std::abs (sum));

    // Down to a rate whose Nyquist frequency lies below the response's tone: it is removed.
    std::vector<float> tone (2000);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = (float) std::sin (2.0 * 3.141592653589793 * 15000.0 * (double) k / 44100.0);
    // 15 kHz lies above the 11025 Hz Nyquist frequency of 22050 Hz, so the resampled tone should
    // be close to silence.
    const auto down = resampleResponse (tone.data(), tone.size(), 44100.0, 22050.0);
    double energy = 0.0;
    // One hundred samples are dropped at each end to leave out edge effects. The mean energy of
    // what remains must fall below 1e-6, against about 0.5 for the original sine.
    for (size_t k = 100; k + 100 < down.size(); ++k)
        energy += (double) down[k] * down[k];
    EXPECT_LT (energy / (double) (down.size() - 200), 1e-6);
}
