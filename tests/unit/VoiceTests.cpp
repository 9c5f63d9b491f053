// A voice on its own: envelope stages, the increment, untrusted values, interpolation and loops.
#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace vtr;
using namespace vtr::test;

//==============================================================================
TEST_F (VoiceTest, IdleVoicesAndNullZonesDoNothing)
{
    VVoice voice (*instrument);
    // The sentinel values show that an idle render leaves the output untouched.
    float l = 7.0f, r = 8.0f;
    EXPECT_FALSE (voice.renderFrame (l, r));
    EXPECT_EQ (l, 7.0f);
    EXPECT_EQ (r, 8.0f);
    // A null zone is refused and the voice stays inactive.
    EXPECT_FALSE (voice.start (nullptr, 60, 100, 0));
    EXPECT_FALSE (voice.isActive());

    // Release flags only stick to a sounding voice.
    voice.release();
    // Neither release call marks an idle voice as releasing.
    voice.fastRelease();
    EXPECT_FALSE (voice.isReleasing());
}

TEST_F (VoiceTest, EnvelopeStagesTakeTheirAnalyticLengths)
{
    struct Case
    {
        const char* name;
        float attack, decay, sustainDb, release;
        bool fast;
    };

    // Attack from 0 aims at 1.5873, so (1 + 0.5873) / 0.5873 is about 2.703 and its log about
    // 0.994. A 10 ms attack (441-frame time constant) therefore ends near frame 439. A 3 ms attack
    // (132.3) ends near frame 132.
    const Case cases[] = {
        { "10 ms attack, 50 ms release", 10, 0, 0, 50, false },
        { "no attack, 200 ms release", 0, 0, 0, 200, false },
        { "5 ms attack, 20 ms decay to -12 dB, release from sustain", 5, 20, -12, 30, false },
        { "fast release", 3, 0, 0, 500, true },
    };

    auto zone = makeHeldZone();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setTimes (*zone, c.attack, c.decay, c.sustainDb, c.release);
        VVoice voice (*instrument);
        ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));

        float l, r;
        int attackFrames = 0;

        // The 100000-frame cap turns a stage that never ends into a failure instead of a hang.
        while (voice.isAttacking() && attackFrames < 100000)
        {
            voice.renderFrame (l, r);
            ++attackFrames;
        }

        // The attack ends on the frame that crosses 1; no attack means full level at once.
        EXPECT_NEAR (attackFrames, std::max (1.0, std::ceil (stageFrames (c.attack, 1.0))), 1.0);
        // The level must be exactly 1, not just past it, when the attack ends.
        EXPECT_EQ (voice.getEnvelopeLevel(), 1.0f);
        EXPECT_FLOAT_EQ (l, 0.5f);

        if (c.decay > 0)
        {
            // After one decay time the distance to the sustain level is 1/e of what it was.
            const double sustain = std::pow (10.0, c.sustainDb / 20.0);
            // decay × 44.1 frames is one time constant, 882 frames for 20 ms. At -12 dB the
            // sustain is about 0.251, so the level should be near 0.251 + 0.749 / e, about 0.527.
            render (voice, (int) std::lround (c.decay * 44.1));
            EXPECT_NEAR (voice.getEnvelopeLevel(), sustain + (1.0 - sustain) / std::exp (1.0), 2e-3);
            // 20000 frames is about 23 time constants, close enough to the sustain level for a
            // 1e-4 tolerance.
            render (voice, 20000);
            EXPECT_NEAR (voice.getEnvelopeLevel(), sustain, 1e-4);
        }

        // The release starts from 1 when there is no decay, and from the sustain level otherwise.
        const double from = voice.getEnvelopeLevel();

        if (c.fast)
            voice.fastRelease();
        else
            voice.release();

        EXPECT_TRUE (voice.isReleasing());
        const int sounded = framesUntilSilent (voice);
        // A normal release covers `from` over its time constant. The fast release uses a fixed
        // per-frame coefficient, so its length follows from the log of the remaining distance over
        // the per-frame decay. A 50 ms release from 1 gives about 2192 frames.
        const double expected = c.fast ? std::log ((from + aimAbove) / aimAbove) / -std::log (1.0 - VVoice::fastReleaseCoef)
                                       : stageFrames (c.release, from);

        // The frame whose step ends the release no longer sounds.
        EXPECT_NEAR (sounded + 1, std::ceil (expected), 1.0);
        EXPECT_FALSE (voice.isActive());
    }

    // A one-shot zone without release time stops on the next step, fast or not.
    zone->params.playMode = 1;

    for (bool fast : { false, true })
    {
        setTimes (*zone, 0, 0, 0, 0);
        // A zero release time must produce a zero coefficient, which is what stops the voice on
        // the next step.
        ASSERT_EQ (zone->releaseCoef, 0.0f);
        VVoice voice (*instrument);
        voice.start (zone.get(), 60, 127, 0);
        render (voice, 10);
        fast ? voice.fastRelease() : voice.release();
        // After release, no further frame sounds in either mode.
        EXPECT_EQ (framesUntilSilent (voice), 0) << fast;
    }
}

