// A voice as notes drive it: glide, legato, the LFO, velocity, stealing and releases from
// other threads.
#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    // Derives from VoiceTest only to put these tests in their own suite. Each test still gets the
    // shared instrument and the per-test parameter reset from SetUp.
    class VoicePlayingTest : public VoiceTest {};
}

TEST_F (VoicePlayingTest, GlideReachesItsTargetOnTime)
{
    auto zone = makeHeldZone();
    // Half of this, 220 frames, is the midpoint check below. The last check runs just past the
    // full length.
    const float glideFrames = 441.0f;   // 10 ms at 44.1 kHz

    // The last note played is 60: a fresh note on 72 glides up from an octave below.
    ASSERT_EQ (instrument->getLastNote(), 60);
    // With root 72, key 72 plays at increment 1. So once the glide ends the increment equals the
    // glide ratio, and a start an octave below shows up as 0.5.
    zone->params.rootKey = 72;

    // startRatio is the glide ratio expected right after start. Only mono and legato with a
    // positive, finite glide time start below the target. Poly and zero, infinite or negative
    // glide times start on it.
    struct Case
    {
        int32_t playMode;
        float glideMs;
        float startRatio;
    };

    for (auto c : { Case { playModeMono, 10, 0.5f }, Case { playModeLegato, 10, 0.5f },
                    Case { playModePoly, 10, 1.0f }, Case { playModeMono, 0, 1.0f },
                    Case { playModeMono, infinity, 1.0f }, Case { playModeMono, -5, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.playMode << ", glide " << c.glideMs);
        instrument->params.playMode = c.playMode;
        instrument->params.glideMs = c.glideMs;
        VVoice voice (*instrument);
        ASSERT_TRUE (voice.start (zone.get(), 72, 127, 0));
        EXPECT_FLOAT_EQ (voice.getGlideRatio(), c.startRatio);
        EXPECT_NEAR (voice.getIncrement(), c.startRatio, 1e-6);

        // A case that starts on its target has no ramp to trace.
        if (c.startRatio == 1.0f)
            continue;

        render (voice, (int) glideFrames / 2);
        // 0.75 plus or minus 0.01 is halfway between 0.5 and 1 in ratio. So the ramp is expected
        // to be linear in the ratio, not in semitones, which would give about 0.707 here.
        EXPECT_NEAR (voice.getGlideRatio(), 0.75f, 0.01f);
        EXPECT_NEAR (voice.getIncrement(), voice.getGlideRatio(), 1e-6);
        // This brings the total to 439 frames, two short of 441. The ratio must still be more than
        // half a step (0.5 / 441, about 0.0011) below 1.
        render (voice, (int) glideFrames / 2 - 1);
        EXPECT_LT (voice.getGlideRatio(), 1.0f - 0.5f / glideFrames);
        // After 442 frames, past the glide length, the ratio must be exactly 1. It settles on the
        // target and does not overshoot.
        render (voice, 3);
        EXPECT_EQ (voice.getGlideRatio(), 1.0f);
        EXPECT_NEAR (voice.getIncrement(), 1.0, 1e-9);
    }
}

TEST_F (VoicePlayingTest, LegatoRetriggerKeepsTheNoteAndGlidesToTheNewKey)
{
    auto zone = makeHeldZone();
    instrument->params.playMode = playModeLegato;
    instrument->params.glideMs = 10.0f;
    // A 20 ms attack needs about 877 frames (stageFrames (20, 1)). So the voice is still attacking
    // after the 100 frames rendered below.
    setTimes (*zone, 20, 0, 0, 100);

    VVoice voice (*instrument);
    ASSERT_TRUE (voice.start (zone.get(), 60, 127, 5));
    render (voice, 100);
    const double position = voice.getPosition();
    const float level = voice.getEnvelopeLevel();
    ASSERT_TRUE (voice.isAttacking());

    auto other = makeHeldZone();
    // The retrigger uses a different zone, key 64, velocity 30 and tag 6. The checks expect the
    // old zone, position and envelope level to carry on, while key and tag take the new values.
    // The start key stays at 60, which the glide runs from.
    ASSERT_TRUE (voice.start (other.get(), 64, 30, 6));
    EXPECT_EQ (voice.getZone(), zone.get()) << "the sounding zone goes on";
    EXPECT_EQ (voice.getKey(), 64);
    EXPECT_EQ (voice.getStartKey(), 60);
    EXPECT_EQ (voice.getChannelTag(), 6);
    EXPECT_EQ (voice.getPosition(), position);
    EXPECT_EQ (voice.getEnvelopeLevel(), level);
    EXPECT_TRUE (voice.isAttacking());

    // 443 frames are past the 441-frame glide. The ratio must have settled on the four semitones
    // from start key 60 to key 64, with the zone's root at 60.
    render (voice, 443);
    EXPECT_EQ (voice.getGlideRatio(), semitonesToRatio (4.0f));
    EXPECT_NEAR (voice.getIncrement(), semitonesToRatio (4.0f), 1e-6);
}

TEST_F (VoicePlayingTest, LfoBendsThePitchOnlyWhileItApplies)
{
    auto zone = makeHeldZone();
    VVoice voice (*instrument);
    ASSERT_TRUE (voice.start (zone.get(), 60, 127, 0));
    // With the LFO value at 0 from SetUp, the increment is exactly 1 on a root-key note.
    render (voice, 2);
    EXPECT_EQ (voice.getIncrement(), 1.0);

    instrument->getLfo().value = 0.5f;
    instrument->params.lfoDepth = 1.0f;
    // One frame is enough for the new LFO value and depth to reach the increment. The expected
    // bend at value 0.5 and depth 1 is half a semitone.
    render (voice, 1);
    EXPECT_NEAR (voice.getIncrement(), semitonesToRatio (0.5f), 1e-7);

    // The expression target must leave pitch alone, even with the same value and depth.
    instrument->params.lfoTarget = lfoTargetExpression;
    render (voice, 1);
    EXPECT_EQ (voice.getIncrement(), 1.0);

    // Depth back to 0 returns the note to its own pitch.
    instrument->params.lfoTarget = lfoTargetPitch;
    render (voice, 1);
    EXPECT_NE (voice.getIncrement(), 1.0);
    instrument->params.lfoDepth = 0.0f;
    render (voice, 1);
    EXPECT_EQ (voice.getIncrement(), 1.0);
}

TEST_F (VoicePlayingTest, VelocityGainFollowsCurveFloorAndRange)
{
    struct Case
    {
        int32_t curve, floorDb, offsetDb;
        uint8_t velocity;
        float expectedDb;
    };

    // Worked expectations: the strong curve with floor -48 runs linearly in velocity, so 64 gives
    // 64/127 × 48 − 48, about -23.8 dB. The normal curve at velocity 0 sits at -47.52, not quite
    // on the floor. A range offset of -12 lifts full velocity to +12 dB. The weak curve at
    // velocity 0 lands on its -30 floor.
    const Case cases[] = {
        { velocityCurveStrong, -48, 0, 127, 0 },
        { velocityCurveStrong, -48, 0, 0, -48 },
        { velocityCurveNormal, -48, 0, 0, -47.52f },
        { velocityCurveStrong, -48, 0, 64, 64.0f / 127.0f * 48.0f - 48.0f },
        { velocityCurveStrong, -48, -12, 127, 12 },
        { velocityCurveWeak, -30, 10, 0, -30 },
    };

    auto zone = makeHeldZone();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.curve << " " << c.floorDb << " " << c.offsetDb << " " << (int) c.velocity);
        instrument->params.velocityCurve = c.curve;
        instrument->params.velocityFloorDb = c.floorDb;
        instrument->params.velocityRangeOffsetDb = c.offsetDb;
        VVoice voice (*instrument);
        voice.start (zone.get(), 60, c.velocity, 0);
        // The gain is compared in decibels, through 20·log10, to within 0.01 dB.
        EXPECT_NEAR (20.0 * std::log10 (voice.getVelocityGain()), c.expectedDb, 0.01);
        EXPECT_EQ (voice.getGainLeft(), voice.getVelocityGain() * 1.0);

        float l, r;
        voice.renderFrame (l, r);
        // A held zone's frames are 16384 / 32768 = 0.5. With no attack time the first frame is
        // that level times the velocity gain.
        EXPECT_NEAR (l, 0.5f * voice.getVelocityGain(), 1e-6f);
    }

    // With ignoreVelocity the voice starts at the velocity's gain and ramps to full by
    // 0.01 per frame.
    instrument->params.velocityCurve = velocityCurveStrong;
    instrument->params.velocityFloorDb = -48;
    instrument->params.velocityRangeOffsetDb = 0;
    zone->params.ignoreVelocity = 1;
    VVoice voice (*instrument);
    voice.start (zone.get(), 60, 0, 0);
    const double startGain = voice.getGainLeft();
    // Velocity 0 on the strong curve with floor -48 gives dbToGain (-48), about 0.004.
    EXPECT_NEAR (startGain, dbToGain (-48.0f), 1e-6);
    render (voice, 10);
    EXPECT_NEAR (voice.getGainLeft(), startGain + 10 * 0.01, 1e-6);
    render (voice, 90);
    // From about 0.004, steps of 0.01 cross 1 on the hundredth frame. The check wants exactly 1,
    // so the ramp stops at full gain and does not pass it.
    EXPECT_EQ (voice.getGainLeft(), 1.0);
}

