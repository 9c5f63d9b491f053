#include "PreparedEffectsChain.h"
#include "dsp/VEffectsChain.h"
#include "dsp/VParameterHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace vtr;

namespace
{
    InstrumentParams defaultParams()
    {
        InstrumentParams p;
        std::memset (&p, 0, sizeof p);
        p.distortionDrive = 1.0f;
        p.distortionGain = 0.7f;
        p.distortionMix = 0.5f;
        p.delayTime = 0.25f;
        p.delayFeedback = 0.01f;
        p.delayMix = 0.5f;
        p.chorusRate = 0.5f;
        p.chorusDepth = 0.5f;
        p.chorusMix = 0.5f;
        p.reverbSize = 0.6f;
        p.reverbDamping = 1.0f;
        p.reverbWidth = 0.7f;
        p.reverbMix = 0.5f;
        return p;
    }

    using vtr::test::preparedChain;

    // Amplitude of one frequency in the left output of a sine run through the chain.
    float toneAmplitude (VEffectsChain& chain, double rate, double inputHz, double probeHz)
    {
        std::complex<double> sum;
        const int settle = 4800, length = 9600;
        for (int i = 0; i < settle + length; ++i)
        {
            float l = 0.5f * (float) std::sin (6.283185307179586 * inputHz * i / rate), r = l;
            chain.processSample (l, r);
            if (i >= settle)
                sum += (double) l * std::polar (1.0, -6.283185307179586 * probeHz * i / rate);
        }
        return (float) (2.0 * std::abs (sum) / length);
    }

    void run (VEffectsChain& chain, int samples, float value = 0.0f)
    {
        for (int i = 0; i < samples; ++i)
        {
            float l = value, r = value;
            chain.processSample (l, r);
        }
    }
}

TEST (EffectsChain, WithEveryStageOffSamplesPassUnchanged)
{
    auto chain = preparedChain (48000.0, defaultParams());
    for (float x : { 0.5f, -3.0f, 1.0e20f, std::nanf (""), INFINITY })
    {
        float l = x, r = -x;
        chain->processSample (l, r);
        EXPECT_TRUE ((l == x) || (std::isnan (l) && std::isnan (x)));
        EXPECT_TRUE ((r == -x) || (std::isnan (r) && std::isnan (x)));
    }
}

TEST (EffectsChain, DistortionAddsHarmonicsAndTheCabinetDarkens)
{
    auto params = defaultParams();
    params.reverbOn = 1;                           // on but fully dry: a clean reference path
    params.reverbMix = 0.0f;
    auto reference = preparedChain (48000.0, params);
    EXPECT_LT (toneAmplitude (*reference, 48000.0, 500.0, 1500.0), 1e-4f);

    params = defaultParams();
    params.distortionOn = 1;
    params.distortionMix = 1.0f;
    params.distortionGain = 1.0f;
    auto distorted = preparedChain (48000.0, params);
    run (*distorted, 1000);
    const float fundamental = toneAmplitude (*distorted, 48000.0, 500.0, 500.0);
    EXPECT_GT (toneAmplitude (*distorted, 48000.0, 500.0, 1500.0), 0.05f * fundamental);

    params = defaultParams();
    params.cabinetOn = 1;
    auto cabinet = preparedChain (48000.0, params);
    const float low = toneAmplitude (*cabinet, 48000.0, 200.0, 200.0);
    const float high = toneAmplitude (*cabinet, 48000.0, 8000.0, 8000.0);
    EXPECT_NEAR (low, 0.5f, 0.2f);
    EXPECT_LT (high, 0.06f * low);                // more than 24 dB down
}

struct DivisionCase { int32_t division; float tempo; int32_t denominator; float expected; };

