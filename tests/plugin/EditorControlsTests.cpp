#include "editor/CEditorControls.h"
#include "editor/CWebLauncher.h"
#include "engine/InstrumentGroup.h"
#include "plugin/CVTR.h"
#include "InstrumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    template <typename Base, typename Widget>
    Widget& bind (juce::OwnedArray<Base>& list, Widget* widget, juce::var code, juce::var mask = {})
    {
        list.add (widget);

        if (! code.isVoid())
            widget->getProperties().set ("2", code);

        if (! mask.isVoid())
            widget->getProperties().set ("9", mask);

        return *widget;
    }

    /** Answers menus and choosers without a display, keeping the callbacks for the test. */
    struct ScriptedDialogs : CEditorDialogs
    {
        void showMenu (const juce::PopupMenu& menu, juce::Component*, std::function<void (int)> onResult) override
        {
            menus.add (menu);
            menuCallbacks.push_back (std::move (onResult));
        }

        void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen) override
        {
            requests.push_back (request);
            fileCallbacks.push_back (std::move (onChosen));
        }

        juce::Array<juce::PopupMenu> menus;
        std::vector<std::function<void (int)>> menuCallbacks;
        std::vector<FileRequest> requests;
        std::vector<std::function<void (const juce::File&)>> fileCallbacks;
    };

    struct Fixture
    {
        Fixture()
        {
            auto dialogs = std::make_unique<ScriptedDialogs>();
            scripted = dialogs.get();
            controls.setDialogs (std::move (dialogs));

            auto& engine = processor.instrument;
            engine.deleteAllGroups();
            a = engine.addGroup ("A");
            b = engine.addGroup ("B");
            c = engine.addGroup ("C");
            engine.selectGroup (0);
        }

        vtr::VInstrument& engine() { return processor.instrument; }

        ScopedHome home;
        CVTR processor;
        CEditorControls controls { processor };
        ScriptedDialogs* scripted = nullptr;
        vtr::InstrumentGroup *a = nullptr, *b = nullptr, *c = nullptr;
    };

    struct CountingSliderListener : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++calls; }
        int calls = 0;
    };
}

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
    std::atomic<bool> held { false }, release { false };
    std::thread loader ([&]
    {
        const juce::ScopedLock lock (f.processor.engineEditLock);
        held = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! held)
        std::this_thread::yield();

    f.a->params.attackScale = 1.0f;
    f.engine().addGroup ("Second");
    f.engine().selectGroup (0);
    f.controls.sliderValueChanged (knob);
    f.controls.selectGroup (1);
    EXPECT_FLOAT_EQ (f.a->params.attackScale, 1.0f);
    EXPECT_EQ (f.engine().getSelectedGroup(), f.a);

    release = true;
    loader.join();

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
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (f.processor.engineEditLock);
        held = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! held)
        std::this_thread::yield();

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

    release = true;
    holder.join();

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