TEST_F (VoiceTest, IncrementCarriesSourceRateKeyTrackingAndTuning)
{
    struct Case
    {
        const char* name;
        uint32_t sourceRate;
        float engineRate;
        uint8_t key;
        int32_t rootKey;
        float groupTune, cents;
        bool fixedPitch;
        double expected;
    };

    // Every case expects source rate ÷ engine rate × 2^((key − root + group tune + cents/100) /
    // 12), with key and root dropped for fixed pitch. "tune and cents" gives 61 − 60 + 1 − 0.5 =
    // 1.5 semitones. 120 over root 60 gives 2^5 = 32.
    const Case cases[] = {
        { "same rate, root key", 44100, 44100, 60, 60, 0, 0, false, 1.0 },
        { "half-rate source", 22050, 44100, 60, 60, 0, 0, false, 0.5 },
        { "48 kHz source at 44.1 kHz", 48000, 44100, 60, 60, 0, 0, false, 48000.0 / 44100.0 },
        { "44.1 kHz source at 96 kHz", 44100, 96000, 60, 60, 0, 0, false, 44100.0 / 96000.0 },
        { "an octave up", 44100, 44100, 72, 60, 0, 0, false, 2.0 },
        { "an octave down", 44100, 44100, 48, 60, 0, 0, false, 0.5 },
        { "fixed pitch ignores the key", 22050, 44100, 72, 60, 0, 0, true, 0.5 },
        { "group tune", 44100, 44100, 60, 60, -12, 0, false, 0.5 },
        { "tune and cents", 44100, 44100, 61, 60, 1, -50, false, std::pow (2.0, 1.5 / 12.0) },
        { "five octaves up (beyond the table)", 44100, 44100, 120, 60, 0, 0, false, 32.0 },
        { "far below the root", 44100, 44100, 0, 127, 0, 0, false, std::pow (2.0, -127.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case sets its own engine rate. TearDown puts 44.1 kHz back for the next test.
        instrument->setSampleRate (c.engineRate);
        InstrumentGroup group (*instrument, "g");
        group.params.tuneSemitones = c.groupTune;
        auto* zone = makeZone (std::vector<int16_t> (100, 1000), 1, c.sourceRate).release();
        group.addZone (zone);
        zone->params.rootKey = c.rootKey;
        zone->params.fineTuneCents = c.cents;
        zone->params.fixedPitch = c.fixedPitch ? 1 : 0;

        VVoice voice (*instrument);
        ASSERT_TRUE (voice.start (zone, c.key, 127, 0));
        EXPECT_NEAR (voice.getIncrement() / c.expected, 1.0, 1e-5);

        float l, r;
        const double before = voice.getPosition();
        voice.renderFrame (l, r);
        // One frame moves the position by exactly the increment at the start of a note.
        EXPECT_NEAR (voice.getPosition() - before, voice.getIncrement(), 1e-12);
    }
}

TEST_F (VoiceTest, UntrustedValuesKeepEveryFrameFiniteAndTheVoiceStillEnds)
{
    struct Case
    {
        const char* name;
        void (*apply) (SampleZone&, InstrumentGroup&, VInstrument&);
    };

    const Case cases[] = {
        { "NaN group tune", [] (SampleZone&, InstrumentGroup& g, VInstrument&) { g.params.tuneSemitones = notANumber; } },
        { "infinite group tune", [] (SampleZone&, InstrumentGroup& g, VInstrument&) { g.params.tuneSemitones = infinity; } },
        { "huge group tune", [] (SampleZone&, InstrumentGroup& g, VInstrument&) { g.params.tuneSemitones = 3e38f; } },
        { "NaN cents", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.fineTuneCents = notANumber; } },
        { "infinite cents", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.fineTuneCents = -infinity; } },
        { "lowest root key", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.rootKey = std::numeric_limits<int32_t>::min(); } },
        { "highest root key", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.rootKey = std::numeric_limits<int32_t>::max(); } },
        { "engine rate 0", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.setSampleRate (0.0f); } },
        { "negative engine rate", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.setSampleRate (-44100.0f); } },
        { "NaN engine rate", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.setSampleRate (notANumber); } },
        { "extreme velocity range", [] (SampleZone&, InstrumentGroup&, VInstrument& i)
            { i.params.velocityFloorDb = std::numeric_limits<int32_t>::min();
              i.params.velocityRangeOffsetDb = std::numeric_limits<int32_t>::min(); } },
        { "NaN LFO depth", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.params.lfoDepth = notANumber; i.getLfo().value = 0.5f; } },
        { "infinite LFO depth", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.params.lfoDepth = infinity; i.getLfo().value = -0.5f; } },
        { "infinite glide", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.params.playMode = playModeMono; i.params.glideMs = infinity; } },
        { "NaN glide", [] (SampleZone&, InstrumentGroup&, VInstrument& i) { i.params.playMode = playModeLegato; i.params.glideMs = notANumber; } },
        { "NaN release time", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.releaseMs = notANumber; } },
        { "infinite attack and release", [] (SampleZone& z, InstrumentGroup&, VInstrument&) { z.params.attackMs = infinity; z.params.releaseMs = infinity; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cases change the shared instrument, so SetUp runs again for each one and TearDown
        // restores the sample rate at the end. The fixture itself calls them only once around the
        // whole test.
        SetUp();
        InstrumentGroup group (*instrument, "g");
        auto* zone = makeHeldZone (50).release();
        group.addZone (zone);
        c.apply (*zone, group, *instrument);
        // The coefficients are rebuilt after the bad value goes in, so the value also passes
        // through their derivation.
        group.updateZoneCoefficients();

        VVoice voice (*instrument);
        ASSERT_TRUE (voice.start (zone, 0, 127, 0));

        for (int i = 0; i < 300; ++i)
        {
            float l = 0, r = 0;
            voice.renderFrame (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
            // The increment stays clamped within VVoice's bounds for every frame, whatever the
            // tuning, root key or rate.
            ASSERT_GE (voice.getIncrement(), VVoice::minIncrement);
            ASSERT_LE (voice.getIncrement(), VVoice::maxIncrement);
            ASSERT_TRUE (std::isfinite (voice.getGainLeft()));
        }

        voice.release();
        // Even NaN or infinite release times must let the voice fall silent within 100000 frames.
        EXPECT_LT (framesUntilSilent (voice, 100000), 100000);
        TearDown();
    }
}

TEST_F (VoiceTest, LinearRampPassesThroughEveryInterpolationKind)
{
    constexpr int frames = 256;
    // Left rises, right falls; a voice that mixes up neighbours, channels or the fraction
    // leaves the line.
    auto leftAt = [] (double x) { return (-8000.0 + 64.0 * x) / 32768.0; };
    auto rightAt = [] (double x) { return (6000.0 - 48.0 * x) / 32768.0; };
    // step is how far the left channel changes per source frame, in float units.
    constexpr double step = 64.0 / 32768.0;

    for (int kind : { 0, 1, 2 })
        for (bool int16 : { true, false })
            for (int channels : { 1, 2 })
                for (uint32_t rate : { 16317u, 44100u })   // increments 0.37 and 1
                {
                    SCOPED_TRACE (testing::Message() << "kind " << kind << (int16 ? " int16 " : " float ")
                                                     << channels << " ch, rate " << rate);
                    std::vector<int16_t> values;

                    for (int n = 0; n < frames; ++n)
                    {
                        // 64n − 8000 and 6000 − 48n are whole numbers, so the stored int16 frames
                        // lie exactly on the line.
                        values.push_back ((int16_t) std::lround (leftAt (n) * 32768.0));

                        if (channels == 2)
                            values.push_back ((int16_t) std::lround (rightAt (n) * 32768.0));
                    }

                    // 16317 / 44100 gives a 0.37 increment, so most positions are fractional.
                    auto zone = makeZone (values, channels, rate, int16);
                    instrument->params.interpolation = kind;
                    VVoice voice (*instrument);
                    ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));

                    // Linear and cubic reproduce a line; the 2x-oversampling polynomial
                    // comes within a few percent of a step, and reads whole positions as
                    // they are.
                    const double tolerance = (kind == 2 && rate != 44100u) ? 0.02 * step : 1e-6;
                    int checked = 0;
                    float l, r;

                    while (true)
                    {
                        // The position is read before rendering, because a frame is rendered at
                        // the position the voice holds when it starts that frame.
                        const double x = voice.getPosition();

                        if (! voice.renderFrame (l, r))
                            break;

                        // Away from the first frame (whose predecessor is silence) and from
                        // the end (where the last frame repeats).
                        if (x >= 1.0 && x < frames - 3)
                        {
                            ++checked;
                            ASSERT_NEAR (l, leftAt (x), tolerance) << "at " << x;
                            ASSERT_NEAR (r, channels == 2 ? rightAt (x) : leftAt (x), tolerance) << "at " << x;
                        }
                    }

                    // Over 200 checks per run means the ramp was actually walked, not skipped by
                    // an early stop.
                    EXPECT_GT (checked, 200);
                }
}

