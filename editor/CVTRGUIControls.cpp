// The editor's side of the face's widgets: what a widget does when the user moves it,
// how the widgets follow the engine and incoming MIDI, and the mouse actions.
#include "editor/CNoteButtonMessage.h"
#include "editor/CVTRGUI.h"

#include "plugin/CVTR.h"

//==============================================================================
// Widgets following the engine.
void CVTRGUI::refreshSliders() {}
void CVTRGUI::refreshCombos() {}
void CVTRGUI::refreshButtons() {}
void CVTRGUI::refreshNameLabels() {}
void CVTRGUI::refreshGroupLabels() {}

//==============================================================================
// Widgets changed by the user.
void CVTRGUI::sliderValueChanged (juce::Slider*) {}
void CVTRGUI::sliderDragEnded (juce::Slider*) {}
void CVTRGUI::buttonClicked (juce::Button*) {}
void CVTRGUI::comboBoxChanged (juce::ComboBox*) {}
void CVTRGUI::faderValueChanged (RFader*, bool) {}

//==============================================================================
// MIDI.
void CVTRGUI::handleNoteOn (juce::MidiKeyboardState*, int, int, float)
{
    // Notes fed from the host's MIDI have reached the engine already.
    if (feedingHostMidi)
        return;
}

void CVTRGUI::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
    if (feedingHostMidi)
        return;
}

void CVTRGUI::buttonStateChanged (juce::Button*) {}

void CVTRGUI::postNoteButtonMessage (const juce::MidiMessage& message)
{
    postMessage (new CNoteButtonMessage (message));
}

void CVTRGUI::handleMessage (const juce::Message& message)
{
    if (auto* note = dynamic_cast<const CNoteButtonMessage*> (&message))
        reflectMidi (note->message);
}

void CVTRGUI::reflectMidi (const juce::MidiMessage&) {}

//==============================================================================
// Mouse actions and choosers.
void CVTRGUI::mouseDown (const juce::MouseEvent&) {}
void CVTRGUI::mouseDoubleClick (const juce::MouseEvent&) {}
void CVTRGUI::locateInstrumentFolder() {}