TEST (EffectsChain, DelayDivisionsFollowTempoAndDenominator)
{
    const float fixed = 0.25f;
    const DivisionCase cases[] = {
        { 3, 120.0f, 4, 0.5f },          // 1/4
        { 1, 120.0f, 4, 2.0f },          // 1/1
        { 8, 120.0f, 4, 2.0f / 3.0f },   // 1/2 triplet
        { 13, 120.0f, 4, 0.0208333f },   // 1/64 triplet
        { 3, 120.0f, 8, 1.0f },          // denominator 8 doubles
        { 7, 90.0f, 4, 4.0f * 60.0f / 90.0f / 64.0f },
        { 0, 120.0f, 4, fixed },         // "use time"
        { 14, 120.0f, 4, fixed },
        { -1, 120.0f, 4, fixed },
        { 3, 0.0f, 4, fixed },
        { 3, -10.0f, 4, fixed },
        { 3, std::nanf (""), 4, fixed },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (VEffectsChain::divisionTime (c.division, fixed, c.tempo, c.denominator), c.expected, 1e-6f)
            << "division " << c.division << " at " << c.tempo << " / " << c.denominator;
}

TEST (EffectsChain, DelayLengthsComeFromDivisionsTempoAndRateWhenApplied)
{
    auto params = defaultParams();
    params.delayOn = 1;
    params.delayDivisionLeft = 3;
    params.delayDivisionRight = 0;

    auto chain = preparedChain (48000.0, params);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 24000);
    EXPECT_EQ (chain->getDelay().getLengthRight(), 12000);

    // The tempo alone changes nothing; the next application does.
    chain->setTempo (60.0f, 4);
    run (*chain, 10);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 24000);
    chain->applyParameters (params);
    run (*chain, 1);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 48000);

    // 8 s is accepted, 8.01 s leaves the previous time and length.
    params.delayDivisionLeft = 0;
    params.delayTime = 8.0f;
    chain->applyParameters (params);
    run (*chain, 1);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 384000);
    params.delayTime = 8.01f;
    chain->applyParameters (params);
    run (*chain, 1);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 384000);
    EXPECT_EQ (chain->getDelay().getTimeLeft(), 8.0f);

    // A new rate recomputes the lengths from the times at once; above 192 kHz a long time
    // is held at the line's size.
    chain->setSampleRate (384000.0);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), VStereoDelay::lineSize);
    params.delayTime = 0.5f;
    chain->applyParameters (params);
    run (*chain, 1);
    EXPECT_EQ (chain->getDelay().getLengthLeft(), 192000);
}

TEST (EffectsChain, SettingsReachOnlyStagesThatAreOn)
{
    auto params = defaultParams();
    params.chorusRate = 0.5f;
    params.reverbMix = 0.3f;
    auto chain = preparedChain (44100.0, params);

    // Off: nothing copied.
    EXPECT_EQ (chain->getChorus().getLfoLeft().getFrequency(), 0.7f);
    EXPECT_NE (chain->getReverb().getParameters().wetLevel, 0.3f);

    params.chorusOn = 1;
    params.reverbOn = 1;
    chain->applyParameters (params);
    chain->takePendingParameters();
    EXPECT_TRUE (chain->isChorusOn());
    EXPECT_FLOAT_EQ (chain->getChorus().getLfoLeft().getFrequency(), 0.5f);
    EXPECT_FLOAT_EQ (chain->getChorus().getLfoRight().getFrequency(), 0.6f);

    const auto reverb = chain->getReverb().getParameters();
    EXPECT_FLOAT_EQ (reverb.wetLevel, 0.3f);
    EXPECT_FLOAT_EQ (reverb.dryLevel, 0.7f);
    EXPECT_FLOAT_EQ (reverb.roomSize, 0.6f);
    EXPECT_FLOAT_EQ (reverb.damping, 1.0f);
    EXPECT_FLOAT_EQ (reverb.width, 0.7f);
    EXPECT_EQ (reverb.freezeMode, 0.0f);
}

TEST (EffectsChain, ReverbWetAndDry)
{
    auto params = defaultParams();
    params.reverbOn = 1;

    // Mix 0: only the dry path, at the reverb's own dry scale of 2.
    params.reverbMix = 0.0f;
    auto dry = preparedChain (44100.0, params);
    run (*dry, 4410, 0.1f);
    run (*dry, 4410);
    float l = 0.25f, r = -0.5f;
    dry->processSample (l, r);
    EXPECT_FLOAT_EQ (l, 0.5f);
    EXPECT_FLOAT_EQ (r, -1.0f);

    // Mix 1: no dry path, so an impulse is not heard at once but its tail is.
    params.reverbMix = 1.0f;
    auto wet = preparedChain (44100.0, params);
    run (*wet, 4410);
    float tail = 0.0f;
    for (int i = 0; i < 8000; ++i)
    {
        float a = i == 0 ? 1.0f : 0.0f, b = a;
        wet->processSample (a, b);
        if (i == 0)
            EXPECT_EQ (a, 0.0f);
        tail += a * a + b * b;
    }
    EXPECT_GT (tail, 0.01f);
}

