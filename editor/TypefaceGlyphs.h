#pragma once

#include <cstddef>

namespace vtr::layout
{

/** The framework's typefaces keep every glyph they have loaded for as long as the module
    is loaded, and search them all, one by one, for each character they lay out: faces of
    many different characters would leave each later face slower, without end. The faces
    built tell how many different characters they gave the typefaces, and once those pass
    maxKept the next face starts from fresh typefaces.

    Message thread only; shared by every editor of the module. */
struct TypefaceGlyphs
{
    static constexpr size_t maxKept = 2048;

    /** Before a face's widgets are built: drops the typefaces when they hold too much. */
    static void beforeFace();

    /** After: the different characters of the face's texts. */
    static void afterFace (size_t differentCharacters);
};

} // namespace vtr::layout
