#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The on-screen keyboard of the skin: the framework's keyboard, whose C keys carry their
    note names only while showNoteNames is set. */
class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    CPlayerKeyboard (juce::MidiKeyboardState& state, juce::MidiKeyboardComponent::Orientation orientation);
    ~CPlayerKeyboard() override;

    void setShowNoteNames (bool show);

    juce::String getWhiteNoteText (int midiNoteNumber) override;

    bool showNoteNames = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
