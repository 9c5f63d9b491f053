/*
 * Checks how CInstrumentMenu turns library paths and display names into numbered items grouped in
 * sections, how that menu becomes a juce::PopupMenu, and how the engine's groups become a group
 * menu. Each test builds a menu, flattens it to text with one of the two describe overloads, and
 * compares that text with an expected string. A change to either describe format must be made in
 * every expected string as well.
 */
#include "editor/CInstrumentMenu.h"
#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"

#include <gtest/gtest.h>

namespace
{
    // A menu as text: "title{id:text*,...}" per section, '*' marking the tick.
    juce::String describe (const CInstrumentMenu& menu)
    {
        // One entry per section. When menu.flat is set, the titles are left out, so every section
        // prints as a bare brace group.
        juce::StringArray sections;

        for (auto& section : menu.sections)
        {
            juce::StringArray items;
            for (auto& item : section.items)
                items.add (juce::String (item.id) + ":" + item.text + (item.ticked ? "*" : ""));

            sections.add ((menu.flat ? juce::String() : section.title) + "{" + items.joinIntoString (",") + "}");
        }

        return sections.joinIntoString (" ");
    }

    juce::String describe (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        // Walks the top level only and describes sub-menus by recursion, so a folder prints as
        // name{...}. A "!" would mark a disabled item; no expected string here has one, so every
        // item is expected to be enabled.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();

            if (item.subMenu != nullptr)
                items.add (item.text + "{" + describe (*item.subMenu) + "}");
            else
                items.add (juce::String (item.itemID) + ":" + item.text + (item.isTicked ? "*" : "")
                           + (item.isEnabled ? "" : "!"));
        }

        return items.joinIntoString (",");
    }
}

TEST (InstrumentMenu, GroupsTheLibraryByFolder)
{
    struct Case
    {
        juce::StringArray paths;
        const char* loaded;
        const char* expected;
    };

    // Each case gives the library paths, the loaded path and the expected text. Names are the file
    // name in capitals, so "/lib/b.vtn" shows as B, and files at the root land in an untitled
    // section.
    const Case cases[] =
    {
        { {}, "", "" },
        { { "/lib/a.vtn", "/lib/b.vtn", "/lib/c.vtn" }, "/lib/b.vtn", "{1:A,2:B*,3:C}" },
        { { "/lib/a.vtn", "/lib/b.vtn" }, "/lib/B.vtn", "{1:A,2:B}" },       // ticks compare exactly
        { { "/lib/pianos/a.vtn", "/lib/pianos/b.vtn", "/lib/strings/c.vtn" }, "/lib/strings/c.vtn",
          "pianos{1:A,2:B} strings{3:C*}" },
        // Folders in the order they first occur; a dotted folder name loses its extension.
        { { "/lib/keys.v2/a.vtn", "/lib/pads/b.vtn", "/lib/keys.v2/c.vtn" }, "",
          "keys{1:A,3:C} pads{2:B}" },
        // A path listed twice is shown twice, both with the id of its first occurrence.
        { { "/x/a.vtn", "/y/b.vtn", "/x/a.vtn" }, "/x/a.vtn", "x{1:A*,1:A*} y{2:B}" },
        { { "/a.vtn", "/lib/b.vtn" }, "", "{1:A} lib{2:B}" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        juce::Array<juce::File> paths;
        juce::HashMap<juce::String, juce::String> names;

        for (auto& p : c.paths)
        {
            paths.add (juce::File (p));
            // The name map is keyed by the full path string, the same string build receives for
            // the file.
            names.set (p, juce::File (p).getFileNameWithoutExtension().toUpperCase());
        }

        const auto menu = CInstrumentMenu::build (paths, names, c.loaded);
        EXPECT_EQ (describe (menu), juce::String (c.expected));
    }
}

TEST (InstrumentMenu, PopupMenuCarriesIdsTicksAndSubMenus)
{
    juce::Array<juce::File> paths { juce::File ("/lib/p/a.vtn"), juce::File ("/lib/q/b.vtn") };
    juce::HashMap<juce::String, juce::String> names;
    names.set ("/lib/p/a.vtn", "Alpha");   // b has no name: empty text

    // Two folders give two sub-menus. b has no entry in names, so its text is empty, but it still
    // carries id 2 and the tick.
    const auto popup = CInstrumentMenu::build (paths, names, "/lib/q/b.vtn").toPopupMenu();
    EXPECT_EQ (describe (popup), "p{1:Alpha},q{2:*}");

    juce::Array<juce::File> one { juce::File ("/lib/a.vtn") };
    // A single file at the library root gives a plain item with no sub-menu, described as just its
    // id and its empty text.
    EXPECT_EQ (describe (CInstrumentMenu::build (one, names, "").toPopupMenu()), "1:");
}

TEST (InstrumentMenu, GroupMenuTicksTheSelectedGroup)
{
    vtr::VInstrument engine;
    engine.deleteAllGroups();
    engine.addGroup ("Low");
    engine.addGroup ("High");
    // selectGroup takes a zero-based index while menu ids start at 1, so index 1 ticks item 2,
    // High.
    engine.selectGroup (1);

    EXPECT_EQ (describe (CInstrumentMenu::buildGroupMenu (engine)), "1:Low,2:High*");

    // -1 selects no group, so nothing is ticked. After deleteAllGroups the menu has no items at
    // all.
    engine.selectGroup (-1);
    EXPECT_EQ (describe (CInstrumentMenu::buildGroupMenu (engine)), "1:Low,2:High");

    engine.deleteAllGroups();
    EXPECT_EQ (describe (CInstrumentMenu::buildGroupMenu (engine)), "");
}
