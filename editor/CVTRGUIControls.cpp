// The editor's side of the face's widgets: what a widget does when the user moves it,
// how the widgets follow the engine and incoming MIDI, and the mouse actions. The work
// is done by CEditorControls; this file connects it to the face.
#include "editor/CNoteButtonMessage.h"
#include "editor/CVTRGUI.h"


//==============================================================================
// Widgets following the engine.
void CVTRGUI::refreshSliders()
{
    if (skin == nullptr)
        return;

    controls.refreshSliders (skin->sliders);

    // Faders: no skew and no double-click default from the editor; a fader already at
    // the value neither changes nor repaints.
    for (auto* fader : skin->faders)
        if (auto value = controls.getFaderValue (*fader))
            fader->setValue (*value, false, false);
}

void CVTRGUI::refreshCombos()
{
    if (skin != nullptr)
        controls.refreshCombos (skin->combos);
}

void CVTRGUI::refreshButtons()
{
    if (skin != nullptr)
        controls.refreshButtons (skin->buttons);
}

void CVTRGUI::refreshNameLabels()
{
    if (skin != nullptr)
        controls.refreshNameLabels (skin->labels);
}

void CVTRGUI::refreshGroupLabels()
{
    if (skin != nullptr)
        controls.refreshGroupLabels (skin->labels);
}

//==============================================================================
// Widgets changed by the user.
void CVTRGUI::sliderValueChanged (juce::Slider* slider)
{
    if (slider != nullptr)
        controls.sliderValueChanged (*slider);
}

void CVTRGUI::sliderDragEnded (juce::Slider*) {}

void CVTRGUI::buttonClicked (juce::Button* button)
{
    if (button != nullptr)
        controls.buttonClicked (*button, skin != nullptr ? skin->website : juce::String());
}

void CVTRGUI::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo != nullptr)
        controls.comboBoxChanged (*combo);
}

void CVTRGUI::faderValueChanged (RFader* fader, bool)
{
    if (fader != nullptr)
        controls.faderValueChanged (*fader, (double) fader->getValue());
}

//==============================================================================
// MIDI.
void CVTRGUI::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // Notes fed from the host's MIDI have reached the engine already.
    if (feedingHostMidi)
        return;

    controls.keyboardNoteOn (midiChannel, midiNoteNumber, velocity);
}

void CVTRGUI::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (feedingHostMidi)
        return;

    controls.keyboardNoteOff (midiChannel, midiNoteNumber);
}

void CVTRGUI::buttonStateChanged (juce::Button* button)
{
    if (button == nullptr)
        return;

    controls.buttonStateChanged (*button,
                                 [this] (const juce::MidiMessage& m)
                                 {
                                     if (skin != nullptr)
                                         skin->keyboardState.processNextMidiEvent (m);
                                 },
                                 [this] (const juce::MidiMessage& m) { postNoteButtonMessage (m); });
}

void CVTRGUI::postNoteButtonMessage (const juce::MidiMessage& message)
{
    postMessage (new CNoteButtonMessage (message));
}

void CVTRGUI::handleMessage (const juce::Message& message)
{
    if (auto* note = dynamic_cast<const CNoteButtonMessage*> (&message))
        reflectMidi (note->message);
}

void CVTRGUI::reflectMidi (const juce::MidiMessage& message)
{
    if (skin != nullptr)
        CEditorControls::reflectMidi (message, skin->buttons, skin->sliders);
}

//==============================================================================
// Mouse actions, menus and choosers.
void CVTRGUI::mouseDown (const juce::MouseEvent& e)
{
    // Only what the event's component is bound to counts; the handlers afterwards use
    // the editor and the processor, never the component, which a rebuild may delete.
    if (e.eventComponent != nullptr)
        controls.labelMouseDown (*e.eventComponent, this);
}

void CVTRGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != nullptr)
        controls.labelDoubleClick (*e.eventComponent);
}

void CVTRGUI::locateInstrumentFolder()   { controls.locateInstrumentFolder(); }
void CVTRGUI::showInstrumentMenu()       { controls.showInstrumentMenu (this); }
void CVTRGUI::showGroupMenu()            { controls.showGroupMenu (this); }

//==============================================================================
// The control codes.
double CVTRGUI::getControlValue (vtr::InstrumentGroup* group, const juce::var& code)
{
    const CEditorControls::EngineAccess access (*owner);
    return access.isGranted() ? controls.getMap().getControlValue (group, code) : 0.0;
}

double CVTRGUI::getControlDefault (const juce::var& code)
{
    return CControlMap::getControlDefault (code);
}

void CVTRGUI::applyControlValue (juce::Array<vtr::InstrumentGroup*> groups, const juce::var& code, double x)
{
    const CEditorControls::EngineAccess access (*owner);

    if (access.isGranted())
        controls.getMap().applyControlValue (groups, code, x);
}

juce::Array<vtr::InstrumentGroup*> CVTRGUI::getTargetGroups (const juce::String& mask)
{
    const CEditorControls::EngineAccess access (*owner);
    return access.isGranted() ? controls.getMap().getTargetGroups (mask) : juce::Array<vtr::InstrumentGroup*>();
}

vtr::InstrumentGroup* CVTRGUI::getTargetGroup (const juce::String& mask)
{
    const CEditorControls::EngineAccess access (*owner);
    return access.isGranted() ? controls.getMap().getTargetGroup (mask) : nullptr;
}

void CVTRGUI::selectGroup (int index)
{
    controls.selectGroup (index);
}

float CVTRGUI::normalisedToDb (float x, float minDb, float maxDb) noexcept
{
    return CControlMap::normalisedToDb (x, minDb, maxDb);
}

float CVTRGUI::dbToNormalised (float db, float minDb, float maxDb) noexcept
{
    return CControlMap::dbToNormalised (db, minDb, maxDb);
}