TEST (EffectsChain, DelayOnTheChainEchoesAndStartsEmptyWhenSwitchedBackOn)
{
    auto params = defaultParams();
    params.delayOn = 1;
    params.delayTime = 0.01f;          // 480 samples
    params.delayMix = 1.0f;
    params.delayFeedback = 0.0f;
    auto chain = preparedChain (48000.0, params);
    run (*chain, 600);

    auto echoDelay = [&] (int switchedOffFor) {
        for (int i = 0; i < 1000; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = l;
            chain->processSample (l, r);

            if (i == 40 && switchedOffFor > 0)
            {
                params.delayOn = 0;
                chain->applyParameters (params);
                run (*chain, switchedOffFor, 0.7f);     // goes past, untouched
                params.delayOn = 1;
                chain->applyParameters (params);
            }

            if (l > 0.05f)
                return i;
        }
        return -1;
    };

    EXPECT_EQ (echoDelay (0), 480);
    run (*chain, 600);
    EXPECT_EQ (echoDelay (5000), -1);     // the echo held when it stopped is never heard
    EXPECT_EQ (echoDelay (0), 480);
}

TEST (EffectsChain, ChorusThatIsOffKeepsItsLfoPhase)
{
    auto params = defaultParams();
    params.chorusOn = 1;
    auto chain = preparedChain (44100.0, params);
    run (*chain, 1000, 0.1f);

    // Switched off, it fades out over a few milliseconds and then stands still.
    params.chorusOn = 0;
    chain->applyParameters (params);
    run (*chain, 1000, 0.1f);
    const float phase = chain->getChorus().getLfoLeft().getPhase();
    run (*chain, 5000, 0.1f);
    EXPECT_EQ (chain->getChorus().getLfoLeft().getPhase(), phase);
}

