// The controls' values: refreshes, hostile field values, listeners, coalesced updates, and
// edits that meet a busy engine.
#include "EditorControlsFixture.h"
#include "editor/LayoutReading.h"

//==============================================================================
TEST (EditorControls, RefreshSetsValuesSkewAndDefaultsWithoutNotifying)
{
    Fixture f;
    f.engine().params.glideMs = 250.0f;
    f.engine().params.delayTime = 0.75f;
    f.b->params.attackScale = 1.5f;

    juce::OwnedArray<juce::Slider> sliders;
    auto& glide = bind (sliders, new juce::Slider(), 1);
    auto& delay = bind (sliders, new juce::Slider(), 405);
    auto& attack = bind (sliders, new juce::Slider(), 101, "2");
    auto& controller = bind (sliders, new juce::Slider(), 205);
    auto& fixedVelocity = bind (sliders, new juce::Slider(), 11);
    auto& unbound = bind (sliders, new juce::Slider(), juce::var());
    auto& unknown = bind (sliders, new juce::Slider(), 403);

    CountingSliderListener listener;
    for (auto* s : sliders)
    {
        s->setRange (0.0, 1.0);
        s->setValue (0.6, juce::dontSendNotification);
        s->addListener (&listener);
    }

    f.controls.refreshSliders (sliders);

    EXPECT_DOUBLE_EQ (glide.getSkewFactor(), 0.2);
    EXPECT_NEAR (glide.getValue(), 0.25, 1.0e-6);
    EXPECT_DOUBLE_EQ (delay.getSkewFactor(), 1.0);
    EXPECT_NEAR (delay.getValue(), 0.75, 1.0e-6);
    EXPECT_NEAR (attack.getValue(), 0.75, 1.0e-6);
    EXPECT_EQ (controller.getValue(), 0.0);
    EXPECT_EQ (unbound.getValue(), 0.6);
    EXPECT_EQ (unknown.getValue(), 0.6);
    EXPECT_EQ (listener.calls, 0);

    EXPECT_TRUE (delay.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (delay.getDoubleClickReturnValue(), 0.25);
    EXPECT_FALSE (fixedVelocity.isDoubleClickReturnEnabled());
    EXPECT_FALSE (controller.isDoubleClickReturnEnabled());

    // A knob at half travel with the skew stands for 0.5^5 of the range.
    glide.setValue (glide.proportionOfLengthToValue (0.5), juce::dontSendNotification);
    f.controls.sliderValueChanged (glide);
    EXPECT_NEAR (f.engine().params.glideMs, 31.25f, 1.0e-3);

    for (auto* s : sliders)
        s->removeListener (&listener);
}

TEST (EditorControls, HostileFieldValuesReachWidgetsFiniteAndInRange)
{
    // Instrument files and host state blocks carry the records byte for byte: any field
    // may hold a NaN, an infinity or a value far outside what its widget shows.
    Fixture f;
    const int codes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 100, 101, 102, 103, 104, 105, 106, 107, 400, 405, 414 };
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Slider> faders;   // any component carries a fader's binding

    for (const auto code : codes)
    {
        bind (sliders, new juce::Slider(), code).setRange (0.0, 1.0);
        bind (faders, new juce::Slider(), code);
    }

    for (const auto v : values)
    {
        SCOPED_TRACE (v);
        auto& p = f.engine().params;

        for (auto* field : { &p.glideMs, &p.gainDb, &p.pan, &p.lfoRateHz, &p.lfoDepth, &p.reverbControllerLevel,
                             &p.filterCutoff, &p.distortionDrive, &p.delayTime, &p.reverbMix })
            *field = v;

        const auto whole = std::isnan (v) ? 0 : (v > 0.0f ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min());
        p.velocityFloorDb = p.velocityRangeOffsetDb = p.fixedVelocity = whole;

        auto& g = f.a->params;
        for (auto* field : { &g.gainDb, &g.attackScale, &g.decayScale, &g.sustainScale, &g.releaseScale,
                             &g.releaseTriggerDecayMs, &g.pan, &g.tuneSemitones })
            *field = v;

        f.controls.refreshSliders (sliders);

        for (int i = 0; i < sliders.size(); ++i)
        {
            SCOPED_TRACE (codes[i]);
            const auto shown = sliders[i]->getValue();
            EXPECT_TRUE (std::isfinite (shown) && shown >= 0.0 && shown <= 1.0) << shown;

            const auto faderValue = f.controls.getFaderValue (*faders[i]);
            ASSERT_TRUE (faderValue.has_value());
            EXPECT_TRUE (std::isfinite (*faderValue) && *faderValue >= 0.0f && *faderValue <= 1.0f) << *faderValue;
        }

        // A NaN shows the code's double-click default, where it has one.
        if (std::isnan (v))
            EXPECT_NEAR (sliders[1]->getValue(), 1.0 - 6.0 / 36.0, 1.0e-9);
    }
}

