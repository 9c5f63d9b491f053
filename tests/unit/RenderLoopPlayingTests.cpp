// The engine as notes and controllers play it: pitch bend, group triggers, the pedal,
// velocity choice, mono play, the LFO, the queue's edges, allocation and groups changed
// from another thread.
#include "RenderLoopFixture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace vtr;
using namespace vtr::test;

TEST (RenderLoop, PitchBendExtremes)
{
    Engine e (oneGroup());
    struct Case { int lsb, msb; float expected; };
    const Case cases[] = {
        { 0, 0,      pitchTable[2200] },
        { 0, 64,     1.0f },
        { 127, 127,  semitonesToRatio (2.0f * (16383 / 8192.0f - 1.0f)) },
    };

    for (const auto& c : cases)
    {
        e.instrument.pushEvent (0xe0, 0, (uint8_t) c.lsb, (uint8_t) c.msb, 0);
        e.render (1);
        EXPECT_EQ (e.instrument.getTargetPitch(), c.expected) << c.msb;
    }

    EXPECT_EQ (e.instrument.getPitchBend(), 0.0f);   // the wheel position is the editor's
}

TEST (RenderLoop, GroupTriggersAgainstEvents)
{
    VtnInstrument d;
    d.groups = { rampGroup ("Always"), rampGroup ("Switch"), rampGroup ("Chan2"), rampGroup ("Ctl"), rampGroup ("Prog") };
    d.groups[1].params.triggerMode = 2;   d.groups[1].params.triggerNote = 24;
    d.groups[2].params.triggerMode = 1;   d.groups[2].params.triggerChannel = 1;
    d.groups[3].params.triggerMode = 3;   d.groups[3].params.triggerController = 20;
    d.groups[3].params.triggerLow = 10;   d.groups[3].params.triggerHigh = 20;
    d.groups[4].params.triggerMode = 4;   d.groups[4].params.triggerProgram = 5;
    d.groups[0].params.active = 1;
    Engine e (d);
    auto& inst = e.instrument;
    const auto active = [&] (int g) { return inst.isGroupActive (inst.getGroup (g)); };

    // A keyswitch after an Always group: the switch deactivates everything first.
    e.note (24, 100);
    e.render (2);
    EXPECT_FALSE (active (0));
    EXPECT_TRUE (active (1));

    // The next event brings the Always group back; a controller on channel 1 (0-based 0)
    // moves the Channel group for channel 2 out.
    e.controller (20, 15, 0, 1);
    e.render (2);
    EXPECT_TRUE (active (0));
    EXPECT_TRUE (active (2));
    e.controller (30, 1, 0, 0);
    e.render (2);
    EXPECT_FALSE (active (2));

    // Controller and Program groups move at the event after the change.
    EXPECT_TRUE (active (3));    // value 15 of controller 20 was stored by the event before
    e.instrument.pushEvent (0xc0, 0, 5, 0, 0);
    e.render (2);
    EXPECT_FALSE (active (4));
    e.note (70, 100);
    e.render (2);
    EXPECT_TRUE (active (4));

    // A disabled group leaves the set.
    inst.getGroup (0)->params.disabled = 1;
    e.note (71, 100);
    e.render (2);
    EXPECT_FALSE (active (0));
}

TEST (RenderLoop, ReleaseTriggersAndThePedal)
{
    VtnInstrument d;
    d.groups = { rampGroup ("Body"), rampGroup ("Release") };
    d.groups[0].params.active = 1;
    d.groups[1].params.active = 1;
    d.groups[1].params.releaseTrigger = 1;
    Engine e (d);

    e.note (60, 127);
    e.render (4);
    EXPECT_EQ (e.activeVoices(), 1);          // the release group stays silent on note-on

    e.note (60, 0);                           // velocity 0 is a note-off
    e.render (4);
    EXPECT_EQ (e.activeVoices(), 2);
    int released = 0, fresh = 0;

    for (int i = 0; i < e.instrument.getNumVoices(); ++i)
        if (auto* v = e.instrument.getVoice (i); v->isActive())
            (v->isReleasing() ? released : fresh) += 1;

    EXPECT_EQ (released, 1);
    EXPECT_EQ (fresh, 1);

    // Pedal down: note-offs mark voices sustained and fire no release notes; pedal up
    // releases them and fires nothing either.
    e.instrument.stopAllVoices();
    e.controller (64, 127);
    e.note (62, 127);
    e.noteOff (62);
    e.render (4);
    EXPECT_EQ (e.activeVoices(), 1);
    EXPECT_TRUE (e.instrument.getVoice (0)->isSustained());
    EXPECT_FALSE (e.instrument.getVoice (0)->isReleasing());

    e.controller (64, 0);
    e.render (4);
    EXPECT_EQ (e.activeVoices(), 1);
    EXPECT_TRUE (e.instrument.getVoice (0)->isReleasing());
}

