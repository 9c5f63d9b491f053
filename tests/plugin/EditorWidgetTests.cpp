// The editor's widgets end to end: a face built from an instrument's layout, edited by
// the user, following the engine after loads, state restores and host parameter
// changes, playing notes, following host MIDI, and closing while a menu or chooser is open.
#include "editor/CEditorControls.h"
#include "editor/CVTRGUI.h"
#include "editor/CWebLauncher.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "plugin/CVTR.h"
#include "resources/DefaultLayout.h"
#include "InstrumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    // The face every test here opens: three labels, five knobs, one fader, two combo boxes, seven
    // buttons and a keyboard. The tests reach widgets by their index in this order, so knob (0) is
    // the first knob element and button (6) is the last button. Adding or reordering elements
    // shifts those indices and breaks the seven-button wait in OpenEditor. The two buttons with
    // 10="62" both play note 62.
    const char* everyWidgetLayout =
        "<player width=\"420\" height=\"300\" website=\"https://example.com/manual\">"
        "<images/>"
        "<label x=\"0\" y=\"0\" width=\"100\" height=\"20\" 2=\"1\"/>"
        "<label x=\"0\" y=\"20\" width=\"100\" height=\"20\" 2=\"2\"/>"
        "<label x=\"0\" y=\"40\" width=\"100\" height=\"20\" 2=\"3\"/>"
        "<knob x=\"100\" y=\"0\" width=\"40\" height=\"40\" 2=\"2\"/>"
        "<knob x=\"140\" y=\"0\" width=\"40\" height=\"40\" 2=\"101\" 9=\"2\"/>"
        "<knob x=\"180\" y=\"0\" width=\"40\" height=\"40\" 2=\"207\"/>"
        "<knob x=\"220\" y=\"0\" width=\"40\" height=\"40\" 2=\"9\"/>"
        "<knob x=\"260\" y=\"0\" width=\"40\" height=\"40\" 2=\"1\"/>"
        "<fader x=\"300\" y=\"0\" width=\"40\" height=\"100\" 2=\"3\"/>"
        "<combo x=\"100\" y=\"50\" width=\"80\" height=\"20\" 2=\"7\"/>"
        "<combo x=\"180\" y=\"50\" width=\"80\" height=\"20\" 2=\"102\" 9=\"1\"/>"
        "<button x=\"100\" y=\"80\" width=\"40\" height=\"20\" 2=\"201\" 3=\"1\" 8=\"Delay\"/>"
        "<button x=\"140\" y=\"80\" width=\"40\" height=\"20\" 2=\"102\" 3=\"1\" 9=\"2\" 8=\"High\"/>"
        "<button x=\"180\" y=\"80\" width=\"40\" height=\"20\" 2=\"10\" 10=\"62\" 8=\"D\"/>"
        "<button x=\"220\" y=\"80\" width=\"40\" height=\"20\" 2=\"10\" 10=\"62\" 1=\"0\"/>"
        "<button x=\"260\" y=\"80\" width=\"40\" height=\"20\" 2=\"https://example.com/x;y\" 8=\"Link\"/>"
        "<button x=\"300\" y=\"80\" width=\"40\" height=\"20\" 2=\"11\" 8=\"Site\"/>"
        "<button x=\"340\" y=\"80\" width=\"40\" height=\"20\" 2=\"7\" 8=\"Next\"/>"
        "<keyboard x=\"0\" y=\"200\" width=\"420\" height=\"60\" 4=\"36,95\"/>"
        "</player>";

    // Builds the instrument behind the face: the ramp instrument with this layout and two groups,
    // Low and its copy High. The values give each widget a distinct position to check. Gain at -12
    // dB shows as 0.5 on a -30..6 dB knob (-30 + 0.5 × 36 = -12), filter type 1 is combo item 1,
    // and delay starts off so its toggle starts unticked.
    vtr::test::VtnInstrument everyWidgetInstrument()
    {
        auto inst = rampInstrument ("Widgets");
        inst.layout = everyWidgetLayout;
        inst.params.gainDb = -12.0f;
        inst.params.filterType = 1;
        inst.params.filterCutoff = 1.0f;
        inst.params.delayOn = 0;
        inst.groups[0].name = "Low";
        inst.groups[0].params.outputPair = 3;

        // High copies Low's zones and settings, then differs by being inactive, having attack 1.5
        // (shown as 0.75 on knob 1) and output pair 0. A widget that reads the wrong group
        // therefore shows a visibly different value.
        auto high = inst.groups[0];
        high.name = "High";
        high.params.active = 0;
        high.params.attackScale = 1.5f;
        high.params.outputPair = 0;
        inst.groups.push_back (high);
        return inst;
    }

    /** A processor whose library holds the instrument, with its editor open and built. */
    struct OpenEditor
    {
        // Writes the instrument into a fresh library folder, makes a processor over it and opens
        // its editor.
        OpenEditor()
        {
            writeInstrument (lib / "Widgets.vtn", everyWidgetInstrument());
            processor = processorFor (lib.path());
            // If the processor returns no editor, or an editor of another type, the cast leaves
            // editor null and skin() then reports null instead of crashing.
            editor.reset (dynamic_cast<CVTRGUI*> (processor->createEditorIfNeeded()));

            if (editor != nullptr)
                editor->setVisible (true);

            // The wait ends once the layout has been built, which shows as all seven buttons
            // existing. Its result is not checked here, so each test asserts the skin itself.
            pumpUntil ([this] { return skin() != nullptr && skin()->buttons.size() == 7; });
        }

        ~OpenEditor()
        {
            // The editor goes first, while the processor it was made by still exists.
            editor.reset();
        }

        // Null both when the editor failed to open and after a test has reset it mid-way.
        CPlayerGUI* skin() const { return editor != nullptr ? editor->getSkin() : nullptr; }
        vtr::VInstrument& engine() { return processor->instrument; }

        // These index the skin's widget lists without bounds checks; callers must have asserted
        // that the skin exists.
        juce::Slider& knob (int i)      { return *skin()->sliders[i]; }
        juce::ComboBox& combo (int i)   { return *skin()->combos[i]; }
        juce::Button& button (int i)    { return *skin()->buttons[i]; }
        juce::Label& label (int i)      { return *skin()->labels[i]; }

        /** Waits for the editor's refresh after an engine change. */
        bool refreshedUntil (const std::function<bool()>& pred) { return pumpUntil (pred, 3000); }

        // Members are destroyed in reverse order: the processor goes before the library folder it
        // reads, and home is torn down last.
        ScopedHome home;
        TempFolder lib;
        std::unique_ptr<CVTR> processor;
        std::unique_ptr<CVTRGUI> editor;
    };

    // A linear search that returns the first parameter whose ID matches, or null when none does.
    // Parameters that carry no ID are skipped.
    juce::AudioProcessorParameter* parameterWithId (CVTR& p, const juce::String& id)
    {
        for (auto* parameter : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (withId->getParameterID() == id)
                    return parameter;

        return nullptr;
    }

    // Runs one 64-sample block on 32 channels under the processor's callback lock, as a host's
    // audio thread would, so MIDI and host parameter changes pass through processBlock.
    void renderBlock (CVTR& p, juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (32, 64);
        const juce::ScopedLock callback (p.getCallbackLock());
        p.processBlock (buffer, midi);
    }
}