TEST_F (VoiceTest, FractionalPositionsStayExactFarIntoALongSample)
{
    // Three million frames in, a single-precision position would keep only quarter
    // frames of its fraction.
    constexpr int frames = 3000000;
    // The sawtooth climbs by 8 per frame from -16384 and falls back every 4096 frames. Its value
    // gives away the position within a period.
    constexpr int period = 4096;
    std::vector<int16_t> values ((size_t) frames);

    for (int n = 0; n < frames; ++n)
        values[(size_t) n] = (int16_t) ((n % period) * 8 - 16384);

    auto zone = makeZone (values, 1, 16317);
    // The start is two periods before the end, at frame 2991808.
    zone->params.startFrame = (uint64_t) frames - 2 * period;
    instrument->params.interpolation = interpolationLow;
    VVoice voice (*instrument);
    ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));

    float l, r;
    int checked = 0;

    for (int i = 0; i < 2000; ++i)
    {
        const double x = voice.getPosition();
        ASSERT_TRUE (voice.renderFrame (l, r));
        // The expected value comes from the position inside its period.
        const double inPeriod = std::fmod (x, (double) period);

        // The last frame of each period is skipped, because interpolating toward the drop back to
        // -16384 leaves the line.
        if (inPeriod < period - 1)
        {
            ++checked;
            ASSERT_NEAR (l, (inPeriod * 8.0 - 16384.0) / 32768.0, 1e-6) << "at " << x;
        }
    }

    // 2000 frames at 0.37 cover about 740 source frames, less than one period. So at most a few
    // positions near one period edge are skipped.
    EXPECT_GT (checked, 1900);
}