//==============================================================================
TEST (EditorControls, ButtonActions)
{
    Fixture f;
    auto& engine = f.engine();
    juce::OwnedArray<juce::Button> buttons;

    // Effect switches act only for buttons that hold a toggle state.
    auto& plainDelay = bind (buttons, new juce::TextButton(), 201);
    f.controls.buttonClicked (plainDelay, {});
    EXPECT_EQ (engine.params.delayOn, 0);

    auto& delay = bind (buttons, new juce::TextButton(), 201);
    delay.setClickingTogglesState (true);
    delay.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (delay, {});
    EXPECT_EQ (engine.params.delayOn, 1);

    // Release trigger, disabled and activation of the target groups.
    auto& activation = bind (buttons, new juce::TextButton(), 102, "5");
    activation.setClickingTogglesState (true);
    engine.deactivateAllGroups();
    activation.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (activation, {});
    EXPECT_TRUE (engine.isGroupActive (f.a));
    EXPECT_FALSE (engine.isGroupActive (f.b));
    EXPECT_TRUE (engine.isGroupActive (f.c));

    auto& disabled = bind (buttons, new juce::TextButton(), 101, "2");
    disabled.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (disabled, {});
    EXPECT_EQ (f.b->params.disabled, 1);

    // The refresh mirrors the fields back.
    engine.params.delayOn = 0;
    engine.deactivateGroup (f.a);
    f.controls.refreshButtons (buttons);
    EXPECT_FALSE (delay.getToggleState());
    EXPECT_FALSE (activation.getToggleState());
    EXPECT_TRUE (disabled.getToggleState());

    // Previous and next group.
    auto& previous = bind (buttons, new juce::TextButton(), 6);
    auto& next = bind (buttons, new juce::TextButton(), 7);
    engine.selectGroup (2);
    f.controls.buttonClicked (next, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 2);
    f.controls.buttonClicked (previous, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (engine.isGroupActive (f.b));
    engine.selectGroup (-1);
    f.controls.buttonClicked (previous, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), -1);
    f.controls.buttonClicked (next, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 0);

    // Release: one event that the audio thread applies.
    const auto pending = engine.getNumPendingEvents();
    auto& releaseAll = bind (buttons, new juce::TextButton(), 9);
    f.controls.buttonClicked (releaseAll, {});
    EXPECT_EQ (engine.getNumPendingEvents(), pending + 1);

    // A toggling note button plays on and off.
    auto& noteButton = bind (buttons, new juce::TextButton(), 10);
    noteButton.getProperties().set ("10", 48);
    noteButton.setClickingTogglesState (true);
    noteButton.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (noteButton, {});
    noteButton.setToggleState (false, juce::dontSendNotification);
    f.controls.buttonClicked (noteButton, {});
    EXPECT_EQ (engine.getNumPendingEvents(), pending + 3);
}

TEST (EditorControls, WebAddressButtonsGoThroughTheGuard)
{
    Fixture f;
    juce::StringArray opened;
    CWebLauncher::setProcessStarter ([&] (const juce::StringArray& args) { opened.add (args[1]); return true; });

    juce::OwnedArray<juce::Button> buttons;
    auto& site = bind (buttons, new juce::TextButton(), 11);
    auto& textCode = bind (buttons, new juce::TextButton(), "https://example.com/a;b");
    auto& hostile = bind (buttons, new juce::TextButton(), "https://x.org/`reboot`");
    auto& command = bind (buttons, new juce::TextButton(), "$(reboot)");

    f.controls.buttonClicked (site, "https://example.com/manual");
    f.controls.buttonClicked (site, "");
    f.controls.buttonClicked (site, "file:///etc/passwd");
    f.controls.buttonClicked (textCode, {});
    f.controls.buttonClicked (hostile, {});
    f.controls.buttonClicked (command, {});

    CWebLauncher::setProcessStarter ({});
    EXPECT_EQ (opened, (juce::StringArray { "https://example.com/manual", "https://example.com/a;b" }));
}

