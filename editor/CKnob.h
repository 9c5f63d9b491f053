#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary slider drawn from a film strip: one picture holding every frame of the knob,
    stacked top to bottom or left to right. Without a strip it paints a light grey face. */
class CKnob : public juce::Slider
{
public:
    CKnob();
    ~CKnob() override;

    /** Takes square frames sized by the strip's shorter side and resizes the knob to one
        frame, keeping its position. A strip with a zero side is kept as no strip. */
    void setImage (const juce::Image& strip);

    /** For strips whose frames are not square: divides the strip into `count` frames and
        resizes the knob to one. Ignored below 1, without a strip, or when a frame would
        be less than a pixel long. */
    void setFrameCount (int count);

    /** The frame that the current value shows. */
    int getFrameIndex();

    void paint (juce::Graphics&) override;

    juce::Image filmstrip;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool verticalStrip = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKnob)
};
