// The engine driven directly: instruments written as files by the tests, loaded, played
// with queued MIDI and rendered sample by sample. Samples are ramps played at their root
// key with linear interpolation, no envelope and full velocity, so every output sample
// is a known stored sample times known gains.
// Here: sample offsets, event order, outputs, smoothing, controllers and rates.
#include "RenderLoopFixture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace vtr;
using namespace vtr::test;

//==============================================================================
TEST (RenderLoop, NoteSoundsFromItsSampleOffsetAsTheStoredSamples)
{
    Engine e (oneGroup());
    e.note (60, 127, 10);
    const auto out = e.render (64);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (out[0][(size_t) i], 0.0f) << i;

    for (int i = 10; i < 64; ++i)
    {
        EXPECT_FLOAT_EQ (out[0][(size_t) i], rampAt (i - 10)) << i;
        EXPECT_FLOAT_EQ (out[1][(size_t) i], rampAt (i - 10)) << i;
    }

    // The next block continues where the voice left off.
    const auto next = e.render (8);
    EXPECT_FLOAT_EQ (next[0][0], rampAt (54));
}

TEST (RenderLoop, EventOrderHoldsLaterEventsBackAndLateEventsApplyAtTheLastSample)
{
    Engine e (oneGroup());

    // Queued 100 then 10: the first lies beyond the block and holds the second back.
    e.note (60, 127, 100);
    e.note (64, 127, 10);
    auto out = e.render (64);

    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (out[0][(size_t) i], 0.0f) << i;

    // Both applied at sample 63, each voice giving its first frame.
    EXPECT_EQ (e.activeVoices(), 2);
    EXPECT_FLOAT_EQ (out[0][63], rampAt (0) * 2.0f);
}

TEST (RenderLoop, EventsCarriedOverFromABusyBlockAreDueAtTheStartOfTheNext)
{
    // While another thread holds the group lock, due events wait; at the end of the block
    // they move to the next block, where they belong at its first sample and must not hold
    // back that block's own events.
    Engine e (oneGroup());
    e.note (60, 127, 500);

    {
        const std::lock_guard<platform::Mutex> editing (e.instrument.getGroupsLock());
        e.render (512);
    }

    EXPECT_EQ (e.activeVoices(), 0);
    e.note (64, 127, 10);
    const auto out = e.render (64);

    EXPECT_EQ (out[0][0], rampAt (0));
    EXPECT_FLOAT_EQ (out[0][9], rampAt (9));
    EXPECT_FLOAT_EQ (out[0][10], rampAt (10) + rampAt (0));
    EXPECT_EQ (e.activeVoices(), 2);
}

TEST (RenderLoop, OutputPairsAndChannelCountEdges)
{
    struct Case { int pair; int channels; int expectedLeft; };
    const Case cases[] = {
        { 0,  32, 0 },
        { 15, 32, 30 },
        { 16, 32, 0 },      // no such pair: the first
        { -1, 32, 0 },
        { 3,  6,  0 },      // beyond the channels given: the first pair
        { 2,  6,  4 },
    };

    for (const auto& c : cases)
    {
        auto inst = oneGroup();
        inst.groups[0].params.outputPair = c.pair;
        Engine e (inst);
        e.note (60, 127);
        const auto out = e.render (16, c.channels);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const bool sounding = ch == c.expectedLeft || ch == c.expectedLeft + 1;
            EXPECT_EQ (out[(size_t) ch][5] != 0.0f, sounding) << "pair " << c.pair << " channel " << ch;
        }
    }

    // One channel: only the left half is written. Three channels: the third gets nothing
    // and is not clamped (it starts cleared).
    {
        Engine e (oneGroup());
        e.note (60, 127);
        const auto mono = e.render (16, 1);
        EXPECT_FLOAT_EQ (mono[0][5], rampAt (5));
    }
    {
        Engine e (oneGroup());
        e.note (60, 127);
        const auto three = e.render (16, 3);
        EXPECT_FLOAT_EQ (three[1][5], rampAt (5));
        EXPECT_EQ (three[2][5], 0.0f);
    }
}

