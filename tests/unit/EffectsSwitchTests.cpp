/*
 * Checks that switching any effects stage on or off, or changing the delay time, leaves no audible
 * click, and that a stage switched back on starts from silence. In the first test, `stepRatio`
 * builds a fresh chain and runs a continuous tone through it with `ToneRun`. It then compares the
 * largest sample-to-sample jump after a parameter change with the largest jump in the steady
 * sound. The second test fills each stage with noise, stops it, feeds silence and re-enables it,
 * expecting exactly zero output.
 */
#include "dsp/VEffectsChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace vtr;

namespace
{
    // Every duration is turned into a sample count at this rate by `samples`, and the tone's phase
    // is computed against it.
    constexpr double rate = 48000.0;
    // A low tone keeps the steady step small, so a click stands out. At 48 kHz the dry step is
    // about 0.4 * 2 * sin(pi * 203 / 48000), roughly 0.0106.
    constexpr double toneHz = 203.0;

    // Zeroes every field first, so each stage's On flag starts at 0 and callers switch on only the
    // stage a case needs; the listed fields get mid-range values.
    InstrumentParams stageSettings()
    {
        InstrumentParams p;
        // The memset also clears any field not set below, so no field is left uninitialised.
        std::memset (&p, 0, sizeof p);
        p.distortionDrive = 0.5f;
        p.distortionGain = 0.7f;
        p.distortionMix = 0.5f;
        p.delayTime = 0.25f;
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

    // Runs a steady low tone through the chain and keeps the largest sample-to-sample step
    // of either channel.
    struct ToneRun
    {
        // Holds a reference only, so the chain must outlive the `ToneRun`.
        explicit ToneRun (VEffectsChain& c) : chain (c) {}

        // The phase comes from the running count `n`, so successive calls continue one unbroken
        // sine. The first step of a call is measured against the last output of the previous call,
        // so no step is lost at the boundary.
        float run (int samples)
        {
            float largest = 0.0f;
            for (int i = 0; i < samples; ++i, ++n)
            {
                const float x = 0.4f * (float) std::sin (6.283185307179586 * toneHz * (double) n / rate);
                float l = x, r = x;
                chain.processSample (l, r);
                // The very first output sample has no predecessor, so it is not measured.
                if (n > 0)
                    largest = std::max ({ largest, std::abs (l - lastLeft), std::abs (r - lastRight) });
                lastLeft = l;
                lastRight = r;
            }
            return largest;
        }

        VEffectsChain& chain;
        // Counts samples across every call to `run`; the sine's phase is taken from it.
        long n = 0;
        float lastLeft = 0.0f, lastRight = 0.0f;
    };

    // Truncates toward zero: 0.1 s gives 4800 samples and 1.5 s gives 72000.
    int samples (double seconds) { return (int) (seconds * rate); }

    // For "on" cases `settled` and `changed` set the same flag; `offFirst` turns them into a
    // switch-on after a silent gap.
    struct StepCase
    {
        const char* name;
        void (*settled) (InstrumentParams&);   // the settings that have played for a while
        void (*changed) (InstrumentParams&);   // the change whose moment is measured
        bool offFirst;                          // the stage played, was off for a while, then the change
    };

    // The largest step from the change until its effect has settled (a delay's first echo
    // included), over the largest step of the steady sound before and after it. A change
    // without a click stays near 1.
    double stepRatio (const StepCase& c)
    {
        // A new chain per case, so no delay or reverb memory carries over from the previous case.
        auto chain = std::make_unique<VEffectsChain>();
        chain->setSampleRate (rate);
        chain->setTempo (120.0f, 4);
        ToneRun tone (*chain);

        auto params = stageSettings();
        c.settled (params);
        chain->applyParameters (params);
        // Lets the settled settings' echoes and reverb build up to a steady sound before anything
        // is measured.
        tone.run (samples (1.5));

        if (c.offFirst)
        {
            // The copy takes the change and then clears every stage flag. Applying `params`
            // afterwards therefore switches the stage on again after half a second off.
            auto off = params;
            c.changed (off);
            off.distortionOn = off.cabinetOn = off.delayOn = off.chorusOn = off.reverbOn = 0;
            chain->applyParameters (off);
            tone.run (samples (0.5));
        }

        // Reference step of the steady sound just before the change.
        float before = tone.run (samples (0.1));
        c.changed (params);
        chain->applyParameters (params);
        // Window that takes in the change and its settling.
        const float during = tone.run (samples (0.4));
        // Unmeasured second that lets the new settings settle before the after-reference is taken.
        tone.run (samples (1.0));
        const float after = tone.run (samples (0.1));

        // Echoes can nearly cancel the tone; the dry tone's own step is the least reference.
        const float dry = 0.4f * 2.0f * (float) std::sin (3.141592653589793 * toneHz / rate);
        // Floors the reference at the dry tone's step of about 0.0106. This keeps a near-silent
        // reference from inflating the ratio.
        before = std::max (before, dry);
        // For example, a largest step of 0.015 against a reference of 0.0106 gives about 1.41,
        // which passes the 1.5 limit.
        return during / std::max (before, after);
    }
}

TEST (EffectsSwitch, SwitchesAndDelayTimeChangesDoNotClick)
{
    const StepCase cases[] = {
        { "distortion off", [] (auto& p) { p.distortionOn = 1; }, [] (auto& p) { p.distortionOn = 0; }, false },
        { "distortion on", [] (auto& p) { p.distortionOn = 1; }, [] (auto& p) { p.distortionOn = 1; }, true },
        { "cabinet off", [] (auto& p) { p.cabinetOn = 1; }, [] (auto& p) { p.cabinetOn = 0; }, false },
        { "cabinet on", [] (auto& p) { p.cabinetOn = 1; }, [] (auto& p) { p.cabinetOn = 1; }, true },
        { "delay off", [] (auto& p) { p.delayOn = 1; }, [] (auto& p) { p.delayOn = 0; }, false },
        { "delay on", [] (auto& p) { p.delayOn = 1; }, [] (auto& p) { p.delayOn = 1; }, true },
        { "chorus off", [] (auto& p) { p.chorusOn = 1; }, [] (auto& p) { p.chorusOn = 0; }, false },
        { "chorus on", [] (auto& p) { p.chorusOn = 1; }, [] (auto& p) { p.chorusOn = 1; }, true },
        { "reverb off", [] (auto& p) { p.reverbOn = 1; }, [] (auto& p) { p.reverbOn = 0; }, false },
        { "reverb on", [] (auto& p) { p.reverbOn = 1; }, [] (auto& p) { p.reverbOn = 1; }, true },
        { "delay time longer", [] (auto& p) { p.delayOn = 1; }, [] (auto& p) { p.delayTime = 0.31f; }, false },
        { "delay time shorter", [] (auto& p) { p.delayOn = 1; }, [] (auto& p) { p.delayTime = 0.1f; }, false },
        { "delay division", [] (auto& p) { p.delayOn = 1; p.delayDivisionLeft = 3; },
                            [] (auto& p) { p.delayDivisionLeft = 4; }, false },
    };

    // Each case runs on its own chain; the case name is printed with any failure.
    for (const auto& c : cases)
        EXPECT_LT (stepRatio (c), 1.5) << c.name;
}

TEST (EffectsSwitch, AStageSwitchedBackOnNeverReplaysWhatItHeldWhenItStopped)
{
    // A pointer to the stage's On field lets one loop switch each stage in turn.
    struct Stage { const char* name; int32_t InstrumentParams::* flag; };
    const Stage stages[] = { { "distortion", &InstrumentParams::distortionOn }, { "cabinet", &InstrumentParams::cabinetOn },
                             { "delay", &InstrumentParams::delayOn }, { "chorus", &InstrumentParams::chorusOn },
                             { "reverb", &InstrumentParams::reverbOn } };

    for (const auto& stage : stages)
    {
        // Only the stage under test is on, because `stageSettings` leaves every other flag at 0.
        auto chain = std::make_unique<VEffectsChain>();
        chain->setSampleRate (rate);
        auto params = stageSettings();
        params.*stage.flag = 1;
        chain->applyParameters (params);

        // Loud noise right up to the switch and through the fade-out, then silence.
        std::minstd_rand random (9);
        // With the fixed seed above, the same noise is produced on every run.
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        // Returns the largest absolute output on either channel; when `loud` is false the input is
        // zeros.
        auto play = [&] (int count, bool loud) {
            float peak = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                float l = loud ? noise (random) : 0.0f, r = loud ? noise (random) : 0.0f;
                chain->processSample (l, r);
                peak = std::max ({ peak, std::abs (l), std::abs (r) });
            }
            return peak;
        };

        // Fills the stage's internal buffers with noise.
        play (samples (0.3), true);
        params.*stage.flag = 0;
        chain->applyParameters (params);
        // Keeps the noise going through the stage's fade-out, so its buffers still hold noise when
        // it stops.
        play (samples (0.05), true);
        play (samples (0.2), false);

        params.*stage.flag = 1;
        chain->applyParameters (params);
        // The input is silence from here on, so any non-zero output after re-enabling could only
        // come from what the stage held when it stopped.
        EXPECT_EQ (play (samples (1.0), false), 0.0f) << stage.name;
    }
}
