#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vtr::layout
{

/** What reading a text with juce::XmlDocument would take, found without reading it. */
struct LayoutTextCheck
{
    int deepestNesting = 0;      // deepest element nesting the parser would recurse to
    int64_t nodes = 0;           // elements, text elements and attributes it would build
    bool tooDeep = false, tooManyNodes = false, tooCostly = false;
    bool declaresEntities = false;   // a document type declaring entities, or a large one
    bool endsInReference = false;    // text the parser would read past the end of

    /** Why the parser mustn't be given the text; empty when it may. */
    juce::String problem() const;
};

/** Walks the text exactly as juce::XmlDocument scans it (start tags and attributes, quoted
    values, comments, processing instructions, CDATA, the document type, entity references
    in text, which the parser reads as markup when they start with '<'), counting instead
    of building, and stops as soon as a limit is passed. `workLimit` bounds the characters
    scanned, counting rescans (some texts make the parser scan to the end over and over,
    or go round for ever), the characters it copies (an attribute value is copied whole at
    each reference in it), those it compares (each unknown reference is looked up in
    the whole document type) and the names it pools (each new element or attribute name
    moves the names pooled before it). */
LayoutTextCheck checkLayoutText (const juce::String& text, int depthLimit, int64_t nodeLimit, int64_t workLimit);

} // namespace vtr::layout
