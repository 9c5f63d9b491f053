#include "editor/LayoutReading.h"

#include "editor/LayoutTextCheck.h"
#include "editor/PictureDecoding.h"

#include <climits>
#include <cstring>
#include <string>

namespace vtr::layout
{

namespace
{
    constexpr int64_t minLayoutWorkLimit = 8 * 1024 * 1024;

    bool isSpace (juce::juce_wchar c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
}

int readInt (const juce::String& text) noexcept
{
    auto t = text.getCharPointer();

    while (isSpace (*t))
        ++t;

    bool negative = false;

    if (*t == '-' || *t == '+')
        negative = (t.getAndAdvance() == '-');

    int64_t value = 0;

    for (auto c = *t; c >= '0' && c <= '9'; c = *++t)
        value = std::min<int64_t> (value * 10 + (c - '0'), (int64_t) INT_MAX + 1);

    if (negative)
        value = -value;

    return (int) juce::jlimit<int64_t> (INT_MIN, INT_MAX, value);
}

bool hasLeadingNumber (const juce::String& text) noexcept
{
    auto t = text.getCharPointer();

    while (isSpace (*t))
        ++t;

    if (*t == '-' || *t == '+')
        ++t;

    return *t >= '0' && *t <= '9';
}

bool readBool (const juce::String& text) noexcept
{
    auto t = text.getCharPointer();

    while (isSpace (*t))
        ++t;

    const auto c = *t;
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

juce::uint32 readColour (const juce::String& text) noexcept
{
    return (juce::uint32) text.getHexValue32();
}

int intAttribute (const juce::XmlElement& element, const char* name, int fallback)
{
    const auto* value = element.hasAttribute (name) ? &element.getStringAttribute (name) : nullptr;
    return value != nullptr ? readInt (*value) : fallback;
}

int clampSide (int value) noexcept      { return juce::jlimit (0, maxSide, value); }
int clampPosition (int value) noexcept  { return juce::jlimit (-maxSide, maxSide, value); }

juce::String latin1ToString (const char* data, size_t size)
{
    // The text ends at a terminator, as a C string would.
    size_t length = 0, upper = 0;

    for (; length < size && data[length] != 0; ++length)
        upper += ((uint8_t) data[length] >= 0x80) ? 1 : 0;

    // Plain ASCII, the usual case, is copied once; a layout can be tens of megabytes.
    if (upper == 0)
        return juce::String (data, length);

    std::string utf8;
    utf8.reserve (length + upper);

    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = (uint8_t) data[i];

        if (byte < 0x80)
        {
            utf8.push_back ((char) byte);
        }
        else
        {
            utf8.push_back ((char) (0xc0 | (byte >> 6)));
            utf8.push_back ((char) (0x80 | (byte & 0x3f)));
        }
    }

    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

juce::String layoutTextProblem (const juce::String& text)
{
    // A real layout's scan passes over each character a few times; far more means the
    // parser would rescan the text over and over, or copy a growing value again and again.
    // The floor lets a small layout do what takes the parser some milliseconds.
    const auto workLimit = 16 * (int64_t) text.getNumBytesAsUTF8() + minLayoutWorkLimit;
    return checkLayoutText (text, maxNestingDepth, maxLayoutNodes, workLimit).problem();
}

std::optional<juce::MemoryBlock> decodeBase64Block (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return {};

    // The decoder would size its block by this count before reading a character.
    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto characters = (int64_t) text.length() - dot - 1;

    if (count <= 0 || count > maxImageFileBytes || count > (characters * 6) / 8 + 1
        || text.substring (0, dot).getIntValue() != (int) count)
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || (int64_t) block.getSize() != count)
        return {};

    return block;
}

juce::Image decodeBoundedImage (const void* data, size_t size, FaceBudget& budget)
{
    if (budget.pictures <= 0)
    {
        budget.exceeded = true;
        return {};
    }

    --budget.pictures;
    auto result = picture::decodePicture (data, size, std::min (maxPixelsPerImage, budget.pixels), budget.decodeWork);

    // A refused picture's work was done all the same.
    budget.decodeWork -= std::min (result.work, budget.decodeWork);
    budget.exceeded = budget.exceeded || result.outcome == picture::Outcome::tooLarge
                                      || result.outcome == picture::Outcome::tooCostly;

    if (result.image.isValid())
        budget.pixels -= (int64_t) result.image.getWidth() * result.image.getHeight();

    return result.image;
}

juce::String boundedWidgetText (const juce::String& text, FaceBudget& budget)
{
    // Laid out glyph by glyph whenever it is drawn: megabytes of text take gigabytes.
    const auto longest = (int) std::min<int64_t> (maxWidgetTextChars, std::max<int64_t> (0, budget.textChars));
    const auto shown = text.length() > longest ? text.substring (0, longest) : text;
    budget.textChars -= shown.length();
    return shown;
}

} // namespace vtr::layout
