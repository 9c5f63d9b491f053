// Layouts come inside instrument files that anyone can share: every one of these is
// refused or bounded, and the face is still built and drawn.
#include "SkinFixtures.h"
#include "editor/LayoutReading.h"

using namespace vtr::skintest;

namespace
{
    std::string player (const juce::String& children, const juce::String& rootAttributes = "width=\"300\" height=\"200\"")
    {
        return ("<player " + rootAttributes + ">" + children + "</player>").toStdString();
    }

    void putBigEndian (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        out.writeIntBigEndian ((int) v);
    }

    /** A PNG file whose header announces w x h, followed by no real pixel data. */
    juce::MemoryBlock pngClaiming (juce::uint32 w, juce::uint32 h)
    {
        juce::MemoryOutputStream out;
        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        out.write (signature, 8);
        putBigEndian (out, 13);
        out.write ("IHDR", 4);
        putBigEndian (out, w);
        putBigEndian (out, h);
        const unsigned char rest[] = { 8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78 };
        out.write (rest, sizeof (rest));
        out.writeRepeatedByte (0, 64);
        return out.getMemoryBlock();
    }

    /** A GIF whose screen is small but whose first picture claims 65535 x 65535. */
    juce::MemoryBlock gifClaimingHugeFrame()
    {
        juce::MemoryOutputStream out;
        out.write ("GIF89a", 6);
        const unsigned char screen[] = { 4, 0, 4, 0, 0, 0, 0 };
        out.write (screen, sizeof (screen));
        const unsigned char descriptor[] = { 0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 2, 2, 0x4c, 0x01, 0, 0x3b };
        out.write (descriptor, sizeof (descriptor));
        return out.getMemoryBlock();
    }

    juce::String base64Element (int number, const juce::String& text)
    {
        return "<images><" + juce::String (number) + ">" + text + "</" + juce::String (number) + "></images>";
    }
}

