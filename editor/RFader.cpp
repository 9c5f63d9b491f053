/*
 * A fader drawn as a thumb image sliding along a vertical or horizontal track, holding a value in
 * 0..1. Positions map to values over the track, the length along the axis less the thumb's; a
 * press on the thumb starts a drag, a click elsewhere jumps there on release, a double click
 * restores defaultValue and the wheel nudges the value, each change reaching the delegate.
 */
#include "editor/RFader.h"

RFader::RFader() = default;
RFader::~RFader() = default;

void RFader::setImage (const juce::Image& image)
{
    thumbImage = image;
    repaint();
}

void RFader::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    repaint();
}

void RFader::setValue (float newValue, bool byClick, bool notify)
{
    if (newValue == value)
        return;

    value = juce::jlimit (0.0f, 1.0f, newValue);
    repaint();

    if (notify)
        notifyDelegate (byClick);
}

void RFader::notifyDelegate (bool byClick)
{
    if (delegate != nullptr)
        delegate->faderValueChanged (this, byClick);
}

int RFader::thumbExtent() const noexcept
{
    if (! thumbImage.isValid())
        return 0;

    return vertical ? thumbImage.getHeight() : thumbImage.getWidth();
}

int RFader::getTrackLength() const noexcept
{
    return juce::jmax (0, (vertical ? getHeight() : getWidth()) - thumbExtent());
}

// A fader no longer than its thumb has no track: every position reads as the top (or
// the right end), so a click never divides by zero and never leaves 0..1.
float RFader::yToValue (int y) const noexcept
{
    const auto track = getTrackLength();
    // The top reads 1: a 120-pixel fader with a 20-pixel thumb has a track of 100, so y = 25 gives
    // 0.75, and valueToY (0.75) gives 25; positions past the track fall outside 0..1 and setValue
    // clamps them.
    return track > 0 ? 1.0f - (float) y / (float) track : (y > 0 ? 0.0f : 1.0f);
}

int RFader::valueToY (float v) const noexcept
{
    return (int) ((1.0f - v) * (float) getTrackLength());
}

float RFader::xToValue (int x) const noexcept
{
    const auto track = getTrackLength();
    return track > 0 ? (float) x / (float) track : (x > 0 ? 1.0f : 0.0f);
}

int RFader::valueToX (float v) const noexcept
{
    return (int) ((float) getTrackLength() * v);
}

void RFader::mouseDown (const juce::MouseEvent& e)
{
    const auto thumb = vertical ? valueToY (value) : valueToX (value);
    const auto pressed = juce::roundToInt (vertical ? e.mouseDownPosition.y : e.mouseDownPosition.x);

    // A hit when the press lies between the thumb's leading edge and that edge plus its extent.
    if (pressed >= thumb && pressed <= thumb + thumbExtent())
    {
        dragOffset = thumb;
        dragging = true;
    }
}

void RFader::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto moved = juce::roundToInt (vertical ? e.position.y - e.mouseDownPosition.y
                                                  : e.position.x - e.mouseDownPosition.x);
    // The thumb's position at the press plus the movement since, so the grabbed spot stays under
    // the mouse.
    setValue (vertical ? yToValue (dragOffset + moved) : xToValue (dragOffset + moved), false, true);
}

void RFader::mouseUp (const juce::MouseEvent& e)
{
    // A press off the thumb moves the value only on release, to the release point.
    if (! dragging)
        setValue (vertical ? yToValue (e.y) : xToValue (e.x), true, true);

    dragging = false;
}

void RFader::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue, true, true);
}

void RFader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    auto delta = wheel.deltaY;

    if (! vertical && std::abs (wheel.deltaX) > 0.001f)
        delta = wheel.deltaX;

    if (value + delta == value)
        return;

    value = juce::jlimit (0.0f, 1.0f, value + delta);
    repaint();
    notifyDelegate (true);
}

void RFader::paint (juce::Graphics& g)
{
    if (! thumbImage.isValid() || ! isEnabled())
        return;

    const auto offset = vertical ? juce::Point<int> (0, valueToY (value)) : juce::Point<int> (valueToX (value), 0);
    g.drawImageTransformed (thumbImage, juce::AffineTransform::translation ((float) offset.x, (float) offset.y));
}
