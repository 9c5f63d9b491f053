#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RFader;

/** Told when a fader's value has changed. */
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;

    /** byClick is true for a click, double-click or wheel, false while dragging, and what
        RFader::setValue was given otherwise. */
    virtual void faderValueChanged (RFader* fader, bool byClick) = 0;
};

/** An image fader: a thumb picture that slides over the skin's background, with a value
    from 0 to 1 (1 at the top of a vertical fader, at the right end of a horizontal one). */
class RFader : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    RFader();
    ~RFader() override;

    void setImage (const juce::Image& image);
    void setVertical (bool shouldBeVertical);
    bool isVertical() const noexcept { return vertical; }

    /** Clamps to 0..1; nothing happens when newValue equals the current value (compared
        before clamping). Tells the delegate when notify is set. */
    void setValue (float newValue, bool byClick, bool notify);
    float getValue() const noexcept { return value; }

    /** Track length in pixels: the fader's extent minus the thumb's, never below 0. */
    int getTrackLength() const noexcept;

    float yToValue (int y) const noexcept;
    int valueToY (float v) const noexcept;
    float xToValue (int x) const noexcept;
    int valueToX (float v) const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    juce::Image thumbImage;
    float value = 1.0f;
    int dragOffset = 0;
    bool dragging = false;
    bool vertical = true;
    const float defaultValue = 1.0f;
    RFaderDelegate* delegate = nullptr;

private:
    int thumbExtent() const noexcept;
    void notifyDelegate (bool byClick);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RFader)
};