TEST_F (VoicePlayingTest, StealingDefersTheNewNoteUntilTheFastFadeEnds)
{
    auto a = makeHeldZone (1000, 16384);
    auto b = makeHeldZone (1000, 8192);
    // Zone b plays at 0.25 and starts at frame 7, so its first frame and position tell it apart
    // from a.
    b->params.startFrame = 7;

    // The stolen voice fades out fast, then starts the note it was given meanwhile.
    {
        VVoice voice (*instrument);
        voice.start (a.get(), 60, 127, 1);
        render (voice, 10);
        voice.steal();
        EXPECT_TRUE (voice.isStolen());
        // A start on a stolen voice returns false and keeps zone a sounding. It stores key 70 and
        // tag 3 for later.
        EXPECT_FALSE (voice.start (b.get(), 70, 90, 3));
        EXPECT_EQ (voice.getZone(), a.get());
        EXPECT_TRUE (voice.matchesDeferred (70, 3));

        int frames = 0;
        float l, r;

        // The loop counts the fade frames until the voice switches zones, capped at 1000 so a
        // voice that never switches fails instead of hanging.
        while (voice.getZone() == a.get() && frames < 1000)
        {
            voice.renderFrame (l, r);
            ++frames;
        }

        // The fast fade lasts about 44 frames, the same length as a fastRelease in
        // ReleaseFromAnotherThreadOnlySetsFlags.
        EXPECT_NEAR (frames, 44, 1);
        EXPECT_TRUE (voice.isActive());
        EXPECT_EQ (voice.getZone(), b.get());
        EXPECT_EQ (voice.getKey(), 70);
        EXPECT_EQ (voice.getChannelTag(), 3);
        EXPECT_FALSE (voice.isStolen());
        EXPECT_FALSE (voice.isReleasing());
        EXPECT_TRUE (voice.isAttacking());
        EXPECT_EQ (voice.getPosition(), 7.0);

        voice.renderFrame (l, r);
        // b has no attack time, so its first frame is its level, 0.25, times the gain for velocity
        // 90.
        EXPECT_FLOAT_EQ (l, 0.25f * voice.getVelocityGain());
    }

    // A second steal before the fade ends starts the deferred note at once.
    {
        VVoice voice (*instrument);
        voice.start (a.get(), 60, 127, 0);
        render (voice, 10);
        voice.steal();
        voice.start (b.get(), 71, 90, 0);
        render (voice, 10);
        // A steal while a note is deferred switches to that note at once. The new note is not left
        // releasing.
        voice.steal();
        EXPECT_EQ (voice.getZone(), b.get());
        EXPECT_EQ (voice.getKey(), 71);
        EXPECT_FALSE (voice.isReleasing());
    }

    // A note-off for the deferred note cancels it; the fade goes on at the zone's rate.
    {
        setTimes (*a, 0, 0, 0, 100);
        VVoice voice (*instrument);
        voice.start (a.get(), 60, 127, 0);
        render (voice, 10);
        voice.steal();
        voice.start (b.get(), 72, 90, 0);
        render (voice, 5);
        voice.clearDeferred();
        EXPECT_FALSE (voice.matchesDeferred (72, 0));
        // Once the deferred note is cancelled, the release continues at a's 100 ms rate instead of
        // the fast fade. stageFrames gives roughly 4000 frames from near full level, against about
        // 44.
        EXPECT_GT (framesUntilSilent (voice), 3000);
        EXPECT_FALSE (voice.isActive());
        EXPECT_EQ (voice.getZone(), nullptr);
    }

    // A deferred note plays once: a later steal that gets no note leaves the voice idle.
    {
        VVoice voice (*instrument);
        voice.start (a.get(), 60, 127, 0);
        render (voice, 10);
        voice.steal();
        voice.start (b.get(), 73, 90, 0);
        // This steal starts the deferred note on b at once. The next steal has no deferred note,
        // so the voice only fades.
        voice.steal();
        ASSERT_EQ (voice.getZone(), b.get());
        voice.steal();
        EXPECT_FALSE (voice.hasDeferredNote());
        framesUntilSilent (voice);
        EXPECT_FALSE (voice.isActive());
        EXPECT_EQ (voice.getZone(), nullptr);
    }

    // An idle voice can't be stolen: a start on it plays.
    {
        VVoice voice (*instrument);
        // Stealing an idle voice sets no flag, so the following start is not deferred.
        voice.steal();
        EXPECT_FALSE (voice.isStolen());
        EXPECT_TRUE (voice.start (a.get(), 60, 127, 0));
    }
}