TEST (RenderLoop, PitchAndGainSmoothingSequences)
{
    Engine e (oneGroup());
    auto& inst = e.instrument;

    // Target 1.025: 1.01, 1.02, then the snap to 1.025.
    e.render (1);
    inst.setPitchBend (0.0f);
    ASSERT_EQ (inst.getCurrentPitch(), 1.0f);

    // A bend of +0.2142 semitones per unit with range 2 gives about 1.025.
    const float bend = std::log2 (1.025f) * 12.0f / 2.0f;
    inst.setPitchBend (bend);
    const float target = inst.getTargetPitch();
    ASSERT_NEAR (target, 1.025f, 0.001f);

    const float expected[] = { 1.01f, 1.02f, target, target };
    const bool moving[] = { true, true, true, false };

    for (int i = 0; i < 4; ++i)
    {
        e.render (1);
        EXPECT_FLOAT_EQ (inst.getCurrentPitch(), expected[i]) << i;
        EXPECT_EQ (inst.isPitchMoving(), moving[i]) << i;
    }

    // -130 dB: the target is 0 and the gain falls 0.01 per sample.
    inst.params.gainDb = -130.0f;
    inst.updateParameters();
    e.render (1);
    EXPECT_EQ (inst.getTargetGain(), 0.0f);
    EXPECT_FLOAT_EQ (inst.getCurrentGain(), 0.99f);
    e.render (100);     // 100 steps of 0.01, then the snap to the target
    EXPECT_EQ (inst.getCurrentGain(), 0.0f);
}

TEST (RenderLoop, MasterPanGainsAndHardClip)
{
    auto description = oneGroup();
    Engine e (description);
    auto& inst = e.instrument;

    inst.params.pan = -0.5f;
    inst.updateParameters();
    e.note (60, 127);
    auto out = e.render (8);
    EXPECT_FLOAT_EQ (out[0][3], rampAt (3));
    EXPECT_FLOAT_EQ (out[1][3], rampAt (3) * 0.5f);

    // +40 dB is far past full scale: clipped to 1 when asked, not otherwise.
    inst.params.pan = 0.0f;
    inst.params.gainDb = 40.0f;
    inst.updateParameters();
    out = e.render (2000);
    EXPECT_EQ (out[0][1999], 1.0f);

    inst.params.hardClip = 0;
    out = e.render (8);
    EXPECT_GT (out[0][7], 1.0f);
}

