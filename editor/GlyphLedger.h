#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vtr::layout
{

/** The work a face's texts give the framework's typefaces, in units of one glyph passed
    over in a search (bench_FacePaintBench times it). */
namespace glyphWork
{
    /** A typeface keeps the glyphs it has loaded in a list and searches it, one by one,
        for every character it lays out; so does the renderer's cache of drawn glyphs.
        Charged as the typeface's whole list, for each character. Texts are laid out
        again at every paint once a face holds more of them than the framework keeps laid
        out (128). */
    constexpr int64_t perGlyphSearched = 1;
    /** Loading a glyph also reads its kerning against every character of the font: the
        bulk of the work of a text of many different characters. Each typeface (font
        name) loads the glyphs it draws itself. */
    constexpr int64_t perGlyphLoaded = int64_t (1) << 20;
}

/** Glyph work a face's texts may give the typefaces: about 6,000 glyphs loaded, and
    searches of them at every character the face may hold. bench_FacePaintBench (JUCE
    7.0.5, the DejaVu fonts, one core of a shared x86-64 machine) measures 0.36 ms per
    glyph loaded and 0.38 ns per glyph searched, so the most a face may charge is opened
    and painted twice in about 2.3 s, where 64 texts of 4,096 characters that are all
    different took 11 minutes. The largest ordinary texts, 64 of 4,096 characters drawn
    from 3,500 ideographs, charge 4.6 G units and show whole. */
constexpr int64_t maxGlyphWorkPerFace = int64_t (3) << 31;

/** Different fonts (font name and height) a face's texts may be drawn in. The renderer
    keeps the glyphs it has drawn for each font apart: with a font for each of thousands
    of labels, every glyph was drawn anew, at its whole height, at every paint (seconds
    each time, and more than a gigabyte for the tallest fonts). */
constexpr int maxFontsPerFace = 32;

/** The glyphs a face's texts may have drawn at each paint, each times the different
    glyphs (character and font) drawn before it. The renderer keeps the glyphs it has
    drawn in one list, of every font, and searches it, one by one, for every glyph it
    draws: up to 13.7 ns a glyph passed over (bench_FacePaintBench), so this is about
    0.9 s a paint. */
constexpr int64_t maxGlyphCacheSearchesPerFace = int64_t (64) << 20;

/** How a widget draws its text, as far as what that costs goes. */
struct TextLook
{
    juce::String fontName;   // the typeface; empty for the look-and-feel's own
    float fontHeight = 0.0f;
    /** The most characters of the text the widget may draw: what its lines hold of
        characters half as wide as the font is high (the rest is cut with an ellipsis). */
    int drawable = 0;
};

/** The texts of one face, charged as they are given to its widgets: the search costs
    grow with the number of different characters of each typeface, so a face of many
    texts, each within its own bound, can still take minutes to draw. */
class GlyphLedger
{
public:
    /** How many leading characters of `text`, drawn as `look` says, the face may still
        draw. Those are charged; the rest of the text is to be cut. */
    int admit (const juce::String& text, const TextLook& look = {});

    /** The units charged so far, and the searches of drawn glyphs. */
    int64_t spent() const noexcept  { return charged; }
    int64_t cacheSearchesSpent() const noexcept  { return cacheSearches; }

    /** The glyphs the typefaces load for the texts admitted so far. */
    size_t differentCharacters() const noexcept  { return glyphs; }

private:
    using Font = std::pair<std::string, float>;

    std::unordered_map<std::string, std::unordered_set<juce::juce_wchar>> typefaces;
    std::map<Font, std::unordered_set<juce::juce_wchar>> fonts;
    int64_t charged = 0, cacheSearches = 0;
    size_t glyphs = 0, drawnGlyphs = 0;
};

} // namespace vtr::layout