TEST_F (VoicePlayingTest, DeferredNotesMatchTheirKeyAndChannel)
{
    auto a = makeHeldZone();

    struct Case
    {
        uint8_t deferredTag, key, tag;
        bool matches;
    };

    // A deferred tag of 0 matches any tag on the same key. A non-zero tag matches only itself, and
    // the key must always match.
    const Case cases[] = {
        { 3, 70, 3, true }, { 3, 70, 4, false }, { 3, 70, 0, false }, { 3, 71, 3, false },
        { 0, 70, 5, true }, { 0, 70, 0, true },  { 0, 69, 0, false },
    };

    for (const auto& c : cases)
    {
        VVoice voice (*instrument);
        voice.start (a.get(), 60, 127, 0);
        EXPECT_FALSE (voice.matchesDeferred (60, 0)) << "a voice that is not stolen has no deferred note";
        voice.steal();
        EXPECT_FALSE (voice.matchesDeferred (70, c.deferredTag)) << "nothing deferred yet";
        voice.start (a.get(), 70, 100, c.deferredTag);
        EXPECT_EQ (voice.matchesDeferred (c.key, c.tag), c.matches)
            << (int) c.deferredTag << " " << (int) c.key << " " << (int) c.tag;
    }
}

TEST_F (VoicePlayingTest, ReleaseFromAnotherThreadOnlySetsFlags)
{
    auto zone = makeHeldZone();
    VVoice voice (*instrument);
    voice.start (zone.get(), 60, 127, 0);
    voice.setSustained (true);
    render (voice, 10);

    // The fast release runs on a second thread, and join happens before any check. The flags it
    // sets are therefore visible to this thread.
    std::thread other ([&voice] { voice.fastRelease(); });
    other.join();

    EXPECT_TRUE (voice.isReleasing());
    EXPECT_TRUE (voice.isFastReleasing());
    // The fast release ends in about 44 frames even though the voice was sustained.
    EXPECT_NEAR (framesUntilSilent (voice), 44, 1);

    // A new start clears the flags the last note left.
    voice.start (zone.get(), 60, 127, 0);
    EXPECT_FALSE (voice.isReleasing());
    EXPECT_FALSE (voice.isFastReleasing());
    EXPECT_FALSE (voice.isSustained());
}