TEST_F (VoiceTest, LoopWrapsKeepTheVoiceInItsLoopAndTheVoiceStopsAtTheEndFrame)
{
    struct Case
    {
        const char* name;
        uint32_t sourceRate;          // increment = sourceRate / 44100
        int32_t playMode;
        uint64_t start, loopStart, loopEnd, endFrame;
        std::vector<double> positions;  // after each sounding frame; the next frame stops
        bool endless;                 // still sounding after the listed frames
    };

    // A wrap subtracts whole loop lengths until the position is back inside the loop. In "step
    // 0.75", 19.5 + 0.75 = 20.25 is at or past 20, so it becomes 10.25. In "step 25", 15 + 25 = 40
    // becomes 10. A start past the loop counts as inside it from loopStart, so 50 plays on as 11.
    // Without a loop, the voice stops when it reaches the end frame.
    const Case cases[] = {
        { "loop of 10, step 1", 44100, 2, 17, 10, 20, 99, { 18, 19, 10, 11, 12 }, true },
        { "loop of 10, step 0.75", 33075, 2, 18, 10, 20, 99, { 18.75, 19.5, 10.25, 11, 11.75 }, true },
        { "step 25 over a loop of 10 stays in the loop", 1102500, 2, 0, 10, 20, 99,
          { 15, 10, 15, 10, 15, 10 }, true },
        { "step 2.5 over a loop of 1", 110250, 2, 0, 10, 11, 99, { 2.5, 5, 7.5, 10, 10.5, 10, 10.5 }, true },
        { "a start past the loop's end enters the loop", 44100, 2, 50, 10, 20, 99, { 11, 12, 13 }, true },
        { "a start past a loop of 1 enters it", 44100, 2, 50, 19, 20, 99, { 19, 19, 19 }, true },
        { "no loop", 44100, 0, 95, 10, 20, 99, { 96, 97, 98 }, false },
        { "loop points ignored by one-shot", 44100, 1, 17, 10, 20, 21, { 18, 19, 20 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto zone = makeZone (std::vector<int16_t> (120, 100), 1, c.sourceRate);
        zone->params.playMode = c.playMode;
        zone->params.startFrame = c.start;
        zone->params.loopStart = c.loopStart;
        zone->params.loopEnd = c.loopEnd;
        zone->params.endFrame = c.endFrame;

        VVoice voice (*instrument);
        ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));
        float l, r;

        for (double expected : c.positions)
        {
            ASSERT_TRUE (voice.renderFrame (l, r));
            EXPECT_DOUBLE_EQ (voice.getPosition(), expected);
        }

        // One render after the listed positions tells whether the voice keeps sounding or has
        // stopped.
        EXPECT_EQ (voice.renderFrame (l, r), c.endless);
        EXPECT_EQ (voice.isActive(), c.endless);
    }
}

