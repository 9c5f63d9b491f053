// The controls' actions: buttons, web addresses, note buttons and the keyboard, host MIDI,
// menus and choosers, and callbacks after the editor closed.
#include "EditorControlsFixture.h"

//==============================================================================
TEST (EditorControls, ButtonActions)
{
    Fixture f;
    auto& engine = f.engine();
    juce::OwnedArray<juce::Button> buttons;

    // Effect switches act only for buttons that hold a toggle state.
    auto& plainDelay = bind (buttons, new juce::TextButton(), 201);
    // This button has code 201 but never toggles, so the click leaves delayOn at 0; the effect
    // switch reads the toggle state only from buttons set to toggle on click.
    f.controls.buttonClicked (plainDelay, {});
    EXPECT_EQ (engine.params.delayOn, 0);

    // A second button may carry the same code 201; this one toggles and is on, so the click sets
    // delayOn to 1.
    auto& delay = bind (buttons, new juce::TextButton(), 201);
    delay.setClickingTogglesState (true);
    delay.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (delay, {});
    EXPECT_EQ (engine.params.delayOn, 1);

    // Release trigger, disabled and activation of the target groups.
    auto& activation = bind (buttons, new juce::TextButton(), 102, "5");
    activation.setClickingTogglesState (true);
    // All groups start inactive so that the checks below see only what the click switched on.
    engine.deactivateAllGroups();
    activation.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (activation, {});
    EXPECT_TRUE (engine.isGroupActive (f.a));
    EXPECT_FALSE (engine.isGroupActive (f.b));
    EXPECT_TRUE (engine.isGroupActive (f.c));

    // This button has no click toggling, yet its true toggle state still sets b's disabled field:
    // the group codes read the toggle state whatever the toggling mode.
    auto& disabled = bind (buttons, new juce::TextButton(), 101, "2");
    disabled.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (disabled, {});
    EXPECT_EQ (f.b->params.disabled, 1);

    // The refresh mirrors the fields back.
    engine.params.delayOn = 0;
    // The engine changes here without the buttons being told, so refreshButtons has to read the
    // engine's fields; disabled stays on because b's field is still 1.
    engine.deactivateGroup (f.a);
    f.controls.refreshButtons (buttons);
    EXPECT_FALSE (delay.getToggleState());
    EXPECT_FALSE (activation.getToggleState());
    EXPECT_TRUE (disabled.getToggleState());

    // Previous and next group.
    auto& previous = bind (buttons, new juce::TextButton(), 6);
    auto& next = bind (buttons, new juce::TextButton(), 7);
    // With groups a, b and c, index 2 is the last one: next stays at 2 without wrapping, and
    // previous moves to 1 and leaves b as the only active group.
    engine.selectGroup (2);
    f.controls.buttonClicked (next, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 2);
    f.controls.buttonClicked (previous, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (engine.isGroupActive (f.b));
    // With no group selected (-1), previous keeps the selection empty while next selects the first
    // group.
    engine.selectGroup (-1);
    f.controls.buttonClicked (previous, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), -1);
    f.controls.buttonClicked (next, {});
    EXPECT_EQ (engine.getSelectedGroupIndex(), 0);

    // Release: one event that the audio thread applies.
    const auto pending = engine.getNumPendingEvents();
    // Code 9 queues exactly one event, counted from the baseline taken just above.
    auto& releaseAll = bind (buttons, new juce::TextButton(), 9);
    f.controls.buttonClicked (releaseAll, {});
    EXPECT_EQ (engine.getNumPendingEvents(), pending + 1);

    // A toggling note button plays on and off.
    auto& noteButton = bind (buttons, new juce::TextButton(), 10);
    // The property "10" carries the note, here 48; the on click and the off click each queue one
    // event, so two more events follow the release one.
    noteButton.getProperties().set ("10", 48);
    noteButton.setClickingTogglesState (true);
    noteButton.setToggleState (true, juce::dontSendNotification);
    f.controls.buttonClicked (noteButton, {});
    noteButton.setToggleState (false, juce::dontSendNotification);
    f.controls.buttonClicked (noteButton, {});
    EXPECT_EQ (engine.getNumPendingEvents(), pending + 3);
}

