#include "dsp/VStereoDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace vtr;

namespace
{
    // A delay as the chain prepares it, fully wet once the mix ramp has arrived.
    std::unique_ptr<VStereoDelay> wetDelay (double rate, float feedback)
    {
        auto delay = std::make_unique<VStereoDelay>();
        delay->designToneFilters (rate);
        delay->resetMixRamp (0);
        delay->setMix (1.0f);
        delay->setFeedback (feedback);
        return delay;
    }

    // The wet path as it should be: the raw line output through the same tone filters.
    struct WetReference
    {
        explicit WetReference (double rate)
        {
            const double q = (double) (1.0f / std::sqrt (2.0f));
            lowPass.design (0, 12000.0, rate, q, 0.0);
            highPass.design (1, 150.0, rate, q, 0.0);
        }

        // Runs the left input through the delay and compares with the expected raw line
        // output, sample by sample.
        void expect (VStereoDelay& delay, const std::vector<float>& input, const std::vector<float>& rawDelayed)
        {
            for (size_t i = 0; i < input.size(); ++i)
            {
                delay.processSample (input[i], 0.0f);
                const float expected = highPass.processSample (lowPass.processSample (rawDelayed[i]));
                ASSERT_NEAR (delay.outLeft, expected, 1e-6f) << "sample " << i;
            }
        }

        VBiquad lowPass, highPass;
    };
}

TEST (StereoDelay, ShortestLengthsDelayByOneSampleThroughTheToneFilters)
{
    for (float seconds : { 1.0f / 44100.0f, 0.0f })
    {
        auto delay = wetDelay (44100.0, 0.0f);
        delay->setTimeLeft (seconds, 44100.0f);
        delay->setTimeRight (seconds, 44100.0f);
        ASSERT_LE (delay->getLengthLeft(), 1);

        std::vector<float> input (64, 0.0f), delayed (64, 0.0f);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin (0.3f * (float) i);
        for (size_t i = 1; i < input.size(); ++i)
            delayed[i] = input[i - 1];

        WetReference (44100.0).expect (*delay, input, delayed);
    }
}

TEST (StereoDelay, ImpulseEchoesAtTheLengthAndFadesByTheFeedback)
{
    auto delay = wetDelay (44100.0, 0.5f);
    delay->setTimeLeft (0.5f, 44100.0f);
    ASSERT_EQ (delay->getLengthLeft(), 22050);

    std::vector<float> input (66200, 0.0f), delayed (66200, 0.0f);
    input[0] = 1.0f;
    delayed[22050] = 1.0f;
    delayed[44100] = 0.5f;
    delayed[66150] = 0.25f;

    WetReference (44100.0).expect (*delay, input, delayed);
}

TEST (StereoDelay, DryAndWetFollowTheMix)
{
    auto delay = wetDelay (44100.0, 0.0f);
    delay->setMix (0.0f);
    delay->setTimeLeft (0.01f, 44100.0f);
    delay->setTimeRight (0.02f, 44100.0f);

    // The mix ramp takes the prepared number of steps; at mix 0 the input passes untouched.
    delay->resetMixRamp (441);
    for (int i = 0; i < 2000; ++i)
    {
        const float l = std::sin (0.01f * (float) i), r = std::cos (0.02f * (float) i);
        delay->processSample (l, r);
        ASSERT_EQ (delay->outLeft, l);
        ASSERT_EQ (delay->outRight, r);
    }
}

struct TimeCase { float seconds; float rate; int32_t expectedLength; float expectedTime; };