//==============================================================================
TEST (EditorWidgets, FaceShowsTheLoadedInstrumentAndEditsIt)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    ASSERT_EQ (e.skin()->buttons.size(), 7);
    auto& engine = e.engine();

    // After the load: every widget kind shows its field.
    EXPECT_EQ (e.label (0).getText(), "Widgets");
    // The group label follows whichever group the load selected, so it is compared with the engine
    // rather than with a fixed name.
    EXPECT_EQ (e.label (1).getText(), juce::String (engine.getSelectedGroup()->getName()));
    // The third label lists the active groups, each followed by a space. Only Low is active after
    // the load; once High is activated below, the label becomes "Low High ".
    EXPECT_EQ (e.label (2).getText(), "Low ");
    EXPECT_NEAR (e.knob (0).getValue(), 0.5, 1.0e-6);           // -12 dB
    EXPECT_NEAR (e.knob (1).getValue(), 0.75, 1.0e-6);          // group High's attack
    EXPECT_DOUBLE_EQ (e.knob (4).getSkewFactor(), 0.2);
    EXPECT_NEAR (e.skin()->faders[0]->getValue(), 0.5f, 1.0e-6f);
    EXPECT_EQ (e.combo (0).getSelectedItemIndex(), 1);
    EXPECT_EQ (e.combo (0).getText(), "Low Pass");
    // The second combo shows item 3, which matches Low's output pair of 3.
    EXPECT_EQ (e.combo (1).getSelectedItemIndex(), 3);
    EXPECT_FALSE (e.button (0).getToggleState());
    EXPECT_FALSE (e.button (1).getToggleState());

    // The user moves a knob, the fader, a combo box and two toggle buttons.
    e.knob (0).setValue (1.0, juce::sendNotificationSync);
    // Knob 0 at 1.0 is the top of the -30..6 dB range, so the engine's gain becomes 6 dB.
    EXPECT_FLOAT_EQ (engine.params.gainDb, 6.0f);

    e.skin()->faders[0]->setValue (0.0f, true, true);
    // The fader at 0 is the bottom of the pan range, giving -1.
    EXPECT_FLOAT_EQ (engine.params.pan, -1.0f);

    e.combo (0).setSelectedItemIndex (2, juce::sendNotificationSync);
    // Here the combo's item index equals the filter type: item 1 showed type 1, and item 2 sets
    // type 2.
    EXPECT_EQ (engine.params.filterType, 2);

    e.button (0).triggerClick();
    // Toggle clicks reach the engine only after messages are pumped, so the test waits instead of
    // checking at once.
    ASSERT_TRUE (pumpUntil ([&] { return engine.params.delayOn == 1; }, 3000));

    e.button (1).triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return engine.isGroupActive (engine.getGroup (1)); }, 3000));
    EXPECT_TRUE (e.refreshedUntil ([&] { return e.label (2).getText() == "Low High "; }));

    // A double-click default reaches the engine like a user move.
    e.knob (0).setValue (e.knob (0).getDoubleClickReturnValue(), juce::sendNotificationSync);
    // The double-click value maps back to 0 dB, checked within a tolerance because it passes
    // through the normalised scale.
    EXPECT_NEAR (engine.params.gainDb, 0.0f, 1.0e-4f);

    // The next-group button selects group High alone.
    e.button (6).triggerClick();
    // Next selects High, and leaves it as the only active group.
    ASSERT_TRUE (pumpUntil ([&] { return engine.getSelectedGroupIndex() == 1; }, 3000));
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (e.refreshedUntil ([&] { return e.label (1).getText() == "High" && e.label (2).getText() == "High "; }));
}

