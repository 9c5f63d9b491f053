#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's look-and-feel: V3 with four colours changed, combo boxes drawn as glass
    buttons with two arrows, a 15-point popup-menu font, a flat light-grey menu bar and
    no toolbar background. The processor owns one and makes it the module's default. */
class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CLookAndFeel();
    ~CLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;

    /** The button colour rule of the combo box: saturation x1.3 with focus, x0.9 without,
        contrasted by 0.2 while pressed. The mouse-over state has no effect. */
    static juce::Colour shadeColour (juce::Colour colour, bool hasFocus, bool isMouseOver, bool isDown);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLookAndFeel)
};
