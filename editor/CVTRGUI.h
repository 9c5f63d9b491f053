#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class CVTR;

/** The editor window. */
class CVTRGUI : public juce::AudioProcessorEditor
{
public:
    explicit CVTRGUI (CVTR& processor);
    ~CVTRGUI() override;

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

    /** Whether the audio callback should feed this editor: its visibility as last seen
        on the message thread (the component's own flags are not for other threads). */
    bool isShownForMidi() const noexcept { return shownForMidi.load (std::memory_order_acquire); }

    /** Called by the audio callback, under the processor's editor lock, for every note,
        controller and pitch-bend message while the editor is visible. */
    void feedMidiFromAudioThread (const juce::MidiMessage& message, int samplePosition);

    //==============================================================================
    // What the processor's instrument loading asks of the editor, all on the message
    // thread.

    /** A load is starting: tint the loading overlay with the instrument's theme colour. */
    void setLoadingColour (juce::uint32 argb);

    /** A load is starting: show the loading overlay if it still runs after delayMs. */
    void showLoadingOverlay (int delayMs);

    /** The load has ended: hide the loading overlay. */
    void hideLoadingOverlay();

    /** The load succeeded: build the player face from the instrument now in the engine. */
    void rebuildSkin();

    /** Progress of the running load, 0 to 1 (the latest value, not every one). */
    void setLoadingProgress (float fraction);

    /** The engine reported changed parameters or active groups; never while loading. */
    void refreshFromEngine();

private:
    CVTR& processor;
    std::atomic<bool> shownForMidi { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTRGUI)
};