TEST_F (VoiceTest, InterpolationAtTheLoopStartLooksBackToTheFramePlayedBefore)
{
    // Frames of noise, so every neighbour is told apart; increment 0.75 puts fractional
    // positions inside the loop's first frame on most passes.
    constexpr int frames = 64;
    constexpr uint64_t loopEnd = 40;
    std::vector<int16_t> values;
    // The fixed seed makes the noise the same on every run.
    uint32_t state = 12345u;

    for (int n = 0; n < frames; ++n)
    {
        state = state * 1664525u + 1013904223u;
        values.push_back ((int16_t) (state >> 17));
    }

    // Indices are clamped to the buffer, so expectations near either edge read the edge frame.
    auto frame = [&] (int64_t n) { return (float) values[(size_t) std::clamp (n, (int64_t) 0, (int64_t) frames - 1)] / 32768.0f; };

    struct Case
    {
        uint64_t loopStart;
        bool seamFromLoopEnd;   // after a wrap the frame before the loop's first is the loop's last
    };

    // A loop from frame 0 has no source frame before it; one from a later frame reads the
    // source's own frame before it, as on the first pass.
    for (const Case c : { Case { 0, true }, Case { 7, false } })
        for (int kind : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "loop from " << c.loopStart << ", kind " << kind);
            // 33075 / 44100 gives a 0.75 increment. The loop's first frame is then landed on at a
            // fractional position on most passes.
            auto zone = makeZone (values, 1, 33075);
            zone->params.playMode = 2;
            zone->params.loopStart = c.loopStart;
            zone->params.loopEnd = loopEnd;
            zone->params.endFrame = frames - 1;
            instrument->params.interpolation = kind;

            VVoice voice (*instrument);
            ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));
            bool wrapped = false;
            int seams = 0;
            float l, r;

            for (int n = 0; n < 400; ++n)
            {
                const double x = voice.getPosition();
                const bool passedBefore = wrapped;
                ASSERT_TRUE (voice.renderFrame (l, r));
                // A position that moves backwards marks a wrap.
                wrapped = wrapped || voice.getPosition() < x;
                const auto i = (int64_t) std::floor (x);
                const float t = (float) (x - std::floor (x));

                // Only fractional positions inside the loop's first frame are checked, because
                // only there the frame before depends on the loop.
                if (i != (int64_t) c.loopStart || t == 0.0f)
                    continue;

                float before = frame (i - 1);

                // At frame 0, the first pass reads silence before it. After a wrap, a loop from 0
                // reads the loop's last frame, 39.
                if (i == 0)
                    before = (passedBefore && c.seamFromLoopEnd) ? frame ((int64_t) loopEnd - 1) : 0.0f;

                seams += passedBefore ? 1 : 0;
                // The expected value comes from the shared interpolateSample with the same
                // fraction, neighbours and kind. The voice must read exactly those neighbours.
                ASSERT_FLOAT_EQ (l, interpolateSample (t, before, frame (i), frame (i + 1), frame (i + 2), kind))
                    << "at " << x << (passedBefore ? " after a wrap" : " on the first pass");
            }

            // 400 frames at 0.75 cover 300 source frames, several laps of the loop. More than
            // three checks after a wrap ensures the seam was reached, not just the first pass.
            EXPECT_GT (seams, 3);
        }
}
