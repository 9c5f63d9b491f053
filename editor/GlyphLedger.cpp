#include "editor/GlyphLedger.h"

namespace vtr::layout
{

int GlyphLedger::admit (const juce::String& text)
{
    int admitted = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++admitted)
    {
        const auto c = p.getAndAdvance();
        const bool loaded = characters.insert (c).second;
        const auto cost = (int64_t) characters.size() * glyphWork::perGlyphSearched + (loaded ? glyphWork::perGlyphLoaded : 0);

        if (charged + cost > maxGlyphWorkPerFace)
        {
            if (loaded)
                characters.erase (c);

            break;
        }

        charged += cost;
    }

    return admitted;
}

} // namespace vtr::layout
