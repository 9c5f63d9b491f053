// The face's widgets on their own: the image fader, the film-strip knob, the keyboard,
// the level and VU meters with their common fall, and the loading overlay.
#include "SkinFixtures.h"
#include "editor/CLoadingComponent.h"

using namespace vtr::skintest;

namespace
{
    // Stores each delegate call as the fader's value at that moment and whether it came from a
    // click, so tests can count notifications and tell clicks from drags.
    struct Recorder : RFaderDelegate
    {
        void faderValueChanged (RFader* f, bool byClick) override { calls.push_back ({ f->value, byClick }); }
        std::vector<std::pair<float, bool>> calls;
    };

    // Builds a synthetic event with no modifiers: position is where the mouse is, downAt where it
    // was pressed, the component is both source and target, and the event counts as dragged
    // whenever the two points differ.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downAt, now, clicks, position != downAt);
    }

    /** A vertical fader 34 pixels high with a 17-pixel thumb. */
    struct FaderRig
    {
        // A one-frame 10 x 17 thumb in a 34-pixel-high fader leaves 34 - 17 = 17 pixels of travel.
        FaderRig()
        {
            fader.setImage (stripImage (1, 10, 17));
            fader.setBounds (0, 0, 10, 34);
            // The recorder is a member of the rig, so the delegate pointer is valid for as long as
            // the rig is.
            fader.delegate = &recorder;
        }

        // A press is a mouseDown then a mouseUp that carries the same down point, so the release
        // knows where the press began.
        void press (float downY, float upY)
        {
            fader.mouseDown (mouseAt (fader, { 5.0f, downY }, { 5.0f, downY }));
            fader.mouseUp (mouseAt (fader, { 5.0f, upY }, { 5.0f, downY }));
        }

        RFader fader;
        Recorder recorder;
    };
}

//==============================================================================
TEST (Fader, ThumbPositionsAndClicks)
{
    struct Case { float value; int thumbY; };
    // Value 1 puts the thumb at the top and 0 at the bottom of the 17-pixel travel; 0.5 gives 17 x
    // 0.5 = 8.5, which comes out as 8.
    const Case positions[] = { { 1.0f, 0 }, { 0.0f, 17 }, { 0.5f, 8 } };

    for (const auto& c : positions)
    {
        FaderRig rig;
        rig.fader.setValue (c.value, false, false);
        EXPECT_EQ (rig.fader.valueToY (rig.fader.value), c.thumbY);
        // The thumb's top row is drawn at its position and nothing above it.
        const auto snapshot = rig.fader.createComponentSnapshot (rig.fader.getLocalBounds());
        // Alpha above 200 on the thumb's own row and 0 on the row above shows the thumb starts
        // exactly there.
        EXPECT_GT (snapshot.getPixelAt (5, c.thumbY).getAlpha(), 200);

        if (c.thumbY > 0)
            EXPECT_EQ (snapshot.getPixelAt (5, c.thumbY - 1).getAlpha(), 0);
    }

    struct Click { float down, up; float value; bool notified; };
    // The rig starts at value 1 with the thumb on pixels 0 to 16; a press at 30 misses it, and a
    // release at 17 or beyond maps to the bottom, value 0.
    const Click clicks[] = {
        { 30.0f, 17.0f, 0.0f, true },    // a press off the thumb jumps to the release point
        { 30.0f, 34.0f, 0.0f, true },    // past the end: clamped
        { 5.0f, 30.0f, 1.0f, false },    // a click on the thumb moves nothing
    };

    for (const auto& c : clicks)
    {
        FaderRig rig;
        rig.press (c.down, c.up);
        EXPECT_FLOAT_EQ (rig.fader.value, c.value);
        EXPECT_EQ (rig.recorder.calls.size(), c.notified ? 1u : 0u);

        // A jump made by a click is reported with byClick true.
        if (c.notified)
            EXPECT_TRUE (rig.recorder.calls[0].second);
    }
}

