/*
 * Sets the colours and drawing rules for V3-based widgets. The constructor changes four default
 * colours. drawComboBox draws its button through shadeColour and the library's glass lozenge,
 * followed by two arrows. The other overrides swap in a fixed menu font, a flat grey menu bar and
 * an empty toolbar background.
 */
#include "editor/CLookAndFeel.h"

CLookAndFeel::CLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xfffffafa));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffd3d3d3));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff00ffff));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff87ceeb));
}

CLookAndFeel::~CLookAndFeel() = default;

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font (15.0f, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour (juce::Colour (0xffd3d3d3));
    g.fillRect (0, 0, width, height);
}

// Empty on purpose: toolbars draw no background of their own and show whatever lies behind them.
void CLookAndFeel::paintToolbarBackground (juce::Graphics&, int, int, juce::Toolbar&)
{
}

juce::Colour CLookAndFeel::shadeColour (juce::Colour colour, bool hasFocus, bool, bool isDown)
{
    auto shaded = colour.withMultipliedSaturation (hasFocus ? 1.3f : 0.9f);
    return isDown ? shaded.contrasting (0.2f) : shaded;
}

void CLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                 int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    const bool enabled = box.isEnabled();
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // hasKeyboardFocus (false) counts only the box itself, so the border doubles to 2 pixels only
    // while the box holds focus and is enabled.
    g.drawRect (0, 0, width, height, (enabled && box.hasKeyboardFocus (false)) ? 2 : 1);

    // The lozenge is inset by this amount on every side: 1.2 pixels while pressed, 0.5 when
    // enabled and up, and 0.3 when disabled.
    const float outline = enabled ? (isButtonDown ? 1.2f : 0.5f) : 0.3f;
    const auto buttonBase = box.findColour (juce::ComboBox::buttonColourId);
    // This call passes true, so focus held by a child of the box, such as its text editor, also
    // raises the saturation.
    const auto buttonColour = shadeColour (buttonBase, box.hasKeyboardFocus (true), false, isButtonDown)
                                  .withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // A transparent button colour leaves out the lozenge, but the arrows are still drawn.
    if (! buttonBase.isTransparent())
        drawGlassLozenge (g, (float) buttonX + outline, (float) buttonY + outline,
                          (float) buttonW - outline * 2.0f, (float) buttonH - outline * 2.0f,
                          buttonColour, outline, -1.0f, true, true, true, true);

    if (enabled)
    {
        const auto x = (float) buttonX, y = (float) buttonY, w = (float) buttonW, h = (float) buttonH;
        juce::Path arrows;
        // The up arrow points at a quarter of the height and the down arrow at three quarters,
        // with a gap between 45% and 55%; a 20 x 20 button at 0,0 gets the up apex at 10,5 and
        // base corners at 14,9 and 6,9.
        arrows.addTriangle (x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f, y + h * 0.45f);
        arrows.addTriangle (x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f, y + h * 0.55f);

        g.setColour (box.findColour (juce::ComboBox::arrowColourId));
        g.fillPath (arrows);
    }
}
