// Draws the five built-in pictures of the player face and writes them as PNG data in
// resources/SkinImages.cpp. With a folder argument it also saves the PNG files there.
// Build and run:
//   cmake --build build/test --target vtr_generate_skin_images
//   build/test/tools/vtr_generate_skin_images [png-folder] > resources/SkinImages.cpp
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>

namespace
{
    // One palette for the whole face: graphite panels, a cool display, one warm accent.
    const juce::Colour panelTop (0xff2b2f36), panelBottom (0xff17191d);
    const juce::Colour displayTop (0xff0e1a24), displayBottom (0xff09121a);
    const juce::Colour accent (0xffff8a3d), caption (0xffaab2bd), hairline (0x22ffffff);

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain);
    }

    juce::Image newImage (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    void insetPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (juce::ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, radius);
        g.setColour (juce::Colour (0x66000000));
        g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
        g.setColour (hairline);
        g.drawLine (r.getX() + radius, r.getBottom() + 0.5f, r.getRight() - radius, r.getBottom() + 0.5f, 1.0f);
    }

    //==============================================================================
    // The built-in layout's knobs are plain rotary sliders of 40 x 40, drawn by the
    // look-and-feel: value ring, outline and the one pointer, all within radius 18.6 of the
    // centre. The picture therefore paints no knob of its own: a recess just outside that
    // ring and a scale over the slider's own sweep, so that the pointer at either end of
    // the range points at the end ticks.
    struct KnobSeat { int x, y; const char* name; };
    const KnobSeat builtInKnobs[] = { { 75, 123, "ATTACK" }, { 148, 124, "DECAY" }, { 222, 123, "SUSTAIN" },
                                      { 309, 124, "RELEASE" }, { 393, 124, "GAIN" }, { 477, 124, "PAN" } };

    constexpr float knobSize = 40.0f, recessRadius = 21.0f, scaleInner = 23.0f;
    constexpr float sweepStart = -0.8f * juce::MathConstants<float>::pi;   // the slider's default 1.2 pi, one turn back
    constexpr float sweepEnd = 0.8f * juce::MathConstants<float>::pi;

    void drawKnobSeat (juce::Graphics& g, const KnobSeat& k)
    {
        const auto cx = (float) k.x + knobSize * 0.5f, cy = (float) k.y + knobSize * 0.5f;
        const auto r = recessRadius;

        // Lit from above: the recess is darkest at its upper lip, its lower lip catches light.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a0b0d), cx, cy - r,
                                                 juce::Colour (0xff1a1d22), cx, cy + r, false));
        g.fillEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffff), cx, cy - r,
                                                 juce::Colour (0x30ffffff), cx, cy + r, false));
        g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, r * 2.0f - 1.0f, r * 2.0f - 1.0f, 1.0f);

        for (int t = 0; t <= 10; ++t)
        {
            const auto a = sweepStart + (sweepEnd - sweepStart) * (float) t / 10.0f;
            const bool major = t % 5 == 0;
            const auto r2 = major ? 27.0f : 25.5f;
            g.setColour (major ? caption : caption.withAlpha (0.45f));
            g.drawLine (cx + scaleInner * std::sin (a), cy - scaleInner * std::cos (a),
                        cx + r2 * std::sin (a), cy - r2 * std::cos (a), major ? 1.2f : 1.0f);
        }

        g.setColour (caption);
        g.setFont (font (8.5f, true));
        g.drawText (k.name, (int) cx - 30, k.y + 45, 60, 10, juce::Justification::centred);
    }

    //==============================================================================
    juce::Image drawBackground()
    {
        const int w = 593, h = 242;
        auto image = newImage (w, h);
        juce::Graphics g (image);

        g.setGradientFill (juce::ColourGradient (panelTop, 0, 0, panelBottom, 0, (float) h, false));
        g.fillAll();

        // A soft light from above the display.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x18ffffff), 296, 0, juce::Colour (0x00ffffff), 296, 140, true));
        g.fillRect (0, 0, w, 140);

        // Frame and top edge highlight.
        g.setColour (juce::Colour (0xff0b0c0e));
        g.drawRect (0, 0, w, h, 1);
        g.setColour (juce::Colour (0x30ffffff));
        g.drawHorizontalLine (1, 1.0f, (float) w - 1);

        // Wordmark and tag line.
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.setFont (font (17.0f, true));
        g.drawText ("CALDERA", 18, 14, 160, 22, juce::Justification::centredLeft);
        g.setColour (accent);
        g.fillRect (18.0f, 38.0f, 28.0f, 2.0f);
        g.setColour (caption);
        g.setFont (font (9.5f));
        g.drawText ("SAMPLE PLAYER", 52, 33, 120, 12, juce::Justification::centredLeft);

        // The display: instrument and group names, the level meters and the panic button.
        const juce::Rectangle<float> display (140.0f, 56.0f, 362.0f, 54.0f);
        insetPanel (g, display, 6.0f, displayTop, displayBottom);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x1a6fd3ff), display.getCentreX(), display.getY(),
                                                 juce::Colour (0x006fd3ff), display.getCentreX(), display.getBottom(), false));
        g.fillRoundedRectangle (display.reduced (1.0f), 5.0f);
        g.setColour (juce::Colour (0x14ffffff));
        g.drawHorizontalLine (83, display.getX() + 10, 462.0f);

        // Meter slots behind the two 2 x 14 bars.
        g.setColour (juce::Colour (0xff05090d));
        g.fillRoundedRectangle (477.0f, 65.0f, 12.0f, 18.0f, 2.0f);
        g.setColour (caption.withAlpha (0.6f));
        g.setFont (font (7.0f));
        g.drawText ("L R", 472, 84, 22, 8, juce::Justification::centred);

        // Knob recesses, scales and captions: four for the group's envelope, two for the output.
        for (const auto& k : builtInKnobs)
            drawKnobSeat (g, k);

        // The group's envelope on the left, the instrument's output on the right.
        g.setColour (hairline);
        g.drawVerticalLine (367, 120.0f, 170.0f);

        // The keyboard's recess.
        insetPanel (g, { 5.0f, 177.0f, 583.0f, 63.0f }, 4.0f, juce::Colour (0xff0d0e10), juce::Colour (0xff15171a));
        g.setColour (accent.withAlpha (0.85f));
        g.fillRect (9.0f, 177.0f, 574.0f, 2.0f);

        return image;
    }

    //==============================================================================
    void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> r, bool down)
    {
        const auto body = r.reduced (1.0f);
        g.setColour (juce::Colour (0x80000000));
        g.fillRoundedRectangle (body.translated (0.0f, 0.5f), 3.5f);
        g.setGradientFill (juce::ColourGradient (down ? accent.darker (0.15f) : juce::Colour (0xff4a505a), body.getX(), body.getY(),
                                                 down ? accent.darker (0.6f) : juce::Colour (0xff2a2e34), body.getX(), body.getBottom(), false));
        g.fillRoundedRectangle (body, 3.5f);
        g.setColour (down ? juce::Colour (0x60ffffff) : juce::Colour (0x30ffffff));
        g.drawRoundedRectangle (body.reduced (0.5f), 3.0f, 0.8f);

        // A stop square: every sounding note ends.
        g.setColour (down ? juce::Colours::white : juce::Colour (0xffd8dde4));
        g.fillRoundedRectangle (body.withSizeKeepingCentre (5.5f, 5.5f), 1.0f);
    }

    juce::Image drawButton()
    {
        auto image = newImage (34, 17);
        juce::Graphics g (image);
        drawButtonFace (g, { 0.0f, 0.0f, 17.0f, 17.0f }, false);
        drawButtonFace (g, { 17.0f, 0.0f, 17.0f, 17.0f }, true);
        return image;
    }

    juce::Image drawFader()
    {
        auto image = newImage (31, 34);
        juce::Graphics g (image);
        const juce::Rectangle<float> cap (2.0f, 2.0f, 27.0f, 30.0f);

        g.setColour (juce::Colour (0x70000000));
        g.fillRoundedRectangle (cap.translated (0.0f, 1.5f), 4.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9ecf0), 0.0f, cap.getY(),
                                                 juce::Colour (0xff9aa1ab), 0.0f, cap.getBottom(), false));
        g.fillRoundedRectangle (cap, 4.0f);

        // Grip ridges and the centre line that marks the value.
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (juce::Colour (0x33000000));
            g.drawHorizontalLine (8 + i * 3, 6.0f, 25.0f);
            g.drawHorizontalLine (22 + i * 3, 6.0f, 25.0f);
        }

        g.setColour (accent);
        g.fillRect (4.0f, 16.0f, 23.0f, 2.0f);
        g.setColour (juce::Colour (0x80ffffff));
        g.drawRoundedRectangle (cap.reduced (0.5f), 3.5f, 0.8f);
        return image;
    }

    juce::Image drawMeter()
    {
        // The bar rises from the bottom: green, then amber, red at the top.
        auto image = newImage (2, 14);

        for (int y = 0; y < 14; ++y)
        {
            const auto colour = y < 2 ? juce::Colour (0xffff4d4d) : (y < 5 ? juce::Colour (0xffffc247) : juce::Colour (0xff48e08a));
            image.setPixelAt (0, y, colour);
            image.setPixelAt (1, y, colour.darker (0.25f));
        }

        return image;
    }

    void drawVuFrame (juce::Graphics& g, float fraction)
    {
        const juce::Rectangle<float> face (3.0f, 3.0f, 94.0f, 94.0f);
        const auto cx = 50.0f, cy = 68.0f;

        g.setColour (juce::Colour (0xff0c0d0f));
        g.fillRoundedRectangle (face.expanded (2.0f), 10.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff4efe2), cx, 20.0f, juce::Colour (0xffd9d1bd), cx, 97.0f, false));
        g.fillRoundedRectangle (face, 8.0f);

        // The scale: -20 to 0 dB in black, the top of the range in red.
        const auto angleFor = [] (float f) { return juce::degreesToRadians (-48.0f + 96.0f * f); };
        juce::Path arc;
        arc.addCentredArc (cx, cy, 44.0f, 44.0f, 0.0f, angleFor (0.0f), angleFor (0.8f), true);
        g.setColour (juce::Colour (0xff2a2a2a));
        g.strokePath (arc, juce::PathStrokeType (1.2f));
        juce::Path hot;
        hot.addCentredArc (cx, cy, 44.0f, 44.0f, 0.0f, angleFor (0.8f), angleFor (1.0f), true);
        g.setColour (juce::Colour (0xffd23c2a));
        g.strokePath (hot, juce::PathStrokeType (3.0f));

        for (int t = 0; t <= 10; ++t)
        {
            const auto a = angleFor ((float) t / 10.0f);
            const auto r2 = t % 2 == 0 ? 50.0f : 47.5f;
            g.setColour (t >= 8 ? juce::Colour (0xffd23c2a) : juce::Colour (0xff2a2a2a));
            g.drawLine (cx + 44.0f * std::sin (a), cy - 44.0f * std::cos (a), cx + r2 * std::sin (a), cy - r2 * std::cos (a), 1.2f);
        }

        g.setColour (juce::Colour (0xff3a3a3a));
        g.setFont (font (10.0f, true));
        g.drawText ("VU", juce::Rectangle<int> (35, 44, 30, 12), juce::Justification::centred);

        // The needle, with a faint shadow, pivoting below the window.
        const auto a = angleFor (fraction);
        const auto tipX = cx + 49.0f * std::sin (a), tipY = cy - 49.0f * std::cos (a);
        g.setColour (juce::Colour (0x30000000));
        g.drawLine (cx + 1.5f, cy + 1.5f, tipX + 1.5f, tipY + 1.5f, 1.6f);
        g.setColour (juce::Colour (0xff1b1b1b));
        g.drawLine (cx, cy, tipX, tipY, 1.4f);

        // The pivot cover.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b3f46), cx, 72.0f, juce::Colour (0xff15171a), cx, 97.0f, false));
        g.fillRoundedRectangle (face.getX(), 74.0f, face.getWidth(), face.getBottom() - 74.0f, 8.0f);
        g.fillRect (face.getX(), 74.0f, face.getWidth(), 8.0f);
        g.setColour (accent);
        g.fillEllipse (cx - 3.0f, 72.0f, 6.0f, 6.0f);
    }

    juce::Image drawVu()
    {
        auto image = newImage (100, 6000);
        juce::Graphics g (image);

        for (int frame = 0; frame < 60; ++frame)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (0, frame * 100, 100, 100);
            g.setOrigin (0, frame * 100);
            drawVuFrame (g, (float) frame / 59.0f);
        }

        return image;
    }

    //==============================================================================
    juce::MemoryBlock toPng (const juce::Image& image)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();
        return block;
    }

    void printArray (const char* name, const juce::MemoryBlock& data)
    {
        std::printf ("const unsigned char %s[] =\n{\n", name);
        const auto* bytes = static_cast<const unsigned char*> (data.getData());

        for (size_t i = 0; i < data.getSize(); ++i)
            std::printf ("%s%u,%s", i % 24 == 0 ? "    " : "", bytes[i], (i % 24 == 23 || i + 1 == data.getSize()) ? "\n" : "");

        std::printf ("};\nconst int %sSize = (int) sizeof (%s);\n\n", name, name);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const std::pair<const char*, juce::Image> pictures[] = {
        { "defaultBackgroundImage", drawBackground() },
        { "defaultButtonImage", drawButton() },
        { "defaultFaderImage", drawFader() },
        { "defaultMeterImage", drawMeter() },
        { "defaultVuImage", drawVu() },
    };

    std::printf ("// Written by tools/generate_skin_images.cpp: the built-in pictures of the player face.\n");
    std::printf ("#include \"resources/SkinImages.h\"\n\nnamespace vtr::resources\n{\n\n");

    for (const auto& [name, image] : pictures)
    {
        const auto png = toPng (image);
        printArray (name, png);

        if (argc > 1)
            juce::File (juce::String (argv[1])).getChildFile (juce::String (name) + ".png").replaceWithData (png.getData(), png.getSize());
    }

    std::printf ("} // namespace vtr::resources\n");

    if (argc > 1)
    {
        // A contact sheet for looking at the small pictures: VU frames 0, 30 and 59,
        // the button and the fader thumb, enlarged.
        auto sheet = newImage (640, 220);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff808080));
        const auto& vu = pictures[4].second;

        const int frames[] = { 0, 30, 59 };

        for (int i = 0; i < 3; ++i)
            g.drawImage (vu, i * 210, 0, 200, 200, 0, frames[i] * 100, 100, 100);

        auto small = newImage (640, 220);
        juce::Graphics s (small);
        s.fillAll (juce::Colour (0xff808080));
        s.drawImage (pictures[1].second, 10, 10, 272, 136, 0, 0, 34, 17);
        s.drawImage (pictures[2].second, 320, 10, 186, 204, 0, 0, 31, 34);
        s.drawImage (pictures[3].second, 560, 10, 16, 112, 0, 0, 2, 14);
        const juce::File folder { juce::String (argv[1]) };
        juce::PNGImageFormat png;
        juce::FileOutputStream a (folder.getChildFile ("preview-vu.png"));
        a.setPosition (0); a.truncate(); png.writeImageToStream (sheet, a);
        juce::FileOutputStream b (folder.getChildFile ("preview-widgets.png"));
        b.setPosition (0); b.truncate(); png.writeImageToStream (small, b);
    }
    return 0;
}