TEST (EditorWidgets, NonFiniteFieldsOfAFileOpenShowAndClose)
{
    // The built-in face with a gain knob (code 2) and a group attack knob (code 101):
    // a NaN in either used to keep its knob posting updates to itself for ever.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e9f };

    // Each hostile value is written to gain, pan, glide and both group envelope scales. The engine
    // must keep the raw value; NaN is checked with isnan because NaN never equals itself.
    for (const auto v : hostile)
    {
        SCOPED_TRACE (v);
        ScopedHome home;
        TempFolder lib;
        auto inst = rampInstrument ("Hostile");
        inst.layout.assign (vtr::resources::defaultLayoutXml, (size_t) vtr::resources::defaultLayoutXmlSize);
        inst.params.gainDb = inst.params.pan = inst.params.glideMs = v;
        inst.groups[0].params.attackScale = inst.groups[0].params.releaseScale = v;
        writeInstrument (lib / "Hostile.vtn", inst);

        auto processor = processorFor (lib.path());
        ASSERT_TRUE (std::isnan (v) ? std::isnan (processor->instrument.params.gainDb) : processor->instrument.params.gainDb == v);

        std::unique_ptr<CVTRGUI> editor (dynamic_cast<CVTRGUI*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        // The built-in face has six knobs; the wait ends once all of them exist.
        ASSERT_TRUE (pumpUntil ([&] { return editor->getSkin()->sliders.size() == 6; }, 3000));
        // A predicate that is never true just runs the message loop for 50 ms. A knob that kept
        // posting updates would have had time to show a value outside 0..1.
        pumpUntil ([] { return false; }, 50);

        for (auto* knob : editor->getSkin()->sliders)
        {
            const auto shown = knob->getValue();
            EXPECT_TRUE (std::isfinite (shown) && shown >= 0.0 && shown <= 1.0) << shown;
        }

        editor.reset();
        // Closing must detach the editor from the processor even after hostile values.
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
    }
}

TEST (EditorWidgets, FaceFollowsHostParametersAndStateRestores)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);

    // A host parameter change: Gain at 0 dB.
    auto* gain = parameterWithId (*e.processor, "2");
    ASSERT_NE (gain, nullptr);
    auto* gainFloat = dynamic_cast<juce::AudioParameterFloat*> (gain);
    ASSERT_NE (gainFloat, nullptr);
    // The 0..1 value comes from the parameter's own range, so the test does not depend on how the
    // host scale is shaped.
    gain->setValueNotifyingHost (gainFloat->convertTo0to1 (0.0f));
    juce::MidiBuffer none;
    renderBlock (*e.processor, none);
    // 0 dB on the -30..6 dB knob is 30/36, written as 1 - 6/36, about 0.833.
    EXPECT_TRUE (e.refreshedUntil ([&] { return std::abs (e.knob (0).getValue() - (1.0 - 6.0 / 36.0)) < 1.0e-5; }));

    // A group parameter: the attack of group 2, shown by the knob whose mask names it.
    auto* attack = dynamic_cast<juce::AudioParameterFloat*> (parameterWithId (*e.processor, "1 101"));
    ASSERT_NE (attack, nullptr);
    attack->setValueNotifyingHost (attack->convertTo0to1 (0.5f));
    renderBlock (*e.processor, none);
    EXPECT_TRUE (e.refreshedUntil ([&] { return std::abs (e.knob (1).getValue() - 0.25) < 1.0e-5; }));

    // A state restore brings back what was saved.
    juce::MemoryBlock saved;
    // The saved state holds gain at 0 dB and the combo at item 1.
    e.processor->getStateInformation (saved);

    e.knob (0).setValue (0.0, juce::sendNotificationSync);
    e.combo (0).setSelectedItemIndex (0, juce::sendNotificationSync);
    // Knob 0 at 0.0 is the bottom of the range, -30 dB, so the restore has a visible change to
    // undo.
    ASSERT_FLOAT_EQ (e.engine().params.gainDb, -30.0f);

    e.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    // The restore loads asynchronously; the check waits for loading to finish before expecting the
    // widgets to match.
    ASSERT_TRUE (waitForLoads (*e.processor));
    EXPECT_TRUE (e.refreshedUntil ([&] { return std::abs (e.knob (0).getValue() - (1.0 - 6.0 / 36.0)) < 1.0e-5
                                                && e.combo (0).getSelectedItemIndex() == 1; }));
}

