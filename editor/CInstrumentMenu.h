#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vtr
{
class VInstrument;
}

/** The contents of the editor's two popup menus, built from the library and the engine.

    The instrument menu lists the library: flat when every instrument lies in one folder,
    else one sub-menu per folder (in the order the folders first occur in the sorted
    library, titled with the folder's name without extension). An item's id is its
    library index + 1 (for a path listed twice, the index of its first occurrence); the
    instrument whose path equals the loaded one is ticked. The group menu lists the
    engine's groups with ids index + 1, the selected one ticked. */
struct CInstrumentMenu
{
    struct Item
    {
        int id = 0;
        juce::String text;
        bool ticked = false;
    };

    struct Section
    {
        juce::String title;       // empty for the flat menu
        std::vector<Item> items;
    };

    bool flat = true;
    std::vector<Section> sections;

    static CInstrumentMenu build (const juce::Array<juce::File>& paths,
                                  const juce::HashMap<juce::String, juce::String>& names,
                                  const juce::String& loadedPath);

    juce::PopupMenu toPopupMenu() const;

    static juce::PopupMenu buildGroupMenu (const vtr::VInstrument& engine);
};