// The address buttons open a link only when its text passes the guard; the starter records each
// address instead of starting a process.
TEST (EditorControls, WebAddressButtonsGoThroughTheGuard)
{
    Fixture f;
    juce::StringArray opened;
    // The starter records args[1], the address handed to it, and reports success.
    CWebLauncher::setProcessStarter ([&] (const juce::StringArray& args) { opened.add (args[1]); return true; });

    juce::OwnedArray<juce::Button> buttons;
    auto& site = bind (buttons, new juce::TextButton(), 11);
    // These buttons carry their address as the bound text instead of a code, so they are clicked
    // with an empty second argument.
    auto& textCode = bind (buttons, new juce::TextButton(), "https://example.com/a;b");
    auto& hostile = bind (buttons, new juce::TextButton(), "https://x.org/`reboot`");
    auto& command = bind (buttons, new juce::TextButton(), "$(reboot)");

    // Code 11 takes its address from the click's second argument; of these three, only the https
    // address passes, and the empty text and the file address are dropped.
    f.controls.buttonClicked (site, "https://example.com/manual");
    f.controls.buttonClicked (site, "");
    f.controls.buttonClicked (site, "file:///etc/passwd");
    f.controls.buttonClicked (textCode, {});
    f.controls.buttonClicked (hostile, {});
    f.controls.buttonClicked (command, {});

    // The starter captures the local list by reference, so it is reset before that list goes out
    // of scope and before other tests launch anything.
    CWebLauncher::setProcessStarter ({});
    // Only the two plain https addresses pass, in click order; the semicolon is accepted, while
    // the backticks and the $( ) form are refused.
    EXPECT_EQ (opened, (juce::StringArray { "https://example.com/manual", "https://example.com/a;b" }));
}

//==============================================================================
TEST (EditorControls, NoteButtonsAndKeyboardPushEachPressOnce)
{
    Fixture f;
    auto& engine = f.engine();

    // The on-screen keyboard's state reports to the controls, as it does to the editor.
    juce::MidiKeyboardState keyboard;
    // Forwards keyboard note events to the controls, so notes coming back from the keyboard reach
    // them the same way as clicked keys.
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
    // Both buttons play note 62; the first is bound by code 10 and the second by the text "10".
    auto& second = bind (buttons, new juce::TextButton(), "10");
    first.getProperties().set ("10", 62);
    second.getProperties().set ("10", 62);

    juce::Array<juce::MidiMessage> posted;

    // The buttons report their state changes, as they do to the editor.
    struct ButtonForward : juce::Button::Listener
    {
        // Each state change hands the controls two sinks: one feeds the keyboard state, the other
        // collects the messages to be posted.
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

    // The same listener serves both buttons.
    for (auto* b : buttons)
        b->addListener (&buttonForward);

    const auto start = engine.getNumPendingEvents();

    // Going down queues one event and turns the key on; that turn-on comes back through Forward
    // into keyboardNoteOn, and the count staying at one shows the controls don't queue the press
    // twice.
    first.setState (juce::Button::buttonDown);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 1);
    EXPECT_TRUE (keyboard.isNoteOn (1, 62));
    ASSERT_EQ (posted.size(), 1);
    EXPECT_TRUE (posted[0].isNoteOn());

    // The posted message sets the other button down without a second press.
    juce::OwnedArray<juce::Slider> noSliders;
    // reflectMidi applies the posted note-on to every button with that note, so the second button
    // shows down without being renamed and without queueing anything.
    CEditorControls::reflectMidi (posted[0], buttons, noSliders);
    EXPECT_EQ (second.getState(), juce::Button::buttonDown);
    EXPECT_EQ (second.getName(), juce::String());
    EXPECT_EQ (engine.getNumPendingEvents(), start + 1);

    // Leaving the down state counts as the release: one more event, the key turns off, and a
    // note-off is posted, which the next line mirrors back to the second button.
    first.setState (juce::Button::buttonOver);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);
    EXPECT_FALSE (keyboard.isNoteOn (1, 62));
    ASSERT_EQ (posted.size(), 2);
    CEditorControls::reflectMidi (posted[1], buttons, noSliders);
    EXPECT_EQ (second.getState(), juce::Button::buttonNormal);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);

    // Changes that follow no press send nothing; silent notes never play.
    first.setState (juce::Button::buttonNormal);
    // Note 0 is treated as silent, so this press queues nothing; going to normal just before
    // follows no press and also sends nothing.
    first.getProperties().set ("10", 0);
    first.setState (juce::Button::buttonDown);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);

    // A key clicked on the keyboard itself plays once, with its velocity.
    keyboard.noteOn (1, 60, 1.0f);
    // A key pressed on the keyboard itself reaches the controls only through Forward, so it queues
    // one event for the note-on and one for the note-off.
    EXPECT_EQ (engine.getNumPendingEvents(), start + 3);
    keyboard.noteOff (1, 60, 0.0f);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    // Notes fed from another thread (the display of host notes) queue nothing here.
    std::thread other ([&] { f.controls.keyboardNoteOn (1, 64, 1.0f); });
    // The thread is joined before the count is read, so the call from the other thread has
    // finished.
    other.join();
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    {
        // While this guard lives, keyboard notes fed even on this thread only update the display;
        // the scope ends the guard before the count is checked.
        const CEditorControls::DisplayOnlyFeed displayOnly (f.controls);
        keyboard.noteOn (1, 67, 0.5f);
    }
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);

    // Both listeners are locals that are destroyed before the keyboard and the buttons, so they
    // are removed here to leave no dangling pointers behind.
    keyboard.removeListener (&forward);

    for (auto* b : buttons)
        b->removeListener (&buttonForward);
}