TEST (Fader, DragWheelAndDoubleClick)
{
    FaderRig rig;
    rig.fader.mouseDown (mouseAt (rig.fader, { 5.0f, 3.0f }, { 5.0f, 3.0f }));
    rig.fader.mouseDrag (mouseAt (rig.fader, { 5.0f, 13.0f }, { 5.0f, 3.0f }));
    // Grabbing the thumb at 3 and dragging to 13 moves it 10 of 17 pixels, so the value falls from
    // 1 to 1 - 10/17, about 0.41, and a drag reports byClick false.
    EXPECT_FLOAT_EQ (rig.fader.value, 1.0f - 10.0f / 17.0f);
    ASSERT_EQ (rig.recorder.calls.size(), 1u);
    EXPECT_FALSE (rig.recorder.calls[0].second);
    // Dragging far below the fader clamps the value at 0.
    rig.fader.mouseDrag (mouseAt (rig.fader, { 5.0f, 90.0f }, { 5.0f, 3.0f }));
    EXPECT_FLOAT_EQ (rig.fader.value, 0.0f);
    rig.fader.mouseUp (mouseAt (rig.fader, { 5.0f, 90.0f }, { 5.0f, 3.0f }));
    EXPECT_FALSE (rig.fader.dragging);

    rig.recorder.calls.clear();
    // A double click anywhere returns the value to 1 and reports it as a click.
    rig.fader.mouseDoubleClick (mouseAt (rig.fader, { 5.0f, 30.0f }, { 5.0f, 30.0f }, 2));
    EXPECT_FLOAT_EQ (rig.fader.value, 1.0f);
    ASSERT_EQ (rig.recorder.calls.size(), 1u);
    EXPECT_TRUE (rig.recorder.calls[0].second);

    // The wheel adds its delta unscaled; at the end it still notifies.
    rig.fader.setValue (0.9f, false, false);
    rig.recorder.calls.clear();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    rig.fader.mouseWheelMove (mouseAt (rig.fader, {}, {}), wheel);
    rig.fader.mouseWheelMove (mouseAt (rig.fader, {}, {}), wheel);
    EXPECT_FLOAT_EQ (rig.fader.value, 1.0f);
    // 0.9 + 0.2 clamps to 1, and the second step stays at 1 yet still notifies, giving two calls.
    EXPECT_EQ (rig.recorder.calls.size(), 2u);

    // A horizontal fader takes the horizontal delta only when it is noticeable.
    RFader horizontal;
    horizontal.setVertical (false);
    horizontal.setValue (0.5f, false, false);
    // A deltaX of 0.0005 is too small to count, so the deltaY of -0.25 is used: 0.5 - 0.25 = 0.25.
    wheel.deltaX = 0.0005f;
    wheel.deltaY = -0.25f;
    horizontal.mouseWheelMove (mouseAt (horizontal, {}, {}), wheel);
    EXPECT_FLOAT_EQ (horizontal.value, 0.25f);

    // setValue compares before clamping: 2.0 on 1.0 notifies.
    rig.recorder.calls.clear();
    rig.fader.setValue (2.0f, false, true);
    EXPECT_EQ (rig.recorder.calls.size(), 1u);
    EXPECT_FLOAT_EQ (rig.fader.value, 1.0f);
}

TEST (Fader, WithoutTrackStaysInRange)
{
    // A fader no longer than its thumb: every click gives an end value, never NaN.
    RFader fader;
    fader.setImage (stripImage (1, 10, 17));
    // The fader is as tall as its 17-pixel thumb, so its travel is 17 - 17 = 0 pixels.
    fader.setBounds (0, 0, 10, 17);

    // Positions above, on the edges of, inside and below the fader are all tried.
    for (int y : { -5, 0, 8, 17, 40 })
    {
        fader.mouseUp (mouseAt (fader, { 5.0f, (float) y }, { 5.0f, (float) y }));
        EXPECT_TRUE (fader.value >= 0.0f && fader.value <= 1.0f) << y;
    }
}

