// The tail length the processor reports: run through the effects chain itself, the sound
// after a full-scale burst must have fallen 60 dB within the reported time, and the
// report must not be wildly longer than what the chain does.
#include "dsp/EffectsTail.h"
#include "dsp/VEffectsChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using namespace vtr;

namespace
{
    InstrumentParams allOff()
    {
        InstrumentParams p;
        std::memset (&p, 0, sizeof p);
        p.delayTime = 0.3f;
        p.delayMix = 0.5f;
        p.chorusRate = 0.5f;
        p.chorusDepth = 0.5f;
        p.chorusMix = 0.5f;
        p.reverbSize = 0.5f;
        p.reverbDamping = 0.0f;
        p.reverbWidth = 1.0f;
        p.reverbMix = 1.0f;
        return p;
    }

    /** Seconds from the end of a 0.2 s full-scale burst until the chain's output stays
        below -60 dB (searched up to `limit` seconds). */
    double measuredTail (const InstrumentParams& params, double limit)
    {
        constexpr double rate = 44100.0;
        auto chain = std::make_unique<VEffectsChain>();
        chain->setSampleRate (rate);
        chain->setTempo (120.0f, 4);
        chain->applyParameters (params);
        chain->takePendingParameters();

        const int burst = (int) (0.2 * rate);
        const int total = burst + (int) (limit * rate);
        int lastLoud = burst;

        for (int i = 0; i < total; ++i)
        {
            float l = 0.0f, r = 0.0f;

            if (i < burst)
                l = r = (float) std::sin (6.283185307179586 * 220.0 * i / rate);

            chain->processSample (l, r);

            if (i >= burst && (std::abs (l) > 0.001f || std::abs (r) > 0.001f))
                lastLoud = i;
        }

        return (lastLoud - burst) / rate;
    }
}

TEST (EffectsTail, NothingOnMeansNoTail)
{
    EXPECT_EQ (effectsTailSeconds (allOff(), 120.0f, 4), 0.0);
}

TEST (EffectsTail, CoversWhatTheChainRingsOutAndNotMuchMore)
{
    struct Case { const char* name; void (*set) (InstrumentParams&); };
    const Case cases[] = {
        { "cabinet",                [] (InstrumentParams& p) { p.cabinetOn = 1; } },
        { "delay without feedback", [] (InstrumentParams& p) { p.delayOn = 1; p.delayFeedback = 0.0f; } },
        { "delay with feedback",    [] (InstrumentParams& p) { p.delayOn = 1; p.delayFeedback = 0.6f; } },
        { "synchronised delay",     [] (InstrumentParams& p) { p.delayOn = 1; p.delayFeedback = 0.3f; p.delayDivisionLeft = 3; } },
        { "chorus",                 [] (InstrumentParams& p) { p.chorusOn = 1; } },
        { "small reverb",           [] (InstrumentParams& p) { p.reverbOn = 1; p.reverbSize = 0.1f; } },
        { "large reverb",           [] (InstrumentParams& p) { p.reverbOn = 1; p.reverbSize = 1.0f; } },
        { "delay into reverb",      [] (InstrumentParams& p) { p.delayOn = 1; p.delayFeedback = 0.5f; p.reverbOn = 1; p.reverbSize = 0.8f; } },
    };

    for (const auto& c : cases)
    {
        auto params = allOff();
        c.set (params);
        const auto reported = effectsTailSeconds (params, 120.0f, 4);
        ASSERT_TRUE (std::isfinite (reported)) << c.name;

        const auto measured = measuredTail (params, reported + 2.0);
        EXPECT_GE (reported, measured) << c.name;
        EXPECT_LE (reported, 2.0 * measured + 0.25) << c.name;
    }
}

TEST (EffectsTail, ADelayOfNoTimeStillEchoesASampleApart)
{
    // The delay's shortest time is one sample: times of zero and below, which the host's
    // parameter and a file can set, still loop, and with a high feedback ring for a while.
    for (const float time : { 0.0f, -1.0f, 1.0e-6f })
    {
        auto params = allOff();
        params.delayOn = 1;
        params.delayTime = time;
        params.delayFeedback = 0.999f;
        const auto reported = effectsTailSeconds (params, 120.0f, 4);
        ASSERT_TRUE (std::isfinite (reported)) << time;
        EXPECT_GE (reported, measuredTail (params, reported + 1.0)) << time;
    }
}

TEST (EffectsTail, EchoesThatNeverFadeAreAnEndlessTail)
{
    auto params = allOff();
    params.delayOn = 1;
    params.delayFeedback = 1.0f;
    EXPECT_EQ (effectsTailSeconds (params, 120.0f, 4), std::numeric_limits<double>::infinity());

    // The delay holds a feedback above its range at 1: its echoes never fade either.
    for (const float beyond : { 1.5f, std::numeric_limits<float>::infinity() })
    {
        params.delayFeedback = beyond;
        EXPECT_EQ (effectsTailSeconds (params, 120.0f, 4), std::numeric_limits<double>::infinity()) << beyond;
    }

    // Values no host should send don't make the report unusable.
    params.delayFeedback = std::numeric_limits<float>::quiet_NaN();
    params.delayTime = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isfinite (effectsTailSeconds (params, 0.0f, 0)));
}

// Hosts take the tail as a 32-bit sample count, converted at a rate the wrapper may know
// before the processor does. However slowly the echoes fade, the tail a host is told must
// fit that count at any rate up to the highest hosts use (768 kHz, which the effects chain
// takes), whatever rate the processor was prepared at, and grow with the feedback.
TEST (EffectsTail, WhatAHostIsToldFitsItsCountAndNeverShrinks)
{
    auto params = allOff();
    params.delayOn = 1;
    params.delayTime = 8.0f;

    for (const double rate : { 0.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0 })
    {
        double previous = 0.0;

        for (double feedback = 0.0; feedback <= 1.0; feedback += 1.0 / 4096.0)
        {
            params.delayFeedback = (float) feedback;
            const auto told = countableTailSeconds (effectsTailSeconds (params, 120.0f, 4), rate);
            const auto countedAt = std::max (rate, 768000.0);

            ASSERT_GE (told, previous) << "feedback " << feedback << " at " << rate;
            ASSERT_GT (told, 8.0);

            if (std::isfinite (told))
                ASSERT_LT (std::round (told * countedAt), (double) std::numeric_limits<int32_t>::max()) << feedback;

            previous = told;
        }

        EXPECT_EQ (previous, std::numeric_limits<double>::infinity()) << rate;
    }

    const struct { double seconds, rate, expected; } cases[] = {
        { 0.0, 48000.0, 0.0 },
        { 87.8, 96000.0, 87.8 },                                              // an ordinary tail is left as it is
        { 27610.0, 48000.0, std::numeric_limits<double>::infinity() },         // 1.3 G samples: more than 384 kHz counts
        { 5000.0, 768000.0, std::numeric_limits<double>::infinity() },          // 3.8 G samples at the highest rate
        { 3000.0, 48000.0, std::numeric_limits<double>::infinity() },           // fits at 384 kHz, but 2.3 G samples at 768 kHz
        { 2000.0, 1536000.0, std::numeric_limits<double>::infinity() },         // above 768 kHz the rate itself counts
        { 2000.0, 48000.0, 2000.0 },                                          // 1.5 G samples even at 768 kHz
        { std::numeric_limits<double>::quiet_NaN(), 48000.0, std::numeric_limits<double>::infinity() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (countableTailSeconds (c.seconds, c.rate), c.expected) << c.seconds << " s at " << c.rate;
}
