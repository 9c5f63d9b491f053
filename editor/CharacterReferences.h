#pragma once

// What juce::XmlDocument (JUCE 7.0.5) makes of a character reference ("&#1087;",
// "&#x43f;"), read as it reads one: the layout check needs the bytes it appends and where
// it goes on, without building anything.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vtr::layout
{

/** What the parser appends to a value or text for one reference. */
struct Expansion
{
    int64_t bytes = 0;                 // UTF-8 bytes appended
    bool nonWhitespace = false;        // whether they hold more than white space
    const char* nameStart = nullptr;   // an unknown name, which stands for itself
    const char* nameEnd = nullptr;
};

/** A character reference after its "&#".
    input:         where the parser stands, moved on as the parser moves on;
    scanned:       the characters passed over, added to;
    endsInReference: set when the parser would step over the end of the text. */
inline Expansion readCharacterReference (juce::String::CharPointerType& input, int64_t& scanned, bool& endsInReference)
{
    int64_t code = 0;

    if (*input == 'x' || *input == 'X')
    {
        ++input;

        for (int numChars = 0; input[0] != ';'; ++input)
        {
            ++scanned;
            const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);

            if (digit < 0 || ++numChars > 8)
                break;

            code = (code << 4) | digit;
        }

        // The parser steps over the character that ended the number, also when it is the
        // end of the text, and then reads what lies beyond.
        if (input[0] == 0)
        {
            endsInReference = true;
            return {};
        }

        ++input;
    }
    else if (input[0] >= '0' && input[0] <= '9')
    {
        for (int numChars = 0;; ++input)
        {
            ++scanned;
            const auto c = input[0];

            if (c == 0)
                return {};   // the parser appends nothing

            if (c == ';' || ++numChars > 12)
                break;

            code = code * 10 + ((int) c - '0');
        }

        ++input;
    }
    else
    {
        return { 1, true };   // the parser keeps the '&'
    }

    // The framework's characters are 32 bits wide, and its strings UTF-8, where the
    // character 0 ends the text: it appends nothing for it.
    const auto character = (uint32_t) code;
    const int64_t bytes = character == 0 ? 0 : character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    return { bytes, ! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) character) };
}

} // namespace vtr::layout
