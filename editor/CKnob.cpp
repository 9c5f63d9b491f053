/*
 * Draws a slider's value as one frame cut from a film strip picture. setImage assumes square
 * frames and sizes the knob to one frame, setFrameCount re-divides the same strip, and paint asks
 * getFrameIndex which frame the value picks and copies only that rectangle.
 */
#include "editor/CKnob.h"

CKnob::CKnob()
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
}

CKnob::~CKnob() = default;

void CKnob::setImage (const juce::Image& strip)
{
    const auto w = strip.getWidth(), h = strip.getHeight();

    if (! strip.isValid() || w <= 0 || h <= 0)
    {
        filmstrip = {};
        frameCount = frameWidth = frameHeight = 0;
        repaint();
        return;
    }

    filmstrip = strip;
    // A square strip counts as vertical with one frame; a 64 x 640 strip gives ten 64 x 64 frames,
    // and a 640 x 64 strip gives the same frames laid side by side.
    verticalStrip = ! (h < w);
    frameCount = verticalStrip ? h / w : w / h;
    frameWidth = frameHeight = verticalStrip ? w : h;
    setBounds (getX(), getY(), frameWidth, frameHeight);
    repaint();
}

void CKnob::setFrameCount (int count)
{
    if (count < 1 || ! filmstrip.isValid())
        return;

    const auto length = verticalStrip ? filmstrip.getHeight() : filmstrip.getWidth();

    if (count > length)
        return;

    frameCount = count;

    if (verticalStrip)
    {
        frameWidth = filmstrip.getWidth();
        frameHeight = filmstrip.getHeight() / count;
    }
    else
    {
        frameHeight = filmstrip.getHeight();
        // Leftover pixels are dropped: a strip 300 pixels wide split 7 ways gives frames 42 pixels
        // wide.
        frameWidth = filmstrip.getWidth() / count;
    }

    setBounds (getX(), getY(), frameWidth, frameHeight);
    repaint();
}

int CKnob::getFrameIndex()
{
    if (frameCount < 1)
        return 0;

    const auto p = valueToProportionOfLength (getValue());
    // With the 0..1 range set in the constructor this is p times frameCount, then lowered by one:
    // for 10 frames, p 0.55 gives 5 then 4, p 1.0 gives 10 then 9, and p 0.05 stays 0.
    auto k = (int) (p / (getMaximum() / frameCount));

    if (k > 0)
        --k;

    return juce::jlimit (0, frameCount - 1, k);
}

void CKnob::paint (juce::Graphics& g)
{
    if (! filmstrip.isValid() || frameCount < 1)
    {
        g.fillAll (juce::Colour (0xffd3d3d3));
        return;
    }

    const auto k = getFrameIndex();
    const auto sx = verticalStrip ? 0 : k * frameWidth;
    const auto sy = verticalStrip ? k * frameHeight : 0;
    g.drawImage (filmstrip, 0, 0, frameWidth, frameHeight, sx, sy, frameWidth, frameHeight);
}
