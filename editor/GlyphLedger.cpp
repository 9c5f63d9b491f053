#include "editor/GlyphLedger.h"

namespace vtr::layout
{

int GlyphLedger::admit (const juce::String& text, const TextLook& look)
{
    if (text.isEmpty())
        return 0;

    auto font = std::make_pair (look.fontName.toStdString(), look.fontHeight);
    const bool newFont = fonts.count (font) == 0;

    if (newFont && (int) fonts.size() >= maxFontsPerFace)
        return 0;

    auto& loaded = typefaces[font.first];
    int admitted = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++admitted)
    {
        const auto c = p.getAndAdvance();
        const bool load = loaded.insert (c).second;
        const auto cost = (int64_t) loaded.size() * glyphWork::perGlyphSearched + (load ? glyphWork::perGlyphLoaded : 0);

        if (charged + cost > maxGlyphWorkPerFace)
        {
            if (load)
                loaded.erase (c);

            break;
        }

        charged += cost;
        glyphs += load ? 1 : 0;
    }

    if (admitted > 0 && newFont)
        fonts.insert (std::move (font));

    return admitted;
}

} // namespace vtr::layout