TEST (RenderLoop, ControllerTable)
{
    auto description = oneGroup();
    description.groups.push_back (rampGroup ("Second"));
    description.params.lfoDepthSource = 1;
    Engine e (description);
    auto& inst = e.instrument;

    e.controller (7, 0);
    e.render (4);
    EXPECT_FLOAT_EQ (inst.params.gainDb, -60.0f);

    e.controller (7, 127);
    e.controller (10, 32);
    e.render (4);
    EXPECT_FLOAT_EQ (inst.params.gainDb, 0.0f);
    EXPECT_FLOAT_EQ (inst.params.pan, -0.5f);

    // 11 sets the expression target without touching gainDb; 7 brings the master gain back.
    e.controller (11, 0);
    e.render (4);
    EXPECT_NEAR (inst.getTargetGain(), 0.0316f, 1.0e-3f);
    EXPECT_FLOAT_EQ (inst.params.gainDb, 0.0f);
    e.controller (7, 127);
    e.render (4);
    EXPECT_FLOAT_EQ (inst.getTargetGain(), 1.0f);

    e.controller (6, 12);
    e.controller (6, 0);      // 0 leaves the range alone
    e.controller (74, 127);
    e.controller (91, 127);
    e.controller (72, 127);
    e.controller (73, 0);
    e.controller (76, 127);
    e.controller (1, 127);    // depth follows the mod wheel (the default source)
    e.controller (33, 99);    // only stored
    e.render (4);

    EXPECT_EQ (inst.getPitchBendRange(), 12);
    EXPECT_FLOAT_EQ (inst.params.filterCutoff, 1.0f);
    EXPECT_FLOAT_EQ (inst.params.reverbControllerLevel, 1.0f);
    EXPECT_FLOAT_EQ (inst.params.lfoDepth, 1.0f);
    EXPECT_EQ (inst.getControllerValue (33), 99);

    for (int g = 0; g < 2; ++g)
    {
        EXPECT_FLOAT_EQ (inst.getGroup (g)->params.releaseScale, 127 / 63.5f) << g;
        EXPECT_FLOAT_EQ (inst.getGroup (g)->params.attackScale, 0.0f) << g;
        EXPECT_FLOAT_EQ (inst.getGroup (g)->params.sustainScale, 2.0f) << g;
    }

    e.controller (74, 64);
    e.render (4);
    EXPECT_NEAR (inst.params.filterCutoff, std::pow (64 / 127.0f, 5.0f), 1.0e-6f);

    // 121 resets the others in its own block: the mod wheel and the stored controller go
    // to 0, the pedal comes up, volume and the envelope scales keep their values, and
    // nothing is left queued for the next block.
    e.controller (64, 127);
    e.render (4);
    ASSERT_TRUE (inst.isSustainPedalDown());
    e.controller (121, 0);
    e.render (4);
    EXPECT_EQ (inst.getNumPendingEvents(), 0);
    EXPECT_FALSE (inst.isSustainPedalDown());
    EXPECT_EQ (inst.getControllerValue (1), 0);
    EXPECT_EQ (inst.getControllerValue (33), 0);
    EXPECT_EQ (inst.getControllerValue (7), 127);
    EXPECT_FLOAT_EQ (inst.getGroup (0)->params.releaseScale, 127 / 63.5f);
}

TEST (RenderLoop, ResetAllControllersActsAtItsOwnPlaceAmongTheEvents)
{
    // Notes sounding before the reset fade out fast; a note at the reset's own sample, or
    // later in the same block, plays on until its note-off.
    struct Case { const char* name; int resetAt, noteAt; };
    const Case cases[] = {
        { "a note at the same sample", 0, 0 },
        { "a note 10 ms later in the block", 0, 441 },
        { "a note after a reset late in the block", 500, 500 },
    };

    for (const auto& c : cases)
    {
        Engine e (oneGroup());
        e.note (40, 127);
        e.render (64);
        ASSERT_EQ (e.activeVoices(), 1) << c.name;

        e.controller (121, 0, c.resetAt);
        e.note (60, 127, c.noteAt);
        e.render (512);

        for (int i = 0; i < e.instrument.getNumVoices(); ++i)
        {
            const auto* voice = e.instrument.getVoice (i);
            EXPECT_FALSE (voice->isActive() && voice->getKey() == 40 && ! voice->isReleasing()) << c.name << ": the note before the reset";
        }

        // The new note, past its attack, still plays its ramp 2000 samples on.
        const auto out = e.render (2000);
        const auto frame = 2000 + 512 - c.noteAt - 1;
        EXPECT_FLOAT_EQ (out[0][1999], rampAt (frame)) << c.name;

        e.noteOff (60);
        e.render (44100);
        EXPECT_EQ (e.activeVoices(), 0) << c.name << ": ends at its note-off";
    }
}

