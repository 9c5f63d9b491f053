// Faces whose texts are in another script, opened by a host through both deliverables: a
// layout is read one byte a character, so such texts are written as numeric character
// references, and the longest a face shows must open whole, every label showing its text
// and no message box. What reaches the user is read from the virtual display itself: the
// plug-in draws into windows of its own, and its boxes are windows of their own too.
#include "support/MessagePump.h"
#include "support/Deliverables.h"
#include "support/DisplayReader.h"
#include "support/HostedEditor.h"
#include "support/OfflineBlock.h"
#include "support/PictureFiles.h"
#include "support/ReferencedTexts.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    using vtr::test::DisplayReader;
    using vtr::test::EditorWindow;

    using vtr::test::pump;
    using vtr::test::pumpUntil;

    struct Face
    {
        const char* name;
        int labels, characters;
    };

    const Face faces[] = { { "A One Label", 1, 4600 }, { "B Three Labels", 3, 2800 }, { "C Full Face", 64, 4096 } };

    vtr::test::VtnInstrument instrumentOf (const std::string& name, std::string layout, vtr::test::Bytes picture)
    {
        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.layout = std::move (layout);
        inst.image = std::move (picture);
        inst.groups = { vtr::test::VtnGroup { "Main", vtr::test::wholeRangeGroupParams(), { vtr::test::rampSample ("ramp.wav", 200, 100, 1) } } };
        return inst;
    }

    /** Selects the program named `name` and returns once it has loaded: the VST3 change
        reaches the plug-in in the next block, and an offline block waits for every load
        requested before it. */
    void selectProgramAndFinishItsLoad (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (int p = 0; p < plugin.getNumPrograms(); ++p)
            if (plugin.getProgramName (p) == name)
                plugin.setCurrentProgram (p);

        vtr::host::PluginHost::render (plugin, {}, 64, 64);
        vtr::test::renderOfflineBlock (plugin, 44100.0, 64);
    }

    bool showsSize (const EditorWindow& window, int w, int h)
    {
        return window.editor != nullptr && window.editor->getWidth() == w && window.editor->getHeight() == h;
    }
}

TEST (FaceTextsOnScreen, TextsInOtherScriptsOpenWholeWithNoBox)
{
    // Once refused by the layout check as too complex to read: no widget at all and a
    // "Layout XML Format Error" box, for texts the parser reads in a millisecond.
    vtr::test::ScopedHome home;
    const auto installed = vtr::test::installDeliverables (home.folder);
    juce::PNGImageFormat png;
    const auto black = vtr::test::encodeWith (png, juce::Image (juce::Image::RGB, 8, 8, true));

    for (const auto& deliverable : installed)
    {
        const auto folder = deliverable.binary.getSiblingFile ("VTRWin.instruments");
        folder.createDirectory();

        for (const auto& face : faces)
            ASSERT_TRUE (vtr::test::writeFile (folder.getChildFile (juce::String (face.name) + ".vtn").getFullPathName().toStdString(),
                                               vtr::test::encodeVtn (instrumentOf (face.name, vtr::test::layoutOfReferencedLabels (face.labels, face.characters), black))));
    }

    DisplayReader screen;
    ASSERT_NE (screen.display, nullptr);
    vtr::host::PluginHost host;

    for (const auto& deliverable : installed)
    {
        SCOPED_TRACE (deliverable.label);
        juce::String error;
        auto plugin = host.load (deliverable.binary, 44100.0, 64, error);
        ASSERT_NE (plugin, nullptr) << error;

        for (const auto& face : faces)
        {
            SCOPED_TRACE (face.name);

            // Opened once the face has loaded, so the editor is built at the face's size: a
            // face that grows while the editor is open is covered by FaceResizeOnScreen.
            selectProgramAndFinishItsLoad (*plugin, face.name);
            EditorWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr);

            // The face has its own size once read; a refused layout leaves the editor as it was.
            EXPECT_TRUE (pumpUntil ([&] { return showsSize (window, 790, 200 + face.labels); }, 20000))
                << window.editor->getWidth() << " x " << window.editor->getHeight();

            // The host's window follows the face's size, and the face is drawn, in a while.
            const auto origin = window.editor->getScreenPosition();
            const auto greenIn = [&] (int n)
            {
                const auto place = vtr::test::referencedLabelPlace (n);
                return screen.greenPixelsIn (juce::Rectangle<int> (place.x, place.y, place.w, place.h) + origin);
            };
            const auto allDrawn = [&]
            {
                for (int n = 0; n < face.labels; ++n)
                    if (greenIn (n) <= 20)
                        return false;

                return true;
            };

            pumpUntil (allDrawn, 10000);

            for (int n = 0; n < face.labels; ++n)
                EXPECT_GT (greenIn (n), 20) << "label " << n;

            // Boxes are posted: give one the time to open.
            pump (500);
            const auto titles = screen.windowTitles();
            EXPECT_FALSE (titles.contains ("Layout XML Format Error")) << titles.joinIntoString (", ");
            EXPECT_FALSE (titles.contains ("Layout Pictures Left Out")) << titles.joinIntoString (", ");
        }

        plugin.reset();
        pump (50);
    }
}

TEST (FaceTextsOnScreen, APictureLeftOutForItsSizeIsTitledSo)
{
    // A camera photo of 12 megapixels as the background of a 1000 x 750 face: the face
    // opens, without it, and its box says so instead of calling the layout broken.
    vtr::test::ScopedHome home;
    const auto installed = vtr::test::installDeliverables (home.folder);
    const auto layout = "<player width=\"1000\" height=\"750\"><label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 8=\"Pad\"/>"
                        "<knob x=\"10\" y=\"40\"/></player>";

    for (const auto& deliverable : installed)
    {
        const auto file = deliverable.binary.getSiblingFile ("VTRWin.instruments").getChildFile ("Photo.vtn");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (vtr::test::writeFile (file.getFullPathName().toStdString(),
                                           vtr::test::encodeVtn (instrumentOf ("Photo", layout, vtr::test::jpegClaiming (4000, 3000)))));
    }

    DisplayReader screen;
    ASSERT_NE (screen.display, nullptr);
    vtr::host::PluginHost host;

    for (const auto& deliverable : installed)
    {
        SCOPED_TRACE (deliverable.label);
        juce::String error;
        auto plugin = host.load (deliverable.binary, 44100.0, 64, error);
        ASSERT_NE (plugin, nullptr) << error;

        {
            EditorWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr);
            EXPECT_TRUE (pumpUntil ([&] { return showsSize (window, 1000, 750); }, 20000));
            EXPECT_TRUE (pumpUntil ([&] { return screen.windowTitles().contains ("Layout Pictures Left Out"); }, 10000))
                << screen.windowTitles().joinIntoString (", ");
            EXPECT_FALSE (screen.windowTitles().contains ("Layout XML Format Error"));
        }

        // The box goes with the editor.
        EXPECT_TRUE (pumpUntil ([&] { return ! screen.windowTitles().contains ("Layout Pictures Left Out"); }, 10000));
        plugin.reset();
        pump (50);
    }
}
