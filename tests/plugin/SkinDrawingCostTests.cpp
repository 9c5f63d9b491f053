// Faces whose widgets are each within their bounds, yet which together would hold the
// message thread for minutes: texts of many different characters (each one a glyph the
// typeface loads, then searches through at every character drawn), and large widgets
// stacked over each other (each paints its whole area at every paint). The face shows
// what its bounds hold, says once what it left out, and ordinary faces show whole.
#include "SkinFixtures.h"
#include "editor/GlyphLedger.h"
#include "editor/PaintWork.h"
#include "support/CostlyFaceWidgets.h"

#include <cstring>

using namespace vtr::skintest;

namespace
{
    std::string player (const juce::String& children, int width = 600, int height = 400)
    {
        return ("<player width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\">" + children + "</player>").toStdString();
    }

    juce::String problemsOf (const SkinOnEngine& s)  { return s.problems.joinIntoString ("; "); }

    /** `count` widgets of 16 x 4096 side by side (wrapping round) on the largest face. */
    std::string narrowWidgets (const char* tag, int count)
    {
        juce::String widgets;

        for (int n = 0; n < count; ++n)
            widgets << "<" << tag << " x=\"" << (n * 16) % 4080 << "\" y=\"0\" width=\"16\" height=\"4096\"/>";

        return player (widgets, 4096, 4096);
    }

    /** The typeface the face's first label draws with, kept alive by the caller. */
    juce::Typeface::Ptr typefaceOfFirstLabel (const SkinOnEngine& s)
    {
        return s.skin.labels.isEmpty() ? nullptr : s.skin.labels[0]->getFont().getTypefacePtr();
    }
}