TEST (StereoDelay, TimesAboveEightSecondsOrNotANumberAreIgnoredAndLengthsStayInTheLine)
{
    const TimeCase cases[] = {
        { 0.25f, 48000.0f, 12000, 0.25f },
        { 8.0f, 44100.0f, 352800, 8.0f },
        { 8.5f, 44100.0f, 4410, 0.1f },                         // ignored: the previous setting stays
        { 8.01f, 44100.0f, 4410, 0.1f },
        { std::nanf (""), 44100.0f, 4410, 0.1f },
        { INFINITY, 44100.0f, 4410, 0.1f },
        { 8.0f, 192000.0f, VStereoDelay::lineSize, 8.0f },      // exactly fills the line
        { 8.0f, 384000.0f, VStereoDelay::lineSize, 8.0f },      // held at the line's size
        { 1.0f, INFINITY, VStereoDelay::lineSize, 1.0f },
        { 1.0f, std::nanf (""), 0, 1.0f },
        { -1.0f, 44100.0f, 0, -1.0f },                          // one-sample delay
        { -INFINITY, 44100.0f, 0, -INFINITY },
    };

    for (const auto& c : cases)
    {
        auto delay = std::make_unique<VStereoDelay>();
        delay->setTimeLeft (0.1f, 44100.0f);
        delay->setTimeRight (0.1f, 44100.0f);

        delay->setTimeLeft (c.seconds, c.rate);
        delay->setTimeRight (c.seconds, c.rate);
        EXPECT_EQ (delay->getLengthLeft(), c.expectedLength) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (delay->getLengthRight(), c.expectedLength) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (delay->getTimeLeft(), c.expectedTime) << c.seconds << " s at " << c.rate;

        for (int i = 0; i < 1000; ++i)
            delay->processSample (1.0f, -1.0f);
    }
}

TEST (StereoDelay, ShrinkingTheLengthKeepsEchoingAtTheNewLength)
{
    auto delay = wetDelay (48000.0, 0.5f);
    WetReference reference (48000.0);
    delay->setTimeLeft (200.0f / 48000.0f, 48000.0f);
    reference.expect (*delay, std::vector<float> (150, 0.0f), std::vector<float> (150, 0.0f));

    // One more sample at the old position, then the line wraps and runs at 50.
    delay->setTimeLeft (50.0f / 48000.0f, 48000.0f);
    ASSERT_EQ (delay->getLengthLeft(), 50);

    std::vector<float> input (200, 0.0f), delayed (200, 0.0f);
    input[1] = 1.0f;
    delayed[51] = 1.0f;
    delayed[101] = 0.5f;
    delayed[151] = 0.25f;
    reference.expect (*delay, input, delayed);
}

TEST (StereoDelay, FeedbackIsHeldWhereEchoesCannotGrow)
{
    auto delay = wetDelay (44100.0, 5.0f);
    EXPECT_EQ (delay->getFeedback(), 1.0f);
    delay->setFeedback (std::nanf (""));
    EXPECT_EQ (delay->getFeedback(), 1.0f);
    delay->setFeedback (-3.0f);
    EXPECT_EQ (delay->getFeedback(), 0.0f);
    delay->setMix (std::nanf (""));
    EXPECT_EQ (delay->getMixTarget(), 1.0f);
    delay->setMix (7.0f);
    EXPECT_EQ (delay->getMixTarget(), 1.0f);

    delay->setFeedback (1.0f);
    delay->setTimeLeft (0.001f, 44100.0f);
    float peak = 0.0f;
    delay->processSample (1.0f, 1.0f);
    for (int i = 0; i < 100000; ++i)
    {
        delay->processSample (0.0f, 0.0f);
        peak = std::max (peak, std::abs (delay->outLeft));
    }
    EXPECT_LT (peak, 1.5f);
}

