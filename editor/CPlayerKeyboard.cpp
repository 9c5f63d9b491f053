#include "editor/CPlayerKeyboard.h"

#include <cmath>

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

float CPlayerKeyboard::keyWidthToFill (int length) const
{
    const auto spanAt = [this] (float keyWidth)
    {
        return getKeyPosition (getRangeEnd(), keyWidth).getEnd() - getKeyPosition (getRangeStart(), keyWidth).getStart();
    };

    // Key positions scale linearly with the key width, so one measurement at width 1 gives it.
    const auto unitSpan = spanAt (1.0f);

    if (length <= 0 || ! (unitSpan > 0.0f))
        return 0.0f;

    // The framework scrolls away from the first key when the keys come out even a rounding
    // error longer than the component, so step down until they fit.
    auto keyWidth = (float) length / unitSpan;

    if (keyWidth < narrowestFittedKey)
        return 0.0f;

    while (keyWidth > 0.0f && spanAt (keyWidth) > (float) length)
        keyWidth = std::nextafter (keyWidth, 0.0f);

    return keyWidth;
}

void CPlayerKeyboard::resized()
{
    const auto length = getOrientation() == horizontalKeyboard ? getWidth() : getHeight();
    const auto fitted = keyWidthToFill (length);
    const auto wanted = fitted > 0.0f ? fitted : scrollingKeyWidth;

    // setKeyWidth lays the keyboard out again through this function, which then finds the
    // width unchanged and falls through to the framework's layout.
    if (wanted != getKeyWidth())
    {
        setKeyWidth (wanted);
        return;
    }

    juce::MidiKeyboardComponent::resized();
}
