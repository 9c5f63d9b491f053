#pragma once

/*  Faces whose texts are in another script. A layout is read one byte a character, so such
    text can only be written as numeric character references ("&#1087;"), as an XML writer
    with ASCII output writes it. */

#include <string>

namespace vtr::test
{

/** The code of the i-th letter of a Cyrillic text: the 32 lower-case letters а to я in turn. */
inline int cyrillicCode (int i)  { return 0x430 + i % 32; }

/** `characters` Cyrillic letters, each written as a decimal reference. */
inline std::string cyrillicReferences (int characters)
{
    std::string text;
    text.reserve ((size_t) characters * 7);

    for (int i = 0; i < characters; ++i)
        text += "&#" + std::to_string (cyrillicCode (i)) + ";";

    return text;
}

/** Where label `n` of a face of referenced labels sits: 8 to a row, 96 x 24 each. */
struct LabelPlace { int x, y, w, h; };
inline LabelPlace referencedLabelPlace (int n)  { return { 4 + 98 * (n % 8), 4 + 28 * (n / 8), 96, 24 }; }

/** A face 790 wide and 200 + `labels` high holding `labels` labels of `characters` Cyrillic
    letters each, drawn in green (0xff00ff00) at the places above. */
inline std::string layoutOfReferencedLabels (int labels, int characters)
{
    const auto text = cyrillicReferences (characters);
    std::string layout = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<player width=\"790\" height=\""
                       + std::to_string (200 + labels) + "\">";

    for (int n = 0; n < labels; ++n)
    {
        const auto place = referencedLabelPlace (n);
        layout += "<label x=\"" + std::to_string (place.x) + "\" y=\"" + std::to_string (place.y) + "\" width=\""
                + std::to_string (place.w) + "\" height=\"" + std::to_string (place.h) + "\" 16777957=\"ff00ff00\" 8=\""
                + text + "\"/>";
    }

    return layout + "</player>";
}

} // namespace vtr::test
