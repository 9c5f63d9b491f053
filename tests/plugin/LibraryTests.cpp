// The instrument library: which files a scan finds, their order and names, the programs
// and list rows built on it.
#include "InstrumentFixtures.h"
#include "plugin/FolderSearch.h"

#include <unistd.h>

using namespace vtr::plugintest;

namespace
{
    // No test of this binary reads or writes the settings file of the real user.
    struct PrivateHomeForAllTests : testing::Environment
    {
        // gtest calls SetUp once before the first test and TearDown after the last, so one
        // ScopedHome covers the whole run.
        void SetUp() override    { home = std::make_unique<ScopedHome>(); }
        void TearDown() override { home.reset(); }
        std::unique_ptr<ScopedHome> home;
    };

    // Registering during static initialisation makes the environment apply before any test runs.
    // gtest owns the pointer; the variable exists only to force the call.
    [[maybe_unused]] auto* const privateHome = testing::AddGlobalTestEnvironment (new PrivateHomeForAllTests());

    // Paths relative to root in the order instrumentPaths returns them, so comparisons check order
    // as well as membership.
    juce::StringArray relativePaths (const CVTR& processor, const juce::File& root)
    {
        juce::StringArray out;

        for (const auto& f : processor.instrumentPaths())
            out.add (f.getRelativePathFrom (root));

        return out;
    }

    // Creates the parent folder first, then writes text that is no instrument. A scan must
    // therefore reject the file by its content even when its extension is .vtn.
    void writeNonInstrument (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("not an instrument at all");
    }
}

TEST (Library, ScanKeepsAuthoredInstrumentsInNaturalPathOrderWithHeaderNames)
{
    ScopedHome home;
    TempFolder lib;

    // These names make natural order (1, 2, 10) differ from plain character order and mix letter
    // case. "piano 2" is expected between "Piano 1" and "Piano 10".
    writeInstrument (lib / "Piano 10.vtn", rampInstrument ("Ten"));
    writeInstrument (lib / "piano 2.vtn", rampInstrument ("Two"));
    writeInstrument (lib / "Piano 1.vtn", rampInstrument ("One"));
    writeInstrument (lib / "Organ/Church.vtn", rampInstrument ("Church"));   // by its folder's name
    writeInstrument (lib / ".hidden/Harp.vtn", rampInstrument ("Harp"));     // hidden folders count
    writeInstrument (lib / "Zither.VTN", rampInstrument ("Zither"));         // extension in any case
    // An empty third argument. The expected lists below leave this file out of the library, like
    // the two non-instruments.
    writeInstrument (lib / "Anonymous.vtn", rampInstrument ("Nobody", 1000, ""));
    writeNonInstrument (lib / "Broken.vtn");
    writeNonInstrument (lib / "Notes.txt");

    auto p = processorFor (lib.path());

    // Six of the nine written files remain. ".hidden" comes first because '.' sorts before
    // letters.
    const juce::StringArray expectedFiles { ".hidden/Harp.vtn", "Organ/Church.vtn", "Piano 1.vtn", "piano 2.vtn",
                                            "Piano 10.vtn", "Zither.VTN" };
    const juce::StringArray expectedNames { "Harp", "Church", "One", "Two", "Ten", "Zither" };

    EXPECT_EQ (relativePaths (*p, lib.root), expectedFiles);
    ASSERT_EQ (p->getNumPrograms(), expectedNames.size());
    EXPECT_EQ (p->getNumRows(), expectedNames.size());

    for (int i = 0; i < expectedNames.size(); ++i)
        EXPECT_EQ (p->getProgramName (i), expectedNames[i]) << i;

    // Indices outside 0..size-1 give an empty name rather than failing.
    EXPECT_EQ (p->getProgramName (-1), "");
    EXPECT_EQ (p->getProgramName (expectedNames.size()), "");
    EXPECT_EQ (p->instrumentFolder(), lib.path());
    EXPECT_EQ (p->authorName(), "Tester");

    // The scan asked for the first instrument.
    EXPECT_EQ (p->loadedInstrumentPath(), (lib / ".hidden/Harp.vtn").getFullPathName());
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST (Library, EmptyOrMissingFoldersGiveAnEmptyLibraryAndRequestNothing)
{
    ScopedHome home;
    TempFolder lib;
    (lib / "empty").createDirectory();

    // An empty list, a missing folder, an empty folder, a relative path and a list of only spaces
    // and separators all count as an empty library. instrumentFolder still echoes the list as
    // given.
    for (const auto& list : { juce::String(), (lib / "nowhere").getFullPathName(), (lib / "empty").getFullPathName(),
                              juce::String ("relative/folder"), juce::String (" ; ;") })
    {
        CVTR p;
        p.scanInstrumentFolder (list);

        EXPECT_EQ (p.getNumPrograms(), 0) << list;
        EXPECT_EQ (p.getNumRows(), 0);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (0), "");
        EXPECT_FALSE (p.loading());
        EXPECT_EQ (p.requestedInstrumentPath(), "");
        EXPECT_EQ (p.instrumentFolder(), list);

        // Out-of-range programs request nothing either.
        p.setCurrentProgram (0);
        // With no programs, index 0 is as far out of range as -1.
        p.setCurrentProgram (-1);
        EXPECT_FALSE (p.loading());
    }

    // None of these scans leaves a settings file behind. The scan in the next test, which finds
    // instruments, does store its list.
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST (Library, AFolderListJoinsItsFoldersInOneSortedLibrary)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "b/Bass.vtn", rampInstrument ("Bass"));
    writeInstrument (lib / "a;odd/Accordion.vtn", rampInstrument ("Accordion"));   // ';' inside quotes
    writeInstrument (lib / "c/Cello.vtn", rampInstrument ("Cello"));

    CVTR p;
    // The list mixes spaces around ';', a quoted folder whose name holds ';', an empty entry and a
    // missing folder. All files end up in one list sorted by path, not in the order the folders
    // were listed.
    const auto list = (lib / "c").getFullPathName() + " ; \"" + (lib / "a;odd").getFullPathName() + "\";;"
                      + (lib / "missing").getFullPathName() + ";" + (lib / "b").getFullPathName();
    p.scanInstrumentFolder (list);
    ASSERT_TRUE (waitForLoads (p));

    EXPECT_EQ (relativePaths (p, lib.root), juce::StringArray ({ "a;odd/Accordion.vtn", "b/Bass.vtn", "c/Cello.vtn" }));
    // The list is stored verbatim, with its spaces and quotes.
    EXPECT_EQ (PluginSettings::open()->getValue (CVTR::instrumentFolderKey()), list);
}

