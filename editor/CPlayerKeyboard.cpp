#include "editor/CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard (juce::MidiKeyboardState& state, juce::MidiKeyboardComponent::Orientation orientation)
    : juce::MidiKeyboardComponent (state, orientation)
{
}

CPlayerKeyboard::~CPlayerKeyboard() = default;

void CPlayerKeyboard::setShowNoteNames (bool show)
{
    showNoteNames = show;
    repaint();
}

juce::String CPlayerKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    if (! showNoteNames || midiNoteNumber % 12 != 0)
        return {};

    return juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, getOctaveForMiddleC());
}
