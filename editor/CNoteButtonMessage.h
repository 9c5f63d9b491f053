#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/** One MIDI message for the editor to reflect on its note buttons and knobs. Posted to
    the editor's message listener; dropped on arrival when the editor is gone. */
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage (const juce::MidiMessage& m) : message (m) {}
    ~CNoteButtonMessage() override = default;

    juce::MidiMessage message;
};
