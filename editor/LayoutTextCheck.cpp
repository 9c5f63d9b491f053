// A scan of layout text that follows juce::XmlDocument (JUCE 7.0.5) step for step: the
// parser recurses once per nested element and can't be told to stop, so a text is measured
// here first. Each function below mirrors the parser's function of the same name; where the
// parser builds an element or attribute, this counts one, and where it works, this charges
// the work (LayoutTextCheck.h). This walk recurses too, but never deeper than the limit it
// checks.
#include "editor/LayoutTextCheck.h"

#include "editor/CharacterReferences.h"
#include "editor/DocumentTypeWords.h"
#include "editor/RepeatedWork.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vtr::layout
{

namespace
{
    using Pointer = juce::String::CharPointerType;

    constexpr int maxDocumentTypeChars = 4096;

    bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        static const uint32_t legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) (std::size (legalChars) * 32))
            return (legalChars[c >> 5] & (uint32_t) (1u << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    Pointer findEndOfToken (Pointer p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    class Walk
    {
    public:
        Walk (const juce::String& text, int depthLimit, int64_t nodeLimit, int64_t workLimit)
            : input (text.getCharPointer()), end (text.getCharPointer().getAddress() + text.getNumBytesAsUTF8()),
              maxDepth (depthLimit), maxNodes (nodeLimit), maxWork (workLimit)
        {
        }

        LayoutTextCheck run()
        {
            if (! input.isEmpty() && parseHeader() && parseDTD())
                readNextElement();

            result.work = spent;
            return result;
        }

    private:
        /** The parser's searches, one for each delimiter it looks for. */
        struct Searches
        {
            RepeatedSearch headerEnd { "?>" }, commentEnd { "-->" }, cdataEnd { "]]>" }, tagEnd { ">" }, referenceEnd { ";" };
        };

        Pointer input;
        const char* end;
        bool outOfData = false;
        int depth = 0;
        const int maxDepth;
        const int64_t maxNodes, maxWork;
        int64_t spent = 0;
        int64_t documentTypeChars = 0;   // the document type the parser searches unknown references in
        DocumentTypeWords documentTypeWords;   // the words it compares each of them with
        NamePool namePool;
        Searches searches;
        LayoutTextCheck result;

        bool stopped() const noexcept
        {
            return result.tooDeep || result.tooManyNodes || result.tooCostly || result.declaresEntities || result.endsInReference;
        }

        void spend (int64_t units) noexcept
        {
            spent += units;
            result.tooCostly = result.tooCostly || spent > maxWork;
        }

        void scan (int64_t characters) noexcept  { spend (characters * work::perCharScanned); }

        void countNode() noexcept
        {
            result.tooManyNodes = ++result.nodes > maxNodes;
        }

        /** The parser's search from the current place: it passes over everything up to the
            delimiter, or to the end when there is none; charged so, whether or not the
            stretch was searched before. Null when there is none. */
        const char* find (RepeatedSearch& search) noexcept
        {
            const auto* found = search.next (input.getAddress(), end);
            scan ((found != nullptr ? found : end) - input.getAddress() + 1);
            return found;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        bool parseHeader()
        {
            skipNextWhiteSpace();

            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto* close = find (searches.headerEnd);

                if (close == nullptr)
                    return false;

                input = Pointer (close + 2);
                skipNextWhiteSpace();
            }

            return ! stopped();
        }

        bool parseDTD()
        {
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                input += 9;
                const auto start = input;

                for (int n = 1; n > 0;)
                {
                    const auto c = readNextChar();
                    scan (1);

                    if (outOfData)
                        return false;

                    if (c == '<')
                        ++n;
                    else if (c == '>')
                        --n;
                }

                // Entities declared here are expanded by the parser without bound (one may
                // name itself), and a long one is split into a token list on first use.
                const juce::String documentType (start, input - 1);
                documentTypeChars = documentType.trim().length();
                result.declaresEntities = documentType.length() > maxDocumentTypeChars
                                       || documentType.containsIgnoreCase ("<!entity");

                if (! result.declaresEntities)
                    documentTypeWords = DocumentTypeWords (documentType);
            }

            return ! stopped();
        }

        /** Steps over the markup the parser steps over; false when it ends the text. */
        bool skipMarkup (int opening, RepeatedSearch& search, int closing)
        {
            input += opening;
            const auto* close = find (search);

            if (close == nullptr)
                return false;

            input = Pointer (close + closing);
            return true;
        }

        void skipNextWhiteSpace()
        {
            while (! stopped())
            {
                const auto before = input.getAddress();
                input.incrementToEndOfWhitespace();
                scan (1 + (input.getAddress() - before));

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';

                    if (comment || input[1] == '?')
                    {
                        if (! (comment ? skipMarkup (4, searches.commentEnd, 3) : skipMarkup (2, searches.headerEnd, 2)))
                        {
                            outOfData = true;
                            break;
                        }

                        continue;
                    }
                }

                break;
            }
        }

        /** An attribute value. The parser appends each run of characters and each
            reference to the value built so far, copying it whole every time (a string grown
            to its exact size): each append costs the bytes of the value, those of a long
            value more. */
        void readQuotedString()
        {
            const auto quote = readNextChar();
            int64_t valueBytes = 0;

            const auto append = [&] (int64_t bytes)
            {
                if (bytes > 0)
                {
                    valueBytes += bytes;
                    const auto inCache = std::min (valueBytes, work::valueBytesInCache);
                    spend (inCache * work::perByteCopied + (valueBytes - inCache) * work::perByteCopiedBeyondCache);
                }
            };

            while (! outOfData && ! stopped())
            {
                const auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    append (readEntity().bytes);
                    continue;
                }

                const auto runStart = input.getAddress();

                for (;;)
                {
                    const auto character = *input;
                    scan (1);

                    if (character == quote || character == '&')
                    {
                        append (input.getAddress() - runStart);

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        break;
                    }

                    if (character == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    ++input;
                }
            }
        }

        /** True when the parser builds an element here. */
        bool readNextElement()
        {
            skipNextWhiteSpace();

            if (outOfData || stopped() || *input != '<')
                return false;

            ++input;
            auto endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                    return false;
            }

            countNode();
            scan (endOfToken.getAddress() - input.getAddress());
            pool (input, endOfToken);
            input = endOfToken;

            while (! stopped())
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    break;
                }

                if (c == '>')
                {
                    ++input;

                    if (++depth > maxDepth)
                        result.tooDeep = true;
                    else
                        readChildElements();

                    result.deepestNesting = std::max (result.deepestNesting, depth);
                    --depth;
                    break;
                }

                if (isIdentifierChar (c))
                {
                    const auto nameStart = input;
                    const auto nameEnd = findEndOfToken (input);
                    scan (nameEnd.getAddress() - input.getAddress());
                    input = nameEnd;
                    skipNextWhiteSpace();

                    if (readNextChar() != '=')
                        return true;   // the parser's "expected '='" error

                    skipNextWhiteSpace();
                    const auto next = *input;

                    if (next == '"' || next == '\'')
                    {
                        countNode();
                        pool (nameStart, nameEnd);
                        readQuotedString();
                        continue;
                    }
                }

                break;
            }

            return true;
        }

        /** An element or attribute name the parser pools. */
        void pool (Pointer start, Pointer nameEnd)
        {
            spend (namePool.movesFor (start.getAddress(), nameEnd.getAddress()) * work::perNameMoved);
        }

        void readChildElements()
        {
            while (! stopped())
            {
                const auto preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                    break;

                if (*input == '<')
                {
                    const auto c1 = input[1];

                    if (c1 == '/')
                    {
                        if (const auto* closeTag = find (searches.tagEnd))
                            input = Pointer (closeTag + 1);

                        break;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        if (skipMarkup (9, searches.cdataEnd, 3))
                        {
                            countNode();
                        }
                        else
                        {
                            outOfData = true;
                            input = Pointer (end);
                        }
                    }
                    else if (! readNextElement())
                    {
                        break;
                    }
                }
                else
                {
                    input = preWhitespaceInput;

                    if (! readText())
                        return;

                    // Nothing read: the text starts with an instruction, which reading text
                    // stops at and skipping white space steps over, so the parser would go
                    // round between the two for ever.
                    if (input == preWhitespaceInput && ! stopped())
                    {
                        result.tooCostly = true;
                        return;
                    }
                }
            }
        }

        /** A run of character data; false where the parser returns from reading children. */
        bool readText()
        {
            bool contentShouldBeUsed = false;

            while (! stopped())
            {
                const auto c = *input;
                scan (1);

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        if (! skipMarkup (4, searches.commentEnd, 3))
                        {
                            outOfData = true;
                            return false;
                        }

                        continue;
                    }

                    break;
                }

                if (c == 0)
                {
                    outOfData = true;
                    return false;
                }

                if (c == '&')
                {
                    const auto entity = readEntity();

                    if (entity.nameStart != nullptr && *entity.nameStart == '<' && entity.nameEnd - entity.nameStart > 1)
                        readEntityAsMarkup (juce::String (Pointer (entity.nameStart), Pointer (entity.nameEnd)));
                    else
                        contentShouldBeUsed = contentShouldBeUsed || entity.nonWhitespace;

                    continue;
                }

                for (;; ++input)
                {
                    auto nextChar = *input;
                    scan (1);

                    if (nextChar == '\r')
                    {
                        nextChar = '\n';

                        if (input[1] == '\n')
                            continue;
                    }

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        outOfData = true;
                        return false;
                    }

                    contentShouldBeUsed = contentShouldBeUsed || ! juce::CharacterFunctions::isWhitespace (nextChar);
                }
            }

            if (contentShouldBeUsed)
                countNode();

            return true;
        }

        /** The parser reads the text of an entity that starts with '<' as elements. */
        void readEntityAsMarkup (const juce::String& entity)
        {
            const auto oldInput = input;
            const auto oldEnd = end;
            const auto oldOutOfData = outOfData;
            const auto oldSearches = searches;

            input = entity.getCharPointer();
            end = input.getAddress() + entity.getNumBytesAsUTF8();
            outOfData = false;
            searches = {};

            while (readNextElement())
            {
            }

            input = oldInput;
            end = oldEnd;
            outOfData = oldOutOfData;
            searches = oldSearches;
        }

        /** A reference after '&': what the parser appends for it, and where it goes on. */
        Expansion readEntity()
        {
            ++input;

            for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (name);

                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    return { 1, true };
                }
            }

            if (*input == '#')
            {
                ++input;
                int64_t scanned = 0;
                const auto expansion = readCharacterReference (input, scanned, result.endsInReference);
                scan (scanned);
                return expansion;
            }

            const auto start = input.getAddress();
            const auto* closingSemiColon = find (searches.referenceEnd);

            if (closingSemiColon == nullptr)
            {
                outOfData = true;
                return { 1, true };
            }

            // The parser compares the name with every word of the document type before it
            // lets an unknown name stand for itself: a long one makes each reference costly,
            // and so do many words, empty ones too.
            spend (documentTypeChars * work::perDocumentTypeChar + documentTypeWords.size() * work::perDocumentTypeWord
                   + documentTypeWords.countEqualTo (start, closingSemiColon) * work::perDocumentTypeWordMatched);

            input = Pointer (closingSemiColon + 1);
            Expansion name { closingSemiColon - start, false, start, closingSemiColon };

            for (auto p = Pointer (start); p.getAddress() < closingSemiColon && ! name.nonWhitespace; ++p)
                name.nonWhitespace = ! juce::CharacterFunctions::isWhitespace (*p);

            return name;
        }
    };
}

juce::String LayoutTextCheck::problem() const
{
    if (tooDeep)           return "The layout's elements are nested too deeply.";
    if (tooManyNodes)      return "The layout has too many elements and attributes.";
    if (tooCostly)         return "The layout text is too complex to read.";
    if (declaresEntities)  return "The layout's document type declares entities, which layouts can't use.";
    if (endsInReference)   return "The layout text ends inside a character reference.";
    return {};
}

LayoutTextCheck checkLayoutText (const juce::String& text, int depthLimit, int64_t nodeLimit, int64_t workLimit)
{
    return Walk (text, depthLimit, nodeLimit, workLimit).run();
}

} // namespace vtr::layout
