#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The on-screen keyboard of the skin: the framework's keyboard, whose C keys carry their
    note names only while showNoteNames is set, and whose keys are sized so that the range
    fills the component from end to end (the framework's fixed key width leaves a blank
    strip after the last key). A range too long for keys of a playable width keeps the
    framework's key width and scrolls. */
class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    CPlayerKeyboard (juce::MidiKeyboardState& state, juce::MidiKeyboardComponent::Orientation orientation);
    ~CPlayerKeyboard() override;

    void setShowNoteNames (bool show);

    juce::String getWhiteNoteText (int midiNoteNumber) override;

    /** Fits the keys to the new size, then lays out as the framework does. Also runs when
        the available range changes. */
    void resized() override;

    /** The key width at which the keys of the available range span exactly `length`
        pixels; 0 when there is nothing to fit or the keys would be narrower than
        narrowestFittedKey. */
    float keyWidthToFill (int length) const;

    /** White keys narrower than this are too hard to hit with the mouse. */
    static constexpr float narrowestFittedKey = 8.0f;

    /** The framework's own white key width, kept for keyboards that scroll. */
    static constexpr float scrollingKeyWidth = 16.0f;

    bool showNoteNames = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
