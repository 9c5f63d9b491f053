#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CVTR;

/** The editor window. */
class CVTRGUI : public juce::AudioProcessorEditor
{
public:
    explicit CVTRGUI (CVTR& processor);
    ~CVTRGUI() override;

    void paint (juce::Graphics&) override;

    /** Called by the audio callback, under the processor's editor lock, for every note,
        controller and pitch-bend message while the editor is visible. */
    void feedMidiFromAudioThread (const juce::MidiMessage& message, int samplePosition);

private:
    CVTR& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTRGUI)
};