TEST (Library, SymbolicLinkCyclesNeitherHangTheScanNorRepeatFiles)
{
    ScopedHome home;
    TempFolder lib;
    const auto root = lib / "root";
    writeInstrument (root.getChildFile ("a.vtn"), rampInstrument ("A"));
    writeInstrument (root.getChildFile ("sub/b.vtn"), rampInstrument ("B"));
    writeInstrument (lib / "outside/c.vtn", rampInstrument ("C"));

    // Five links are made: from inside root back to root, to itself, to a folder outside root, to
    // nothing, and from that outside folder back to root. The scan must end, and the expected
    // result holds each file once with the dangling link ignored.
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("sub/back").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (".", root.getChildFile ("self").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../outside", root.getChildFile ("linked").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("nowhere", root.getChildFile ("dangling").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../../root", (lib / "outside/loop").getFullPathName().toRawUTF8()), 0);

    CVTR p;
    p.scanInstrumentFolder (root.getFullPathName());
    ASSERT_TRUE (waitForLoads (p));

    // Links to other folders are followed; every real folder is walked once.
    EXPECT_EQ (relativePaths (p, root), juce::StringArray ({ "a.vtn", "linked/c.vtn", "sub/b.vtn" }));
}

TEST (Library, ListRowsAlternateAndShowTheSelection)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "1.vtn", rampInstrument ("First"));
    writeInstrument (lib / "2.vtn", rampInstrument ("Second"));
    auto p = processorFor (lib.path());

    // The expected background at the row's right edge and the expected text colour in its left
    // half. Row 0 is white and row 1 pale blue; a selected row is blue with white text.
    struct Case { int row; bool selected; juce::uint32 background; juce::uint32 text; };
    const Case cases[] = {
        { 0, false, 0xffffffff, 0xff000000 },
        { 1, false, 0xffedf3fe, 0xff000000 },
        { 1, true,  0xff3875d7, 0xffffffff },
        { 7, false, 0xffedf3fe, 0xff000000 },   // outside the library: no text
    };

    for (const auto& c : cases)
    {
        // The image is cleared to transparent, so any pixel left undrawn cannot match an opaque
        // colour.
        juce::Image image (juce::Image::ARGB, 200, 20, true);

        {
            juce::Graphics g (image);
            g.setFont (18.0f);
            p->paintListBoxItem (c.row, g, 200, 20, c.selected);
        }

        // Pixel (199, 0) is on the far right of the top line, away from the text, so it reads the
        // background.
        EXPECT_EQ (image.getPixelAt (199, 0).getARGB(), c.background) << c.row;

        bool textDrawn = false;

        // Searches the left half for a pixel of exactly the text colour. Only an exact match
        // counts, so antialiased edges alone would not pass.
        for (int x = 0; x < 100 && ! textDrawn; ++x)
            for (int y = 0; y < 20 && ! textDrawn; ++y)
                textDrawn = image.getPixelAt (x, y).getARGB() == c.text;

        // Only rows 0 and 1 exist in this two-instrument library. Row 7 still paints its
        // background but no text.
        EXPECT_EQ (textDrawn, c.row < 2) << c.row;
    }
}

TEST (Library, FolderListsSplitLikeASearchPath)
{
    struct Case { const char* list; juce::StringArray folders; };
    // Spaces around entries are trimmed, empty entries are dropped, and double quotes keep a ';'
    // inside a folder name.
    const Case cases[] = {
        { "",                     {} },
        { "/a",                   { "/a" } },
        { " /a ; /b ;;",          { "/a", "/b" } },
        { "\"/x;y\";/z",          { "/x;y", "/z" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FolderSearch::splitFolderList (c.list), c.folders) << c.list;
}
