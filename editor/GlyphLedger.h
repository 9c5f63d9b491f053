#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_set>

namespace vtr::layout
{

/** The work a face's texts give the framework's typefaces each time they are drawn, in
    units of one glyph passed over in a search (bench_FacePaintBench times it). */
namespace glyphWork
{
    /** A typeface keeps the glyphs it has loaded in a list and searches it, one by one,
        for every character it lays out; so does the renderer's cache of drawn glyphs.
        Charged as the whole list, for each character. Texts are laid out again at every
        paint once a face holds more of them than the framework keeps laid out (128). */
    constexpr int64_t perGlyphSearched = 1;
    /** Loading a glyph also reads its kerning against every character of the font: the
        bulk of the work of a text of many different characters. */
    constexpr int64_t perGlyphLoaded = int64_t (1) << 20;
}

/** Glyph work a face's texts may give the typefaces: about 6,000 different characters,
    and searches of them at every character the face may hold. bench_FacePaintBench
    (JUCE 7.0.5, the DejaVu fonts, one core of a shared x86-64 machine) measures 0.36 ms
    per glyph loaded (with 0.38 ns per glyph searched, 2^20 units: about a unit's worth
    each, 0.35 ns), so the most a face may charge is opened and painted twice in about
    2.3 s, where 64 texts of 4,096 characters that are all different took 11 minutes. The
    largest ordinary texts, 64 of 4,096 characters drawn from 3,500 ideographs, charge
    4.6 G units and show whole. */
constexpr int64_t maxGlyphWorkPerFace = int64_t (3) << 31;

/** The characters of one face's texts, charged as they are given to its widgets: the
    search costs grow with the number of different characters, so a face of many texts,
    each within its own bound, can still take minutes to draw. */
class GlyphLedger
{
public:
    /** How many leading characters of `text` the face may still draw. Those are charged;
        the rest of the text is to be cut. */
    int admit (const juce::String& text);

    /** The units charged so far. */
    int64_t spent() const noexcept  { return charged; }

    /** The different characters admitted so far. */
    size_t differentCharacters() const noexcept  { return characters.size(); }

private:
    std::unordered_set<juce::juce_wchar> characters;
    int64_t charged = 0;
};

} // namespace vtr::layout