//==============================================================================
TEST (EditorControls, NoteButtonsAndKeyboardPushEachPressOnce)
{
    Fixture f;
    auto& engine = f.engine();

    // The on-screen keyboard's state reports to the controls, as it does to the editor.
    juce::MidiKeyboardState keyboard;
    struct Forward : juce::MidiKeyboardState::Listener
    {
        explicit Forward (CEditorControls& c) : controls (c) {}
        void handleNoteOn (juce::MidiKeyboardState*, int ch, int note, float v) override { controls.keyboardNoteOn (ch, note, v); }
        void handleNoteOff (juce::MidiKeyboardState*, int ch, int note, float) override { controls.keyboardNoteOff (ch, note); }
        CEditorControls& controls;
    } forward { f.controls };
    keyboard.addListener (&forward);

    juce::OwnedArray<juce::Button> buttons;
    auto& first = bind (buttons, new juce::TextButton(), 10);
    auto& second = bind (buttons, new juce::TextButton(), "10");
    first.getProperties().set ("10", 62);
    second.getProperties().set ("10", 62);

    juce::Array<juce::MidiMessage> posted;

    // The buttons report their state changes, as they do to the editor.
    struct ButtonForward : juce::Button::Listener
    {
        ButtonForward (CEditorControls* c, juce::MidiKeyboardState* k, juce::Array<juce::MidiMessage>* p)
            : controls (c), keyboard (k), posted (p) {}

        void buttonClicked (juce::Button*) override {}
        void buttonStateChanged (juce::Button* b) override
        {
            controls->buttonStateChanged (*b, [this] (const juce::MidiMessage& m) { keyboard->processNextMidiEvent (m); },
                                              [this] (const juce::MidiMessage& m) { posted->add (m); });
        }

        CEditorControls* controls;
        juce::MidiKeyboardState* keyboard;
        juce::Array<juce::MidiMessage>* posted;
    } buttonForward { &f.controls, &keyboard, &posted };

    for (auto* b : buttons)
        b->addListener (&buttonForward);

    const auto start = engine.getNumPendingEvents();

    first.setState (juce::Button::buttonDown);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 1);
    EXPECT_TRUE (keyboard.isNoteOn (1, 62));
    ASSERT_EQ (posted.size(), 1);
    EXPECT_TRUE (posted[0].isNoteOn());

    // The posted message sets the other button down without a second press.
    juce::OwnedArray<juce::Slider> noSliders;
    CEditorControls::reflectMidi (posted[0], buttons, noSliders);
    EXPECT_EQ (second.getState(), juce::Button::buttonDown);
    EXPECT_EQ (second.getName(), juce::String());
    EXPECT_EQ (engine.getNumPendingEvents(), start + 1);

    first.setState (juce::Button::buttonOver);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);
    EXPECT_FALSE (keyboard.isNoteOn (1, 62));
    ASSERT_EQ (posted.size(), 2);
    CEditorControls::reflectMidi (posted[1], buttons, noSliders);
    EXPECT_EQ (second.getState(), juce::Button::buttonNormal);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);

    // Changes that follow no press send nothing; silent notes never play.
    first.setState (juce::Button::buttonNormal);
    first.getProperties().set ("10", 0);
    first.setState (juce::Button::buttonDown);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);

    // A key clicked on the keyboard itself plays once, with its velocity.
    keyboard.noteOn (1, 60, 1.0f);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 3);
    keyboard.noteOff (1, 60, 0.0f);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    // Notes fed from another thread (the display of host notes) queue nothing here.
    std::thread other ([&] { f.controls.keyboardNoteOn (1, 64, 1.0f); });
    other.join();
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    {
        const CEditorControls::DisplayOnlyFeed displayOnly (f.controls);
        keyboard.noteOn (1, 67, 0.5f);
    }
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    keyboard.removeListener (&forward);

    for (auto* b : buttons)
        b->removeListener (&buttonForward);
}

