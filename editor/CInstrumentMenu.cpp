/*
 * Turns the library's file list into menu sections and items, and those into a juce::PopupMenu,
 * and lists the engine's groups as a second menu. build groups the paths by parent folder in one
 * pass, then makes either one untitled section or one titled section per folder; toPopupMenu reads
 * the flat flag to choose between plain items and sub-menus.
 */
#include "editor/CInstrumentMenu.h"

#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"

#include <unordered_map>

CInstrumentMenu CInstrumentMenu::build (const juce::Array<juce::File>& paths,
                                        const juce::HashMap<juce::String, juce::String>& names,
                                        const juce::String& loadedPath)
{
    CInstrumentMenu menu;

    // One pass: the index of every path's first occurrence, and the folders in the order
    // they first occur, each with its paths in library order.
    std::unordered_map<std::string, int> firstIndex;
    std::unordered_map<std::string, size_t> folderSection;
    std::vector<std::vector<int>> folderEntries;
    juce::StringArray folderPaths;

    for (int i = 0; i < paths.size(); ++i)
    {
        const auto path = paths.getReference (i).getFullPathName();
        // emplace keeps the first index of a path listed twice, so a path at indices 2 and 5 maps
        // to 2 for both.
        firstIndex.emplace (path.toStdString(), i);

        const auto folder = paths.getReference (i).getParentDirectory().getFullPathName();
        // A folder already seen returns its existing section; a new one gets the next section
        // index, and its path is added to folderPaths in the same order.
        const auto [it, added] = folderSection.emplace (folder.toStdString(), folderEntries.size());

        if (added)
        {
            folderEntries.emplace_back();
            folderPaths.add (folder);
        }

        folderEntries[it->second].push_back (i);
    }

    auto itemFor = [&] (int libraryIndex, int id)
    {
        const auto path = paths.getReference (libraryIndex).getFullPathName();
        // A path missing from names gets empty item text; the tick needs the full path to equal
        // loadedPath exactly.
        return Item { id, names.contains (path) ? names[path] : juce::String(), path == loadedPath };
    };

    // One folder gives a flat menu; an empty library has no folders, so flat is false and the loop
    // below adds no sections.
    menu.flat = folderEntries.size() == 1;

    if (menu.flat)
    {
        Section section;

        // In the flat menu ids are position + 1.
        for (int i = 0; i < paths.size(); ++i)
            section.items.push_back (itemFor (i, i + 1));

        menu.sections.push_back (std::move (section));
        return menu;
    }

    for (size_t f = 0; f < folderEntries.size(); ++f)
    {
        Section section;
        // The title drops anything after the last dot, so a folder "Strings.old" is titled
        // "Strings".
        section.title = juce::File (folderPaths[(int) f]).getFileNameWithoutExtension();

        for (auto i : folderEntries[f])
        {
            const auto path = paths.getReference (i).getFullPathName().toStdString();
            section.items.push_back (itemFor (i, firstIndex[path] + 1));
        }

        menu.sections.push_back (std::move (section));
    }

    return menu;
}

juce::PopupMenu CInstrumentMenu::toPopupMenu() const
{
    juce::PopupMenu menu;

    auto addItems = [] (juce::PopupMenu& target, const Section& section)
    {
        for (auto& item : section.items)
            target.addItem (item.id, item.text, true, item.ticked);
    };

    if (flat)
    {
        for (auto& section : sections)
            addItems (menu, section);

        return menu;
    }

    for (auto& section : sections)
    {
        juce::PopupMenu sub;
        addItems (sub, section);
        menu.addSubMenu (section.title, sub, true);
    }

    return menu;
}

juce::PopupMenu CInstrumentMenu::buildGroupMenu (const vtr::VInstrument& engine)
{
    juce::PopupMenu menu;
    const auto* selected = engine.getSelectedGroup();

    for (int i = 0; i < engine.getNumGroups(); ++i)
    {
        auto* group = engine.getGroup (i);

        if (group == nullptr)
            continue;

        juce::String name;
        // Each byte of the group name becomes the character of the same code, 0..255.
        for (auto c : group->getName())
            name += (juce::juce_wchar) (unsigned char) c;

        // Ids start at 1 because a dismissed menu reports 0; a null group skipped leaves a gap in
        // the ids.
        menu.addItem (i + 1, name, true, group == selected);
    }

    return menu;
}
