#pragma once

/*  Faces whose widgets are costly to lay out or to paint, though each widget is within its
    own bounds: labels of many different characters (every new character is a glyph the
    typeface loads and then searches through at each character it draws), and large
    widgets stacked over each other (each paints its whole area, a picture scaled to it). */

#include "PictureFiles.h"
#include "ReferencedTexts.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>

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
