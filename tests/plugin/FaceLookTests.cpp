// The built-in face as a user sees it, drawn with the plug-in's look-and-feel: one pointer
// per knob, lined up with the painted scale; keys that reach the keyboard's right edge;
// the two display texts starting at one x.
#include "SkinFixtures.h"
#include "editor/CLookAndFeel.h"

#include <cmath>

using namespace vtr::skintest;

namespace
{
    /** The built-in face, drawn as in the plug-in (the processor makes this look-and-feel
        the default; here the skin gets it directly). */
    struct ProductFace
    {
        ProductFace()
        {
            s.engine.params.themeColour = 0xff30343au;
            s.skin.setLookAndFeel (&lookAndFeel);
            s.skin.loadLayout();
        }

        ~ProductFace() { s.skin.setLookAndFeel (nullptr); }

        juce::Image snapshot() { return s.skin.createComponentSnapshot (s.skin.getLocalBounds(), true, 1.0f); }

        CLookAndFeel lookAndFeel;
        SkinOnEngine s;
    };

    float brightness (const juce::Image& image, juce::Point<float> centre, float radius, float angle)
    {
        const auto x = juce::roundToInt (centre.x + radius * std::sin (angle));
        const auto y = juce::roundToInt (centre.y - radius * std::cos (angle));
        return image.getPixelAt (x, y).getPerceivedBrightness();
    }

    /** The centre angles of the bright runs met going once round a circle. */
    std::vector<float> brightRunsAround (const juce::Image& image, juce::Point<float> centre, float radius, float threshold)
    {
        constexpr int steps = 360;
        const auto angleOf = [] (int i) { return juce::MathConstants<float>::twoPi * (float) i / (float) steps; };
        std::vector<bool> bright;

        for (int i = 0; i < steps; ++i)
            bright.push_back (brightness (image, centre, radius, angleOf (i)) > threshold);

        // Start counting at a dark step so that a run across angle 0 counts once.
        const auto start = (int) (std::find (bright.begin(), bright.end(), false) - bright.begin());
        std::vector<float> runs;

        for (int i = 0, runStart = -1; i <= steps; ++i)
        {
            const auto k = (start + i) % steps;
            const auto on = i < steps && bright[(size_t) k];

            if (on && runStart < 0)
                runStart = start + i;

            if (! on && runStart >= 0)
            {
                runs.push_back (angleOf (runStart) + (angleOf (start + i - 1) - angleOf (runStart)) * 0.5f);
                runStart = -1;
            }
        }

        return runs;
    }

    float angleBetween (float a, float b)
    {
        return std::abs (std::remainder (a - b, juce::MathConstants<float>::twoPi));
    }
}

TEST (BuiltInFace, EachKnobShowsOnePointerLinedUpWithItsScale)
{
    ProductFace face;
    ASSERT_EQ (face.s.skin.sliders.size(), 6);
    const auto tolerance = juce::degreesToRadians (4.0f);

    for (const double value : { 0.0, 0.3, 1.0 })
    {
        for (auto* knob : face.s.skin.sliders)
            knob->setValue (value, juce::dontSendNotification);

        const auto image = face.snapshot();

        for (auto* knob : face.s.skin.sliders)
        {
            SCOPED_TRACE ("knob at x " + std::to_string (knob->getX()) + ", value " + std::to_string (value));
            const auto rotary = knob->getRotaryParameters();
            const auto pointerAngle = rotary.startAngleRadians + (float) value * (rotary.endAngleRadians - rotary.startAngleRadians);
            const auto centre = knob->getBounds().toFloat().getCentre();

            // Halfway out from the hub, only a pointer can be bright: the look-and-feel's one.
            const auto runs = brightRunsAround (image, centre, 9.0f, 0.4f);
            ASSERT_EQ (runs.size(), 1u);
            EXPECT_LT (angleBetween (runs[0], pointerAngle), tolerance);

            // At either end of the range the pointer points at the scale's end tick.
            if (value == 0.0 || value == 1.0)
            {
                auto brightest = pointerAngle - 0.4f;

                for (auto a = brightest; a <= pointerAngle + 0.4f; a += 0.005f)
                    if (brightness (image, centre, 25.0f, a) > brightness (image, centre, 25.0f, brightest))
                        brightest = a;

                EXPECT_LT (angleBetween (brightest, pointerAngle), tolerance);
            }
        }
    }

    for (int i = 0; i < face.s.skin.sliders.size(); ++i)
        face.s.skin.sliders[i]->setValue (i / 5.0, juce::dontSendNotification);

    face.s.skin.labels[0]->setText ("Grand Piano", juce::dontSendNotification);
    face.s.skin.labels[1]->setText ("Group 1", juce::dontSendNotification);
    saveScreenshot (face.s.skin, "built-in-face-product");
}

