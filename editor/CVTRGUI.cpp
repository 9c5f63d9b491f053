#include "editor/CVTRGUI.h"

#include "plugin/CVTR.h"

CVTRGUI::CVTRGUI (CVTR& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (593, 242);
    processor.setLiveEditor (this);
}

CVTRGUI::~CVTRGUI()
{
    // Withdraw before anything of ours is destroyed.
    processor.setLiveEditor (nullptr);
}

void CVTRGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (processor.instrument.params.themeColour).withAlpha (1.0f));
}

void CVTRGUI::visibilityChanged()
{
    shownForMidi.store (isVisible(), std::memory_order_release);
}

void CVTRGUI::feedMidiFromAudioThread (const juce::MidiMessage&, int)
{
}

void CVTRGUI::setLoadingColour (juce::uint32) {}
void CVTRGUI::showLoadingOverlay (int) {}
void CVTRGUI::hideLoadingOverlay() {}
void CVTRGUI::rebuildSkin()               { repaint(); }
void CVTRGUI::setLoadingProgress (float) {}
void CVTRGUI::refreshFromEngine()         { repaint(); }
