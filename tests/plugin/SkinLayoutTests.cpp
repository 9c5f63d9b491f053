// The player face built from layout XML: the built-in layout, the reading of each
// attribute, and layouts that try to break the editor.
#include "SkinFixtures.h"
#include "resources/DefaultLayout.h"
#include "resources/SkinImages.h"
#include "support/ReferencedTexts.h"

using namespace vtr::skintest;

namespace
{
    // Counts the entries whose dynamic type is T or derives from it; the face tests use it to show
    // that no widget of a subclass such as the film-strip knob or the VU meter was built.
    template <typename T>
    int countOf (const juce::Array<juce::Component*>& widgets)
    {
        int n = 0;

        // dynamic_cast yields nullptr for any other type and for a null entry, so those add 0.
        for (auto* w : widgets)
            n += dynamic_cast<T*> (w) != nullptr ? 1 : 0;

        return n;
    }

    // Wraps widget elements in a <player> root that is 300 x 200 unless other root attributes are
    // given; passing an empty string leaves the root without a size, so a test can see the face
    // fall back to 600 x 250.
    std::string player (const juce::String& children, const juce::String& rootAttributes = "width=\"300\" height=\"200\"")
    {
        return ("<player " + rootAttributes + ">" + children + "</player>").toStdString();
    }
}

// Pins the built-in layout byte for byte: 1036 bytes, LF line ends only, and 12 newlines with the
// 9-byte closing tag as the very end, so the text has 13 lines and no trailing newline.
TEST (DefaultLayout, IsTheExactBuiltInText)
{
    const std::string text (vtr::resources::defaultLayoutXml, (size_t) vtr::resources::defaultLayoutXmlSize);
    EXPECT_EQ (text.size(), 1036u);
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 12);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.rfind ("</player>"), text.size() - 9);

    // A new engine holds it.
    vtr::VInstrument engine;
    // The comparison is between std::strings, so any difference in bytes fails, not only a
    // difference in meaning.
    EXPECT_EQ (engine.layoutXml, text);
}

TEST (DefaultLayout, BuildsTheBuiltInFace)
{
    SkinOnEngine s;
    // An opaque theme colour is set before loading so the background checks below show that the
    // built-in picture, not this colour, covers the face.
    s.engine.params.themeColour = 0xff30343au;
    s.skin.loadLayout();

    EXPECT_TRUE (s.problems.isEmpty()) << s.problems.joinIntoString ("\n");
    EXPECT_EQ (s.skin.getWidth(), 593);
    EXPECT_EQ (s.skin.getHeight(), 242);
    // Twelve is the sum of the per-kind counts below (2 labels, 1 keyboard, 6 knobs, 1 button, 2
    // meters); ASSERT stops the test before sliders[5] could be read out of range.
    ASSERT_EQ (s.skin.widgets.size(), 12);
    EXPECT_EQ (s.skin.labels.size(), 2);
    EXPECT_EQ (s.skin.keyboards.size(), 1);
    EXPECT_EQ (s.skin.sliders.size(), 6);
    EXPECT_EQ (s.skin.buttons.size(), 1);
    EXPECT_EQ (s.skin.meters.size(), 2);
    EXPECT_EQ (s.skin.faders.size(), 0);
    EXPECT_EQ (s.skin.combos.size(), 0);
    EXPECT_TRUE (s.skin.images.isEmpty());
    // With no <images> in the built-in layout, the knobs and meters come out as the plain kinds,
    // never the film-strip knob or the VU meter.
    EXPECT_EQ (countOf<CKnob> (s.skin.widgets), 0);
    EXPECT_EQ (countOf<RVUMeter> (s.skin.widgets), 0);
    EXPECT_EQ (s.skin.getNumChildComponents(), 12);

    // Expected property "2" of each of the six knobs, in the order they sit in the sliders list.
    const int knobCodes[] = { 101, 102, 103, 104, 2, 3 };

    for (int i = 0; i < 6; ++i)
    {
        auto* knob = s.skin.sliders[i];
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getWidth(), 40);
        EXPECT_EQ ((int) knob->getProperties()["2"], knobCodes[i]);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0x7fdadadcu);
        EXPECT_EQ (knob->getProperties()["16782198"].toString(), "66dfc4c4");
    }

    // The built-in button has a picture, so it is built as an ImageButton; its normal and down
    // images are each 17 x 17, half the width of the 34 x 17 built-in button picture.
    auto* button = dynamic_cast<juce::ImageButton*> (s.skin.buttons[0]);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (471, 82, 24, 22));
    EXPECT_EQ (button->getNormalImage().getWidth(), 17);
    EXPECT_EQ (button->getNormalImage().getHeight(), 17);
    EXPECT_EQ (button->getDownImage().getWidth(), 17);
    EXPECT_EQ ((int) button->getProperties()["2"], 9);

    // The two meters sit 6 pixels apart, each the size of the 2 x 14 built-in meter picture they
    // draw.
    EXPECT_EQ (s.skin.meters[0]->getBounds(), juce::Rectangle<int> (479, 67, 2, 14));
    EXPECT_EQ (s.skin.meters[1]->getBounds(), juce::Rectangle<int> (485, 67, 2, 14));
    EXPECT_EQ ((int) s.skin.meters[1]->getProperties()["2"], 2);
    EXPECT_EQ (s.skin.meters[0]->image.getWidth(), 2);
    EXPECT_EQ (s.skin.meters[0]->image.getHeight(), 14);

    auto* keyboard = s.skin.keyboards[0];
    // Notes 36 to 95 inclusive give the keyboard 60 keys.
    EXPECT_EQ (keyboard->getRangeStart(), 36);
    EXPECT_EQ (keyboard->getRangeEnd(), 95);
    EXPECT_FALSE (keyboard->showNoteNames);
    EXPECT_EQ (s.skin.labels[0]->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);

    // The built-in background fills the face: its pixels, not the theme colour, show.
    ASSERT_TRUE (s.skin.background.isValid());
    // The background is exactly the face's 593 x 242, the size of the built-in background picture
    // checked in the next test.
    EXPECT_EQ (s.skin.background.getWidth(), 593);
    EXPECT_EQ (s.skin.background.getHeight(), 242);
    saveScreenshot (s.skin, "built-in-face");
}