TEST (EditorWidgets, KeyboardAndNoteButtonsPlayEachPressOnce)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    auto& engine = e.engine();
    auto& state = e.skin()->keyboardState;
    // Counts are taken relative to the start, since the load may already have queued events.
    const auto start = engine.getNumPendingEvents();

    // A key of the on-screen keyboard.
    state.noteOn (1, 60, 1.0f);
    // Each on-screen key press and each release queues exactly one engine event.
    EXPECT_EQ (engine.getNumPendingEvents(), start + 1);
    state.noteOff (1, 60, 0.0f);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 2);

    // A note button: one note-on, the keyboard shows the key, the other button of the
    // note follows through the posted message.
    auto& first = e.button (2);
    auto& second = e.button (3);
    // Pressing one note-62 button queues one note-on and lights key 62. The other button goes down
    // through a posted message and queues nothing more, so the count stays at start + 3.
    first.setState (juce::Button::buttonDown);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 3);
    EXPECT_TRUE (state.isNoteOn (1, 62));
    ASSERT_TRUE (pumpUntil ([&] { return second.getState() == juce::Button::buttonDown; }, 3000));
    EXPECT_EQ (engine.getNumPendingEvents(), start + 3);

    // Moving from down to over is a release with the pointer still on the button. It queues one
    // note-off and clears the key.
    first.setState (juce::Button::buttonOver);
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);
    EXPECT_FALSE (state.isNoteOn (1, 62));
    ASSERT_TRUE (pumpUntil ([&] { return second.getState() == juce::Button::buttonNormal; }, 3000));
    EXPECT_EQ (engine.getNumPendingEvents(), start + 4);
    EXPECT_EQ (second.getName(), juce::String());
}