TEST (RenderLoop, ResetsInARowActOnceYetEndTheNotesBetweenThem)
{
    // A flood of resets costs one; a note between two resets is still ended by the second,
    // and a note after the flood plays.
    Engine e (oneGroup());

    for (int i = 0; i < 3; ++i)
        e.controller (121, 0, 0);

    e.note (40, 127, 10);

    for (int i = 0; i < 3; ++i)
        e.controller (121, 0, 20);

    e.note (60, 127, 30);
    e.render (512);

    bool heldBetween = false, playingAfter = false;

    for (int i = 0; i < e.instrument.getNumVoices(); ++i)
    {
        const auto* voice = e.instrument.getVoice (i);
        const bool sounding = voice->isActive() && ! voice->isReleasing();
        heldBetween = heldBetween || (sounding && voice->getKey() == 40);
        playingAfter = playingAfter || (sounding && voice->getKey() == 60);
    }

    EXPECT_FALSE (heldBetween);
    EXPECT_TRUE (playingAfter);
}

TEST (RenderLoop, ExpressionAtTheSameSampleAsAParameterUpdateHolds)
{
    // Volume then expression at one sample: the expression is the later word. Expression
    // then volume: the volume brings the master gain back.
    struct Case { int first, firstValue, second, secondValue; float target; };
    const Case cases[] = {
        { 7, 127, 11, 0, 0.0316228f },
        { 10, 20, 11, 0, 0.0316228f },
        { 11, 0, 7, 127, 1.0f },
    };

    for (const auto& c : cases)
    {
        Engine e (oneGroup());
        e.controller (c.first, c.firstValue, 5);
        e.controller (c.second, c.secondValue, 5);
        e.render (16);
        EXPECT_NEAR (e.instrument.getTargetGain(), c.target, 1.0e-5f) << c.first << " then " << c.second;
    }

    // A parameter changed on another thread takes effect before the events of the sample
    // at which it is seen, so an expression at that sample still holds.
    Engine e (oneGroup());
    e.instrument.params.gainDb = -6.0f;
    e.instrument.updateParameters();
    e.controller (11, 0, 0);
    e.render (16);
    EXPECT_NEAR (e.instrument.getTargetGain(), 0.0316228f, 1.0e-5f);
}

TEST (RenderLoop, EnvelopeControllersCostNothingPerZoneUntilAZonePlays)
{
    // Two groups of 300 zones, one per key range; two notes sounding.
    VtnInstrument d;

    for (int gi = 0; gi < 2; ++gi)
    {
        VtnGroup g;
        g.name = "G" + std::to_string (gi);
        g.params.active = 1;

        for (int z = 0; z < 300; ++z)
        {
            auto s = rampSample ("shared.wav", 3000);
            s.zone.keyLow = s.zone.keyHigh = z % 128;
            s.zone.velocityLow = s.zone.velocityHigh = z / 128;
            s.zone.attackMs = 10.0f;
            s.zone.releaseMs = 100.0f;
            g.samples.push_back (s);
        }

        d.groups.push_back (g);
    }

    Engine e (d);
    e.note (10, 1);
    e.render (8);
    ASSERT_EQ (e.activeVoices(), 2);

    const auto before = SampleZone::getCoefficientUpdateCount();

    for (int k = 0; k < 8; ++k)
        e.controller (72 + (k % 2), 127, k);

    e.render (64);
    EXPECT_LE (SampleZone::getCoefficientUpdateCount() - before, 8u * 2u);

    // The sounding voices' zones follow at once; another zone when a note starts on it.
    auto* playing = e.instrument.getVoice (0)->getZone();
    ASSERT_NE (playing, nullptr);
    const auto coefficient = [] (float ms) { return 1.0f - std::exp (-1.0f / (ms * 44100.0f / 1000.0f)); };
    EXPECT_FLOAT_EQ (playing->releaseCoef, coefficient (100.0f * 127 / 63.5f));
    EXPECT_FLOAT_EQ (playing->attackCoef, coefficient (10.0f * 127 / 63.5f));

    e.note (20, 2, 0);
    e.render (8);
    auto* started = e.instrument.getVoice (2)->getZone();
    ASSERT_NE (started, nullptr);
    ASSERT_NE (started, playing);
    EXPECT_FLOAT_EQ (started->attackCoef, coefficient (10.0f * 127 / 63.5f));
    EXPECT_FLOAT_EQ (started->releaseCoef, coefficient (100.0f * 127 / 63.5f));

    // A note that waits on a stolen voice follows too: it starts after the controller.
    auto one = d;
    one.params.voiceCount = one.params.storedVoiceCount = 1;
    one.groups.resize (1);
    Engine stolen (one);
    stolen.note (10, 1);
    stolen.render (1000);                // past the attack: the steal's fade takes a while
    stolen.note (30, 1);                 // steals the voice; waits as its deferred note
    stolen.controller (73, 0, 1);
    stolen.render (8);
    auto* waiting = stolen.instrument.getVoice (0)->getDeferredZone();
    ASSERT_NE (waiting, nullptr);
    EXPECT_EQ (waiting->attackCoef, 1.0f);   // attack scale 0: no attack
}