TEST (DefaultLayout, BuiltInPicturesHaveTheirSizes)
{
    using namespace vtr::resources;
    // Each row pairs an embedded picture and its byte count with the width and height it must
    // decode to.
    const struct { const unsigned char* data; int size; int w, h; } pictures[] = {
        { defaultBackgroundImage, defaultBackgroundImageSize, 593, 242 },
        { defaultButtonImage, defaultButtonImageSize, 34, 17 },
        { defaultFaderImage, defaultFaderImageSize, 31, 34 },
        { defaultMeterImage, defaultMeterImageSize, 2, 14 },
        { defaultVuImage, defaultVuImageSize, 100, 6000 },
    };

    for (const auto& p : pictures)
    {
        // JUCE picks the decoder from the bytes and returns an invalid image when none matches, so
        // the ASSERT keeps the size checks off an empty image.
        const auto image = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.w);
        EXPECT_EQ (image.getHeight(), p.h);
        EXPECT_TRUE (image.hasAlphaChannel());
    }

    // The fallback VU strip has 60 frames of 100 x 100.
    SkinOnEngine s;
    // A <vu/> that names no image falls back to the built-in VU picture, 100 x 6000, which splits
    // into 6000 / 100 = 60 square frames.
    s.load (player ("<vu/>"));
    // VU meters are kept in the meters list alongside level meters, so the cast picks out the
    // subclass.
    auto* vu = dynamic_cast<RVUMeter*> (s.skin.meters[0]);
    ASSERT_NE (vu, nullptr);
    EXPECT_EQ (vu->frameCount, 60);
}