TEST (EditorWidgets, HeldKeysAndNoteButtonsEndWhenTheFaceIsRebuiltOrClosed)
{
    // Hosts that never give the window focus never tell the keyboard to let go: a key or
    // note button held while its face goes would sound until the instrument changes.
    for (const bool closing : { false, true })
    {
        SCOPED_TRACE (closing ? "close" : "rebuild");
        OpenEditor e;
        ASSERT_NE (e.skin(), nullptr);
        auto& engine = e.engine();
        const auto start = engine.getNumPendingEvents();

        e.skin()->keyboardState.noteOn (1, 60, 1.0f);
        e.button (2).setState (juce::Button::buttonDown);
        // One note-on comes from the key and one from the note button.
        ASSERT_EQ (engine.getNumPendingEvents(), start + 2);

        if (closing)
        {
            e.editor.reset();
            // Closing the editor queues a note-off for each held note, bringing the total to 4.
            EXPECT_EQ (engine.getNumPendingEvents(), start + 4);
            continue;
        }

        // Rebuilding ends both notes in the same way, and the new skin's keyboard shows no held
        // keys.
        e.editor->rebuildSkin();
        EXPECT_EQ (engine.getNumPendingEvents(), start + 4);
        EXPECT_FALSE (e.skin()->keyboardState.isNoteOn (1, 60));
        EXPECT_FALSE (e.skin()->keyboardState.isNoteOn (1, 62));

        // What has ended is not ended twice.
        e.editor->rebuildSkin();
        e.editor.reset();
        EXPECT_EQ (engine.getNumPendingEvents(), start + 4);
    }
}

TEST (EditorWidgets, HostMidiMovesNoteButtonsControllerKnobsAndThePitchKnob)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    // Asserted first, because everything below checks widgets that follow the host's MIDI.
    ASSERT_TRUE (e.editor->isShownForMidi());

    juce::MidiBuffer midi;
    // Note 62 comes at offset 0, controller 7 at its maximum of 127 at offset 1, and the pitch
    // wheel at its 14-bit maximum of 16383 at offset 2.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 1);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 2);
    renderBlock (*e.processor, midi);
    const auto bendBefore = e.engine().getPitchBend();
    // The inbox is drained directly, so the widgets have moved before the checks without pumping
    // the message loop.
    e.editor->drainMidiInbox();

    EXPECT_EQ (e.button (2).getState(), juce::Button::buttonDown);
    EXPECT_EQ (e.button (3).getState(), juce::Button::buttonDown);
    // Knobs 2 and 3 both reach 1.0, because 127 and 16383 are each the top of their range.
    EXPECT_DOUBLE_EQ (e.knob (2).getValue(), 1.0);
    EXPECT_DOUBLE_EQ (e.knob (3).getValue(), 1.0);
    EXPECT_TRUE (e.skin()->keyboardState.isNoteOn (1, 62));

    // The host's note was played by the audio callback; the face queued nothing more.
    EXPECT_EQ (e.engine().getNumPendingEvents(), 0);

    // Nothing was written back: the pitch knob's move left the engine's pitch wheel
    // where the host put it, and the controller knob queued nothing.
    EXPECT_EQ (e.engine().getPitchBend(), bendBefore);

    juce::MidiBuffer off;
    // A note-on with velocity 0 counts as a note-off in MIDI, so button 2 returns to normal.
    off.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 0);
    renderBlock (*e.processor, off);
    e.editor->drainMidiInbox();
    EXPECT_EQ (e.button (2).getState(), juce::Button::buttonNormal);
}

