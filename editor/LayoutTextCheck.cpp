// A scan of layout text that follows juce::XmlDocument (JUCE 7.0.5) step for step: the
// parser recurses once per nested element and can't be told to stop, so a text is measured
// here first. Each function below mirrors the parser's function of the same name; where the
// parser builds an element or attribute, this counts one. This walk recurses too, but never
// deeper than the limit it checks.
#include "editor/LayoutTextCheck.h"

#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>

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

    /** The framework keeps every element and attribute name in one sorted array, and
        pools a name it hasn't seen by moving every later name along: a text of many
        distinct names costs the parser time quadratic in their number. */
    class NamePool
    {
    public:
        /** What pooling the name may cost: the names already there, when it is new. */
        int64_t costOf (Pointer start, Pointer end)
        {
            return names.emplace (start.getAddress(), end.getAddress()).second ? (int64_t) names.size() : 0;
        }

    private:
        std::unordered_set<std::string> names;
    };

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

            return result;
        }

    private:
        Pointer input;
        const char* end;
        bool outOfData = false;
        int depth = 0;
        const int maxDepth;
        const int64_t maxNodes, maxWork;
        int64_t work = 0;
        int64_t documentTypeChars = 0;   // the document type the parser searches unknown references in
        NamePool namePool;
        LayoutTextCheck result;

        bool stopped() const noexcept
        {
            return result.tooDeep || result.tooManyNodes || result.tooCostly || result.declaresEntities || result.endsInReference;
        }

        void spend (int64_t units) noexcept
        {
            work += units;
            result.tooCostly = result.tooCostly || work > maxWork;
        }

        void countNode() noexcept
        {
            result.tooManyNodes = ++result.nodes > maxNodes;
        }

        /** The parser's search from the current place; its cost is what it passes over. */
        template <typename Needle>
        int indexOf (Needle needle) noexcept
        {
            const auto index = input.indexOf (needle);
            auto found = input;

            if (index >= 0)
                found += index;

            spend ((index >= 0 ? found.getAddress() - input.getAddress() : end - input.getAddress()) + 1);
            return index;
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
                const auto close = indexOf (juce::CharPointer_ASCII ("?>"));

                if (close < 0)
                    return false;

                input += close + 2;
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
                    spend (1);

                    if (outOfData)
                        return false;

                    if (c == '<')
                        ++n;
                    else if (c == '>')
                        --n;
                }

                // Entities declared here are expanded by the parser without bound (one may
                // name itself), and a long one is split into a token list on first use.
                const juce::String documentType (start, input);
                documentTypeChars = documentType.trim().length();
                result.declaresEntities = documentType.length() > maxDocumentTypeChars
                                       || documentType.containsIgnoreCase ("<!entity");
            }

            return ! stopped();
        }

        void skipNextWhiteSpace()
        {
            while (! stopped())
            {
                const auto before = input.getAddress();
                input.incrementToEndOfWhitespace();
                spend (1 + (input.getAddress() - before));

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto close = indexOf (juce::CharPointer_ASCII ("-->"));

                        if (close < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += close + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        input += 2;
                        const auto close = indexOf (juce::CharPointer_ASCII ("?>"));

                        if (close < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += close + 2;
                        continue;
                    }
                }

                break;
            }
        }

        /** An attribute value. The parser appends each run of characters and each
            reference to the value built so far, copying it whole every time (a string grown
            to its exact size): each append costs the length of the value. */
        void readQuotedString()
        {
            const auto quote = readNextChar();
            int64_t valueLength = 0;

            const auto append = [&] (int64_t length)
            {
                spend (valueLength + length);
                valueLength += length;
            };

            while (! outOfData && ! stopped())
            {
                const auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    juce::String expansion;
                    readEntity (expansion);
                    append (expansion.length());
                    continue;
                }

                for (int64_t run = 0;; ++run)
                {
                    const auto character = *input;
                    spend (1);

                    if (character == quote)
                    {
                        append (run);
                        ++input;
                        return;
                    }

                    if (character == '&')
                    {
                        append (run);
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
            spend (endOfToken.getAddress() - input.getAddress() + namePool.costOf (input, endOfToken));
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
                    spend (nameEnd.getAddress() - input.getAddress());
                    input = nameEnd;
                    skipNextWhiteSpace();

                    if (readNextChar() != '=')
                        return true;   // the parser's "expected '='" error

                    skipNextWhiteSpace();
                    const auto next = *input;

                    if (next == '"' || next == '\'')
                    {
                        countNode();
                        spend (namePool.costOf (nameStart, nameEnd));
                        readQuotedString();
                        continue;
                    }
                }

                break;
            }

            return true;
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
                        const auto closeTag = indexOf ((juce::juce_wchar) '>');

                        if (closeTag >= 0)
                            input += closeTag + 1;

                        break;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        input += 9;
                        const auto close = indexOf (juce::CharPointer_ASCII ("]]>"));

                        if (close < 0)
                        {
                            outOfData = true;
                            input = juce::String::CharPointerType (end);
                        }
                        else
                        {
                            countNode();
                            input += close + 3;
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
                spend (1);

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto close = indexOf (juce::CharPointer_ASCII ("-->"));

                        if (close < 0)
                        {
                            outOfData = true;
                            return false;
                        }

                        input += close + 3;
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
                    juce::String entity;
                    readEntity (entity);

                    if (entity.startsWithChar ('<') && entity[1] != 0)
                        readEntityAsMarkup (entity);
                    else
                        contentShouldBeUsed = contentShouldBeUsed || entity.containsNonWhitespaceChars();

                    continue;
                }

                for (;; ++input)
                {
                    auto nextChar = *input;
                    spend (1);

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

            input = entity.getCharPointer();
            end = input.getAddress() + entity.getNumBytesAsUTF8();
            outOfData = false;

            while (readNextElement())
            {
            }

            input = oldInput;
            end = oldEnd;
            outOfData = oldOutOfData;
        }

        void readEntity (juce::String& result)
        {
            ++input;

            for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (name);

                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    result += "x";
                    return;
                }
            }

            if (*input == '#')
            {
                ++input;

                if (*input == 'x' || *input == 'X')
                {
                    ++input;

                    for (int numChars = 0; input[0] != ';'; ++input)
                    {
                        spend (1);

                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;
                    }

                    // The parser steps over the character that ended the number, also
                    // when it is the end of the text, and then reads what lies beyond.
                    if (input[0] == 0)
                    {
                        this->result.endsInReference = true;
                        return;
                    }

                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    for (int numChars = 0;; ++input)
                    {
                        spend (1);
                        const auto c = input[0];

                        if (c == 0)
                            return;

                        if (c == ';' || ++numChars > 12)
                            break;
                    }

                    ++input;
                }
                else
                {
                    result += "&";
                    return;
                }

                result += "x";   // one character, never markup
                return;
            }

            const auto start = input;
            const auto closingSemiColon = indexOf ((juce::juce_wchar) ';');

            if (closingSemiColon < 0)
            {
                outOfData = true;
                result += "&";
                return;
            }

            // The parser compares the name with every word of the document type before it
            // lets an unknown name stand for itself: a long one makes each reference costly.
            if (documentTypeChars > 0)
                spend (documentTypeChars);

            input += closingSemiColon + 1;
            result += juce::String (start, (size_t) closingSemiColon);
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