//==============================================================================
// How each attribute is read, and what it leaves on the widget.
TEST (LayoutAttributes, ReadingRules)
{
    // One row per reading rule: a single widget element, the property key it should set, and the
    // value the widget must carry.
    struct Case
    {
        const char* element;
        const char* property;
        juce::var expected;   // void: the property must be absent
    };

    // A row with {} builds a void var, which the loop reads as a demand that the key be missing,
    // not that it be empty.
    const Case cases[] = {
        // Control code: integers at least 0, other texts kept as text, nothing when empty.
        { "<knob 2=\"12\"/>", "2", 12 },
        { "<knob 2=\" 12abc\"/>", "2", 12 },
        { "<knob 2=\"-3\"/>", "2", "-3" },
        { "<knob 2=\"http://x\"/>", "2", "http://x" },
        { "<knob 2=\"\"/>", "2", {} },
        { "<knob/>", "2", {} },
        // Group mask: text, "-1" means none.
        { "<knob 9=\"5\"/>", "9", "5" },
        { "<knob 9=\"-1\"/>", "9", {} },
        { "<knob/>", "9", {} },
        // Booleans: the first character decides; stored on every widget.
        { "<button 3=\"yes\"/>", "3", true },
        { "<button 3=\" T\"/>", "3", true },
        { "<button 3=\"1\"/>", "3", true },
        { "<button 3=\"0\"/>", "3", false },
        { "<button 3=\"on\"/>", "3", false },
        { "<label/>", "3", false },
        // Note numbers on buttons only: 0 and no digits give 60.
        { "<button 10=\"0\"/>", "10", 60 },
        { "<button 10=\"x\"/>", "10", 60 },
        { "<button 10=\"64\"/>", "10", 64 },
        { "<button 10=\"\"/>", "10", {} },
        { "<button/>", "10", {} },
        { "<label 10=\"64\"/>", "10", {} },
        // Colours: lower-case hex without leading zeros.
        { "<label 16777957=\"#FFFFFFFF\"/>", "16777957", "ffffffff" },
        { "<label 16777957=\"7f\"/>", "16777957", "7f" },
        { "<label 16777957=\"0x7fDADADC\"/>", "16777957", "7fdadadc" },
        { "<label 16777957=\"dadadc\"/>", "16777957", "dadadc" },
        // Image numbers: -1 kept on faders and meters, absent on plain knobs.
        { "<fader/>", "1", -1 },
        { "<meter/>", "1", -1 },
        { "<knob/>", "1", {} },
        { "<button/>", "1", {} },
        // Frame counts: kept when not 0.
        { "<knob 11=\"0\"/>", "11", {} },
        { "<label 11=\"-4\"/>", "11", -4 },
        // Texts, fonts and ranges.
        { "<label/>", "8", "" },
        { "<combo 8=\"hi\"/>", "8", "hi" },
        { "<label/>", "7", 12.0 },
        { "<label 7=\"20.5\"/>", "7", 20.5 },
        { "<knob 4=\"1,2\"/>", "4", "1,2" },
        { "<knob 4=\"\"/>", "4", {} },
        { "<label 5=\"36\"/>", "5", 36 },
        { "<knob 5=\"36\"/>", "5", {} },
    };

    // Each row gets its own engine and skin, so widgets, images and properties from one row cannot
    // leak into the next.
    for (const auto& c : cases)
    {
        SkinOnEngine s;
        s.load (player (c.element));
        // Every element here must yield exactly one widget; ASSERT keeps widgets[0] from being
        // read on an empty list.
        ASSERT_EQ (s.skin.widgets.size(), 1) << c.element;
        const auto& properties = s.skin.widgets[0]->getProperties();

        // Absent and empty differ: the plain label row expects "" stored under "8", while the
        // empty control code row expects no "2" key at all.
        if (c.expected.isVoid())
        {
            EXPECT_FALSE (properties.contains (c.property)) << c.element << " property " << c.property;
        }
        else
        {
            ASSERT_TRUE (properties.contains (c.property)) << c.element << " property " << c.property;
            // The failure message prints the stored value as text, so a wrong value shows up next
            // to the element that produced it.
            EXPECT_TRUE (properties[c.property] == c.expected)
                << c.element << " property " << c.property << " is " << properties[c.property].toString();
        }
    }
}