TEST (EditorWidgets, WebAddressButtonsOpenOnlyThroughTheGuard)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);

    juce::StringArray opened;
    // A recorder replaces the process starter, so no browser opens and each launch is captured as
    // one joined command line. The empty starter afterwards undoes the replacement.
    CWebLauncher::setProcessStarter ([&] (const juce::StringArray& args) { opened.add (args.joinIntoString (" ")); return true; });

    // Button 4 opens its own address, with the semicolon kept inside one argument. Button 5 opens
    // the player's website attribute.
    e.button (4).triggerClick();
    e.button (5).triggerClick();
    // The result is not checked here; if the wait times out, the array comparison below reports
    // it.
    pumpUntil ([&] { return opened.size() == 2; }, 3000);
    CWebLauncher::setProcessStarter ({});

    EXPECT_EQ (opened, (juce::StringArray { "xdg-open https://example.com/x;y", "xdg-open https://example.com/manual" }));
}

//==============================================================================
TEST (EditorWidgets, ClosingWhileAMenuOrAChooserIsOpenIsSafe)
{
    // Each pass covers one case: the group menu, the instrument menu, or the folder chooser.
    for (int which = 0; which < 3; ++which)
    {
        SCOPED_TRACE (which);
        OpenEditor e;
        ASSERT_NE (e.skin(), nullptr);
        // The editor is put on the desktop, as a host window would hold it, before the menu or
        // chooser opens.
        e.editor->addToDesktop (0);

        if (which == 0)
            e.editor->showGroupMenu();
        else if (which == 1)
            e.editor->showInstrumentMenu();
        else
            e.editor->locateInstrumentFolder();

        // Lets the menu or chooser open, closes the editor underneath it, and lets pending
        // callbacks run. Only then are leftover menus dismissed. The test passes if nothing
        // crashes and the processor has no active editor.
        pumpUntil ([] { return false; }, 100);
        e.editor.reset();
        pumpUntil ([] { return false; }, 200);

        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return false; }, 100);
        EXPECT_EQ (e.processor->getActiveEditor(), nullptr);
    }
}

TEST (EditorWidgets, EditorMethodsMapCodesAndTargetGroups)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    auto& editor = *e.editor;
    auto& engine = e.engine();

    auto* low = engine.getGroup (0);
    auto* high = engine.getGroup (1);
    // Low is selected first. The test expects both "4" and a 10000-digit run of 7s to give Low
    // alone, so an overlong mask yields a group instead of failing.
    engine.selectGroup (0);

    // Mask "3" names both groups, while "2" names High alone.
    EXPECT_EQ (editor.getTargetGroups ("3"), (juce::Array<vtr::InstrumentGroup*> { low, high }));
    EXPECT_EQ (editor.getTargetGroups ("4"), (juce::Array<vtr::InstrumentGroup*> { low }));
    EXPECT_EQ (editor.getTargetGroup ("2"), high);
    EXPECT_EQ (editor.getTargetGroups (juce::String::repeatedString ("7", 10000)), (juce::Array<vtr::InstrumentGroup*> { low }));

    editor.applyControlValue (editor.getTargetGroups ("3"), 107, 1.0);
    // Code 107 at 1.0 sets tuning to 12 semitones in every targeted group, and reading it back
    // from High gives 1.0 again.
    EXPECT_FLOAT_EQ (low->params.tuneSemitones, 12.0f);
    EXPECT_FLOAT_EQ (high->params.tuneSemitones, 12.0f);
    EXPECT_NEAR (editor.getControlValue (high, 107), 1.0, 1.0e-6);
    EXPECT_NEAR (CVTRGUI::getControlDefault (406), 0.3, 1.0e-9);
    // Worked scales: -30 + 0.5 × 36 = -12 dB, and (-48 + 60) / 60 = 0.2.
    EXPECT_NEAR (CVTRGUI::normalisedToDb (0.5f, -30.0f, 6.0f), -12.0f, 1.0e-5f);
    EXPECT_NEAR (CVTRGUI::dbToNormalised (-48.0f, -60.0f, 0.0f), 0.2f, 1.0e-6f);

    // Selecting through the editor also makes High the only active group.
    editor.selectGroup (1);
    EXPECT_EQ (engine.getSelectedGroup(), high);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
}

