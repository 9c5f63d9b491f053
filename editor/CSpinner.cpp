/*
 * Draws a busy spinner: paint fills a ring of dim petals from the angle list, and a timer that
 * runs only while visible steps currentPetal and adds a bright child petal there. Petal geometry
 * follows the component's current size.
 */
#include "editor/CSpinner.h"

CSpinner::CSpinner()
{
    setBufferedToImage (true);

    // Steps of 0.0833 of a turn give thirteen angles, 0 to 0.9996; the last is nearly the same
    // angle as 0.
    for (float a = 0.0f; a <= 1.0f; a += 0.0833f)
        angles.add (a);
}

CSpinner::~CSpinner()
{
    stopTimer();
    deleteAllChildren();
}

juce::AffineTransform CSpinner::getPetalTransform (int index) const
{
    // Fractions of a turn become radians. The pivot sits near the centre: with height 38,
    // petalHeight is 10, petalY 28, and the pivot's y is 28 - 10/1.1, about 18.9.
    const auto angle = angles[index] * 6.2831855f;
    return juce::AffineTransform::rotation (angle, petalWidth * 0.5f + petalX, petalY - petalHeight / 1.1f);
}

void CSpinner::updatePetalShape()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w * 0.5f - petalWidth * 0.5f;
    petalY = h - petalHeight;

    petalPath.clear();
    petalPath.addRoundedRectangle (petalX, petalY, petalWidth, petalHeight, h / 40.0f, h / 40.0f,
                                   true, true, true, true);
}

void CSpinner::paint (juce::Graphics& g)
{
    updatePetalShape();
    g.setColour (juce::Colour (0x4c555555));

    // Stops one short of the end, so the near-duplicate last angle is not painted twice.
    for (int i = 0; i <= angles.size() - 2; ++i)
        if (! g.isClipEmpty())
            g.fillPath (petalPath, getPetalTransform (i));
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer (75);
    else
        stopTimer();
}

void CSpinner::timerCallback()
{
    // Wraps from the last index to 1, not 0, since both name the same position.
    currentPetal = currentPetal < angles.size() - 1 ? currentPetal + 1 : 1;
    addPetal();
}

void CSpinner::addPetal()
{
    if (petalPath.isEmpty())
        updatePetalShape();

    // The petal's destructor starts its fade: the animator shows a snapshot of it that
    // fades out while the petal itself is already gone.
    auto petal = std::make_unique<ProgressPetal> (getPetalTransform (currentPetal), petalPath);
    addAndMakeVisible (*petal);
    petal->setBounds (getLocalBounds());
}

//==============================================================================
CSpinner::ProgressPetal::ProgressPetal (const juce::AffineTransform& rotation, const juce::Path& shape)
    : transform (rotation), path (shape)
{
    setInterceptsMouseClicks (false, false);
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    juce::Desktop::getInstance().getAnimator().fadeOut (this, 500);
}

void CSpinner::ProgressPetal::paint (juce::Graphics& g)
{
    if (g.isClipEmpty() || path.isEmpty())
        return;

    g.setColour (juce::Colour (0xcc555555));
    g.fillPath (path, transform);
}