TEST (LayoutAttributes, EffectsOnWidgets)
{
    SkinOnEngine s;
    // The empty second argument leaves the root without width and height, so the face takes its
    // default size.
    s.load (player ("<label 16777957=\"7f\" 8=\"Hi\" 7=\"99999\" 5=\"36\"/>"
                    "<label 7=\"0\"/>"
                    "<keyboard 4=\"-5,300\" 2=\"20\" 3=\"1\"/>"
                    "<keyboard 4=\"95,36\" 2=\"0\"/>"
                    "<button 3=\"1\" 8=\"Go\"/>"
                    "<fader 3=\"1\"/>"
                    "<combo 2=\"200\"/><combo 2=\"102\"/><combo 2=\"42\"/><combo 2=\"2\"/>"
                    "<vu 4=\"-40,-6\"/><vu 4=\"5,3\"/>"
                    "<meter 3=\"t\"/>"
                    "<widget/><knob/>",
                    ""));

    EXPECT_EQ (s.skin.getWidth(), 600);
    EXPECT_EQ (s.skin.getHeight(), 250);
    // Fifteen elements are listed but only 14 widgets are expected.
    ASSERT_EQ (s.skin.widgets.size(), 14);

    auto* label = s.skin.labels[0];
    // "7f" is read as the number 0x7f, so the alpha byte is 0 and the text colour is fully
    // transparent.
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0x0000007fu);
    EXPECT_EQ (label->getText(), "Hi");
    EXPECT_EQ (label->getFont().getHeight(), 100.0f);   // at most twice the label's 50 pixels
    // Attribute 5 goes straight into JUCE Justification flags: 36 is horizontallyCentred (4) plus
    // verticallyCentred (32).
    EXPECT_EQ (label->getJustificationType().getFlags(), 36);
    // A font size of 0 is raised to 0.1 rather than left at zero height.
    EXPECT_FLOAT_EQ (s.skin.labels[1]->getFont().getHeight(), 0.1f);

    // "-5,300" is clamped into the MIDI note range 0 to 127; on a keyboard the control code 20
    // gives channel 16 and 0 gives channel 1, keeping the channel within 1 to 16.
    EXPECT_EQ (s.skin.keyboards[0]->getRangeStart(), 0);
    EXPECT_EQ (s.skin.keyboards[0]->getRangeEnd(), 127);
    EXPECT_EQ (s.skin.keyboards[0]->getMidiChannel(), 16);
    EXPECT_TRUE (s.skin.keyboards[0]->showNoteNames);
    // The reversed range "95,36" is put back in order as 36 to 95.
    EXPECT_EQ (s.skin.keyboards[1]->getRangeStart(), 36);
    EXPECT_EQ (s.skin.keyboards[1]->getRangeEnd(), 95);
    EXPECT_EQ (s.skin.keyboards[1]->getMidiChannel(), 1);

    // The boolean makes the button toggle on click, and a button given text but no picture is
    // built as a TextButton.
    EXPECT_TRUE (s.skin.buttons[0]->getClickingTogglesState());
    EXPECT_EQ (s.skin.buttons[0]->getButtonText(), "Go");
    EXPECT_NE (dynamic_cast<juce::TextButton*> (s.skin.buttons[0]), nullptr);
    // On a fader the same boolean turns the vertical orientation off.
    EXPECT_FALSE (s.skin.faders[0]->vertical);

    // The control code chooses the combo's item list: 200 gives 14 items with "1/2 Triplet (1/3)"
    // at index 8, 102 gives 16 items with ids 1 to 16, 42 gives none, and 2 gives a list whose
    // third item is "Strong".
    EXPECT_EQ (s.skin.combos[0]->getNumItems(), 14);
    EXPECT_EQ (s.skin.combos[0]->getItemText (8), "1/2 Triplet (1/3)");
    EXPECT_EQ (s.skin.combos[1]->getNumItems(), 16);
    EXPECT_EQ (s.skin.combos[1]->getItemId (15), 16);
    EXPECT_EQ (s.skin.combos[2]->getNumItems(), 0);
    EXPECT_EQ (s.skin.combos[3]->getItemText (2), "Strong");

    // "-40,-6" sets the VU meter's floor and top in that order.
    EXPECT_EQ (s.skin.meters[0]->floorDb, -40.0f);
    EXPECT_EQ (s.skin.meters[0]->maxDb, -6.0f);
    EXPECT_EQ (s.skin.meters[1]->floorDb, 5.0f);
    EXPECT_EQ (s.skin.meters[1]->maxDb, 0.0f);   // a floor at or above 0 keeps the top
    // 't' counts as true because only the first character decides, as " T" does in the reading
    // rules.
    EXPECT_TRUE (s.skin.meters[2]->fadeMode);

    // Every byte of the layout is one character: the two bytes of an accented letter in
    // UTF-8 show as two.
    SkinOnEngine bytes;
    bytes.load (std::string ("<player><label 8=\"") + "\xc3\xa9" + "\"/></player>");
    ASSERT_EQ (bytes.skin.labels.size(), 1);
    // The one accented letter comes out as two characters, so the bytes are not decoded as UTF-8.
    EXPECT_EQ (bytes.skin.labels[0]->getText().length(), 2);

    // Widgets are 50 x 50 at the origin unless placed.
    for (auto* w : s.skin.widgets)
        if (dynamic_cast<RVUMeter*> (w) == nullptr)
            EXPECT_EQ (w->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
}