// reflectMidi is static, so this test needs no fixture or engine.
TEST (EditorControls, HostMidiMovesButtonsControllerKnobsAndThePitchKnob)
{
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<juce::Slider> sliders;
    auto& note = bind (buttons, new juce::TextButton(), 10);
    note.getProperties().set ("10", 60);
    auto& otherNote = bind (buttons, new juce::TextButton(), 10);
    otherNote.getProperties().set ("10", 61);

    // Code 207 appears twice, once as a number and once as text, to show that both forms follow
    // controller 7; codes 400, 9 and 2 check which sliders stay out of it.
    auto& volume = bind (sliders, new juce::Slider(), 207);
    auto& volumeText = bind (sliders, new juce::Slider(), "207");
    auto& effect = bind (sliders, new juce::Slider(), 400);
    auto& pitch = bind (sliders, new juce::Slider(), 9);
    auto& gain = bind (sliders, new juce::Slider(), 2);

    CountingSliderListener listener;
    for (auto* s : sliders)
    {
        // Every slider starts at 0.25 on a 0 to 1 range, so any slider the message doesn't move
        // still reads 0.25.
        s->setRange (0.0, 1.0);
        s->setValue (0.25, juce::dontSendNotification);
        s->addListener (&listener);
    }

    // The channel (3) doesn't matter: the button for note 60 goes down, and the one for 61 stays
    // up.
    CEditorControls::reflectMidi (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 90), buttons, sliders);
    EXPECT_EQ (note.getState(), juce::Button::buttonDown);
    EXPECT_EQ (otherNote.getState(), juce::Button::buttonNormal);
    // A note-on status with velocity 0 is a note-off by MIDI convention, and it releases the
    // button.
    CEditorControls::reflectMidi (juce::MidiMessage (0x90, 60, 0), buttons, sliders);
    EXPECT_EQ (note.getState(), juce::Button::buttonNormal);

    // Controller 7 at 127 sets both 207 sliders to 127 / 127 = 1.0 and leaves the effect and pitch
    // sliders alone.
    CEditorControls::reflectMidi (juce::MidiMessage::controllerEvent (5, 7, 127), buttons, sliders);
    EXPECT_DOUBLE_EQ (volume.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (volumeText.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (effect.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (pitch.getValue(), 0.25);

    // Value 64 gives 64 / 127 ≈ 0.503937 of the range.
    CEditorControls::reflectMidi (juce::MidiMessage::controllerEvent (1, 7, 64), buttons, sliders);
    EXPECT_NEAR (volume.getValue(), 0.503937, 1.0e-6);

    // The pitch wheel maps 0 to 16383 onto the slider with code 9: 8192 gives 8192 / 16383 ≈
    // 0.50003, and 16383 gives 1.0; the volume and gain sliders don't move.
    CEditorControls::reflectMidi (juce::MidiMessage::pitchWheel (1, 8192), buttons, sliders);
    EXPECT_NEAR (pitch.getValue(), 8192.0 / 16383.0, 1.0e-6);
    CEditorControls::reflectMidi (juce::MidiMessage::pitchWheel (1, 16383), buttons, sliders);
    EXPECT_DOUBLE_EQ (pitch.getValue(), 1.0);
    EXPECT_NEAR (volume.getValue(), 0.503937, 1.0e-6);
    EXPECT_DOUBLE_EQ (gain.getValue(), 0.25);

    // None of these moves sends a slider notification, so host MIDI shown on screen never reaches
    // slider listeners.
    EXPECT_EQ (listener.calls, 0);

    for (auto* s : sliders)
        s->removeListener (&listener);
}

//==============================================================================
TEST (EditorControls, MenusAndChoosersLoadSelectAndScan)
{
    Fixture f;
    // Three instruments in two subfolders, so the instrument menu builds one submenu per folder.
    TempFolder lib;
    writeInstrument (lib / "keys/One.vtn", rampInstrument ("One"));
    writeInstrument (lib / "keys/Two.vtn", rampInstrument ("Two"));
    writeInstrument (lib / "pads/Three.vtn", rampInstrument ("Three"));

    f.processor.scanInstrumentFolder (lib.path());
    ASSERT_TRUE (waitForLoads (f.processor));
    ASSERT_EQ (f.processor.instrumentPaths().size(), 3);

    auto& dialogs = *f.scripted;
    juce::Label instrumentLabel, groupLabel, other;
    // Property "2" sorts labels: 1 marks the instrument label and "2" the group label, while a
    // label without it opens nothing.
    instrumentLabel.getProperties().set ("2", 1);
    groupLabel.getProperties().set ("2", "2");

    f.controls.labelMouseDown (instrumentLabel, &instrumentLabel);
    ASSERT_EQ (dialogs.menus.size(), 1);

    juce::StringArray titles;
    const auto instrumentMenu = dialogs.menus[0];
    // Only the top level is walked, with separators skipped: the two folder submenus come first,
    // then the open entry.
    for (juce::PopupMenu::MenuItemIterator it (instrumentMenu); it.next();)
        if (! it.getItem().isSeparator)
            titles.add (it.getItem().text);
    EXPECT_EQ (titles, (juce::StringArray { "keys", "pads", "Open Instrument..." }));

    // Item id 3 loads the third scanned instrument, pads/Three; the index 1 that Two gets later
    // fits ids being the index plus one.
    dialogs.menuCallbacks[0] (3);
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "pads/Three.vtn").getFullPathName());

    // The first click of a double-click opens this menu, so the menu offers the chooser
    // that the double-click would start.
    dialogs.menuCallbacks[0] (CEditorControls::openInstrumentItemId);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Open Instrument");
    // Clearing the requests makes the chooser requests below start again at index 0.
    dialogs.requests.clear();
    dialogs.fileCallbacks.clear();

    // The group menu selects the group chosen.
    auto& engine = f.engine();
    f.controls.labelMouseDown (groupLabel, &groupLabel);
    ASSERT_EQ (dialogs.menus.size(), 2);
    // A group added after the menu opened can still be chosen; id 2 selects index 1 and makes it
    // the only active group.
    engine.addGroup ("Extra");
    dialogs.menuCallbacks[1] (2);
    EXPECT_EQ (engine.getSelectedGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    // Id 0, a dismissed menu, leaves the selection unchanged.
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
    // A file outside the scanned library still loads.
    dialogs.fileCallbacks[0] (elsewhere);
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), elsewhere.getFullPathName());

    f.controls.labelDoubleClick (instrumentLabel);
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_EQ (dialogs.requests[1].start, elsewhere.getParentDirectory());
    // An empty File means the chooser was cancelled, and no load starts.
    dialogs.fileCallbacks[1] (juce::File());     // cancelled
    EXPECT_FALSE (f.processor.loading());

    // The load button (code 3) starts in the plug-in's folder and loads what is chosen;
    // the previous and next buttons (codes 4 and 5) step through the library.
    juce::TextButton loadButton, previousButton, nextButton;
    loadButton.getProperties().set ("2", 3);
    previousButton.getProperties().set ("2", 4);
    nextButton.getProperties().set ("2", 5);

    // The load button starts in the application's folder even though Open Instrument now remembers
    // another folder.
    f.controls.buttonClicked (loadButton, {});
    ASSERT_EQ (dialogs.requests.size(), 3u);
    EXPECT_EQ (dialogs.requests[2].title, "Load Instrument");
    EXPECT_EQ (dialogs.requests[2].start, juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory());
    dialogs.fileCallbacks[2] (lib / "keys/Two.vtn");
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "keys/Two.vtn").getFullPathName());
    // Two is at index 1 of the three, so next reaches Three and previous comes back to Two.
    ASSERT_EQ (f.processor.currentInstrumentIndex(), 1);

    f.controls.buttonClicked (nextButton, {});
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "pads/Three.vtn").getFullPathName());

    f.controls.buttonClicked (previousButton, {});
    ASSERT_TRUE (waitForLoads (f.processor));
    EXPECT_EQ (f.processor.loadedInstrumentPath(), (lib / "keys/Two.vtn").getFullPathName());

    // The load request is removed so that the locate request lands at index 2.
    dialogs.requests.erase (dialogs.requests.begin() + 2);
    dialogs.fileCallbacks.erase (dialogs.fileCallbacks.begin() + 2);

    // "Locate instrument folder" rescans; a folder that doesn't exist is ignored.
    f.controls.locateInstrumentFolder();
    ASSERT_EQ (dialogs.requests.size(), 3u);
    EXPECT_EQ (dialogs.requests[2].title, "Locate instrument folder");
    EXPECT_NE (dialogs.requests[2].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    // A missing folder keeps the old list of three; choosing keys rescans it down to its two
    // instruments.
    dialogs.fileCallbacks[2] (lib / "missing");
    EXPECT_EQ (f.processor.instrumentPaths().size(), 3);
    dialogs.fileCallbacks[2] (lib / "keys");
    EXPECT_EQ (f.processor.instrumentPaths().size(), 2);
    // Any load the rescan started finishes before the test's objects are destroyed.
    ASSERT_TRUE (waitForLoads (f.processor));
}

