/*
 * Builds a translucent overlay with a spinner, a hint label and a progress bar. showOver adds it
 * to a parent and sizes it to cover the parent, setThemeColour recolours it, and hide only makes
 * it invisible.
 */
#include "editor/CLoadingComponent.h"

CLoadingComponent::CLoadingComponent()
{
    setOpaque (false);

    // The bar keeps a reference to the progress field and reads it on its own timer, so writing
    // progress is all a caller does to move it.
    progressBar = new juce::ProgressBar (progress);
    addAndMakeVisible (progressBar);

    label = new juce::Label ("Hint", "Please wait...");
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);

    spinner = new CSpinner();
    addAndMakeVisible (spinner);

    backgroundColour = 0xffd3d3d3;
}

CLoadingComponent::~CLoadingComponent()
{
    // Children are owned here through the component tree; last first.
    for (int i = getNumChildComponents(); --i >= 0;)
        delete getChildComponent (i);
}

void CLoadingComponent::setThemeColour (juce::uint32 argb)
{
    backgroundColour = argb;
    const juce::Colour c (argb);
    label->setColour (juce::Label::textColourId, c.contrasting (0.7f));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, c.contrasting (0.5f));
    progressBar->setColour (juce::ProgressBar::backgroundColourId, c);
    repaint();
}

void CLoadingComponent::showOver (juce::Component& parent)
{
    parent.addAndMakeVisible (this);
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
}

void CLoadingComponent::hide()
{
    setVisible (false);
}

void CLoadingComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void CLoadingComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The spinner sits above centre so the whole stack looks centred: for a height of 400 the
    // spinner takes y 137 to 187, the label 197 to 247 and the bar 257 to 282, inset 50 pixels on
    // each side.
    spinner->setBounds ((w - 50) / 2, (h - 125) / 2, 50, 50);
    label->setBounds (0, spinner->getBottom() + 10, w, 50);
    progressBar->setBounds (50, label->getBottom() + 10, w - 100, 25);
}
