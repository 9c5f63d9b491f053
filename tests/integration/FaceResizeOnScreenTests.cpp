// A face that grows while a host shows the editor, through both deliverables: the editor
// takes the face's size when its instrument has loaded, and the plug-in's window must grow
// with it and draw all of it. Read from the virtual display itself, where the plug-in draws
// into a window of its own inside the host's frame.
//
// Through the VST2 library on Linux the framework's wrapper leaves its own component at the
// old size until the X server's configure event returns, and a window painted from scratch
// in between (its first paint, or the first after three idle seconds) was set back to that
// size: the host showed the new size and the face stayed clipped for good. Through both
// binaries a repaint made before the window learned its new size left the new area blank.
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
#include <memory>

namespace
{
    using vtr::test::DisplayReader;
    using vtr::test::EditorWindow;

    using vtr::test::pump;
    using vtr::test::pumpUntil;

    /** The small face, smaller than the editor's first size (600 x 250) both ways, and the
        large one, larger both ways: 64 green labels over 790 x 264. The large face's texts
        take the layout check a while, so that an editor opened as it is chosen opens while
        it loads. */
    constexpr int smallWidth = 400, smallHeight = 150;
    constexpr int largeLabels = 64, largeWidth = 790, largeHeight = 200 + largeLabels;

    vtr::test::VtnInstrument instrumentOf (const std::string& name, std::string layout)
    {
        // A black background picture: only the labels are green.
        juce::PNGImageFormat png;
        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.layout = std::move (layout);
        inst.image = vtr::test::encodeWith (png, juce::Image (juce::Image::RGB, 8, 8, true));
        inst.groups = { vtr::test::VtnGroup { "Main", vtr::test::wholeRangeGroupParams(), { vtr::test::rampSample ("ramp.wav", 200, 100, 1) } } };
        return inst;
    }

    void writeFaces (const juce::File& folder)
    {
        folder.createDirectory();
        const auto small = "<player width=\"" + std::to_string (smallWidth) + "\" height=\"" + std::to_string (smallHeight)
                         + "\"><label x=\"4\" y=\"4\" width=\"96\" height=\"24\" 16777957=\"ff00ff00\" 8=\"Small\"/></player>";
        ASSERT_TRUE (vtr::test::writeFile (folder.getChildFile ("1 Small.vtn").getFullPathName().toStdString(),
                                           vtr::test::encodeVtn (instrumentOf ("Small", small))));
        ASSERT_TRUE (vtr::test::writeFile (folder.getChildFile ("2 Large.vtn").getFullPathName().toStdString(),
                                           vtr::test::encodeVtn (instrumentOf ("Large", vtr::test::layoutOfReferencedLabels (largeLabels, 4096)))));
    }

    /** Program 0 is Small, 1 is Large. The VST3 change reaches the plug-in in the next block. */
    void choose (juce::AudioPluginInstance& plugin, int program)
    {
        plugin.setCurrentProgram (program);
        vtr::host::PluginHost::render (plugin, {}, 64, 64);
    }

    bool showsSize (const EditorWindow& window, int w, int h)
    {
        return window.editor != nullptr && window.editor->getWidth() == w && window.editor->getHeight() == h;
    }

    /** The labels of the large face that show no green on screen. */
    juce::Array<int> undrawnLabels (const DisplayReader& screen, const EditorWindow& window)
    {
        juce::Array<int> undrawn;
        const auto origin = window.editor->getScreenPosition();

        for (int n = 0; n < largeLabels; ++n)
        {
            const auto place = vtr::test::referencedLabelPlace (n);

            if (screen.greenPixelsIn (juce::Rectangle<int> (place.x, place.y, place.w, place.h) + origin) <= 20)
                undrawn.add (n);
        }

        return undrawn;
    }

    /** The windows inside the host's frame that differ from the large face's size. */
    juce::StringArray windowsNotOfTheLargeSize (const DisplayReader& screen, const EditorWindow& window)
    {
        juce::StringArray wrong;

        for (const auto& area : screen.windowsInside ((::Window) window.frame.getWindowHandle()))
            if (area.getWidth() != largeWidth || area.getHeight() != largeHeight)
                wrong.add (juce::String (area.getWidth()) + " x " + juce::String (area.getHeight()));

        return wrong;
    }

    juce::String listed (const juce::Array<int>& numbers)
    {
        juce::StringArray texts;

        for (auto n : numbers)
            texts.add (juce::String (n));

        return texts.joinIntoString (", ");
    }
}

TEST (FaceResizeOnScreen, AFaceThatGrowsIsDrawnWholeInAWindowOfItsSize)
{
    struct Case
    {
        const char* name;
        bool openWhileLoading;  // else: opened on the small face and left idle first
        int rounds;
    };

    // An editor left open shows no change for three seconds and more, and the framework then
    // drops its window's image: the next paint starts from scratch, as a first one does.
    const Case cases[] = { { "opened as the large face is chosen, while it loads", true, 3 },
                           { "left open and idle on the small face, then the large face is chosen", false, 2 } };
    constexpr int idleMs = 3500;

    vtr::test::ScopedHome home;
    const auto installed = vtr::test::installDeliverables (home.folder);

    for (const auto& deliverable : installed)
        writeFaces (deliverable.binary.getSiblingFile ("VTRWin.instruments"));

    DisplayReader screen;
    ASSERT_NE (screen.display, nullptr);
    vtr::host::PluginHost host;

    for (const auto& deliverable : installed)
    {
        SCOPED_TRACE (deliverable.label);
        juce::String error;
        auto plugin = host.load (deliverable.binary, 44100.0, 64, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_EQ (plugin->getProgramName (1), "Large");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);

            for (int round = 0; round < c.rounds; ++round)
            {
                choose (*plugin, 0);
                vtr::test::renderOfflineBlock (*plugin, 44100.0, 64);
                std::unique_ptr<EditorWindow> window;

                if (c.openWhileLoading)
                {
                    choose (*plugin, 1);
                    window = std::make_unique<EditorWindow> (*plugin);
                }
                else
                {
                    window = std::make_unique<EditorWindow> (*plugin);
                    ASSERT_TRUE (pumpUntil ([&] { return showsSize (*window, smallWidth, smallHeight); }, 20000));
                    pump (idleMs);
                    choose (*plugin, 1);
                }

                ASSERT_NE (window->editor, nullptr);
                EXPECT_TRUE (pumpUntil ([&] { return showsSize (*window, largeWidth, largeHeight); }, 20000))
                    << window->editor->getWidth() << " x " << window->editor->getHeight();

                // The plug-in's window (and any the host holds it in) follows, and every label
                // is drawn, in a while.
                pumpUntil ([&] { return windowsNotOfTheLargeSize (screen, *window).isEmpty() && undrawnLabels (screen, *window).isEmpty(); },
                           10000);
                EXPECT_TRUE (windowsNotOfTheLargeSize (screen, *window).isEmpty())
                    << "round " << round << ": windows of " << windowsNotOfTheLargeSize (screen, *window).joinIntoString (", ");
                EXPECT_TRUE (undrawnLabels (screen, *window).isEmpty())
                    << "round " << round << ": labels not drawn: " << listed (undrawnLabels (screen, *window));

                // The framework's VST3 host (JUCE 7.0.5) answers each configure event of the
                // plug-in's window with a call it posts holding a plain pointer to its embedding
                // component; closing the editor before that call has run makes it run on freed
                // memory. The plug-in configures its window as it paints the grown face: let
                // the host handle that before the editor goes.
                pump (500);
            }
        }

        plugin.reset();
        pump (50);
    }
}