// Menu and file callbacks kept past the controls' destruction must do nothing when they run.
TEST (EditorControls, CallbacksAfterTheEditorClosedDoNothing)
{
    auto fixture = std::make_unique<Fixture>();
    // The scripted dialogs are owned here, outside the fixture, so their stored callbacks survive
    // it.
    auto dialogs = std::make_unique<ScriptedDialogs>();
    auto* scripted = dialogs.get();
    // Keep the scripted dialogs alive beyond the controls, as a real menu outlives them.
    struct Keep : CEditorDialogs
    {
        // Keep holds only a reference, so the controls own the forwarder and never the scripted
        // object.
        explicit Keep (ScriptedDialogs& d) : inner (d) {}
        void showMenu (const juce::PopupMenu& m, juce::Component* t, std::function<void (int)> r) override { inner.showMenu (m, t, std::move (r)); }
        void chooseFile (const FileRequest& q, std::function<void (const juce::File&)> c) override { inner.chooseFile (q, std::move (c)); }
        ScriptedDialogs& inner;
    };
    fixture->controls.setDialogs (std::make_unique<Keep> (*scripted));

    juce::Label label;
    label.getProperties().set ("2", 2);
    // This label gets a menu, but its double-click asks for no chooser; the single file callback
    // comes from locateInstrumentFolder.
    fixture->controls.labelMouseDown (label, &label);
    fixture->controls.labelDoubleClick (label);
    fixture->controls.locateInstrumentFolder();
    ASSERT_EQ (scripted->menuCallbacks.size(), 1u);
    ASSERT_EQ (scripted->fileCallbacks.size(), 1u);

    // Destroying the fixture destroys the controls that made both callbacks.
    fixture.reset();

    // Both callbacks now run into nothing: a group choice and a folder that would otherwise start
    // a rescan.
    scripted->menuCallbacks[0] (1);
    scripted->fileCallbacks[0] (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

// The framework's own menu and chooser are opened, then their owners are destroyed while they are
// still open.
TEST (EditorControls, RealMenuAndChooserCloseWithTheirOwner)
{
    // The framework's own menu and chooser, closed by destroying what opened them.
    auto fixture = std::make_unique<Fixture>();
    // A window on the desktop gives the real menu a component to open from.
    auto window = std::make_unique<juce::Component>();
    window->setBounds (0, 0, 200, 100);
    window->addToDesktop (0);
    window->setVisible (true);

    fixture->controls.setDialogs (nullptr);   // the real ones
    juce::Label label;
    label.getProperties().set ("2", 2);
    fixture->controls.labelMouseDown (label, window.get());
    fixture->controls.locateInstrumentFolder();
    // The condition never holds, so each pumpUntil just runs the message loop for its whole span
    // and lets the menu and chooser open or answer.
    pumpUntil ([] { return false; }, 200);

    // The controls go first, then the window the menu was opened from.
    fixture.reset();
    window.reset();
    pumpUntil ([] { return false; }, 300);

    // Whatever is still open answers now, into nothing.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return false; }, 100);
}