TEST (StereoDelay, ClearEmptiesTheLines)
{
    for (bool cleared : { false, true })
    {
        auto delay = wetDelay (44100.0, 1.0f);
        delay->setTimeLeft (0.001f, 44100.0f);
        delay->setTimeRight (0.001f, 44100.0f);
        for (int i = 0; i < 100; ++i)
            delay->processSample (i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f);

        if (cleared)
        {
            delay->clear();
            EXPECT_EQ (delay->outLeft, 0.0f);
            EXPECT_EQ (delay->outRight, 0.0f);
        }

        // With full feedback the echo circulates for ever unless the lines were emptied; the
        // tone filters' own memory dies away.
        float peak = 0.0f;
        for (int i = 0; i < 5000; ++i)
        {
            delay->processSample (0.0f, 0.0f);
            if (i > 4000)
                peak = std::max ({ peak, std::abs (delay->outLeft), std::abs (delay->outRight) });
        }

        if (cleared)
            EXPECT_LT (peak, 1e-6f);
        else
            EXPECT_GT (peak, 0.1f);
    }
}

// A length that moves while the delay runs is reached through a linear cross-fade of the old
// and the new read; a move that arrives during a cross-fade starts when it ends.
TEST (StereoDelay, MovingLengthsCrossFadeBetweenTheReads)
{
    constexpr int fade = 50;
    auto delay = wetDelay (48000.0, 0.0f);
    delay->setCrossFadeLength (fade);
    delay->setTimeLeft (100.0f / 48000.0f, 48000.0f);
    delay->clear();

    std::vector<float> input (1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.05f * (float) i) + 0.3f * std::sin (0.31f * (float) i);

    auto at = [&] (long i) { return i < 0 ? 0.0f : input[(size_t) i]; };
    WetReference reference (48000.0);
    std::vector<float> in, delayed;
    long n = 0;

    // Reads moving from length "from" to "to" through a fade that began at sample fadeStart.
    auto expectRun = [&] (int count, int from, int to, long fadeStart) {
        in.clear();
        delayed.clear();
        for (int k = 0; k < count; ++k, ++n)
        {
            const long j = n - fadeStart;
            const float old = j < fade ? (float) (fade - 1 - j) / (float) fade : 0.0f;
            in.push_back (input[(size_t) n]);
            delayed.push_back ((1.0f - old) * at (n - to) + old * at (n - from));
        }
        reference.expect (*delay, in, delayed);
    };

    expectRun (300, 100, 100, 0);
    delay->setTimeLeft (40.0f / 48000.0f, 48000.0f);
    expectRun (10, 100, 40, 300);
    delay->setTimeLeft (70.0f / 48000.0f, 48000.0f);      // waits for the running fade
    expectRun (40, 100, 40, 300);
    expectRun (300, 40, 70, 350);
}

// A clear takes no time, however full the line: nothing written before it is heard again,
// also where reads reach back across the end of the line or beyond what was written since.
TEST (StereoDelay, NothingWrittenBeforeAClearIsHeardAgain)
{
    auto delay = wetDelay (48000.0, 0.0f);
    delay->setTimeLeft (3000.0f / 48000.0f, 48000.0f);
    for (int i = 0; i < VStereoDelay::lineSize - 500; ++i)
    {
        const float x = (i & 64) != 0 ? 1.0f : -1.0f;     // a tone, so no filter decays into denormals
        delay->processSample (x, x);
    }

    delay->clear();
    delay->setTimeLeft (2000.0f / 48000.0f, 48000.0f);

    std::vector<float> input (6000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.07f * (float) i);

    // Raw line output at a length: what was written that long ago since the clear, else 0.
    auto delayedBy = [&] (size_t from, size_t count, int length) {
        std::vector<float> d (count);
        for (size_t k = 0; k < count; ++k)
            d[k] = from + k >= (size_t) length ? input[from + k - (size_t) length] : 0.0f;
        return d;
    };

    WetReference reference (48000.0);
    reference.expect (*delay, std::vector<float> (input.begin(), input.begin() + 3000), delayedBy (0, 3000, 2000));

    // Longer than what was written since the clear: silence until the new echo arrives.
    delay->setTimeLeft (5000.0f / 48000.0f, 48000.0f);
    reference.expect (*delay, std::vector<float> (input.begin() + 3000, input.end()), delayedBy (3000, 3000, 5000));
}