TEST (RenderLoop, ANoteKeepsHowItWasStartedWhenItsGroupsReleaseFlagIsSwitched)
{
    // A looped note that only its note-off ends; the editor switches its group to
    // release-triggered while it sounds.
    VtnInstrument d = oneGroup();
    auto& zone = d.groups[0].samples[0].zone;
    zone.playMode = 2;
    zone.loopStart = 100;
    zone.loopEnd = 200;

    for (bool pedal : { false, true })
    {
        SCOPED_TRACE (pedal ? "note-off with the pedal down, then pedal up" : "note-off");
        Engine e (d);
        e.note (60, 127);
        e.render (4);
        auto* played = e.instrument.getVoice (0);
        ASSERT_TRUE (played->isActive());

        storeRelaxed (e.instrument.getGroup (0)->params.releaseTrigger, 1);

        if (pedal)
            e.controller (64, 127);

        e.noteOff (60);

        if (pedal)
            e.controller (64, 0);

        e.render (4);
        EXPECT_TRUE (played->isReleasing());
        e.render (2000);
        EXPECT_FALSE (played->isActive() && played->getKey() == 60 && ! played->isReleasing());
    }
}

TEST (RenderLoop, AReleaseNoteOnAStolenVoiceIsNotCancelledByItsOwnNoteOff)
{
    // One voice: the release note steals the note that its note-off ends, and waits for
    // the fast fade as the deferred note.
    VtnInstrument d;
    d.params.voiceCount = d.params.storedVoiceCount = 1;
    d.groups = { rampGroup ("Body"), rampGroup ("Release") };
    d.groups[0].params.active = 1;
    d.groups[1].params.active = 1;
    d.groups[1].params.releaseTrigger = 1;
    Engine e (d);
    ASSERT_EQ (e.instrument.getNumVoices(), 1);

    e.note (60, 127);
    e.render (4);
    e.noteOff (60);
    e.render (400);   // the fast fade is over

    auto* voice = e.instrument.getVoice (0);
    ASSERT_TRUE (voice->isActive());
    EXPECT_EQ (voice->getZone(), e.instrument.getGroup (1)->getZone (0));
    EXPECT_FALSE (voice->isReleasing());
}

TEST (RenderLoop, FixedVelocityChoosesByThePlayedVelocity)
{
    VtnInstrument d;
    VtnGroup g = rampGroup ("Layers");
    g.samples[0].zone.velocityLow = 0;
    g.samples[0].zone.velocityHigh = 30;
    auto loud = rampSample ("loud.wav", rampFrames, 2000, 1);
    loud.zone.velocityLow = 31;
    g.samples.push_back (loud);
    g.params.active = 1;
    d.groups = { g };
    d.params.fixedVelocity = 127;
    Engine e (d);

    e.note (60, 20);
    const auto out = e.render (8);
    EXPECT_FLOAT_EQ (out[0][2], rampAt (2));    // the soft layer, at full velocity gain
    EXPECT_EQ (e.instrument.getVoice (0)->getVelocityGain(), 1.0f);
}

TEST (RenderLoop, MonoLegatoAndStealing)
{
    {
        auto d = oneGroup();
        d.params.playMode = 1;
        Engine e (d);
        e.note (60, 127);
        e.render (4);
        e.note (62, 127);
        e.render (1);
        EXPECT_TRUE (e.instrument.getVoice (0)->isReleasing());
        EXPECT_TRUE (e.instrument.getVoice (1)->isActive());
    }
    {
        auto d = oneGroup();
        d.params.playMode = 2;
        Engine e (d);
        e.note (60, 127);
        e.render (4);
        e.note (62, 127);
        e.render (4);
        EXPECT_EQ (e.activeVoices(), 1);
        EXPECT_EQ (e.instrument.getVoice (0)->getKey(), 62);
    }
    {
        // Eight voices all sounding: the ninth note steals the earliest; a tenth before
        // that one has faded finishes it and starts the ninth.
        auto d = oneGroup (200000);
        Engine e (d);

        for (int k = 0; k < 8; ++k)
        {
            e.note (40 + k, 127);
            e.render (1);
            e.instrument.getVoice (k)->setStartTime (100.0 + k);
        }

        e.note (60, 127);
        e.render (1);
        auto* first = e.instrument.getVoice (0);
        EXPECT_TRUE (first->isStolen());
        EXPECT_TRUE (first->hasDeferredNote());

        // A note-off for the deferred note cancels it.
        e.noteOff (60);
        e.render (1);
        EXPECT_FALSE (first->hasDeferredNote());
    }
}

TEST (RenderLoop, LfoExpressionTargetReplacesTheMasterGain)
{
    auto d = oneGroup();
    d.params.lfoTarget = 2;
    d.params.lfoDepth = 1.0f;
    d.params.lfoDepthSource = 0;
    d.params.lfoRateHz = 5.0f;
    d.params.gainDb = -20.0f;
    Engine e (d);

    for (int i = 0; i < 50; ++i)
    {
        e.render (7);
        const float value = e.instrument.getLfo().value;
        EXPECT_FLOAT_EQ (e.instrument.getCurrentGain(), std::abs (value * 0.5f + 0.5f));
    }
}