TEST (EditorWidgets, GroupEditsReachTheZonesOnceTheMessageLoopTurns)
{
    // A drag sends many values in a row: each is stored at once, and the zones of the
    // group follow them once, when the message loop next turns.
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    auto* high = e.engine().getGroup (1);
    ASSERT_NE (high, nullptr);
    ASSERT_GT (high->getNumZones(), 0);
    auto* zone = high->getZone (0);
    const auto levelBefore = zone->level;

    // Applies 51 values, from 0.5 up to 1.0, to High with code 100. The last value, 1.0, stores 6
    // dB in the group at once, while the zone level does not change until the loop turns.
    for (int i = 0; i <= 50; ++i)
        e.editor->applyControlValue (e.editor->getTargetGroups ("2"), 100, 0.5 + i / 100.0);

    EXPECT_FLOAT_EQ (high->params.gainDb, 6.0f);
    EXPECT_EQ (zone->level, levelBefore);
    EXPECT_TRUE (pumpUntil ([&] { return zone->level != levelBefore; }, 3000));
}

TEST (EditorWidgets, EditsAndRefreshesMetByABusyEngineLandAtTheNextTick)
{
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);
    auto& engine = e.engine();
    auto& fader = *e.skin()->faders[0];
    ASSERT_FLOAT_EQ (engine.params.gainDb, -12.0f);

    // Holds the engine edit lock from elsewhere, so the editor cannot take it for the edit and
    // refresh below.
    LockHeldElsewhere holder (e.processor->engineEditLock);

    e.knob (0).setValue (1.0, juce::sendNotificationSync);
    engine.params.pan = -1.0f;
    e.editor->refreshAll();
    // Both the edit and the refresh are deferred: gain stays at -12 dB, and the fader has not yet
    // moved to 0, which is pan -1.
    EXPECT_FLOAT_EQ (engine.params.gainDb, -12.0f);
    EXPECT_NE (fader.getValue(), 0.0f);

    holder.release();

    // After the lock is released, the next tick applies the gain of 6 dB and refreshes the fader
    // to 0.
    EXPECT_TRUE (pumpUntil ([&] { return engine.params.gainDb == 6.0f && fader.getValue() == 0.0f; }, 3000))
        << engine.params.gainDb << " " << fader.getValue();
}

TEST (EditorWidgets, EditsNeverSilenceTheAudio)
{
    // The editor's hold on the engine is one the audio callback never meets: a block
    // rendered while another thread is inside an edit still plays.
    OpenEditor e;
    ASSERT_NE (e.skin(), nullptr);

    std::atomic<bool> inside { false }, granted { false }, leave { false };
    // This thread takes engine access, signals that it is inside, then keeps the access until it
    // is told to leave.
    std::thread editing ([&]
    {
        const CEditorControls::EngineAccess access (*e.processor);
        granted = access.isGranted();
        inside = true;
        while (! leave)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // The main thread spins until the access is held, so the note below is rendered during the
    // edit.
    while (! inside)
        std::this_thread::yield();

    const auto audio = renderNote (*e.processor, 60);
    leave = true;
    editing.join();

    EXPECT_TRUE (granted.load());
    // A non-silent block shows the audio callback was neither blocked nor muted by the held
    // access.
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.0f);
}
