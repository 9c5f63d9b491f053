#pragma once

#include "editor/CSpinner.h"

/** The panel that covers the editor while an instrument loads: a spinner, the text
    "Please wait..." and a progress bar, on the loading instrument's theme colour. */
class CLoadingComponent : public juce::Component
{
public:
    CLoadingComponent();
    ~CLoadingComponent() override;

    /** Recolours the panel, its text and its bar from the instrument's ARGB colour. */
    void setThemeColour (juce::uint32 argb);

    /** Adds the panel to parent on top (or keeps its place there) and covers it. */
    void showOver (juce::Component& parent);
    /** Hides the panel; it stays a child of its parent. */
    void hide();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** What the bar shows: -1 (busy pattern) until the first report, then 0..1. */
    double progress = -1.0;
    juce::ProgressBar* progressBar = nullptr;
    juce::Label* label = nullptr;
    CSpinner* spinner = nullptr;
    juce::uint32 backgroundColour = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLoadingComponent)
};