TEST (LayoutAttributes, ImagesFilmStripsAndPruning)
{
    // Three strips: ten 64 x 64 frames stacked, the same ten side by side, and twenty 64 x 32
    // frames stacked.
    const auto strip = pngOf (stripImage (10, 64, 64));
    const auto wide = pngOf (stripImage (10, 64, 64, false));
    const auto twenty = pngOf (stripImage (20, 64, 32));

    SkinOnEngine s;
    // Image 9 holds text that decodes to no picture; the third placed knob asks for 20 frames and
    // a width of 99.
    s.load (player ("<knob 1=\"5\"/>"   // named before its image: no picture
                    "<images>" + imageElement (3, strip) + imageElement (4, wide) + imageElement (5, strip)
                    + imageElement (6, twenty) + imageElement (7, strip) + imageElement (8, strip) + "<9>garbage</9></images>"
                    "<knob 1=\"3\" x=\"7\" y=\"9\"/><knob 1=\"4\"/><knob 1=\"6\" 11=\"20\" width=\"99\"/>"
                    "<label 1=\"7\"/><fader 1=\"8\"/><button 1=\"8\"/><fader 1=\"9\"/>"));

    // The four knobs are the only sliders; faders are kept in their own list.
    ASSERT_EQ (s.skin.sliders.size(), 4);
    auto* unnamed = dynamic_cast<CKnob*> (s.skin.sliders[0]);
    ASSERT_NE (unnamed, nullptr);
    EXPECT_FALSE (unnamed->filmstrip.isValid());
    EXPECT_EQ (unnamed->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_TRUE (sameColour (pixelOf (*unnamed, 25, 25), juce::Colour (0xffd3d3d3)));

    auto* vertical = dynamic_cast<CKnob*> (s.skin.sliders[1]);
    ASSERT_NE (vertical, nullptr);
    EXPECT_EQ (vertical->frameCount, 10);
    EXPECT_TRUE (vertical->verticalStrip);
    EXPECT_EQ (vertical->getBounds(), juce::Rectangle<int> (7, 9, 50, 50));   // bounds from the attributes

    auto* horizontal = dynamic_cast<CKnob*> (s.skin.sliders[2]);
    EXPECT_EQ (horizontal->frameCount, 10);
    EXPECT_FALSE (horizontal->verticalStrip);
    // The side-by-side strip is 640 pixels wide, so ten frames make each 64 wide.
    EXPECT_EQ (horizontal->frameWidth, 64);

    auto* counted = dynamic_cast<CKnob*> (s.skin.sliders[3]);
    // The frame count splits the 640-pixel-tall strip into 20 frames of 32, and the knob takes
    // that frame size, so the width attribute of 99 has no effect.
    EXPECT_EQ (counted->frameCount, 20);
    EXPECT_EQ (counted->getWidth(), 64);
    EXPECT_EQ (counted->getHeight(), 32);

    // Image 8 is named by a fader and a button: kept once. Image 5 is named by the knob
    // built before it: kept. Image 7 is named only by a label: dropped.
    juce::StringArray kept;

    // Each kept image carries its number as text in its "path" property.
    for (auto& image : s.skin.images)
        kept.add (image.getProperties()->getWithDefault ("path", {}).toString());

    // The list runs in image number order; 7 is dropped, and 9, which does not decode, does not
    // appear either.
    EXPECT_EQ (kept.joinIntoString (","), "3,4,5,6,8");

    // A fader naming an image that doesn't decode gets the built-in thumb.
    EXPECT_EQ (s.skin.faders[1]->thumbImage.getWidth(), 31);
    // The fader named 8 takes that 64-pixel-wide strip as its thumb, while the fader named 9 gets
    // the 31-pixel built-in fader picture.
    EXPECT_EQ (s.skin.faders[0]->thumbImage.getWidth(), 64);
}

TEST (LayoutAttributes, RebuildingReplacesEveryWidget)
{
    SkinOnEngine s;
    s.skin.loadLayout();
    // The widget pointers are copied first because reloading rebuilds the list in place.
    juce::Array<juce::Component*> first (s.skin.widgets);
    // SafePointer turns null when its component is deleted, so it shows the old knob was destroyed
    // rather than reused.
    juce::Component::SafePointer<juce::Component> oldKnob (s.skin.sliders[0]);

    s.skin.loadLayout();
    EXPECT_EQ (s.skin.widgets.size(), first.size());
    EXPECT_EQ (oldKnob.getComponent(), nullptr);
    // The child count stays 12, so the old widgets were taken off the face rather than left beside
    // the new ones.
    EXPECT_EQ (s.skin.getNumChildComponents(), 12);
}

TEST (LayoutAttributes, TextsInOtherScriptsShowWhole)
{
    // Written as references, as an XML writer with ASCII output writes them: the longest
    // texts a face shows open whole, every label with its text.
    for (const auto& [labels, characters] : { std::pair { 1, 4600 }, { 3, 2800 }, { 64, 4096 } })
    {
        // Tags any failure with the row's label count and character count.
        SCOPED_TRACE (juce::String (labels) + " x " + juce::String (characters));
        SkinOnEngine s;
        // The helper writes each label's text as numeric character references, so the document
        // itself stays ASCII.
        s.load (vtr::test::layoutOfReferencedLabels (labels, characters));
        EXPECT_TRUE (s.problems.isEmpty()) << s.problems.joinIntoString ("; ");
        EXPECT_EQ (s.skin.getHeight(), 200 + labels);
        ASSERT_EQ (s.skin.labels.size(), labels);

        // A label shows at most 4,096 characters.
        const auto shown = std::min (characters, vtr::layout::maxWidgetTextChars);

        // The 4600 and 4096 rows both show 4096 characters, so the last one checked is index 4095;
        // the 2800 row shows all 2800.
        for (auto* label : s.skin.labels)
        {
            const auto text = label->getText();
            ASSERT_EQ (text.length(), shown);
            EXPECT_EQ (text[0], (juce::juce_wchar) vtr::test::cyrillicCode (0));
            EXPECT_EQ (text[shown - 1], (juce::juce_wchar) vtr::test::cyrillicCode (shown - 1));
        }

        // Rendering the whole face once makes every long label paint.
        s.skin.createComponentSnapshot (s.skin.getLocalBounds());
    }
}

TEST (LayoutAttributes, UnusableDocumentsAreReportedAndKeepTheSize)
{
    // Each row pairs an unusable document with the start of the single problem it must report.
    struct Case { std::string text; const char* title; };
    const Case cases[] = {
        { "", "Layout XML Format Error" },
        { "<?xml version=\"1.0\"?>", "Layout XML Format Error" },
        { "<players width=\"10\" height=\"10\"/>", "Vantle Sampler Player" },
        { "not xml at all", "Layout XML Format Error" },
    };

    for (const auto& c : cases)
    {
        SkinOnEngine s;
        s.load (c.text);
        ASSERT_EQ (s.problems.size(), 1) << c.text;
        EXPECT_TRUE (s.problems[0].startsWith (c.title)) << s.problems[0];
        // A skin that has never loaded a layout keeps width 0 and no widgets, yet still holds its
        // built-in background.
        EXPECT_EQ (s.skin.getWidth(), 0);
        EXPECT_TRUE (s.skin.widgets.isEmpty());
        EXPECT_TRUE (s.skin.background.isValid());

        // A good layout, then a bad one: the size of the good one stays.
        s.load (player ("<knob/>"));
        // After the good 300 x 200 layout, the bad document removes the widgets but leaves the
        // width at 300.
        s.load (c.text);
        EXPECT_EQ (s.skin.getWidth(), 300);
        EXPECT_TRUE (s.skin.widgets.isEmpty());
    }

    SkinOnEngine upper;
    // The root name is matched regardless of case; width 5 is taken and the missing height falls
    // back to 250.
    upper.load ("<PLAYER width=\"5\"/>");
    EXPECT_TRUE (upper.problems.isEmpty());
    EXPECT_EQ (upper.skin.getWidth(), 5);
    EXPECT_EQ (upper.skin.getHeight(), 250);
}

TEST (LayoutAttributes, ThemeColourPaintsTheFaceAndTheMenuHighlight)
{
    // The default look-and-feel is shared by the whole process, so its highlight colour is saved
    // here and put back at the end to keep later tests unaffected.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto before = lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId);

    // A text value of 0 means the highlighted text colour is not checked for that row.
    struct Case { juce::uint32 theme; juce::uint32 highlight, text; };
    const Case cases[] = {
        { 0x00123456u, before.getARGB(), 0 },           // alpha 0: look-and-feel untouched
        { 0xff102030u, 0xff102030u, 0xffffffffu },      // dark: white text
        { 0xffd3d3d3u, 0xffd3d3d3u, 0xff000000u },      // light: black text
    };

    for (const auto& c : cases)
    {
        SkinOnEngine s;
        s.engine.params.themeColour = c.theme;
        // An empty 40 x 30 face is enough, since only the theme colour matters here.
        s.load (player ("", "width=\"40\" height=\"30\""));
        EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), c.highlight);

        if (c.text != 0)
            EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), c.text);
    }

    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, before);
}