TEST (EditorControls, HostMidiMovesButtonsControllerKnobsAndThePitchKnob)
{
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<juce::Slider> sliders;
    auto& note = bind (buttons, new juce::TextButton(), 10);
    note.getProperties().set ("10", 60);
    auto& otherNote = bind (buttons, new juce::TextButton(), 10);
    otherNote.getProperties().set ("10", 61);

    auto& volume = bind (sliders, new juce::Slider(), 207);
    auto& volumeText = bind (sliders, new juce::Slider(), "207");
    auto& effect = bind (sliders, new juce::Slider(), 400);
    auto& pitch = bind (sliders, new juce::Slider(), 9);
    auto& gain = bind (sliders, new juce::Slider(), 2);

    CountingSliderListener listener;
    for (auto* s : sliders)
    {
        s->setRange (0.0, 1.0);
        s->setValue (0.25, juce::dontSendNotification);
        s->addListener (&listener);
    }

    CEditorControls::reflectMidi (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 90), buttons, sliders);
    EXPECT_EQ (note.getState(), juce::Button::buttonDown);
    EXPECT_EQ (otherNote.getState(), juce::Button::buttonNormal);
    CEditorControls::reflectMidi (juce::MidiMessage (0x90, 60, 0), buttons, sliders);
    EXPECT_EQ (note.getState(), juce::Button::buttonNormal);

    CEditorControls::reflectMidi (juce::MidiMessage::controllerEvent (5, 7, 127), buttons, sliders);
    EXPECT_DOUBLE_EQ (volume.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (volumeText.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (effect.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (pitch.getValue(), 0.25);

    CEditorControls::reflectMidi (juce::MidiMessage::controllerEvent (1, 7, 64), buttons, sliders);
    EXPECT_NEAR (volume.getValue(), 0.503937, 1.0e-6);

    CEditorControls::reflectMidi (juce::MidiMessage::pitchWheel (1, 8192), buttons, sliders);
    EXPECT_NEAR (pitch.getValue(), 8192.0 / 16383.0, 1.0e-6);
    CEditorControls::reflectMidi (juce::MidiMessage::pitchWheel (1, 16383), buttons, sliders);
    EXPECT_DOUBLE_EQ (pitch.getValue(), 1.0);
    EXPECT_NEAR (volume.getValue(), 0.503937, 1.0e-6);
    EXPECT_DOUBLE_EQ (gain.getValue(), 0.25);

    EXPECT_EQ (listener.calls, 0);

    for (auto* s : sliders)
        s->removeListener (&listener);
}

//==============================================================================
TEST (EditorControls, MenusAndChoosersLoadSelectAndScan)
{
    Fixture f;
    TempFolder lib;
    writeInstrument (lib / "keys/One.vtn", rampInstrument ("One"));
    writeInstrument (lib / "keys/Two.vtn", rampInstrument ("Two"));
    writeInstrument (lib / "pads/Three.vtn", rampInstrument ("Three"));

    f.processor.scanInstrumentFolder (lib.path());
    ASSERT_TRUE (waitForLoads (f.processor));
    ASSERT_EQ (f.processor.instrumentPaths().size(), 3);

    auto& dialogs = *f.scripted;
    juce::Label instrumentLabel, groupLabel, other;
    instrumentLabel.getProperties().set ("2", 1);
    groupLabel.getProperties().set ("2", "2");

    f.controls.labelMouseDown (instrumentLabel, &instrumentLabel);
    ASSERT_EQ (dialogs.menus.size(), 1);

    juce::StringArray titles;
    const auto instrumentMenu = dialogs.menus[0];
    for (juce::PopupMenu::MenuItemIterator it (instrumentMenu); it.next();)
        if (! it.getItem().isSeparator)
            titles.add (it.getItem().text);
    EXPECT_EQ (titles, (juce::StringArray { "keys", "pads", "Open Instrument..." }));

    dialogs.menuCallbacks[0] (3);
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "pads/Three.vtn").getFullPathName());

    // The first click of a double-click opens this menu, so the menu offers the chooser
    // that the double-click would start.
    dialogs.menuCallbacks[0] (CEditorControls::openInstrumentItemId);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Open Instrument");
    dialogs.requests.clear();
    dialogs.fileCallbacks.clear();

    // The group menu selects the group chosen.
    auto& engine = f.engine();
    f.controls.labelMouseDown (groupLabel, &groupLabel);
    ASSERT_EQ (dialogs.menus.size(), 2);
    engine.addGroup ("Extra");
    dialogs.menuCallbacks[1] (2);
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    dialogs.menuCallbacks[1] (0);
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);

    f.controls.labelMouseDown (other, &other);
    EXPECT_EQ (dialogs.menus.size(), 2);

    // "Open Instrument" starts in the plug-in's folder, then where the last file was.
    f.controls.labelDoubleClick (instrumentLabel);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Open Instrument");
    EXPECT_EQ (dialogs.requests[0].pattern, "*.vtn");
    EXPECT_EQ (dialogs.requests[0].start, juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory());

    const auto elsewhere = writeInstrument (lib / "other/Four.vtn", rampInstrument ("Four"));
    dialogs.fileCallbacks[0] (elsewhere);
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), elsewhere.getFullPathName());

    f.controls.labelDoubleClick (instrumentLabel);
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_EQ (dialogs.requests[1].start, elsewhere.getParentDirectory());
    dialogs.fileCallbacks[1] (juce::File());     // cancelled
    EXPECT_FALSE (f.processor.loading());

    // The load button (code 3) starts in the plug-in's folder and loads what is chosen;
    // the previous and next buttons (codes 4 and 5) step through the library.
    juce::TextButton loadButton, previousButton, nextButton;
    loadButton.getProperties().set ("2", 3);
    previousButton.getProperties().set ("2", 4);
    nextButton.getProperties().set ("2", 5);

    f.controls.buttonClicked (loadButton, {});
    ASSERT_EQ (dialogs.requests.size(), 3u);
    EXPECT_EQ (dialogs.requests[2].title, "Load Instrument");
    EXPECT_EQ (dialogs.requests[2].start, juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory());
    dialogs.fileCallbacks[2] (lib / "keys/Two.vtn");
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "keys/Two.vtn").getFullPathName());
    ASSERT_EQ (f.processor.currentInstrumentIndex(), 1);

    f.controls.buttonClicked (nextButton, {});
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "pads/Three.vtn").getFullPathName());

    f.controls.buttonClicked (previousButton, {});
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "keys/Two.vtn").getFullPathName());

    dialogs.requests.erase (dialogs.requests.begin() + 2);
    dialogs.fileCallbacks.erase (dialogs.fileCallbacks.begin() + 2);

    // "Locate instrument folder" rescans; a folder that doesn't exist is ignored.
    f.controls.locateInstrumentFolder();
    ASSERT_EQ (dialogs.requests.size(), 3u);
    EXPECT_EQ (dialogs.requests[2].title, "Locate instrument folder");
    EXPECT_NE (dialogs.requests[2].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    dialogs.fileCallbacks[2] (lib / "missing");
    EXPECT_EQ (f.processor.instrumentPaths().size(), 3);
    dialogs.fileCallbacks[2] (lib / "keys");
    EXPECT_EQ (f.processor.instrumentPaths().size(), 2);
    ASSERT_TRUE (waitForLoads (f.processor));
}