TEST (FilmStripKnob, ShowsItsFrameAndNothingOfTheLookAndFeel)
{
    // Frames large enough that the look-and-feel would draw its full ring and pointer.
    CLookAndFeel lookAndFeel;
    SkinOnEngine s;
    s.skin.setLookAndFeel (&lookAndFeel);
    s.load (latin1 ("<player width=\"100\" height=\"100\"><images>" + imageElement (3, pngOf (stripImage (10, 40, 40)))
                    + "</images><knob x=\"10\" y=\"10\" width=\"40\" height=\"40\" 1=\"3\"/></player>"));
    ASSERT_EQ (s.skin.sliders.size(), 1);
    auto& knob = *s.skin.sliders[0];
    knob.setValue (0.55, juce::dontSendNotification);

    const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    int otherPixels = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            otherPixels += sameColour (image.getPixelAt (x, y), frameColour (4), 0) ? 0 : 1;

    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (otherPixels, 0);
    s.skin.setLookAndFeel (nullptr);
}

TEST (BuiltInFace, NamesStartAtOneX)
{
    ProductFace face;
    ASSERT_EQ (face.s.skin.labels.size(), 2);
    const auto& name = *face.s.skin.labels[0];
    const auto& group = *face.s.skin.labels[1];

    EXPECT_EQ (name.getX() + name.getBorderSize().getLeft(), group.getX() + group.getBorderSize().getLeft());
    EXPECT_EQ (name.getJustificationType().getOnlyHorizontalFlags(), group.getJustificationType().getOnlyHorizontalFlags());
}

TEST (PlayerKeyboard, KeysReachTheRightEdgeUnlessTooNarrowToPlay)
{
    // Sized first and given its range afterwards, as the skin builds it; then resized.
    const struct { int lowest, highest, width, resizedTo; bool fills; } cases[] = {
        { 36, 95, 574, 574, true },   // the built-in keyboard
        { 21, 108, 400, 700, true },  // starts on A, ends on C
        { 48, 70, 300, 301, true },   // ends on a black key
        { 36, 95, 520, 300, true },   // narrower than the framework's keys, still playable
        { 60, 60, 50, 20, true },     // one key
        { 36, 95, 100, 574, true },   // scrolled while narrow, widened
        { 0, 127, 120, 90, false },   // 75 white keys in 90 pixels: scrolls instead
        { 0, 127, 900, 500, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lowest) + ".." + std::to_string (c.highest) + " in " + std::to_string (c.resizedTo));
        juce::MidiKeyboardState state;
        CPlayerKeyboard keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard);
        keyboard.setBounds (0, 0, c.width, 60);
        keyboard.setAvailableRange (c.lowest, c.highest);
        keyboard.setSize (c.resizedTo, 60);

        if (c.fills)
        {
            EXPECT_EQ (keyboard.getLowestVisibleKey(), c.lowest);
            EXPECT_NEAR (keyboard.getRectangleForKey (c.lowest).getX(), 0.0f, 0.01f);
            EXPECT_NEAR (keyboard.getRectangleForKey (c.highest).getRight(), (float) c.resizedTo, 0.01f);
            EXPECT_LE (keyboard.getRectangleForKey (c.highest).getRight(), (float) c.resizedTo);
        }
        else
        {
            EXPECT_EQ (keyboard.getKeyWidth(), CPlayerKeyboard::scrollingKeyWidth);
            EXPECT_GT (keyboard.getTotalKeyboardWidth(), (float) c.resizedTo);
        }
    }

    // A keyboard with no room keeps a usable key width.
    juce::MidiKeyboardState state;
    CPlayerKeyboard empty (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    empty.setBounds (0, 0, 0, 0);
    EXPECT_GT (empty.getKeyWidth(), 0.0f);
}