TEST (HostileLayouts, AreRefusedOrBoundedAndTheFaceStillDraws)
{
    const auto goodStrip = pngOf (stripImage (4, 8, 8));

    struct Case
    {
        const char* what;
        std::string layout;
        std::function<void (CPlayerGUI&)> check;
        bool reported = false;
    };

    const auto width = [] (int w, int h) { return [w, h] (CPlayerGUI& s) { EXPECT_EQ (s.getWidth(), w); EXPECT_EQ (s.getHeight(), h); }; };
    const auto firstWidget = [] (juce::Rectangle<int> r) { return [r] (CPlayerGUI& s) { ASSERT_FALSE (s.widgets.isEmpty()); EXPECT_EQ (s.widgets[0]->getBounds(), r); }; };
    const auto knobWithoutPicture = [] (CPlayerGUI& s)
    {
        auto* knob = dynamic_cast<CKnob*> (s.sliders[0]);
        ASSERT_NE (knob, nullptr);
        EXPECT_FALSE (knob->filmstrip.isValid());
    };
    const auto builtInThumb = [] (CPlayerGUI& s) { ASSERT_EQ (s.faders.size(), 1); EXPECT_EQ (s.faders[0]->thumbImage.getWidth(), 31); };

    std::vector<Case> cases = {
        { "negative skin size", player ("", "width=\"-5\" height=\"-7\""), width (0, 0) },
        { "huge skin size", player ("", "width=\"99999999999\" height=\"2147483647\""), width (16384, 16384) },
        { "negative widget size", player ("<knob x=\"-20\" y=\"-3\" width=\"-10\" height=\"-1\"/>"), firstWidget ({ -20, -3, 0, 0 }) },
        { "huge widget size and place", player ("<label x=\"-999999\" y=\"999999\" width=\"99999\" height=\"77777\"/>"),
          firstWidget ({ -16384, 16384, 16384, 16384 }) },
        { "negative byte count", player (base64Element (1, "-5.AAAAAAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "huge byte count", player (base64Element (1, "2000000000.AAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "count beyond the characters", player (base64Element (1, "5000.AAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "no count", player (base64Element (1, "AAAAAAAA") + "<knob 1=\"1\"/>"), knobWithoutPicture },
        { "garbage bytes", player (base64Element (1, "12.!!!!????AAAAAAAAAAAAAAAAAA") + "<fader 1=\"1\"/>"), builtInThumb },
        { "PNG claiming a huge picture", player ("<images>" + imageElement (1, pngClaiming (100000, 100000)) + "</images><fader 1=\"1\"/>"), builtInThumb },
        { "PNG over the pixel bound", player ("<images>" + imageElement (1, pngClaiming (16384, 16384)) + "</images><fader 1=\"1\"/>"), builtInThumb },
        { "PNG with a zero side", player ("<images>" + imageElement (1, pngClaiming (0, 50)) + "</images><fader 1=\"1\"/>"), builtInThumb },
        { "GIF frame beyond its screen", player ("<images>" + imageElement (1, gifClaimingHugeFrame()) + "</images><fader 1=\"1\"/>"), builtInThumb },
        { "knob frame count 0, negative and huge",
          player ("<images>" + imageElement (1, goodStrip) + "</images><knob 1=\"1\" 11=\"0\"/><knob 1=\"1\" 11=\"-3\"/><knob 1=\"1\" 11=\"999999\"/>"),
          [] (CPlayerGUI& s)
          {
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
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (dynamic_cast<RVUMeter*> (s.meters[i])->frameCount, 60);

              EXPECT_EQ (dynamic_cast<RVUMeter*> (s.meters[3])->frameCount, 6000);
              EXPECT_EQ (s.meters[3]->getHeight(), 1);
          } },
        { "VU picture wider than tall",
          player ("<images>" + imageElement (2, pngOf (stripImage (1, 40, 10))) + "</images><vu 1=\"2\" width=\"40\" height=\"10\"/>"),
          [] (CPlayerGUI& s)
          {
              auto* vu = dynamic_cast<RVUMeter*> (s.meters[0]);
              EXPECT_EQ (vu->frameCount, 0);
              EXPECT_EQ (vu->getFrameIndex(), 0);
              EXPECT_TRUE (sameColour (pixelOf (*vu, 5, 5), frameColour (0)));
          } },
        { "keyboard range backwards and outside the keys",
          player ("<keyboard 4=\"100,20\"/><keyboard 4=\"-50,-10\"/><keyboard 4=\"300\"/>"),
          [] (CPlayerGUI& s)
          {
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
              EXPECT_EQ ((int) s.buttons[0]->getProperties()["10"], 500);
              EXPECT_EQ ((int) s.buttons[1]->getProperties()["10"], -3);
          } },
        { "font heights that are no numbers", player ("<label 7=\"nan\"/><label 7=\"1e400\"/><label 7=\"-1e300\"/>"),
          [] (CPlayerGUI& s)
          {
              for (auto* label : s.labels)
                  EXPECT_TRUE (label->getFont().getHeight() >= 0.1f && label->getFont().getHeight() <= 10000.0f);
          } },
        { "deeply nested elements", player (juce::String ("<a>").repeatedString ("<a>", 100000) + juce::String ("</a>").repeatedString ("</a>", 100000)),
          width (0, 0), true },
        { "nesting at the limit inside an image", player (juce::String ("<images><1>") + juce::String ("<a>").repeatedString ("<a>", 150)
                                                         + juce::String ("</a>").repeatedString ("</a>", 150) + "</1></images><knob/>"),
          [] (CPlayerGUI& s) { EXPECT_EQ (s.widgets.size(), 1); } },
        { "too many widgets", player (juce::String ("<label/>").repeatedString ("<label/>", vtr::layout::maxWidgets + 50)),
          [] (CPlayerGUI& s) { EXPECT_EQ (s.widgets.size(), vtr::layout::maxWidgets); } },
    };

    // A document larger than any face needs.
    std::string huge = "<player>";
    huge.append (vtr::layout::maxLayoutBytes, ' ');
    huge += "</player>";
    cases.push_back ({ "very large document", huge, width (0, 0), true });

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

TEST (HostileLayouts, BackgroundPicturesAreBoundedToo)
{
    struct Case { const char* what; juce::MemoryBlock data; bool decodes; };
    const Case cases[] = {
        { "garbage", juce::MemoryBlock ("not a picture", 13), false },
        { "huge PNG header", pngClaiming (60000, 60000), false },
        { "small real picture", pngOf (stripImage (1, 30, 20)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnEngine s;
        s.engine.imageSize = (int32_t) c.data.getSize();
        s.engine.imageData.reset (new uint8_t[c.data.getSize()]);
        std::memcpy (s.engine.imageData.get(), c.data.getData(), c.data.getSize());
        s.load (player ("<knob/>"));
        EXPECT_EQ (s.skin.background.isValid(), c.decodes);
        EXPECT_EQ (s.skin.widgets.size(), 1);
        s.skin.createComponentSnapshot (s.skin.getLocalBounds());
    }
}

TEST (HostileLayouts, ReadingHelpers)
{
    using namespace vtr::layout;

    struct IntCase { const char* text; int value; bool leading; };
    const IntCase ints[] = {
        { "12", 12, true }, { "  -7x", -7, true }, { "+5", 5, true }, { "abc", 0, false }, { "", 0, false },
        { "- 5", 0, false }, { "99999999999", 2147483647, true }, { "-99999999999", -2147483647 - 1, true },
    };

    for (const auto& c : ints)
    {
        EXPECT_EQ (readInt (c.text), c.value) << c.text;
        EXPECT_EQ (hasLeadingNumber (c.text), c.leading) << c.text;
    }

    EXPECT_EQ (readColour ("#7fdadadc"), 0x7fdadadcu);
    EXPECT_EQ (readColour ("0x7fdadadc"), 0x7fdadadcu);
    EXPECT_EQ (readColour ("dadadc"), 0x00dadadcu);

    // Latin-1: every byte one character.
    const char accented[] = { 'a', (char) 0xc3, (char) 0xa9 };
    EXPECT_EQ (latin1ToString (accented, 3).length(), 3);

    EXPECT_EQ (elementNestingDepth ("<a><b/><c><d></d></c><!-- <x><y><z> --><e attr=\"<f>\"/></a>", 100), 3);
    EXPECT_EQ (elementNestingDepth ("<![CDATA[<a><a><a>]]><b/>", 100), 0);
}
