#include "editor/TypefaceGlyphs.h"

#include <juce_graphics/juce_graphics.h>

namespace vtr::layout
{

namespace
{
    size_t charactersGiven = 0;   // since the typefaces were last dropped
}

void TypefaceGlyphs::beforeFace()
{
    if (charactersGiven <= maxKept)
        return;

    // Fonts still in use keep the typefaces they hold; new ones get new typefaces.
    juce::Typeface::clearTypefaceCache();
    charactersGiven = 0;
}

void TypefaceGlyphs::afterFace (size_t differentCharacters)
{
    charactersGiven += differentCharacters;
}

} // namespace vtr::layout