TEST (EditorControls, ListenersWriteTheirTargetsAndRefreshFollows)
{
    Fixture f;

    juce::OwnedArray<juce::Slider> sliders;
    auto& release = bind (sliders, new juce::Slider(), 104, "6");     // groups B and C
    release.setRange (0.0, 1.0);
    release.setValue (0.25, juce::dontSendNotification);
    f.controls.sliderValueChanged (release);

    EXPECT_FLOAT_EQ (f.b->params.releaseScale, 0.5f);
    EXPECT_FLOAT_EQ (f.c->params.releaseScale, 0.5f);
    EXPECT_FLOAT_EQ (f.a->params.releaseScale, 1.0f);

    juce::Slider fader;
    fader.getProperties().set ("2", 3);
    f.controls.faderValueChanged (fader, 0.0);
    EXPECT_FLOAT_EQ (f.engine().params.pan, -1.0f);
    EXPECT_EQ (f.controls.getFaderValue (fader), 0.0f);

    juce::OwnedArray<juce::ComboBox> combos;
    auto& curve = bind (combos, new juce::ComboBox(), 2);
    curve.addItemList (CControlMap::getComboItems (2), 1);
    auto& pair = bind (combos, new juce::ComboBox(), 102, "1");
    pair.addItemList (CControlMap::getComboItems (102), 1);

    curve.setSelectedItemIndex (2, juce::dontSendNotification);
    f.controls.comboBoxChanged (curve);
    EXPECT_EQ (f.engine().params.velocityCurve, 2);

    f.a->params.outputPair = 20;
    f.controls.refreshCombos (combos);
    EXPECT_EQ (pair.getSelectedItemIndex(), -1);     // no item for a value beyond the list
    pair.setSelectedItemIndex (15, juce::dontSendNotification);
    f.controls.comboBoxChanged (pair);
    EXPECT_EQ (f.a->params.outputPair, 15);

    f.engine().params.velocityCurve = 1;
    f.controls.refreshCombos (combos);
    EXPECT_EQ (curve.getSelectedItemIndex(), 1);

    juce::OwnedArray<juce::Label> labels;
    auto& name = bind (labels, new juce::Label(), 1);
    auto& selected = bind (labels, new juce::Label(), 2);
    auto& active = bind (labels, new juce::Label(), 3);
    f.engine().name = "Organ";
    f.engine().activateGroup (f.c);
    f.controls.refreshNameLabels (labels);
    f.controls.refreshGroupLabels (labels);
    EXPECT_EQ (name.getText(), "Organ");
    EXPECT_EQ (selected.getText(), "A");
    EXPECT_EQ (active.getText(), "C ");    // only the last group added is active

    // A face sets aside room for the names its labels show, with its other texts: a name
    // from the file is cut to it.
    name.getProperties().set (vtr::layout::nameTextRoomProperty, 3);
    active.getProperties().set (vtr::layout::nameTextRoomProperty, 0);
    f.controls.refreshNameLabels (labels);
    f.controls.refreshGroupLabels (labels);
    EXPECT_EQ (name.getText(), "Org");
    EXPECT_EQ (active.getText(), "");
}

TEST (EditorControls, GroupZoneUpdatesAreCoalescedAndSkipDeletedGroups)
{
    Fixture f;
    juce::Slider knob;
    knob.getProperties().set ("2", 100);
    knob.getProperties().set ("9", "3");

    // Many drag steps within one turn of the message loop write the field each time and
    // leave the zones to one recomputation.
    for (int i = 0; i <= 100; ++i)
    {
        knob.setValue (i / 100.0, juce::dontSendNotification);
        f.controls.sliderValueChanged (knob);
    }

    EXPECT_FLOAT_EQ (f.a->params.gainDb, 6.0f);
    EXPECT_FLOAT_EQ (f.b->params.gainDb, 6.0f);
    f.controls.flushGroupUpdates();

    // Pending groups deleted meanwhile are never touched.
    f.controls.sliderValueChanged (knob);
    f.engine().deleteAllGroups();
    f.controls.flushGroupUpdates();
    pumpUntil ([] { return false; }, 20);
}

