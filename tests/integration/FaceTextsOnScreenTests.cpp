// Faces opened by a host through both deliverables, and what reaches the user of them read
// from the virtual display itself: the plug-in draws into windows of its own, and its
// message boxes are windows of their own too.
#include "support/Deliverables.h"
#include "support/HostedEditor.h"
#include "support/PictureFiles.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

namespace
{
    using vtr::test::EditorWindow;

    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    bool pumpUntil (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! pred())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            pump (10);
        }

        return true;
    }

    /** The display, opened for reading what is on it. */
    struct DisplayReader
    {
        DisplayReader() : display (XOpenDisplay (nullptr)) {}
        ~DisplayReader() { if (display != nullptr) XCloseDisplay (display); }

        /** The titles of the windows shown on the display: the plug-in's message boxes are
            windows of their own, titled as the box is. */
        juce::StringArray windowTitles() const
        {
            juce::StringArray titles;
            Window root, parent, *children = nullptr;
            unsigned int count = 0;

            if (display == nullptr || XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return titles;

            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                XTextProperty name {};

                // The framework writes titles as UTF-8 text, which XFetchName doesn't return.
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                     && XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    titles.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems));
                    XFree (name.value);
                }
            }

            XFree (children);
            return titles;
        }

        Display* display;
    };

    vtr::test::VtnInstrument instrumentOf (const std::string& name, std::string layout, vtr::test::Bytes picture)
    {
        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.layout = std::move (layout);
        inst.image = std::move (picture);
        inst.groups = { vtr::test::VtnGroup { "Main", vtr::test::wholeRangeGroupParams(), { vtr::test::rampSample ("ramp.wav", 200, 100, 1) } } };
        return inst;
    }

    bool showsSize (const EditorWindow& window, int w, int h)
    {
        return window.editor != nullptr && window.editor->getWidth() == w && window.editor->getHeight() == h;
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
