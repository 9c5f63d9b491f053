// The editor's widgets through both deliverables, the way a user meets them: the host
// opens the plug-in's window on an instrument whose layout holds every kind of widget,
// and the mouse and keys (synthesised on the X display) move knobs and faders, click
// buttons, play keys and note buttons, choose from combo boxes and open menus. What the
// widgets did is read back from the plug-in's saved state and its audio.
#include "support/MessagePump.h"
#include "support/Deliverables.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
    using vtr::test::Deliverable;
    using vtr::test::ScopedHome;

    // Widget places of the layout below (x, y, width, height).
    const juce::Rectangle<int> gainKnob { 100, 0, 40, 40 };
    const juce::Rectangle<int> panFader { 300, 0, 40, 100 };
    const juce::Rectangle<int> filterCombo { 100, 50, 80, 20 };
    const juce::Rectangle<int> delayButton { 100, 80, 40, 20 };
    const juce::Rectangle<int> noteButton { 180, 80, 40, 20 };
    const juce::Rectangle<int> groupLabel { 0, 20, 100, 20 };
    const juce::Rectangle<int> keyboard { 0, 200, 420, 60 };

    const char* layout =
        "<player width=\"420\" height=\"300\">"
        "<label x=\"0\" y=\"0\" width=\"100\" height=\"20\" 2=\"1\"/>"
        "<label x=\"0\" y=\"20\" width=\"100\" height=\"20\" 2=\"2\"/>"
        "<knob x=\"100\" y=\"0\" width=\"40\" height=\"40\" 2=\"2\"/>"
        "<fader x=\"300\" y=\"0\" width=\"40\" height=\"100\" 2=\"3\"/>"
        "<combo x=\"100\" y=\"50\" width=\"80\" height=\"20\" 2=\"7\"/>"
        "<button x=\"100\" y=\"80\" width=\"40\" height=\"20\" 2=\"201\" 3=\"1\" 8=\"Delay\"/>"
        "<button x=\"180\" y=\"80\" width=\"40\" height=\"20\" 2=\"10\" 10=\"64\" 8=\"E\"/>"
        "<meter x=\"360\" y=\"0\" width=\"4\" height=\"40\" 2=\"1\"/>"
        "<vu x=\"370\" y=\"0\" width=\"40\" height=\"40\" 2=\"2\"/>"
        "<keyboard x=\"0\" y=\"200\" width=\"420\" height=\"60\" 4=\"48,72\"/>"
        "</player>";

    vtr::test::VtnInstrument widgetInstrument()
    {
        auto params = vtr::test::wholeRangeGroupParams();

        vtr::test::VtnInstrument inst;
        inst.name = "Widgets";
        inst.layout = layout;
        inst.params.gainDb = -12.0f;
        inst.params.filterType = 0;
        inst.params.filterCutoff = 1.0f;
        inst.groups = { vtr::test::VtnGroup { "Main", params, { vtr::test::rampSample ("w.wav", 40000, 1000, 0) } },
                        vtr::test::VtnGroup { "Other", params, { vtr::test::rampSample ("o.wav", 400, 1000, 0) } } };
        inst.groups[1].params.active = 0;
        return inst;
    }

    std::vector<Deliverable> install (const juce::File& home)
    {
        const auto installed = vtr::test::installDeliverables (home);

        for (const auto& deliverable : installed)
        {
            const auto folder = deliverable.binary.getSiblingFile ("VTRWin.instruments");
            const auto file = folder.getChildFile ("Keys/Widgets.vtn");
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (vtr::test::writeFile (file.getFullPathName().toStdString(), vtr::test::encodeVtn (widgetInstrument())));
        }

        return installed;
    }

    using vtr::test::pump;
    using vtr::test::pumpUntil;

    /** The mouse and keyboard of the X display, driven through the XTEST extension. */
    struct FakeInput
    {
        FakeInput() : display (XOpenDisplay (nullptr)) {}
        ~FakeInput() { if (display != nullptr) XCloseDisplay (display); }

        bool isAvailable() const
        {
            int event, error, major, minor;
            return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
        }

        void moveTo (juce::Point<int> p)
        {
            XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
            XFlush (display);
            pump (40);
        }

        void button (bool down)
        {
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XFlush (display);
            pump (60);
        }

        void click (juce::Point<int> p)
        {
            moveTo (p);
            button (true);
            button (false);
        }

        void key (KeySym symbol)
        {
            const auto code = XKeysymToKeycode (display, symbol);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XFlush (display);
            pump (60);
        }

        Display* display;
    };

    /** The plug-in's saved settings record (after the path in its state block). */
    struct SavedSettings
    {
        float gainDb = 0, pan = 0;
        int32_t filterType = -1, delayOn = -1;
    };

    SavedSettings savedSettings (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);

        // The hosts wrap the plug-in's own block: the VST3 host in XML with the
        // component's state in base 64, the VST2 host in a program chunk.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());

        // The plug-in's block: the instrument's path and a zero byte, then its settings.
        const juce::String tail ("Widgets.vtn");
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto size = block.getSize();
        SavedSettings s;

        for (size_t i = 0; i + (size_t) tail.length() + 1 + sizeof (vtr::InstrumentParams) <= size; ++i)
        {
            if (std::memcmp (bytes + i, tail.toRawUTF8(), (size_t) tail.length()) != 0 || bytes[i + (size_t) tail.length()] != 0)
                continue;

            vtr::InstrumentParams params;
            std::memcpy (&params, bytes + i + (size_t) tail.length() + 1, sizeof (params));
            s.gainDb = params.gainDb;
            s.pan = params.pan;
            s.filterType = params.filterType;
            s.delayOn = params.delayOn;
            break;
        }

        return s;
    }

    /** Renders a block without host MIDI: what the editor played sounds in it. */
    float renderedPeak (juce::AudioPluginInstance& plugin)
    {
        float peak = 0.0f;

        for (int i = 0; i < 4; ++i)
        {
            auto audio = vtr::host::PluginHost::render (plugin, {}, 256, 256);
            peak = std::max (peak, audio.getMagnitude (0, 0, audio.getNumSamples()));
        }

        return peak;
    }

    void silence (juce::AudioPluginInstance& plugin)
    {
        vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allSoundOff (1), 0 } }, 64, 64);
        vtr::host::PluginHost::render (plugin, {}, 4096, 256);
    }
}

