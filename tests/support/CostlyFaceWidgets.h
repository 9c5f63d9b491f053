#pragma once

/*  Faces whose widgets are costly to lay out or to paint, though each widget is within its
    own bounds: labels of many different characters (every new character is a glyph the
    typeface loads and then searches through at each character it draws), in many fonts
    (each font name a typeface loading its own glyphs, each font height glyphs drawn
    anew), split into many lines, and large widgets stacked over each other (each paints
    its whole area, a picture scaled to it). */

#include "PictureFiles.h"
#include "ReferencedTexts.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vtr::test
{

/** A face of `labels` labels of `length` characters each, at the places of the referenced
    labels, every character written as a reference: character k of the face is `code (k)`. */
inline std::string layoutOfCharacterLabels (int labels, int length, const std::function<int (int64_t)>& code)
{
    std::string layout = "<player width=\"790\" height=\"" + std::to_string (200 + labels) + "\">";
    int64_t k = 0;

    for (int n = 0; n < labels; ++n)
    {
        const auto place = referencedLabelPlace (n);
        layout += "<label x=\"" + std::to_string (place.x) + "\" y=\"" + std::to_string (place.y) + "\" width=\""
                + std::to_string (place.w) + "\" height=\"" + std::to_string (place.h) + "\" 8=\"";

        for (int i = 0; i < length; ++i)
            layout += "&#" + std::to_string (code (k++)) + ";";

        layout += "\"/>";
    }

    return layout + "</player>";
}

/** Every character a different one, from `first` on. */
inline std::string layoutOfDistinctCharacters (int labels, int length, int first)
{
    return layoutOfCharacterLabels (labels, length, [first] (int64_t k) { return first + (int) k; });
}

/** Characters drawn at random (the same ones each time) from the `span` from `first` on. */
inline std::string layoutOfCharactersDrawnFrom (int labels, int length, int first, int span)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int> pick (first, first + span - 1);
    return layoutOfCharacterLabels (labels, length, [&] (int64_t) { return pick (random); });
}

/** `count` labels of `w` x `h` on a face of `side` x `side`, one under the other (wrapping
    round), label n in a font of height `height0 + n * step` (every label a font of its own
    when `step` isn't 0), all showing `text`. */
inline std::string layoutOfLabelFonts (int count, int w, int h, double height0, double step, const std::string& text, int side = 4096)
{
    std::string layout = "<player width=\"" + std::to_string (side) + "\" height=\"" + std::to_string (side) + "\">";

    for (int n = 0; n < count; ++n)
        layout += "<label x=\"0\" y=\"" + std::to_string ((n * 7) % (side - h + 1)) + "\" width=\"" + std::to_string (w) + "\" height=\""
                + std::to_string (h) + "\" 7=\"" + juce::String (height0 + n * step, 2).toStdString() + "\" 8=\"" + text + "\"/>";

    return layout + "</player>";
}

/** Two labels for each of `fontNames`, each pair holding between them the same `characters`
    different characters from U+0100 on: each typeface loads every one of them. */
inline std::string layoutOfFontNames (const std::vector<std::string>& fontNames, int characters)
{
    std::string layout = "<player width=\"800\" height=\"800\">";
    int n = 0;

    for (const auto& name : fontNames)
    {
        for (int half = 0; half < 2; ++half, ++n)
        {
            const auto place = referencedLabelPlace (n);
            layout += "<label x=\"" + std::to_string (place.x) + "\" y=\"" + std::to_string (place.y) + "\" width=\""
                    + std::to_string (place.w) + "\" height=\"" + std::to_string (place.h) + "\" 6=\"" + name + "\" 8=\"";

            for (int i = half * characters / 2; i < (half + 1) * characters / 2; ++i)
                layout += "&#" + std::to_string (0x100 + i) + ";";

            layout += "\"/>";
        }
    }

    return layout + "</player>";
}

/** The seven font names of the trial: the families installed here and the generic names. */
inline std::vector<std::string> sevenFontNames()
{
    return { "&lt;Sans-Serif&gt;", "DejaVu Sans", "DejaVu Serif", "&lt;Serif&gt;", "DejaVu Sans Mono", "&lt;Monospaced&gt;",
             "DejaVu Math TeX Gyre" };
}

