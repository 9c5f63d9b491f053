#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vtr::layout
{

/** The units of work the check charges, weighed by what each costs the parser. One unit is
    about what the parser spends on one byte when it copies a value it is building; the
    other kinds of work cost it more per step. bench_LayoutParseBench times the parser
    against these charges. */
namespace work
{
    /** Each append to an attribute value copies the value built so far, byte by byte. */
    constexpr int64_t perByteCopied = 1;
    /** A value longer than this no longer stays in the processor's caches, and from 32 MB
        on every copy is made into freshly mapped pages: the parser spends 4 to 30 times as
        much on each byte of a value beyond it, so those bytes are charged at the second
        weight. No face needs values this long. */
    constexpr int64_t valueBytesInCache = 256 * 1024;
    constexpr int64_t perByteCopiedBeyondCache = 16;
    /** A character the parser passes over: read, or searched through for a delimiter. */
    constexpr int64_t perCharScanned = 16;
    /** Each character of the document type that an unknown reference is compared with. */
    constexpr int64_t perDocumentTypeChar = 32;
    /** Each word of it the reference is compared with, on top: a comparison of two strings
        costs the parser more than their characters, and empty words have none. */
    constexpr int64_t perDocumentTypeWord = 96;
    /** Each word equal to the reference's name costs it more again: the parser then looks
        at the word before it too (an empty name equals every empty word). */
    constexpr int64_t perDocumentTypeWordMatched = 512;
    /** Each pooled name moved along in the framework's sorted pool to make room for a new one. */
    constexpr int64_t perNameMoved = 4;
}

/** What reading a text with juce::XmlDocument would take, found without reading it. */
struct LayoutTextCheck
{
    int deepestNesting = 0;      // deepest element nesting the parser would recurse to
    int64_t nodes = 0;           // elements, text elements and attributes it would build
    int64_t work = 0;            // the work units charged, up to where the check stopped
    bool tooDeep = false, tooManyNodes = false, tooCostly = false;
    bool declaresEntities = false;   // a document type declaring entities, or a large one
    bool endsInReference = false;    // text the parser would read past the end of

    /** Why the parser mustn't be given the text; empty when it may. */
    juce::String problem() const;
};

/** Walks the text as juce::XmlDocument scans it (start tags and attributes, quoted values,
    comments, processing instructions, CDATA, the document type, entity references in text,
    which the parser reads as markup when they start with '<'), counting instead of
    building, and stops as soon as a limit is passed. `workLimit` bounds the work units
    (above) of everything the parser would do: the characters it scans, counting rescans
    (some texts make the parser search to the end over and over), the bytes it copies (an
    attribute value is copied whole at each reference in it), the document type it compares
    (each unknown reference is looked up in it) and the names it pools (each new element or
    attribute name moves the names pooled before it). Rescans and copies are charged by
    arithmetic, so the check itself reads the text about once; a text the parser would go
    round for ever is found as such. */
LayoutTextCheck checkLayoutText (const juce::String& text, int depthLimit, int64_t nodeLimit, int64_t workLimit);

} // namespace vtr::layout
