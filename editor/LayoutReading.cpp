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

int64_t layoutWorkLimit (size_t textBytes) noexcept
{
    // The check charges the parser's work in units of about one byte copied (see
    // LayoutTextCheck.h). bench_LayoutParseBench times the parser against those charges
    // (JUCE 7.0.5, release build, one core of a shared x86-64 machine): per unit it spends
    //   0.012 to 0.052 ns on values copied at each reference (1-byte to 4-byte characters,
    //                 values of up to a megabyte; the bytes of a value beyond 256 KB,
    //                 which fall out of the caches, weigh 16 units: 0.005 to 0.04 ns),
    //   0.030 to 0.058 ns on unknown references compared with the document type's
    //                 words (a run of separators is a run of empty words) and characters,
    //   0.017 to 0.022 ns on names moved along in the name pool,
    //   0.028 to 0.055 ns on stretches searched again and again.
    // 2^35 units are therefore 0.4 to 1.9 s of the parser's time there: whatever it reads
    // in a quarter of a second passes, with room for slower machines, and nothing that
    // would take it more than about two seconds does. Referenced texts as long as a face
    // shows (64 labels of 4,096 two-byte characters) cost 1.1 G units, 30 to 50 ms.
    // Reading each character costs the parser more than a unit, but only once or a few
    // times: 16 readings of every character are allowed on top, 8 G units for a text of
    // the largest size, which the parser reads in under half a second.
    constexpr int64_t allowance = int64_t (1) << 35;
    constexpr int64_t readings = 16;
    return readings * work::perCharScanned * (int64_t) textBytes + allowance;
}

juce::String layoutTextProblem (const juce::String& text)
{
    const auto limit = layoutWorkLimit (text.getNumBytesAsUTF8());
    return checkLayoutText (text, maxNestingDepth, maxLayoutNodes, limit).problem();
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

int reserveNameTextRoom (FaceBudget& budget)
{
    const auto room = (int) std::min<int64_t> (maxWidgetTextChars, std::max<int64_t> (0, budget.textChars));
    budget.textChars -= room;
    return room;
}

LeftOutReport describeWhatWasLeftOut (const FaceBudget& budget)
{
    juce::StringArray kinds, sentences;

    if (budget.exceeded)
    {
        kinds.add ("Pictures");
        sentences.add ("Some pictures of this instrument's face are too large, too costly to decode or too many "
                       "(a face holds pictures of up to " + juce::String (maxPixelsPerImage >> 20) + " megapixels each, "
                       + juce::String (maxPixelsPerLayout >> 20) + " megapixels and " + juce::String (maxImages)
                       + " pictures in all), so the face is shown without them. Smaller pictures would show.");
    }

    if (budget.textsCut)
    {
        kinds.add ("Texts");
        sentences.add ("The texts of this instrument's face are too costly to draw quickly: too many different "
                       "characters (about " + juce::String (maxGlyphWorkPerFace / glyphWork::perGlyphLoaded) + " in all "
                       "fonts together), too many fonts (a face draws its texts in up to " + juce::String (maxFontsPerFace)
                       + " fonts), or too much text drawn at each paint in too many different characters. They are cut "
                       "short from where that was reached. Fewer or shorter texts, of fewer different characters or "
                       "fonts, would show whole.");
    }

    if (budget.widgetsLeftOut)
    {
        kinds.add ("Widgets");
        sentences.add ("The widgets of this instrument's face cover too large an area together, painted one over "
                       "the other, so the face is shown without the large widgets that come after that was reached. "
                       "Fewer or smaller widgets would show.");
    }

    if (kinds.isEmpty())
        return {};

    const auto last = kinds[kinds.size() - 1];
    kinds.remove (kinds.size() - 1);
    const auto named = kinds.isEmpty() ? last : kinds.joinIntoString (", ") + " and " + last;
    return { "Layout " + named + " Left Out", sentences.joinIntoString ("\n\n") };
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

juce::String boundedWidgetText (const juce::String& text, FaceBudget& budget, const TextLook& look)
{
    // Laid out glyph by glyph whenever it is drawn: megabytes of text take gigabytes.
    const auto longest = (int) std::min<int64_t> (maxWidgetTextChars, std::max<int64_t> (0, budget.textChars));
    auto shown = text.length() > longest ? text.substring (0, longest) : text;
    budget.textChars -= shown.length();

    // Drawn glyph by glyph from typefaces that search their glyphs one by one: many
    // different characters or fonts take minutes, however short each text.
    const auto admitted = budget.glyphs.admit (shown, look);

    if (admitted < shown.length())
    {
        shown = shown.substring (0, admitted);
        budget.textsCut = true;
    }

    return shown;
}

} // namespace vtr::layout