TEST (EffectsChain, EveryStageOnStaysFiniteAndBoundedAtEveryRate)
{
    auto params = defaultParams();
    params.distortionOn = params.cabinetOn = params.delayOn = params.chorusOn = params.reverbOn = 1;
    params.delayFeedback = 0.9f;
    params.delayDivisionLeft = 5;
    params.distortionMix = 1.0f;

    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        auto chain = preparedChain (rate, params);
        std::minstd_rand random (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float peak = 0.0f;

        for (int i = 0; i < 30000; ++i)
        {
            const int phase = (i / 10000);                  // noise, then impulses, then silence
            float l = phase == 0 ? noise (random) : (phase == 1 && i % 2000 == 0 ? 1.0f : 0.0f);
            float r = phase == 0 ? noise (random) : l;
            chain->processSample (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "rate " << rate << " sample " << i;
            peak = std::max ({ peak, std::abs (l), std::abs (r) });
        }
        EXPECT_LT (peak, 20.0f) << rate;
    }
}

TEST (EffectsChain, UntrustedSettingsAndSamplesNeverStickAsNaN)
{
    const float hostile[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f };

    for (float value : hostile)
    {
        auto params = defaultParams();
        params.distortionOn = params.cabinetOn = params.delayOn = params.chorusOn = params.reverbOn = 1;
        params.distortionDrive = params.distortionGain = params.distortionMix = value;
        params.delayTime = params.delayFeedback = params.delayMix = value;
        params.chorusRate = params.chorusDepth = params.chorusMix = value;
        params.reverbSize = params.reverbDamping = params.reverbWidth = params.reverbMix = value;

        auto chain = preparedChain (44100.0, params);
        chain->setTempo (value, 4);
        params.delayDivisionRight = 4;
        chain->applyParameters (params);

        for (int i = 0; i < 3000; ++i)
        {
            float l = i % 500 == 0 ? value : std::sin (0.01f * (float) i), r = -l;
            chain->processSample (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << value << " at " << i;
        }

        // Back to sane settings and input, the chain sounds like a fresh one again.
        auto sane = defaultParams();
        sane.delayOn = sane.reverbOn = sane.chorusOn = 1;
        auto fresh = preparedChain (44100.0, sane);
        chain->setTempo (120.0f, 4);
        chain->applyParameters (sane);

        float energy = 0.0f, freshEnergy = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            float l = 0.5f * std::sin (0.1f * (float) i), r = l;
            float fl = l, fr = r;
            chain->processSample (l, r);
            fresh->processSample (fl, fr);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << value;
            if (i >= 10000)
            {
                energy += l * l + r * r;
                freshEnergy += fl * fl + fr * fr;
            }
        }
        // Not silenced by anything stuck (the reverb may still carry the loud past).
        EXPECT_GT (energy, 0.5f * freshEnergy) << value;
    }
}

TEST (EffectsChain, SettingsFromAnotherThreadArriveWhole)
{
    // A writer flips between two complete reverb and delay settings while the audio thread
    // runs; every settings set the audio thread sees is one of the two, never a mix.
    auto a = defaultParams(), b = defaultParams();
    a.delayOn = b.delayOn = a.reverbOn = b.reverbOn = 1;
    a.reverbSize = a.reverbDamping = a.reverbWidth = a.reverbMix = 0.2f;
    b.reverbSize = b.reverbDamping = b.reverbWidth = b.reverbMix = 0.8f;
    a.delayTime = 0.1f;
    b.delayTime = 0.3f;

    auto chain = preparedChain (48000.0, a);

    // The writer publishes each round's set many times over while the audio thread runs,
    // then marks the round published and waits until the audio thread has seen it. So
    // every round is one change, the audio thread can check that a round marked published
    // has arrived by its next sample, and neither side depends on how often the other runs.
    constexpr int rounds = 40, publicationsPerRound = 200;
    std::atomic<int> published { 0 }, seen { 0 };

    std::thread writer ([&] {
        for (int round = 1; round <= rounds; ++round)
        {
            for (int i = 0; i < publicationsPerRound; ++i)
                chain->applyParameters (round % 2 == 1 ? b : a);

            published.store (round, std::memory_order_release);

            while (seen.load (std::memory_order_acquire) < round)
                std::this_thread::yield();
        }
    });

    int changes = 0;
    bool lastWasB = false;

    for (int64_t i = 0; changes < rounds; ++i)
    {
        const int publishedBefore = published.load (std::memory_order_acquire);
        float l = 0.1f, r = 0.1f;
        chain->processSample (l, r);

        const auto reverb = chain->getReverb().getParameters();
        const bool isA = reverb.roomSize == 0.2f && reverb.damping == 0.2f && reverb.width == 0.2f && reverb.wetLevel == 0.2f
                         && chain->getDelay().getLengthLeft() == 4800 && chain->getDelay().getLengthRight() == 4800;
        const bool isB = reverb.roomSize == 0.8f && reverb.damping == 0.8f && reverb.width == 0.8f && reverb.wetLevel == 0.8f
                         && chain->getDelay().getLengthLeft() == 14400 && chain->getDelay().getLengthRight() == 14400;
        EXPECT_TRUE (isA || isB) << "sample " << i;

        if (isB != lastWasB)
        {
            ++changes;
            lastWasB = isB;
            seen.store (changes, std::memory_order_release);
        }

        // A round published before this sample began is the set this sample plays with.
        if (changes < publishedBefore || ! (isA || isB))
        {
            ADD_FAILURE() << "round " << publishedBefore << " had not arrived at sample " << i;
            break;
        }
    }

    seen.store (rounds, std::memory_order_release);   // lets the writer finish after a failure
    writer.join();
    EXPECT_EQ (changes, rounds);
}

TEST (ParameterHandOver, ValuesArriveWholeAndTheLastPublicationWins)
{
    struct Pair { uint64_t sequence; uint64_t check; };
    VParameterHandOver<Pair> handOver;
    std::atomic<uint64_t> source { 0 };
    std::atomic<int> running { 4 };

    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
    {
        writers.emplace_back ([&] {
            for (int i = 0; i < 20000; ++i)
            {
                source.fetch_add (1);
                handOver.publish ([&] (Pair& p) {
                    p.sequence = source.load();
                    p.check = ~p.sequence;
                });
            }
            running.fetch_sub (1);
        });
    }

    int collected = 0, torn = 0;
    Pair value {};
    while (running.load() > 0)
    {
        if (handOver.collect (value))
        {
            torn += value.check != ~value.sequence ? 1 : 0;
            ++collected;
        }
    }

    for (auto& t : writers)
        t.join();

    // The publication that took the last ticket read the source after every other one had
    // updated it, so the consumer ends on the final state.
    handOver.collect (value);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (value.sequence, 80000u);
    EXPECT_GT (collected, 0);
}
