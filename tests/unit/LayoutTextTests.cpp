// Layout text is checked before juce::XmlDocument reads it: the parser recurses once per
// nested element, builds every element and attribute, and for some texts scans without
// end. The check must see the nesting the parser sees, whatever markup hides it.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"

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
        return vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes, 16 * (int64_t) text.length() + 65536);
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