/** `count` labels of `w` x `h` spread over a 4096 x 4096 face, each `characters` letters "a". */
inline std::string layoutOfLetterLabels (int count, int w, int h, int characters)
{
    std::string layout = "<player width=\"4096\" height=\"4096\">";

    for (int n = 0; n < count; ++n)
        layout += "<label x=\"" + std::to_string ((n * 17) % 4000) + "\" y=\"0\" width=\"" + std::to_string (w) + "\" height=\""
                + std::to_string (h) + "\" 8=\"" + std::string ((size_t) characters, 'a') + "\"/>";

    return layout + "</player>";
}

/** The k-th of 1,738 characters that the usual fonts draw (Latin, Greek, Cyrillic,
    mathematical and box-drawing signs, Braille), round and round: glyphs of their own,
    unlike characters a font lacks, which it draws as one box. */
inline int drawnCharacter (int64_t k)
{
    static const std::pair<int, int> ranges[] = { { 0x21, 0x7e }, { 0xa1, 0x24f }, { 0x391, 0x3a1 }, { 0x3a3, 0x3ce }, { 0x400, 0x4ff },
                                                  { 0x1e00, 0x1eff }, { 0x2200, 0x22ff }, { 0x2500, 0x257f }, { 0x2800, 0x28ff } };
    static const int total = [] { int n = 0; for (auto [a, b] : ranges) n += b - a + 1; return n; }();

    auto i = (int) (k % total);

    for (auto [a, b] : ranges)
    {
        if (i <= b - a)
            return a + i;

        i -= b - a + 1;
    }

    return 'x';
}

/** `count` labels of 4096 x 16 on the largest face, in a font of `fontHeight`, each of
    `characters` of the drawn characters above, following on from label to label. */
inline std::string layoutOfWideLabels (int count, double fontHeight, int characters)
{
    std::string layout = "<player width=\"4096\" height=\"4096\">";
    int64_t k = 0;

    for (int n = 0; n < count; ++n)
    {
        layout += "<label x=\"0\" y=\"" + std::to_string ((n * 16) % 4081) + "\" width=\"4096\" height=\"16\" 7=\""
                + juce::String (fontHeight, 2).toStdString() + "\" 8=\"";

        for (int i = 0; i < characters; ++i)
            layout += "&#" + std::to_string (drawnCharacter (k++)) + ";";

        layout += "\"/>";
    }

    return layout + "</player>";
}

/** `count` labels of 4096 x 16 on the largest face in 32 fonts of nearly 10,000 pixels,
    each one character of 120 the font draws: 3,840 tall glyphs. */
inline std::string layoutOfTallGlyphs (int count)
{
    std::string layout = "<player width=\"4096\" height=\"4096\">";

    for (int n = 0; n < count; ++n)
        layout += "<label x=\"0\" y=\"" + std::to_string ((n * 16) % 4081) + "\" width=\"4096\" height=\"16\" 7=\""
                + juce::String (10000.0 - 0.5 * (n % 32), 1).toStdString() + "\" 8=\"&#" + std::to_string (drawnCharacter ((n / 32) % 120)) + ";\"/>";

    return layout + "</player>";
}

/** The first CJK ideograph. */
constexpr int firstIdeograph = 0x4e00;

/** A `side` x `side` face with `count` widgets of tag `tag` covering it all, one over the
    other; `picture` (when not empty) is picture 1, which each widget shows. */
inline std::string layoutOfStackedWidgets (const char* tag, int count, int side, const Bytes& picture)
{
    const auto size = std::to_string (side);
    std::string layout = "<player width=\"" + size + "\" height=\"" + size + "\">";

    if (! picture.empty())
        layout += "<images><1>" + juce::MemoryBlock (picture.data(), picture.size()).toBase64Encoding().toStdString() + "</1></images>";

    const auto widget = std::string ("<") + tag + " x=\"0\" y=\"0\" width=\"" + size + "\" height=\"" + size + "\""
                      + (picture.empty() ? "" : " 1=\"1\"") + "/>";

    for (int n = 0; n < count; ++n)
        layout += widget;

    return layout + "</player>";
}

} // namespace vtr::test