TEST (RenderLoop, LfoPanTargetWritesThePanEverySample)
{
    auto d = oneGroup();
    d.params.lfoTarget = 3;
    d.params.lfoDepth = 0.5f;
    d.params.lfoDepthSource = 0;
    d.params.lfoRateHz = 3.0f;
    Engine e (d);
    e.render (300);
    EXPECT_FLOAT_EQ (e.instrument.params.pan, e.instrument.getLfo().value * 0.5f);
}

TEST (RenderLoop, AnLfoDepthThatIsNoNumberModulatesNothing)
{
    // A saved state or a file can hold any bytes there: NaN or infinity would make every
    // sample the LFO touches NaN. It plays as no depth, on every target and both paths.
    const float depths[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };

    for (const int target : { 1, 2, 3 })
        for (const float depth : depths)
            for (const bool sampleBySample : { false, true })
            {
                auto d = oneGroup();
                d.params.lfoTarget = target;
                d.params.lfoDepthSource = 0;
                d.params.lfoRateHz = 5.0f;
                d.params.lfoDepth = depth;
                Engine e (d);
                e.instrument.setSampleBySampleRendering (sampleBySample);
                e.note (60, 127);

                for (const auto& channel : e.render (256))
                    for (const float sample : channel)
                        ASSERT_TRUE (std::isfinite (sample)) << "target " << target << ", depth " << depth;
            }
}

TEST (RenderLoop, SuspendedOrEmptyRendersSilenceAndKeepsTheQueue)
{
    Engine e (oneGroup());
    e.note (60, 127);
    const int queued = e.instrument.getNumPendingEvents();
    std::vector<float> left (16, 5.0f), right (16, 5.0f);
    float* channels[] = { left.data(), right.data() };
    e.instrument.renderBlock (channels, 2, 0);
    EXPECT_EQ (left[0], 5.0f);
    EXPECT_EQ (e.instrument.getNumPendingEvents(), queued);

    e.instrument.renderBlock (nullptr, 2, 16);
    EXPECT_EQ (e.instrument.getNumPendingEvents(), queued);
}

TEST (RenderLoop, QueueOverflowNeverLeavesANoteHanging)
{
    Engine e (oneGroup (200000));
    e.note (60, 127);
    e.render (4);
    ASSERT_EQ (e.activeVoices(), 1);

    // Flood the queue far past its size with controllers, then release the note.
    for (int i = 0; i < 10000; ++i)
        e.controller (33, i & 0x7f);

    e.noteOff (60);
    e.render (64);
    e.render (64);
    EXPECT_TRUE (e.activeVoices() == 0 || e.instrument.getVoice (0)->isReleasing());
}

TEST (RenderLoop, RenderingAllocatesNothing)
{
    auto d = oneGroup (200000);
    d.params.filterType = 1;
    d.params.filterCutoff = 0.5f;
    d.params.lfoTarget = 1;
    d.params.lfoDepth = 0.3f;
    Engine e (d);

    const auto play = [&]
    {
        for (int k = 0; k < 20; ++k)
            e.note (40 + k, 100, k);

        e.controller (7, 100, 20);
        e.controller (74, 60, 21);
        e.controller (64, 127, 22);
        e.instrument.pushEvent (0xe0, 0, 0, 90, 30);

        for (int k = 0; k < 20; ++k)
            e.noteOff (40 + k, 40 + k);

        e.controller (64, 0, 63);
        e.controller (121, 0, 63);
    };

    std::vector<float> storage (32 * 64);
    std::vector<float*> channels;

    for (int c = 0; c < 32; ++c)
        channels.push_back (storage.data() + c * 64);

    play();
    e.instrument.renderBlock (channels.data(), 32, 64);   // warm-up

    play();
    ScopedAllocationCounter counter;

    for (int b = 0; b < 20; ++b)
        e.instrument.renderBlock (channels.data(), 32, 64);

    EXPECT_EQ (counter.getCount(), 0u);
}

TEST (RenderLoop, GroupsChangedFromAnotherThreadWhileNotesPlay)
{
    VtnInstrument d;
    d.groups = { rampGroup ("A"), rampGroup ("B"), rampGroup ("C") };
    d.groups[2].params.triggerMode = 2;
    d.groups[2].params.triggerNote = 30;
    Engine e (d);
    std::atomic<bool> running { true };

    std::thread editor ([&]
    {
        for (int i = 0; running; ++i)
        {
            auto* group = e.instrument.getGroup (i % 3);

            if (i % 2 == 0)
                e.instrument.activateGroup (group);
            else
                e.instrument.deactivateGroup (group);
        }
    });

    for (int b = 0; b < 300; ++b)
    {
        e.note (30 + b % 40, 100, b % 64);
        e.noteOff (30 + (b + 20) % 40, (b * 7) % 64);
        e.render (64);
    }

    running = false;
    editor.join();

    // Every active group is listed once and is marked active.
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ (e.instrument.getGroup (g)->params.active == 1, e.instrument.isGroupActive (e.instrument.getGroup (g)));
}
