// Layout text is checked before juce::XmlDocument reads it: the parser recurses once per
// nested element, builds every element and attribute, and for some texts scans without
// end. The check must see the nesting the parser sees, whatever markup hides it.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"
#include "support/ReferencedTexts.h"

#include <gtest/gtest.h>

using vtr::layout::LayoutTextCheck;

namespace
{
    juce::String repeated (const juce::String& piece, int times)
    {
        return juce::String::repeatedString (piece, times);
    }

    int treeDepth (const juce::XmlElement& e)
    {
        int deepest = 0;

        for (auto* child : e.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, treeDepth (*child));

        return deepest + 1;
    }

    vtr::layout::LayoutTextCheck check (const juce::String& text)
    {
        return vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes,
                                             vtr::layout::layoutWorkLimit (text.getNumBytesAsUTF8()));
    }
}

TEST (LayoutText, NestingIsMeasuredAsTheParserNestsIt)
{
    // Start tags whose first '>' sits in a processing instruction or a comment, and entity
    // text that the parser reads as markup: each nests, and the check finds the depth the
    // parser builds.
    struct Case { const char* what; juce::String open, close; };
    const Case cases[] = {
        { "plain", "<a>", "</a>" },
        { "processing instruction in a tag", "<a<?/>?>>", "</a>" },
        { "comment in a tag", "<a <!--/>-->>", "</a>" },
        { "quoted '>' in a tag", "<a b=\"/>\" c='>'>", "</a>" },
        { "CDATA and comments between", "<a><![CDATA[<b>]]><!--<c>-->", "</a>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = "<player>" + repeated (c.open, 150) + repeated (c.close, 150) + "</player>";
        const auto result = check (text);
        EXPECT_TRUE (result.problem().isEmpty()) << result.problem();

        juce::XmlDocument document (text);
        const auto root = document.getDocumentElement();
        ASSERT_NE (root, nullptr) << document.getLastParseError();
        EXPECT_EQ (result.deepestNesting, treeDepth (*root));
    }
}

TEST (LayoutText, HostileTextsAreRefusedBeforeTheParserSeesThem)
{
    const auto deep = [] (const juce::String& piece, int times = 100000) { return "<player>" + repeated (piece, times) + "</player>"; };

    struct Case { const char* what; juce::String text; bool LayoutTextCheck::* flag; };
    const Case cases[] = {
        { "plain nesting", deep ("<a>"), &LayoutTextCheck::tooDeep },
        { "processing instruction in a tag", deep ("<a<?/>?>>"), &LayoutTextCheck::tooDeep },
        { "comment in a tag", deep ("<a <!--/>-->>"), &LayoutTextCheck::tooDeep },
        { "stray quote", deep ("<a \"/><b>"), &LayoutTextCheck::tooDeep },
        { "entity read as markup", "<player>&" + repeated ("<a>", 100000) + ";</player>", &LayoutTextCheck::tooDeep },
        { "many elements", deep ("<a/>", 300000), &LayoutTextCheck::tooManyNodes },
        { "many attributes", "<player " + repeated ("a=\"\" ", 300000) + "/>", &LayoutTextCheck::tooManyNodes },
        { "processing instruction the parser rereads for ever", "<player><?x?>text</player>", &LayoutTextCheck::tooCostly },
        { "references without an end, each searched for to the end", deep ("&"), &LayoutTextCheck::tooCostly },
        { "entity naming itself", "<!DOCTYPE p [<!ENTITY a \"&a;\">]><player>&a;</player>", &LayoutTextCheck::declaresEntities },
        { "large document type", "<!DOCTYPE p [" + repeated ("x ", 5000) + "]><player/>", &LayoutTextCheck::declaresEntities },
        { "character reference cut by the end", "<player 1=\"&#x41", &LayoutTextCheck::endsInReference },
        { "character reference cut by the end of an entity", "<player>&<a>&#x41;</player>", &LayoutTextCheck::endsInReference },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = check (c.text);
        EXPECT_TRUE (result.*(c.flag));
        EXPECT_TRUE (result.problem().isNotEmpty());
        EXPECT_TRUE (vtr::layout::layoutTextProblem (c.text).isNotEmpty());
    }
}

TEST (LayoutText, UsualLayoutsPass)
{
    const juce::String usual = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE player SYSTEM \"x.dtd\">\n<!-- face -->"
                               "<player width=\"593\" height=\"242\"><images><1>4.AAAA</1></images>"
                               "<label x=\"1\" 8=\"a &amp; b &#65; &#x42; &unknown;\"/><knob 2=\"101\" 16782198=\"66dfc4c4\"/>"
                               "<button 2=\"9\" 1=\"0\"/>text<![CDATA[<x>]]></player>";
    const auto result = check (usual);
    EXPECT_TRUE (result.problem().isEmpty()) << result.problem();
    EXPECT_EQ (result.deepestNesting, 3);
    EXPECT_TRUE (vtr::layout::layoutTextProblem (usual).isEmpty());
}

namespace
{
    /** `characters` references of `form` (printf-style, one number), cycling through
        `alphabet` codes from `first`. */
    std::string references (const char* form, int first, int alphabet, int characters)
    {
        std::string text;

        for (int i = 0; i < characters; ++i)
            text += juce::String::formatted (form, first + i % alphabet).toStdString();

        return text;
    }

    std::string labelsOf (const std::string& text, int labels, const std::string& before = {})
    {
        std::string layout = before + "<player width=\"790\" height=\"260\">";

        for (int n = 0; n < labels; ++n)
            layout += "<label x=\"" + std::to_string (n % 700) + "\" 8=\"" + text + "\"/>";

        return layout + "</player>";
    }
}

TEST (LayoutText, TextsInOtherScriptsPassAndReadWhole)
{
    // Written as references, the text of each label is copied again at each of its
    // characters: quadratic in the length of one text, yet a few milliseconds of the
    // parser's time for the longest texts a face shows, whatever the script.
    using vtr::test::cyrillicReferences;
    const auto mixed = [] (int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += "Tone &amp; colour &#x43f;&#x440;&#1086; &quot;" + std::to_string (i) + "&quot; ";

        return text;
    };

    const auto documentType = "<!DOCTYPE player [" + juce::String::repeatedString ("w ", 2000).toStdString() + "]>";

    struct Case { const char* what; std::string layout; int labels, length; juce::juce_wchar first; };
    const Case cases[] = {
        { "one label of 4,600 Cyrillic letters", vtr::test::layoutOfReferencedLabels (1, 4600), 1, 4600, 0x430 },
        { "three labels of 2,800", vtr::test::layoutOfReferencedLabels (3, 2800), 3, 2800, 0x430 },
        { "64 labels of 4,096, the most a face shows", vtr::test::layoutOfReferencedLabels (64, 4096), 64, 4096, 0x430 },
        { "64 labels of 4,096 Chinese characters (3 bytes each)", labelsOf (references ("&#%d;", 0x4e00, 2000, 4096), 64), 64, 4096, 0x4e00 },
        { "64 labels of 4,096 hexadecimal references to 4-byte characters", labelsOf (references ("&#x%x;", 0x1f600, 64, 4096), 64), 64, 4096, 0x1f600 },
        { "a text of words, entities and references", labelsOf (mixed (400), 2), 2, -1, 'T' },
        { "4,000 labels of 64 letters", labelsOf (cyrillicReferences (64), 4000), 4000, 64, 0x430 },
        { "20,000 unknown references looked up in a document type of 2,000 words",
          labelsOf (juce::String::repeatedString ("&nbsp;", 20000).toStdString(), 1, documentType), 1, 80000, 'n' },
        // Far more than a face shows, copied whole at each of a few references: a long value
        // costs the parser more per byte, yet a few copies of it are quickly made.
        { "a label of 8 MB of accented letters, a byte each, then 64 references",
          labelsOf (std::string (8 << 20, '\xe9') + cyrillicReferences (64), 1), 1, (8 << 20) + 64, 0xe9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = vtr::layout::latin1ToString (c.layout.data(), c.layout.size());
        EXPECT_TRUE (vtr::layout::layoutTextProblem (text).isEmpty()) << vtr::layout::layoutTextProblem (text);

        // The parser gives every label its text, decoded.
        juce::XmlDocument document (text);
        const auto root = document.getDocumentElement();
        ASSERT_NE (root, nullptr) << document.getLastParseError();
        ASSERT_EQ (root->getNumChildElements(), c.labels);
        const auto last = root->getChildElement (c.labels - 1)->getStringAttribute ("8");
        EXPECT_EQ (last[0], c.first);

        if (c.length >= 0)
            EXPECT_EQ (last.length(), c.length);
    }
}

TEST (LayoutText, ReferencedTextsThatWouldTakeTheParserSecondsAreRefused)
{
    // The parser copies a value whole at each reference in it: 400,000 references in one
    // value took it seconds, whichever form they take. So did a few thousand references in
    // a value of megabytes, which no longer stays in the processor's caches: the first of
    // these took it 3 s, the second (62 MB once read, each copy into fresh pages) 24 s.
    using vtr::test::cyrillicReferences;
    const auto oneLabel = [] (const std::string& text) { return "<player><label 8=\"" + text + "\"/></player>"; };
    const auto runsCutByReferences = [] (char letter, size_t valueBytes, int runs)
    {
        const auto piece = std::string (valueBytes / (size_t) runs, letter) + "&amp;";
        std::string text;
        text.reserve (piece.size() * (size_t) runs);

        for (int i = 0; i < runs; ++i)
            text += piece;

        return text;
    };

    const std::pair<const char*, std::string> cases[] = {
        { "400,000 Cyrillic letters", oneLabel (cyrillicReferences (400000)) },
        { "300,000 4-byte characters", oneLabel (references ("&#x%x;", 0x1f600, 64, 300000)) },
        { "250,000 words with a reference each", oneLabel (references ("word&#%d;", 0x430, 32, 250000)) },
        { "4 MB of letters cut into 8,000 runs by references", oneLabel (runsCutByReferences ('a', 4 << 20, 8000)) },
        { "31 MB of accented letters cut into 775 runs by references", oneLabel (runsCutByReferences ('\xe9', 31 << 20, 775)) },
    };

    for (const auto& [what, layout] : cases)
    {
        SCOPED_TRACE (what);
        const auto text = vtr::layout::latin1ToString (layout.data(), layout.size());
        const auto result = check (text);
        EXPECT_TRUE (result.tooCostly);
        EXPECT_TRUE (vtr::layout::layoutTextProblem (text).isNotEmpty());
    }
}