//==============================================================================
TEST (Knob, ShowsTheFrameOfItsValue)
{
    CKnob knob;
    // 100 frames of 4 x 4; the knob takes the size of one frame.
    knob.setImage (stripImage (100, 4, 4));
    ASSERT_EQ (knob.frameCount, 100);
    EXPECT_EQ (knob.getWidth(), 4);

    struct Case { double value; int frame; };
    // The cases pin the end of the first frame between 0.019 and 0.02 and show that only a value
    // of 1 reaches the last frame, 99.
    const Case cases[] = { { 0.0, 0 }, { 0.015, 0 }, { 0.019, 0 }, { 0.02, 1 }, { 0.5, 49 }, { 0.999, 98 }, { 1.0, 99 } };

    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameIndex(), c.frame) << c.value;
        // Each test frame has its own colour, so the centre pixel, compared with tolerance 0,
        // proves which frame was drawn.
        EXPECT_TRUE (sameColour (pixelOf (knob, 2, 2), frameColour (c.frame), 0)) << c.value;
    }

    // Horizontal strips, counted frames, and counts that are ignored.
    CKnob wide;
    wide.setImage (stripImage (100, 32, 32, false));
    EXPECT_EQ (wide.frameCount, 100);
    EXPECT_FALSE (wide.verticalStrip);
    // The side-by-side strip at value 1 also shows its last frame.
    wide.setValue (1.0, juce::dontSendNotification);
    EXPECT_TRUE (sameColour (pixelOf (wide, 16, 16), frameColour (99), 0));

    CKnob counted;
    counted.setImage (stripImage (50, 64, 64));
    // A count of 0 is ignored and the 50 frames found from the picture stay.
    counted.setFrameCount (0);
    EXPECT_EQ (counted.frameCount, 50);
    // The 50-frame strip is 50 x 64 = 3200 pixels tall; asking for 100 frames makes each 32, and
    // the knob's height follows.
    counted.setFrameCount (100);
    EXPECT_EQ (counted.frameHeight, 32);
    EXPECT_EQ (counted.getHeight(), 32);

    // No strip: a grey face, whatever is asked of it.
    CKnob empty;
    // Without a picture, neither a frame count nor a size brings anything but the grey face.
    empty.setImage ({});
    empty.setFrameCount (10);
    empty.setBounds (0, 0, 10, 10);
    EXPECT_TRUE (sameColour (pixelOf (empty, 5, 5), juce::Colour (0xffd3d3d3)));
}

TEST (Keyboard, NamesOnlyTheCKeysWhenAsked)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_TRUE (keyboard.showNoteNames);
    // Only C keys are named, note 60 as C3; the D at 62 gets no text.
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C3");
    EXPECT_EQ (keyboard.getWhiteNoteText (62), "");
    keyboard.setShowNoteNames (false);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "");
}

//==============================================================================
TEST (LevelMeters, Ballistics)
{
    // The driver is one shared instance that ticks every live meter, so these cases call decayStep
    // directly instead of relying on it.
    auto* driver = RLevelMeterDriver::getInstance();
    // Twenty silent ticks, then a peak of 0.5 on the twenty-first.
    std::vector<float> liftAfter20Ticks (20, 0.0f);
    liftAfter20Ticks.push_back (0.5f);

    struct Case
    {
        const char* what;
        std::vector<float> peaks;   // fed one per tick, before the tick's fall
        int ticks;
        float floorDb;
        float expectedDb;
    };

    // For the lift row: 20 ticks take the meter from 0 to -20 dB, the peak 0.5 gives 20 log10 0.5,
    // about -6.02 dB, which is higher and replaces the level, and that tick's fall leaves about
    // -7.02 dB.
    const Case cases[] = {
        { "a new meter shows 0 dB", {}, 0, -30.0f, 0.0f },
        { "and falls 1 dB per tick", {}, 10, -30.0f, -10.0f },
        { "to rest one step below its floor", {}, 40, -30.0f, -31.0f },
        { "a VU floor", {}, 40, -20.0f, -21.0f },
        { "a lower peak is ignored", { 0.1f }, 0, -30.0f, 0.0f },
        { "a full-scale peak holds 0 dB", { 1.0f, 1.0f, 1.0f }, 3, -30.0f, -1.0f },
        { "silence counts as -100 dB", { 0.0f, -1.0f }, 40, -30.0f, -31.0f },
        { "a peak lifts a fallen meter", liftAfter20Ticks, 21, -30.0f, 20.0f * std::log10 (0.5f) - 1.0f },
    };

    for (const auto& c : cases)
    {
        RLevelMeter meter (stripImage (1, 2, 14));
        meter.setFloorDb (c.floorDb);

        for (int tick = 0; tick < c.ticks; ++tick)
        {
            // Peaks go in before the fall, so a full-scale peak on every tick reads 0 dB and then
            // drops to -1.
            if ((size_t) tick < c.peaks.size())
                meter.setPeak (c.peaks[(size_t) tick]);

            // Every tick lowers every meter once: count only this one's steps.
            const auto before = meter.levelDb;
            meter.decayStep();
            EXPECT_LE (meter.levelDb, before);
        }

        // Peaks beyond the ticks are fed with no fall after them; the lower-peak row, with 0
        // ticks, feeds 0.1 (-20 dB) here and the level stays at 0.
        for (size_t i = (size_t) c.ticks; i < c.peaks.size(); ++i)
            meter.setPeak (c.peaks[i]);

        EXPECT_NEAR (meter.levelDb, c.expectedDb, 1.0e-4f) << c.what;
    }

    EXPECT_EQ (RLevelMeter::peakToDb (1.0f), 0.0f);
    EXPECT_EQ (RLevelMeter::peakToDb (0.0f), -100.0f);
    // 1e-9 would be -180 dB; anything that low reads as the -100 dB bottom of the conversion.
    EXPECT_EQ (RLevelMeter::peakToDb (1.0e-9f), -100.0f);

    // The driver runs while meters exist and lowers them all alike.
    {
        // Two live meters keep the driver running; b's floor of -5 dB changes nothing over two
        // ticks, since both stay above their floors.
        RLevelMeter a (stripImage (1, 2, 14)), b (stripImage (1, 2, 14));
        EXPECT_TRUE (driver->isDriving());
        b.setFloorDb (-5.0f);
        driver->timerCallback();
        driver->timerCallback();
        EXPECT_EQ (a.levelDb, -2.0f);
        EXPECT_EQ (b.levelDb, -2.0f);
    }

    // Once both meters leave scope the driver holds none and stops.
    EXPECT_EQ (driver->getNumMeters(), 0);
    EXPECT_FALSE (driver->isDriving());
}

