#include "editor/LayoutReading.h"

#include <climits>
#include <cstring>
#include <string>

namespace vtr::layout
{

namespace
{
    bool isSpace (juce::juce_wchar c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    uint32_t bigEndian32 (const uint8_t* p) noexcept
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
    }

    uint32_t bigEndian16 (const uint8_t* p) noexcept     { return ((uint32_t) p[0] << 8) | p[1]; }
    uint32_t littleEndian16 (const uint8_t* p) noexcept  { return ((uint32_t) p[1] << 8) | p[0]; }

    std::optional<std::pair<int64_t, int64_t>> pngDimensions (const uint8_t* p, size_t size) noexcept
    {
        // Signature, then the IHDR chunk: length, "IHDR", width, height.
        if (size < 24 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return {};

        return std::make_pair ((int64_t) bigEndian32 (p + 16), (int64_t) bigEndian32 (p + 20));
    }

    std::optional<std::pair<int64_t, int64_t>> gifDimensions (const uint8_t* p, size_t size) noexcept
    {
        // The decoder sizes its picture by the first image descriptor, not the screen.
        if (size < 13)
            return {};

        int64_t width = littleEndian16 (p + 6), height = littleEndian16 (p + 8);
        size_t pos = 13;

        if ((p[10] & 0x80) != 0)
            pos += 3u * (2u << (p[10] & 7));

        while (pos < size)
        {
            if (p[pos] == 0x2c)
            {
                if (pos + 9 > size)
                    return {};

                width = std::max<int64_t> (width, littleEndian16 (p + pos + 5));
                height = std::max<int64_t> (height, littleEndian16 (p + pos + 7));
                return std::make_pair (width, height);
            }

            if (p[pos] != 0x21 || pos + 2 >= size)
                return {};

            pos += 2;   // extension introducer and label, then its sub-blocks

            while (pos < size && p[pos] != 0)
                pos += 1u + p[pos];

            ++pos;
        }

        return {};
    }

    std::optional<std::pair<int64_t, int64_t>> jpegDimensions (const uint8_t* p, size_t size) noexcept
    {
        size_t pos = 2;

        while (pos + 4 <= size)
        {
            if (p[pos] != 0xff)
                return {};

            const auto marker = p[pos + 1];

            if (marker == 0xff) { ++pos; continue; }   // fill byte
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { pos += 2; continue; }
            if (marker == 0xd9 || marker == 0xda) return {};   // no frame header before the data

            const auto length = bigEndian16 (p + pos + 2);
            const bool frameHeader = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

            if (frameHeader)
            {
                if (pos + 9 > size)
                    return {};

                return std::make_pair ((int64_t) bigEndian16 (p + pos + 7), (int64_t) bigEndian16 (p + pos + 5));
            }

            if (length < 2)
                return {};

            pos += 2 + length;
        }

        return {};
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
    std::string utf8;
    utf8.reserve (size);

    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (uint8_t) data[i];

        if (byte == 0)
            break;   // the text ends at a terminator, as a C string would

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

int elementNestingDepth (const juce::String& text, int limit)
{
    auto t = text.getCharPointer();
    int depth = 0, deepest = 0;

    const auto skipPast = [&t] (const char* end)
    {
        const auto length = (int) std::strlen (end);

        while (! t.isEmpty() && t.compareUpTo (juce::CharPointer_ASCII (end), length) != 0)
            ++t;

        if (! t.isEmpty())
            t += length;
    };

    while (! t.isEmpty())
    {
        if (*t != '<')
        {
            ++t;
            continue;
        }

        ++t;

        if (t.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)        { skipPast ("-->"); continue; }
        if (t.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)   { skipPast ("]]>"); continue; }
        if (*t == '?' || *t == '!')                                          { skipPast (">"); continue; }

        if (*t == '/')
        {
            depth = std::max (0, depth - 1);
            skipPast (">");
            continue;
        }

        // An opening tag: walk its attributes, quoted values included, to its end.
        bool selfClosing = false;
        juce::juce_wchar quote = 0, previous = 0;

        for (; ! t.isEmpty(); ++t)
        {
            const auto c = *t;

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = previous == '/';
                ++t;
                break;
            }

            previous = c;
        }

        if (! selfClosing)
        {
            deepest = std::max (deepest, ++depth);

            if (deepest > limit)
                return deepest;
        }
    }

    return deepest;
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

std::optional<std::pair<int64_t, int64_t>> imageFileDimensions (const void* data, size_t size) noexcept
{
    const auto* p = static_cast<const uint8_t*> (data);

    if (p == nullptr || size < 4)
        return {};

    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    if (size >= 8 && std::memcmp (p, pngSignature, 8) == 0)
        return pngDimensions (p, size);

    if (size >= 6 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
        return gifDimensions (p, size);

    if (p[0] == 0xff && p[1] == 0xd8)
        return jpegDimensions (p, size);

    return {};
}

juce::Image decodeBoundedImage (const void* data, size_t size, int64_t& pixelBudget)
{
    const auto dimensions = imageFileDimensions (data, size);

    if (! dimensions)
        return {};

    const auto [width, height] = *dimensions;
    const auto pixels = width * height;

    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide
        || pixels > maxPixelsPerImage || pixels > pixelBudget)
        return {};

    auto image = juce::ImageFileFormat::loadFrom (data, size);

    if (image.isValid())
        pixelBudget -= (int64_t) image.getWidth() * image.getHeight();

    return image;
}

} // namespace vtr::layout