TEST (EditorWidgetsInBinaries, EveryWidgetKindWorksThroughTheHostsWindow)
{
    FakeInput input;

    if (! input.isAvailable())
        GTEST_SKIP() << "no X display with the XTEST extension";

    const ScopedHome home;
    vtr::host::PluginHost host;

    for (const auto& installed : install (home.folder))
    {
        SCOPED_TRACE (installed.label);
        home.settingsFile().deleteFile();

        juce::String error;
        auto plugin = host.load (installed.binary, 44100.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (pumpUntil ([&] { return savedSettings (*plugin).gainDb == -12.0f; }, 10000));

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (50, 50);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() == 420 && editor->getHeight() == 300; }));
        pump (300);

        const auto origin = editor->getScreenPosition();
        auto at = [&] (juce::Rectangle<int> r, float fx = 0.5f, float fy = 0.5f)
        {
            return origin + juce::Point<int> (r.getX() + (int) ((float) r.getWidth() * fx), r.getY() + (int) ((float) r.getHeight() * fy));
        };

        // A toggle button switches the delay on.
        input.click (at (delayButton));
        EXPECT_TRUE (pumpUntil ([&] { return savedSettings (*plugin).delayOn == 1; }));

        // Dragging the gain knob up raises the gain.
        input.moveTo (at (gainKnob));
        input.button (true);
        for (int dy = 5; dy <= 60; dy += 5)
            input.moveTo (at (gainKnob) - juce::Point<int> (0, dy));
        input.button (false);
        EXPECT_TRUE (pumpUntil ([&] { return savedSettings (*plugin).gainDb > -12.0f; }));

        // A click on the fader's track below its thumb moves the pan.
        input.click (at (panFader, 0.5f, 0.9f));
        EXPECT_TRUE (pumpUntil ([&] { return savedSettings (*plugin).pan != 0.0f; }));

        // The combo box: its menu opens, a key chooses the next filter type.
        input.click (at (filterCombo));
        pump (200);
        input.key (XK_Down);
        input.key (XK_Down);
        input.key (XK_Return);
        EXPECT_TRUE (pumpUntil ([&] { return savedSettings (*plugin).filterType > 0; }));

        // Keys of the on-screen keyboard and note buttons play while they are held.
        silence (*plugin);
        EXPECT_EQ (renderedPeak (*plugin), 0.0f);
        input.moveTo (at (keyboard, 0.3f, 0.8f));
        input.button (true);
        EXPECT_GT (renderedPeak (*plugin), 0.0f);
        input.button (false);
        silence (*plugin);

        input.moveTo (at (noteButton));
        input.button (true);
        EXPECT_GT (renderedPeak (*plugin), 0.0f);
        input.button (false);
        input.moveTo (origin + juce::Point<int> (410, 150));
        silence (*plugin);
        EXPECT_EQ (renderedPeak (*plugin), 0.0f);

        // The group label opens its menu; the host closes the window meanwhile.
        input.click (at (groupLabel));
        pump (200);
        editor.reset();
        pump (300);
        input.key (XK_Escape);

        // The window opens again on the same face.
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 420);
        editor.reset();
        pump (100);

        plugin->releaseResources();
    }
}