TEST (LevelMeters, DrawTheirLevel)
{
    // Horizontal picture of 30 one-pixel columns; vertical picture of 30 one-pixel rows.
    const auto columns = stripImage (30, 1, 4, false);
    const auto rows = stripImage (30, 4, 1);

    // With the meters' default range, 0 dB fills all 30 pixels and -30 dB none, so -15 dB fills
    // half: 15 columns, a bar from row 15, and 0.5 opacity in fade mode.
    struct Case { float levelDb; int barWidth; int barTop; float fadeOpacity; };
    const Case cases[] = {
        { 0.0f, 30, 0, 1.0f },
        { -15.0f, 15, 15, 0.5f },
        { -30.0f, 0, 30, 0.0f },
        { -31.0f, 1, 30, 0.0f },    // one step below the floor: the bar's first column shows again
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        // A bar over the side-by-side picture, a column over the stacked one, and the stacked one
        // again in fade mode.
        RLevelMeter bar (columns), column (rows), fade (rows);
        fade.setFadeMode (true);

        for (auto* m : { &bar, &column, &fade })
            m->levelDb = c.levelDb;

        // The orientation follows the picture strip: columns side by side make a horizontal meter.
        EXPECT_TRUE (bar.horizontal);
        EXPECT_FALSE (column.horizontal);
        EXPECT_EQ (bar.levelToWidth (c.levelDb), c.barWidth);
        EXPECT_EQ (column.levelToHeight (c.levelDb), c.barTop);

        const auto barShot = bar.createComponentSnapshot (bar.getLocalBounds());
        // Only columns left of the bar width carry any alpha.
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ (barShot.getPixelAt (x, 2).getAlpha() > 0, x < c.barWidth) << x;

        const auto columnShot = column.createComponentSnapshot (column.getLocalBounds());
        // Only rows from the bar top downward are drawn.
        for (int y = 0; y < 30; ++y)
            EXPECT_EQ (columnShot.getPixelAt (2, y).getAlpha() > 0, y >= c.barTop) << y;

        const auto fadeShot = fade.createComponentSnapshot (fade.getLocalBounds());
        // In fade mode the picture is drawn with an opacity that follows the level, checked within
        // 0.02.
        EXPECT_NEAR (fadeShot.getPixelAt (2, 2).getAlpha() / 255.0f, c.fadeOpacity, 0.02f);
    }
}

