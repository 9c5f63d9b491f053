// Layouts come inside instrument files that anyone can share: every one of these is
// refused or bounded, and the face is still built and drawn.
#include "SkinFixtures.h"
#include "editor/LayoutReading.h"
#include "support/CostlyFaceInputs.h"

using namespace vtr::skintest;

namespace
{
    // Wraps the children in a player root element with the given attributes, 300 x 200 unless a
    // case needs other ones, and returns the std::string that SkinOnEngine::load takes.
    std::string player (const juce::String& children, const juce::String& rootAttributes = "width=\"300\" height=\"200\"")
    {
        return ("<player " + rootAttributes + ">" + children + "</player>").toStdString();
    }

    // Copies a test's byte vector into a MemoryBlock, so imageElement can encode it like any other
    // picture file.
    juce::MemoryBlock blockOf (const vtr::test::Bytes& bytes)
    {
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    juce::MemoryBlock pngClaiming (juce::uint32 w, juce::uint32 h)  { return blockOf (vtr::test::pngClaiming (w, h)); }

    /** Damaged and hostile pictures, each of which must define no image. */
    std::vector<std::pair<const char*, vtr::test::Bytes>> hostilePictures()
    {
        using namespace vtr::test;
        return {
            { "PNG cut at two thirds", truncated (pngFile (64, 48), 2.0 / 3.0) },
            { "PNG with a wrong IDAT checksum", pngWithBadIdatCrc() },
            { "JPEG with a Huffman table of 4080 codes", jpegWithOversizedHuffmanTable() },
            { "GIF with an LZW code size of 24", gifWithHugeCodeSize() },
            { "GIF with a code beyond its table", gifWithPrefixCycle() },
            { "PNG claiming 100000 x 100000", vtr::test::pngClaiming (100000, 100000) },
            { "GIF claiming 65535 x 65535", gifClaiming (65535, 65535) },
            { "not a picture", { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e' } },
        };
    }

    // Puts the text into an image element as it stands, not encoded from bytes. This lets a case
    // write JUCE's "size.base64" form with a wrong count or with characters that are not base64.
    juce::String base64Element (int number, const juce::String& text)
    {
        return "<images><" + juce::String (number) + ">" + text + "</" + juce::String (number) + "></images>";
    }
}

TEST (HostileLayouts, AreRefusedOrBoundedAndTheFaceStillDraws)
{
    const auto goodStrip = pngOf (stripImage (4, 8, 8));

    // `check` runs against the built skin. `reported` says whether exactly one problem must be
    // collected; when it is false, none may be.
    struct Case
    {
        const char* what;
        std::string layout;
        std::function<void (CPlayerGUI&)> check;
        bool reported = false;
    };

    // Despite its name, this check compares both sides of the face: for example, a negative size
    // gives 0 x 0, and a huge one is clamped to 4096 x 4096.
    const auto width = [] (int w, int h) { return [w, h] (CPlayerGUI& s) { EXPECT_EQ (s.getWidth(), w); EXPECT_EQ (s.getHeight(), h); }; };
    // Compares the first widget's bounds. In the "huge widget" case, x -999999 becomes -4096 and y
    // 999999 becomes 4096, while sides of 99999 and 77777 both become 4096. In the "negative"
    // case, sides of -10 and -1 become 0 but the place is kept.
    const auto firstWidget = [] (juce::Rectangle<int> r) { return [r] (CPlayerGUI& s) { ASSERT_FALSE (s.widgets.isEmpty()); EXPECT_EQ (s.widgets[0]->getBounds(), r); }; };
    // The image element's text could not be read as a picture, so knob 1 has no filmstrip rather
    // than a broken one.
    const auto knobWithoutPicture = [] (CPlayerGUI& s)
    {
        auto* knob = dynamic_cast<CKnob*> (s.sliders[0]);
        ASSERT_NE (knob, nullptr);
        EXPECT_FALSE (knob->filmstrip.isValid());
    };
    // A width of 31 is the fader's own thumb. A layout picture would give its own width instead,
    // which is 30 for the good picture in DamagedPicturesDefineNoImage.
    const auto builtInThumb = [] (CPlayerGUI& s) { ASSERT_EQ (s.faders.size(), 1); EXPECT_EQ (s.faders[0]->thumbImage.getWidth(), 31); };

    // Every case shares one flow: load the layout, count the collected problems against
    // `reported`, run `check`, then draw the face if it has an area under four million pixels.
    std::vector<Case> cases = {
        { "negative skin size", player ("", "width=\"-5\" height=\"-7\""), width (0, 0) },
        { "huge skin size", player ("", "width=\"99999999999\" height=\"2147483647\""), width (4096, 4096) },
        { "negative widget size", player ("<knob x=\"-20\" y=\"-3\" width=\"-10\" height=\"-1\"/>"), firstWidget ({ -20, -3, 0, 0 }) },
        { "huge widget size and place", player ("<label x=\"-999999\" y=\"999999\" width=\"99999\" height=\"77777\"/>"),
          firstWidget ({ -4096, 4096, 4096, 4096 }) },
        { "negative byte count", player (base64Element (1, "-5.AAAAAAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "huge byte count", player (base64Element (1, "2000000000.AAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "count beyond the characters", player (base64Element (1, "5000.AAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "no count", player (base64Element (1, "AAAAAAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "garbage bytes", player (base64Element (1, "12.!!!!????AAAAAAAAAAAAAAAAAA") + "<fader 1=\"1\"/>"), builtInThumb },
        // Pictures beyond what a face may hold are left out, and the layout's box says so.
        { "PNG claiming a huge picture", player ("<images>" + imageElement (1, pngClaiming (100000, 100000)) + "</images><fader 1=\"1\"/>"), builtInThumb, true },
        { "PNG over the pixel bound", player ("<images>" + imageElement (1, pngClaiming (16384, 16384)) + "</images><fader 1=\"1\"/>"), builtInThumb, true },
        { "PNG with a zero side", player ("<images>" + imageElement (1, pngClaiming (0, 50)) + "</images><fader 1=\"1\"/>"), builtInThumb },
        { "knob frame count 0, negative and huge",
          player ("<images>" + imageElement (1, goodStrip) + "</images><knob 1=\"1\" 11=\"0\"/><knob 1=\"1\" 11=\"-3\"/><knob 1=\"1\" 11=\"999999\"/>"),
          [] (CPlayerGUI& s)
          {
              // The frame counts 0, -3 and 999999 all give 4, the count of the 8 x 8 frames
              // stacked in the good strip.
              for (auto* slider : s.sliders)
              {
                  auto* knob = dynamic_cast<CKnob*> (slider);
                  ASSERT_NE (knob, nullptr);
                  EXPECT_EQ (knob->frameCount, 4);
                  EXPECT_EQ (knob->getHeight(), 50);   // the bounds from the attributes stay
              }
          } },
        { "VU frame count 0, negative and huge",
          player ("<vu 11=\"0\"/><vu 11=\"-9\"/><vu 11=\"7000\"/><vu 11=\"6000\"/>"),
          [] (CPlayerGUI& s)
          {
              // The counts 0, -9 and 7000 fall back to 60, while 6000 is kept as given. The fourth
              // meter is then checked to be 1 pixel high.
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (dynamic_cast<RVUMeter*> (s.meters[i])->frameCount, 60);

              EXPECT_EQ (dynamic_cast<RVUMeter*> (s.meters[3])->frameCount, 6000);
              EXPECT_EQ (s.meters[3]->getHeight(), 1);
          } },
        { "VU picture wider than tall",
          player ("<images>" + imageElement (2, pngOf (stripImage (1, 40, 10))) + "</images><vu 1=\"2\" width=\"40\" height=\"10\"/>"),
          [] (CPlayerGUI& s)
          {
              // A single frame wider than tall leaves frameCount at 0, yet the meter still draws
              // frame 0's colour at (5, 5).
              auto* vu = dynamic_cast<RVUMeter*> (s.meters[0]);
              EXPECT_EQ (vu->frameCount, 0);
              EXPECT_EQ (vu->getFrameIndex(), 0);
              EXPECT_TRUE (sameColour (pixelOf (*vu, 5, 5), frameColour (0)));
          } },
        { "keyboard range backwards and outside the keys",
          player ("<keyboard 4=\"100,20\"/><keyboard 4=\"-50,-10\"/><keyboard 4=\"300\"/>"),
          [] (CPlayerGUI& s)
          {
              // "100,20" is swapped to 20..100, and "-50,-10" is clamped to 0..0. A lone "300"
              // leaves the full 0..127 range.
              EXPECT_EQ (s.keyboards[0]->getRangeStart(), 20);
              EXPECT_EQ (s.keyboards[0]->getRangeEnd(), 100);
              EXPECT_EQ (s.keyboards[1]->getRangeStart(), 0);
              EXPECT_EQ (s.keyboards[1]->getRangeEnd(), 0);
              EXPECT_EQ (s.keyboards[2]->getRangeStart(), 0);
              EXPECT_EQ (s.keyboards[2]->getRangeEnd(), 127);
          } },
        { "notes outside the keys", player ("<button 10=\"500\"/><button 10=\"-3\"/>"),
          [] (CPlayerGUI& s)
          {
              // Notes outside 0..127 stay in the button's properties exactly as written; only the
              // stored value is checked here.
              EXPECT_EQ ((int) s.buttons[0]->getProperties()["10"], 500);
              EXPECT_EQ ((int) s.buttons[1]->getProperties()["10"], -3);
          } },
        { "font heights that are no numbers", player ("<label 7=\"nan\"/><label 7=\"1e400\"/><label 7=\"-1e300\"/>"),
          [] (CPlayerGUI& s)
          {
              // "nan", "1e400" (beyond any double) and "-1e300" must each end up as a height
              // between 0.1 and 10000.
              for (auto* label : s.labels)
                  EXPECT_TRUE (label->getFont().getHeight() >= 0.1f && label->getFont().getHeight() <= 10000.0f);
          } },
        { "deeply nested elements", player (juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)),
          width (0, 0), true },
        { "nesting hidden in processing instructions", player (juce::String::repeatedString ("<a<?/>?>>", 100000)), width (0, 0), true },
        { "nesting hidden in comments", player (juce::String::repeatedString ("<a <!--/>-->>", 100000)), width (0, 0), true },
        { "nesting behind stray quotes", player (juce::String::repeatedString ("<a \"/><b>", 100000)), width (0, 0), true },
        { "an instruction the parser would reread for ever", player ("<label/><?x?>text"), width (0, 0), true },
        { "too many elements", player (juce::String::repeatedString ("<a/>", (int) vtr::layout::maxLayoutNodes)), width (0, 0), true },
        { "nesting at the limit inside an image", player (juce::String ("<images><1>") + juce::String ("<a>").repeatedString ("<a>", 150)
                                                         + juce::String ("</a>").repeatedString ("</a>", 150) + "</1></images><knob/>"),
          [] (CPlayerGUI& s) { EXPECT_EQ (s.widgets.size(), 1); } },
        { "a document type naming a file", "<!DOCTYPE player SYSTEM \"/etc/passwd\"><player width=\"30\"><label 8=\"a&amp;b\"/></player>",
          [] (CPlayerGUI& s) { ASSERT_EQ (s.labels.size(), 1); EXPECT_EQ (s.labels[0]->getText(), "a&b"); EXPECT_EQ (s.getWidth(), 30); } },
        { "too many widgets", player (juce::String ("<label/>").repeatedString ("<label/>", vtr::layout::maxWidgets + 50)),
          [] (CPlayerGUI& s) { EXPECT_EQ (s.widgets.size(), vtr::layout::maxWidgets); } },
    };

    // A document larger than any face needs.
    std::string huge = "<player>";
    // That many spaces plus the root tags make the document longer than maxLayoutBytes by the
    // bytes of the tags.
    huge.append (vtr::layout::maxLayoutBytes, ' ');
    huge += "</player>";
    cases.push_back ({ "very large document", huge, width (0, 0), true });

    // Each case gets a fresh engine and skin, so no problem or picture carries over from the one
    // before.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnEngine s;
        s.load (c.layout);
        EXPECT_EQ (s.problems.size(), c.reported ? 1 : 0) << s.problems.joinIntoString ("; ");
        c.check (s.skin);

        // Whatever was built draws.
        if (s.skin.getWidth() > 0 && s.skin.getHeight() > 0 && s.skin.getWidth() * s.skin.getHeight() < 4000000)
            s.skin.createComponentSnapshot (s.skin.getLocalBounds());
    }
}

TEST (HostileLayouts, DamagedPicturesDefineNoImage)
{
    // As the background and as a layout picture: the face is built without them.
    auto cases = hostilePictures();
    // This control entry shows that the same path does define an image when the file is sound.
    cases.push_back ({ "a good picture", vtr::test::pngFile (30, 20) });

    for (const auto& [what, file] : cases)
    {
        SCOPED_TRACE (what);
        // The good case is told apart only by its name, so that name must match the string pushed
        // above.
        const bool good = juce::String (what) == "a good picture";
        SkinOnEngine s;
        // The same bytes serve both as the engine's background data and as layout picture 1, so
        // one load exercises both readers.
        s.engine.imageSize = (int32_t) file.size();
        // At least one byte is allocated, so the buffer exists even for a file of zero bytes.
        s.engine.imageData.reset (new uint8_t[std::max<size_t> (1, file.size())]);
        std::memcpy (s.engine.imageData.get(), file.data(), file.size());
        s.load (player ("<images>" + imageElement (1, blockOf (file)) + "</images><fader 1=\"1\"/><knob 1=\"1\"/>"));

        // Only the good picture gives a background, a fader thumb 30 wide and a knob filmstrip.
        // Every damaged one falls back to the built-in thumb and leaves no filmstrip.
        EXPECT_EQ (s.skin.background.isValid(), good);
        ASSERT_EQ (s.skin.widgets.size(), 2);
        EXPECT_EQ (s.skin.faders[0]->thumbImage.getWidth(), good ? 30 : 31);
        EXPECT_EQ (dynamic_cast<CKnob*> (s.skin.sliders[0])->filmstrip.isValid(), good);
        s.skin.createComponentSnapshot (s.skin.getLocalBounds());
    }
}

TEST (HostileLayouts, TheSkinAndItsPicturesShareOnePixelBudget)
{
    // Two pictures of 2500 x 2500 fit beside a small skin; beside the largest skin only one does.
    const auto picture = imageElement (1, pngOf (juce::Image (juce::Image::RGB, 2500, 2500, true)));
    // The second picture has the same PNG bytes, renumbered as image 2.
    const auto images = "<images>" + picture + picture.replace ("<1>", "<2>").replace ("</1>", "</2>") + "</images><knob 1=\"1\"/><knob 1=\"2\"/>";

    // A 600 x 600 face is 360,000 pixels, and with two pictures of 6,250,000 the total is
    // 12,860,000, which fits. A 4096 x 4096 face is 16,777,216 pixels: one picture brings it to
    // 23,027,216 and is kept, while a second would make 29,277,216 and is left out.
    for (const auto& [side, decoded] : { std::pair { 600, 2 }, { 4096, 1 } })
    {
        SkinOnEngine s;
        s.load (player (images, "width=\"" + juce::String (side) + "\" height=\"" + juce::String (side) + "\""));
        EXPECT_EQ (s.skin.images.size(), decoded) << side;
    }
}

TEST (HostileLayouts, PicturesBeyondTheFaceBudgetAreLeftOutAndReportedOnce)
{
    // Both JPEGs come from the same maker: the costly one is 1024 x 1024 with 255 scans, and the
    // good one is 512 x 512 with 8 scans.
    const auto costly = vtr::test::jpegOfManyScans (1024, 1024, 255);
    const auto good = vtr::test::jpegOfManyScans (512, 512, 8);
    // Builds `count` image elements holding the same file, numbered from `first`.
    const auto numbered = [] (int first, int count, const vtr::test::Bytes& file)
    {
        juce::String elements;

        for (int n = first; n < first + count; ++n)
            elements << imageElement (n, blockOf (file));

        return elements;
    };

    // Every picture of 255 scans is refused for its work, and their work together leaves
    // none for a picture that alone would decode; a face of fewer keeps some.
    for (const auto& [costlyCount, goodDecoded] : { std::pair { 4, true }, { 30, false } })
    {
        SCOPED_TRACE (costlyCount);
        SkinOnEngine s;
        s.load (player ("<images>" + numbered (1, costlyCount, costly) + numbered (100, 1, good) + "</images>"
                        "<knob 1=\"1\"/><knob 1=\"100\"/>"));
        // Knob 1 always shows a costly picture and so never has a filmstrip. Knob 100 keeps the
        // good picture when there are 4 costly ones but loses it when there are 30, and either way
        // one problem is reported.
        ASSERT_EQ (s.skin.sliders.size(), 2);
        EXPECT_FALSE (dynamic_cast<CKnob*> (s.skin.sliders[0])->filmstrip.isValid());
        EXPECT_EQ (dynamic_cast<CKnob*> (s.skin.sliders[1])->filmstrip.isValid(), goodDecoded);
        EXPECT_EQ (s.problems.size(), 1) << s.problems.joinIntoString ("; ");
    }

    // Refused pictures count towards the number a face may try.
    SkinOnEngine s;
    // There are maxImages refused pictures, each over the pixel bound. The good 8 x 8 picture
    // numbered 1000 comes after them, so the number of tries is used up before it is reached.
    s.load (player ("<images>" + numbered (1, vtr::layout::maxImages, vtr::test::pngClaiming (16384, 16384))
                    + numbered (1000, 1, vtr::test::pngFile (8, 8)) + "</images><knob 1=\"1000\"/>"));
    EXPECT_FALSE (dynamic_cast<CKnob*> (s.skin.sliders[0])->filmstrip.isValid());
    EXPECT_EQ (s.problems.size(), 1) << s.problems.joinIntoString ("; ");
}

TEST (HostileLayouts, LongTextsAreCutNotRefused)
{
    // Drawn glyph by glyph, 16 MB of label text took gigabytes; the face shows the start.
    const std::string text (1 << 20, 'W');
    SkinOnEngine s;
    // The label and the button each receive 1 MiB of 'W'. The text is cut, but cutting it raises
    // no problem.
    s.load (player ("<label width=\"290\" height=\"50\" 8=\"" + juce::String (text) + "\"/><button y=\"60\" 8=\"" + juce::String (text) + "\"/>"));
    EXPECT_TRUE (s.problems.isEmpty()) << s.problems.joinIntoString ("; ");
    ASSERT_EQ (s.skin.labels.size(), 1);
    ASSERT_EQ (s.skin.buttons.size(), 1);
    // The label keeps the first maxWidgetTextChars characters, and the next line checks that
    // nothing but 'W' remains.
    EXPECT_EQ (s.skin.labels[0]->getText().length(), vtr::layout::maxWidgetTextChars);
    EXPECT_TRUE (s.skin.labels[0]->getText().containsOnly ("W"));
    EXPECT_EQ (s.skin.buttons[0]->getButtonText().length(), vtr::layout::maxWidgetTextChars);
    s.skin.createComponentSnapshot (s.skin.getLocalBounds());

    // Every widget of the longest text took seconds to draw: the face's texts together are
    // bounded too, the first ones shown whole and the last cut to nothing.
    const auto label = "<label 8=\"" + juce::String (std::string (vtr::layout::maxWidgetTextChars, 'W')) + "\"/>";
    // These are 36 more full-length labels than the face's total text allows, so the labels at the
    // end must come out empty.
    const auto count = (int) (vtr::layout::maxFaceTextChars / vtr::layout::maxWidgetTextChars) + 36;
    SkinOnEngine full;
    full.load (player (juce::String::repeatedString (label, count)));
    EXPECT_TRUE (full.problems.isEmpty()) << full.problems.joinIntoString ("; ");
    ASSERT_EQ (full.skin.labels.size(), count);
    int64_t shown = 0;

    for (auto* l : full.skin.labels)
        shown += l->getText().length();

    // The face's labels together show exactly maxFaceTextChars characters: the earliest get their
    // whole text and the latest get none.
    EXPECT_EQ (shown, vtr::layout::maxFaceTextChars);
    EXPECT_EQ (full.skin.labels[0]->getText().length(), vtr::layout::maxWidgetTextChars);
    EXPECT_TRUE (full.skin.labels[count - 1]->getText().isEmpty());
}

TEST (HostileLayouts, ReadingHelpers)
{
    using namespace vtr::layout;

    struct IntCase { const char* text; int value; bool leading; };
    // readInt skips leading spaces, takes a sign and ignores trailing characters. A sign followed
    // by a space is no number, and values past the int range saturate to its ends.
    const IntCase ints[] = {
        { "12", 12, true }, { "  -7x", -7, true }, { "+5", 5, true }, { "abc", 0, false }, { "", 0, false },
        { "- 5", 0, false }, { "99999999999", 2147483647, true }, { "-99999999999", -2147483647 - 1, true },
    };

    for (const auto& c : ints)
    {
        EXPECT_EQ (readInt (c.text), c.value) << c.text;
        EXPECT_EQ (hasLeadingNumber (c.text), c.leading) << c.text;
    }

    // A colour may start with "#" or "0x". Six digits alone leave the alpha byte at zero, as in
    // 0x00dadadc.
    EXPECT_EQ (readColour ("#7fdadadc"), 0x7fdadadcu);
    EXPECT_EQ (readColour ("0x7fdadadc"), 0x7fdadadcu);
    EXPECT_EQ (readColour ("dadadc"), 0x00dadadcu);

    // Latin-1: every byte one character.
    const char accented[] = { 'a', (char) 0xc3, (char) 0xa9 };
    // The two bytes of é in UTF-8 count as two characters, because each byte is read on its own.
    EXPECT_EQ (latin1ToString (accented, 3).length(), 3);
}

TEST (HostileLayouts, APictureLeftOutForItsSizeIsReportedUnderATitleOfItsOwn)
{
    // A camera photo of 12 megapixels as the background of a 1000 x 750 face: the face
    // opens with every widget, and its box says what happened, not that the layout is
    // broken.
    SkinOnEngine s;
    // The photo claims 4000 x 3000 pixels, twelve million in all. It is given as the engine's
    // background for a face of 1000 x 750.
    const auto photo = vtr::test::jpegClaiming (4000, 3000);
    s.engine.imageSize = (int32_t) photo.size();
    s.engine.imageData.reset (new uint8_t[photo.size()]);
    std::memcpy (s.engine.imageData.get(), photo.data(), photo.size());
    s.load (player ("<label 8=\"Pad\"/><knob x=\"60\"/><fader x=\"120\"/><keyboard y=\"600\" width=\"1000\" height=\"150\"/>",
                    "width=\"1000\" height=\"750\""));

    // The background is dropped, but all four widgets are built and the face keeps its width.
    EXPECT_FALSE (s.skin.background.isValid());
    EXPECT_EQ (s.skin.widgets.size(), 4);
    EXPECT_EQ (s.skin.getWidth(), 1000);
    ASSERT_EQ (s.problems.size(), 1);
    // The only problem carries a title of its own, and its message must say that the face is shown
    // without the pictures.
    EXPECT_TRUE (s.problems[0].startsWith ("Layout Pictures Left Out: ")) << s.problems[0];
    EXPECT_TRUE (s.problems[0].contains ("shown without them")) << s.problems[0];
}