TEST (EditorControls, CallbacksAfterTheEditorClosedDoNothing)
{
    auto fixture = std::make_unique<Fixture>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    auto* scripted = dialogs.get();
    // Keep the scripted dialogs alive beyond the controls, as a real menu outlives them.
    struct Keep : CEditorDialogs
    {
        explicit Keep (ScriptedDialogs& d) : inner (d) {}
        void showMenu (const juce::PopupMenu& m, juce::Component* t, std::function<void (int)> r) override { inner.showMenu (m, t, std::move (r)); }
        void chooseFile (const FileRequest& q, std::function<void (const juce::File&)> c) override { inner.chooseFile (q, std::move (c)); }
        ScriptedDialogs& inner;
    };
    fixture->controls.setDialogs (std::make_unique<Keep> (*scripted));

    juce::Label label;
    label.getProperties().set ("2", 2);
    fixture->controls.labelMouseDown (label, &label);
    fixture->controls.labelDoubleClick (label);
    fixture->controls.locateInstrumentFolder();
    ASSERT_EQ (scripted->menuCallbacks.size(), 1u);
    ASSERT_EQ (scripted->fileCallbacks.size(), 1u);

    fixture.reset();

    scripted->menuCallbacks[0] (1);
    scripted->fileCallbacks[0] (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

TEST (EditorControls, RealMenuAndChooserCloseWithTheirOwner)
{
    // The framework's own menu and chooser, closed by destroying what opened them.
    auto fixture = std::make_unique<Fixture>();
    auto window = std::make_unique<juce::Component>();
    window->setBounds (0, 0, 200, 100);
    window->addToDesktop (0);
    window->setVisible (true);

    fixture->controls.setDialogs (nullptr);   // the real ones
    juce::Label label;
    label.getProperties().set ("2", 2);
    fixture->controls.labelMouseDown (label, window.get());
    fixture->controls.locateInstrumentFolder();
    pumpUntil ([] { return false; }, 200);

    fixture.reset();
    window.reset();
    pumpUntil ([] { return false; }, 300);

    // Whatever is still open answers now, into nothing.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return false; }, 100);
}