TEST (FaceDrawingCost, TextsOfManyDifferentCharactersAreCutAndTheCutIsReportedOnce)
{
    const auto heights = vtr::test::layoutOfLabelFonts (200, 4096, 16, 16.0, 0.01, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

    struct Case { const char* what; std::string layout; int labels, firstLength; };
    const Case cases[] = {
        // Eleven minutes to open before.
        { "64 labels of 4,096 characters, all different, from U+10000", vtr::test::layoutOfDistinctCharacters (64, 4096, 0x10000), 64, 4096 },
        { "64 labels of 4,096 drawn from 20,000 ideographs", vtr::test::layoutOfCharactersDrawnFrom (64, 4096, vtr::test::firstIdeograph, 20000), 64, 4096 },
        // Each font name is a typeface of its own, which loads every character again.
        { "5,600 characters in each of seven font names", vtr::test::layoutOfFontNames (vtr::test::sevenFontNames(), 5600), 14, 2800 },
        // Every glyph drawn anew at every paint, in each label's own font.
        { "200 labels, each in a font height of its own", heights, 200, 62 },
        // Each glyph drawn searched for among all drawn before it, at every paint.
        { "4,000 wide labels of 64 characters the font draws", vtr::test::layoutOfWideLabels (4000, 12.0, 64), 4000, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnEngine s;
        s.load (c.layout);

        // Every label is there; the first shows its whole text, the last nothing.
        ASSERT_EQ (s.skin.labels.size(), c.labels);
        EXPECT_EQ (s.skin.labels[0]->getText().length(), c.firstLength);
        EXPECT_TRUE (s.skin.labels.getLast()->getText().isEmpty());
        EXPECT_LE (s.skin.getFaceCosts().glyphWork, vtr::layout::maxGlyphWorkPerFace);

        ASSERT_EQ (s.problems.size(), 1) << problemsOf (s);
        EXPECT_TRUE (s.problems[0].startsWith ("Layout Texts Left Out: ")) << problemsOf (s);
    }
}

TEST (FaceDrawingCost, OrdinaryTextsInAnyScriptShowWhole)
{
    // Scripts mixed in one face: Latin, Cyrillic, Greek, Hebrew, Arabic, Devanagari, Hangul,
    // kana and ideographs, a few dozen of each.
    const auto mixedScripts = [] (int64_t k)
    {
        static const int starts[] = { 'A', 0x430, 0x3b1, 0x5d0, 0x627, 0x915, 0xac00, 0x3041, vtr::test::firstIdeograph };
        return starts[k % 9] + (int) ((k / 9) % 40);
    };

    // A face of a dozen fonts (two names in six sizes), with texts of several lines.
    juce::String fonts;

    for (int n = 0; n < 60; ++n)
        fonts << "<label x=\"" << 150 * (n % 6) << "\" y=\"" << 60 * (n / 6) << "\" width=\"150\" height=\"60\" 6=\""
              << (n % 2 == 0 ? "DejaVu Serif" : "DejaVu Sans") << "\" 7=\"" << 10 + n % 6 << "\" 8=\""
              << juce::String::repeatedString ("Attack, decay and release of the group. ", 4) << "\"/>";

    struct Case { const char* what; std::string layout; int labels, length; };
    const Case cases[] = {
        { "60 labels of a dozen fonts, of several lines each", player (fonts, 900, 600), 60, 160 },
        { "64 labels of 4,096 drawn from the first 3,500 ideographs",
          vtr::test::layoutOfCharactersDrawnFrom (64, 4096, vtr::test::firstIdeograph, 3500), 64, 4096 },
        { "400 labels of 64 drawn from the first 3,500 ideographs",
          vtr::test::layoutOfCharactersDrawnFrom (400, 64, vtr::test::firstIdeograph, 3500), 400, 64 },
        { "64 labels of 4,096 in nine scripts", vtr::test::layoutOfCharacterLabels (64, 4096, mixedScripts), 64, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnEngine s;
        s.load (c.layout);
        EXPECT_TRUE (s.problems.isEmpty()) << problemsOf (s);
        ASSERT_EQ (s.skin.labels.size(), c.labels);

        for (auto* label : s.skin.labels)
            ASSERT_EQ (label->getText().length(), c.length);
    }
}

TEST (FaceDrawingCost, AFaceOfManyCharactersLeavesTheNextFaceFreshTypefaces)
{
    // Typefaces keep every glyph loaded for as long as the module is, and search them
    // all: after a face of many different characters the next face gets new ones, which
    // an ordinary face then keeps.
    const auto many = vtr::test::layoutOfCharactersDrawnFrom (1, 4096, vtr::test::firstIdeograph, 5000);
    const auto plain = player ("<label width=\"200\" height=\"30\" 8=\"Level\"/>");
    SkinOnEngine s;

    s.load (many);
    const auto full = typefaceOfFirstLabel (s);
    s.load (plain);
    const auto fresh = typefaceOfFirstLabel (s);
    ASSERT_NE (full, nullptr);
    ASSERT_NE (fresh, nullptr);
    EXPECT_NE (fresh.get(), full.get());

    s.load (plain);
    EXPECT_EQ (typefaceOfFirstLabel (s).get(), fresh.get());
    EXPECT_TRUE (s.problems.isEmpty()) << problemsOf (s);
}

TEST (FaceDrawingCost, WidgetsStackedBeyondWhatAPaintTakesAreLeftOutAndTheRestShows)
{
    const auto strip = vtr::test::bytesOf (pngOf (stripImage (2, 1700, 1700, false)));

    struct Case { const char* what; const char* tag; bool pictured, narrow; };
    const Case cases[] = {
        { "knobs drawn from a 3400 x 1700 strip", "knob", true, false },
        { "image buttons", "button", true, false },
        { "plain knobs", "knob", false, false },
        { "text buttons", "button", false, false },
        { "labels", "label", false, false },
        // The renderer works at every line of a widget: tall narrow ones cost more than their area.
        { "labels of 16 x 4096", "label", false, true },
        { "text buttons of 16 x 4096", "button", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto layout = c.narrow ? narrowWidgets (c.tag, 4000 - 1)
                               : vtr::test::layoutOfStackedWidgets (c.tag, 3999, 4096, c.pictured ? strip : vtr::test::Bytes {});

        // A small widget after the stack: every widget may paint a small area whatever the
        // others took, so the face shows it.
        layout.insert (layout.size() - std::strlen ("</player>"), "<label x=\"10\" y=\"10\" width=\"40\" height=\"20\" 8=\"After\"/>");
        SkinOnEngine s;
        s.load (layout);

        EXPECT_GT (s.skin.widgets.size(), 1);
        EXPECT_LT (s.skin.widgets.size(), 1000);
        EXPECT_LE (s.skin.getFaceCosts().paintWork, vtr::layout::maxPaintWorkPerFace);
        auto* last = dynamic_cast<juce::Label*> (s.skin.widgets.getLast());
        ASSERT_NE (last, nullptr);
        EXPECT_EQ (last->getText(), "After");

        ASSERT_EQ (s.problems.size(), 1) << problemsOf (s);
        EXPECT_TRUE (s.problems[0].startsWith ("Layout Widgets Left Out: ")) << problemsOf (s);
    }
}

TEST (FaceDrawingCost, OrdinaryFacesOfManyWidgetsShowWhole)
{
    const auto knobStrip = pngOf (stripImage (100, 64, 64));
    const auto buttonPicture = pngOf (stripImage (2, 80, 40, false));
    const auto images = "<images>" + imageElement (1, knobStrip) + imageElement (2, buttonPicture) + "</images>";

    // 300 pictured knobs, 100 pictured buttons and 100 labels on a face of 1,200 x 900.
    juce::String widgets;

    for (int n = 0; n < 300; ++n)
        widgets << "<knob x=\"" << 64 * (n % 18) << "\" y=\"" << 64 * (n / 18) << "\" 1=\"1\"/>";

    for (int n = 0; n < 100; ++n)
        widgets << "<button x=\"" << 80 * (n % 15) << "\" y=\"" << 40 * (n / 15) << "\" width=\"80\" height=\"40\" 1=\"2\"/>"
                << "<label x=\"" << 80 * (n % 15) << "\" y=\"" << 600 + 20 * (n / 15) << "\" width=\"80\" height=\"20\" 8=\"Pad " << n << "\"/>";

    // Panels as large as the largest face, a few over each other: a background picture
    // stretched, a keyboard, a pictured button.
    const auto panels = juce::String::repeatedString ("<button x=\"0\" y=\"0\" width=\"4096\" height=\"4096\" 1=\"2\"/>", 8)
                      + "<keyboard x=\"0\" y=\"0\" width=\"4096\" height=\"4096\"/>";

    struct Case { const char* what; std::string layout; int widgets; };
    const Case cases[] = {
        { "500 widgets with pictures", player (images + widgets, 1200, 900), 500 },
        { "eight pictured buttons and a keyboard over the largest face", player (images + panels, 4096, 4096), 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnEngine s;
        s.load (c.layout);
        EXPECT_TRUE (s.problems.isEmpty()) << problemsOf (s);
        EXPECT_EQ (s.skin.widgets.size(), c.widgets);
    }
}

TEST (FaceDrawingCost, ALabelsFontIsAtMostTwiceAsTallAsTheLabel)
{
    // The renderer keeps every glyph drawn at the font's whole height: glyphs 10,000 pixels
    // tall in labels 16 pixels high took gigabytes, to show a slice of each.
    SkinOnEngine s;
    s.load (player ("<label width=\"400\" height=\"16\" 7=\"10000\" 8=\"Tall\"/>"
                    "<label y=\"20\" width=\"400\" height=\"100\" 7=\"12\" 8=\"Usual\"/>"
                    "<label y=\"140\" width=\"400\" height=\"30\" 7=\"40\" 8=\"A little taller\"/>"));
    ASSERT_EQ (s.skin.labels.size(), 3);
    EXPECT_FLOAT_EQ (s.skin.labels[0]->getFont().getHeight(), 32.0f);
    EXPECT_FLOAT_EQ (s.skin.labels[1]->getFont().getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (s.skin.labels[2]->getFont().getHeight(), 40.0f);
    EXPECT_EQ ((double) s.skin.labels[0]->getProperties()["7"], 10000.0);
    EXPECT_TRUE (s.problems.isEmpty()) << problemsOf (s);
}

TEST (FaceDrawingCost, NamesShownLaterAreBoundedWithTheFacesTexts)
{
    // The instrument's and groups' names come from the file, and a label bound to the
    // active groups' names shows them all: a face of many such labels had each show
    // thousands of characters at every paint. Their room is set aside as the face is built.
    const auto nameLabel = juce::String ("<label width=\"100\" height=\"20\" 2=\"3\"/>");
    SkinOnEngine s;
    s.load (player (juce::String::repeatedString (nameLabel, 70)));
    ASSERT_EQ (s.skin.labels.size(), 70);
    int64_t room = 0;

    for (auto* label : s.skin.labels)
        room += (int) label->getProperties()[vtr::layout::nameTextRoomProperty];

    EXPECT_EQ (room, vtr::layout::maxFaceTextChars);
    EXPECT_EQ ((int) s.skin.labels[0]->getProperties()[vtr::layout::nameTextRoomProperty], vtr::layout::maxWidgetTextChars);
    EXPECT_EQ ((int) s.skin.labels[69]->getProperties()[vtr::layout::nameTextRoomProperty], 0);

    // An ordinary face's name labels get the longest text a label shows.
    s.load (player ("<label 8=\"Level\"/><label y=\"30\" 2=\"1\"/><label y=\"60\" 2=\"2\"/>"));
    ASSERT_EQ (s.skin.labels.size(), 3);
    EXPECT_TRUE (s.skin.labels[0]->getProperties()[vtr::layout::nameTextRoomProperty].isVoid());
    EXPECT_EQ ((int) s.skin.labels[1]->getProperties()[vtr::layout::nameTextRoomProperty], vtr::layout::maxWidgetTextChars);
    EXPECT_EQ ((int) s.skin.labels[2]->getProperties()[vtr::layout::nameTextRoomProperty], vtr::layout::maxWidgetTextChars);
}