TEST (LevelMeters, VuShowsTheFrameOfItsLevel)
{
    // A 60-frame strip of 10 x 10 gives a 10 x 10 meter, and a new VU meter's floor is -20 dB.
    RVUMeter vu (stripImage (60, 10, 10));
    EXPECT_EQ (vu.frameCount, 60);
    EXPECT_EQ (vu.floorDb, -20.0f);
    EXPECT_EQ (vu.getWidth(), 10);
    EXPECT_EQ (vu.getHeight(), 10);

    struct Case { float levelDb; int frame; };
    // The level maps from the floor to 0 dB onto frames 0 to 59: -10 dB is halfway, 0.5 x 59 =
    // 29.5, shown as frame 29; anything at or below the floor shows frame 0.
    const Case cases[] = { { 0.0f, 59 }, { -10.0f, 29 }, { -20.0f, 0 }, { -21.0f, 0 }, { -100.0f, 0 } };

    for (const auto& c : cases)
    {
        vu.levelDb = c.levelDb;
        EXPECT_EQ (vu.getFrameIndex(), c.frame) << c.levelDb;
        EXPECT_TRUE (sameColour (pixelOf (vu, 5, 5), frameColour (c.frame), 0)) << c.levelDb;
    }

    // A count of 1 is ignored; 30 frames split the 600-pixel-tall strip into frames 20 pixels
    // high, and the meter's height follows.
    vu.setFrameCount (1);
    EXPECT_EQ (vu.frameCount, 60);
    vu.setFrameCount (30);
    EXPECT_EQ (vu.getHeight(), 20);

    // The top of the range moves only while it is above the floor.
    RVUMeter ranged (stripImage (60, 10, 10));
    ranged.setFloorDb (0.0f);
    ranged.setMaxDb (6.0f);
    EXPECT_EQ (ranged.maxDb, 0.0f);
}

//==============================================================================
TEST (LoadingOverlay, LayoutColoursAndSpinner)
{
    CLoadingComponent overlay;
    // A new overlay has progress -1 and the theme grey, and is not opaque.
    EXPECT_EQ (overlay.progress, -1.0);
    EXPECT_EQ (overlay.backgroundColour, 0xffd3d3d3u);
    EXPECT_FALSE (overlay.isOpaque());

    juce::Component parent;
    parent.setSize (600, 250);
    // showOver adds the overlay to the parent and makes it fill the parent.
    overlay.showOver (parent);
    EXPECT_EQ (overlay.getParentComponent(), &parent);
    EXPECT_EQ (overlay.getBounds(), parent.getLocalBounds());
    // On a 600 x 250 parent the 50-pixel spinner is centred at (600 - 50) / 2 = 275, the label
    // spans the width, and the bar is inset 50 on each side, so 500 wide; the three rows start 60
    // pixels apart at 62, 122 and 182.
    EXPECT_EQ (overlay.spinner->getBounds(), juce::Rectangle<int> (275, 62, 50, 50));
    EXPECT_EQ (overlay.label->getBounds(), juce::Rectangle<int> (0, 122, 600, 50));
    EXPECT_EQ (overlay.progressBar->getBounds(), juce::Rectangle<int> (50, 182, 500, 25));
    EXPECT_EQ (overlay.label->getText(), "Please wait...");

    // hide only makes the overlay invisible; it stays a child of the parent.
    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &parent);

    struct Case { juce::uint32 theme; juce::uint32 text; };
    // Text and bar contrast with the theme: 70 % black over white, 70 % white over black.
    const Case cases[] = { { 0xffffffffu, 0xff4c4c4cu }, { 0xff000000u, 0xffb2b2b2u } };

    for (const auto& c : cases)
    {
        overlay.setThemeColour (c.theme);
        // White gives text 0x4c, 30 % of 255 (76); black gives 0xb2, 70 % of 255 (178).
        EXPECT_EQ (overlay.label->findColour (juce::Label::textColourId).getARGB(), c.text);
        // The bar's background and the overlay's own corner pixel both take the theme itself.
        EXPECT_EQ (overlay.progressBar->findColour (juce::ProgressBar::backgroundColourId).getARGB(), c.theme);
        EXPECT_TRUE (sameColour (pixelOf (overlay, 5, 5), juce::Colour (c.theme)));
    }

    // The spinner ticks from construction on; its bright petal visits positions 1 to 12.
    auto& spinner = *overlay.spinner;
    // The spinner is ticking even though the overlay was hidden above.
    EXPECT_TRUE (spinner.isTicking());
    EXPECT_EQ (spinner.angles.size(), 13);
    std::vector<int> visited;

    // Fourteen ticks: the bright petal moves through 1 to 12 over the first twelve and is back at
    // 1 on the thirteenth, although there are 13 angles.
    for (int i = 0; i < 14; ++i)
    {
        spinner.timerCallback();
        visited.push_back (spinner.currentPetal);
    }

    EXPECT_EQ (visited.front(), 1);
    EXPECT_EQ (visited[11], 12);
    EXPECT_EQ (visited[12], 1);
    EXPECT_EQ (spinner.getNumChildComponents(), 0);   // petals not on screen leave nothing behind
    parent.removeChildComponent (&overlay);
}
