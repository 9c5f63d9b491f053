/*
 * Charges a text character by character against a face's glyph-work and cache-search budgets, and
 * stops at the first character that would go over either one. The totals add up across calls. A
 * character that is refused is removed from the sets it was just added to, and a new font with no
 * characters admitted is dropped, so the sets hold only what was charged.
 */
#include "editor/GlyphLedger.h"

namespace vtr::layout
{

int GlyphLedger::admit (const juce::String& text, const TextLook& look)
{
    if (text.isEmpty())
        return 0;

    Font font { look.fontName.toStdString(), look.fontHeight };
    const bool newFont = fonts.count (font) == 0;

    if (newFont && (int) fonts.size() >= maxFontsPerFace)
        return 0;

    auto& loaded = typefaces[font.first];
    auto& drawn = fonts[font];
    int admitted = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++admitted)
    {
        const auto c = p.getAndAdvance();
        const bool load = loaded.insert (c).second;
        const bool draw = admitted < look.drawable;
        const bool newGlyph = draw && drawn.insert (c).second;
        // The third new glyph of a typeface, for example, costs 3 + 2^20.
        const auto cost = (int64_t) loaded.size() * glyphWork::perGlyphSearched + (load ? glyphWork::perGlyphLoaded : 0);
        const auto searches = draw ? (int64_t) (drawnGlyphs + (newGlyph ? 1 : 0)) : 0;

        if (charged + cost > maxGlyphWorkPerFace || cacheSearches + searches > maxGlyphCacheSearchesPerFace)
        {
            if (load)
                loaded.erase (c);

            if (newGlyph)
                drawn.erase (c);

            break;
        }

        charged += cost;
        cacheSearches += searches;
        glyphs += load ? 1 : 0;
        drawnGlyphs += newGlyph ? 1 : 0;
    }

    if (admitted == 0 && newFont)
        fonts.erase (font);

    return admitted;
}

} // namespace vtr::layout