TEST (EditorControls, NoEditReachesTheEngineWhileALoadMayReplaceIt)
{
    Fixture f;
    juce::Slider knob;
    knob.getProperties().set ("2", 101);
    knob.setValue (1.0, juce::dontSendNotification);
    juce::OwnedArray<juce::Label> labels;
    auto& label = bind (labels, new juce::Label(), 2);
    label.setText ("before", juce::dontSendNotification);

    // A load queued behind another job of the loader: the lock is free, but the groups
    // are about to be replaced.
    TempFolder lib;
    const auto file = writeInstrument (lib / "Queued.vtn", rampInstrument ("Queued"));
    std::atomic<bool> blockerRunning { false }, releaseBlocker { false };
    f.processor.loadPool().addJob ([&]
    {
        blockerRunning = true;
        while (! releaseBlocker)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! blockerRunning)
        std::this_thread::yield();

    f.processor.loadInstrument (-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE (f.processor.loading());

    f.controls.sliderValueChanged (knob);
    f.controls.selectGroup (2);
    f.controls.refreshGroupLabels (labels);
    EXPECT_FLOAT_EQ (f.a->params.attackScale, 1.0f);
    EXPECT_EQ (f.engine().getSelectedGroup(), f.a);
    EXPECT_EQ (label.getText(), "before");

    releaseBlocker = true;
    ASSERT_TRUE (waitForLoads (f.processor));
    ASSERT_EQ (f.engine().getNumGroups(), 1);
    f.a = f.engine().getGroup (0);
    f.engine().selectGroup (0);

    // A job holding the engine: the editor doesn't wait for it.
    LockHeldElsewhere loader (f.processor.engineEditLock);

    f.a->params.attackScale = 1.0f;
    f.engine().addGroup ("Second");
    f.engine().selectGroup (0);
    f.controls.sliderValueChanged (knob);
    f.controls.selectGroup (1);
    EXPECT_FLOAT_EQ (f.a->params.attackScale, 1.0f);
    EXPECT_EQ (f.engine().getSelectedGroup(), f.a);

    loader.release();

    f.controls.sliderValueChanged (knob);
    EXPECT_FLOAT_EQ (f.a->params.attackScale, 2.0f);
}

TEST (EditorControls, EditsAndRefreshesThatMeetABusyEngineAreRetriedNotLost)
{
    Fixture f;
    auto& engine = f.engine();

    juce::OwnedArray<juce::Slider> sliders;
    auto& gain = bind (sliders, new juce::Slider(), 2);
    gain.setRange (0.0, 1.0);
    auto* pan = &bind (sliders, new juce::Slider(), 3);
    pan->setRange (0.0, 1.0);

    juce::OwnedArray<juce::ComboBox> combos;
    auto& filter = bind (combos, new juce::ComboBox(), 7);
    filter.addItemList ({ "None", "Low Pass", "High Pass" }, 1);

    juce::OwnedArray<juce::Button> buttons;
    auto& delay = bind (buttons, new juce::TextButton(), 201);
    delay.setClickingTogglesState (true);
    auto& next = bind (buttons, new juce::TextButton(), 7);

    // Someone else holds the engine: a state being applied, a host parameter write.
    LockHeldElsewhere holder (f.processor.engineEditLock);

    engine.params.pan = 1.0f;
    gain.setValue (0.25, juce::dontSendNotification);    // -> -21 dB
    f.controls.sliderValueChanged (gain);
    gain.setValue (0.5, juce::dontSendNotification);     // the latest move of a widget wins: -12 dB
    f.controls.sliderValueChanged (gain);
    filter.setSelectedItemIndex (2, juce::dontSendNotification);
    f.controls.comboBoxChanged (filter);
    delay.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (delay, {});
    f.controls.buttonClicked (next, {});
    pan->setValue (0.5, juce::dontSendNotification);
    f.controls.refreshSliders (sliders);
    f.controls.faderValueChanged (*pan, 0.0);
    sliders.removeObject (pan);                          // its edit goes with it

    EXPECT_FALSE (f.controls.retryRefused());            // still busy: nothing applied, nothing lost
    EXPECT_FLOAT_EQ (engine.params.gainDb, 0.0f);
    EXPECT_EQ (engine.params.filterType, 0);
    EXPECT_EQ (engine.params.delayOn, 0);
    EXPECT_EQ (engine.getSelectedGroupIndex(), 0);

    holder.release();

    EXPECT_TRUE (f.controls.retryRefused());             // the refused refresh is owed
    EXPECT_NEAR (engine.params.gainDb, -12.0f, 1.0e-4f);
    EXPECT_EQ (engine.params.filterType, 2);
    EXPECT_EQ (engine.params.delayOn, 1);
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);
    EXPECT_FLOAT_EQ (engine.params.pan, 1.0f);

    f.controls.refreshSliders (sliders);
    EXPECT_NEAR (gain.getValue(), 0.5, 1.0e-6);
    EXPECT_FALSE (f.controls.retryRefused());            // once applied, nothing more is owed
}