TEST (RenderLoop, SmoothingAndFastReleaseKeepTheirTimesAtEveryRate)
{
    // Frames until the master gain has fallen to 0 from full, and until a fast-released
    // voice has stopped, at 44.1 kHz and at higher rates: the times stay.
    struct Times { int gainFrames, releaseFrames; };

    const auto measure = [] (float rate)
    {
        Engine e (oneGroup (400000));
        e.instrument.setSampleRate (rate);
        e.note (60, 127);
        e.render (8);

        Times t {};
        e.controller (120, 0);

        for (t.releaseFrames = 0; e.activeVoices() > 0 && t.releaseFrames < 100000; ++t.releaseFrames)
            e.render (1);

        e.instrument.params.gainDb = -130.0f;
        e.instrument.updateParameters();

        for (t.gainFrames = 0; e.instrument.getCurrentGain() > 0.0f && t.gainFrames < 100000; ++t.gainFrames)
            e.render (1);

        return t;
    };

    const auto base = measure (44100.0f);
    EXPECT_NEAR (base.gainFrames, 100, 1);
    EXPECT_NEAR (base.releaseFrames, 44, 2);

    for (const float rate : { 88200.0f, 192000.0f })
    {
        const auto t = measure (rate);
        const double scale = rate / 44100.0;
        EXPECT_NEAR (t.gainFrames, base.gainFrames * scale, 1.0 + scale) << rate;
        EXPECT_NEAR (t.releaseFrames, base.releaseFrames * scale, 2.0 * scale) << rate;
    }
}

TEST (RenderLoop, ARateChangeLeavesNothingAtTheOldRate)
{
    // One instrument loaded at 44.1 kHz and then moved to 96 kHz against one whose rate
    // was set before its load: the filter, the LFO and the envelopes must agree.
    auto d = oneGroup (200000);
    d.params.filterType = 1;
    d.params.filterCutoff = 0.3f;
    d.params.lfoTarget = 0;          // pitch
    d.params.lfoDepth = 0.5f;
    d.params.lfoRateHz = 5.0f;
    d.groups[0].samples[0].zone.attackMs = 20.0f;
    d.groups[0].samples[0].zone.ignoreVelocity = 1;

    Engine moved (d);
    moved.render (64);
    moved.instrument.setSampleRate (96000.0f);

    VInstrument fresh;
    fresh.setSampleRate (96000.0f);
    ASSERT_TRUE (fresh.loadFromFile (moved.path));

    fresh.getLfo().setPhase (moved.instrument.getLfo().getPhase());
    std::vector<float> l (512), r (512);
    float* channels[] = { l.data(), r.data() };
    fresh.pushEvent (0x90, 0, 60, 127, 0);
    fresh.renderBlock (channels, 2, 512);

    moved.note (60, 127);
    const auto out = moved.render (512);

    EXPECT_EQ (moved.instrument.getLfo().getPhaseIncrement(), fresh.getLfo().getPhaseIncrement());

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out[0][(size_t) i], l[(size_t) i]) << i;
}
