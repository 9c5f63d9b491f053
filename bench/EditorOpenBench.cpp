// Opening and closing the editor of instruments shaped to make building their face costly,
// through built plug-in binaries hosted as a host hosts them, against a plain instrument of
// the same file size measured in the same run: the time the message thread spends (open,
// draw once, close) and the most memory the process held above what it held before.
//
// Usage (needs a display: run under xvfb-run -a):
//   bench_EditorOpenBench <VTRWin.vst3 bundle or module> <VTRWin.so> [case name ...]
// With case names, only those cases run (each still beside its plain instrument).
#include "MachineLoad.h"
#include "support/CostlyFaceInputs.h"
#include "support/HostedEditor.h"
#include "support/ReferencedTexts.h"
#include "support/ResidentPeak.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    struct Case
    {
        std::string name;
        std::function<void (vtr::test::VtnInstrument&)> shape;
    };

    std::string base64 (const vtr::test::Bytes& file)
    {
        return juce::MemoryBlock (file.data(), file.size()).toBase64Encoding().toStdString();
    }

    std::string imagesLayout (const vtr::test::Bytes& picture, int copies, int width, int height)
    {
        std::string layout = "<player width=\"" + std::to_string (width) + "\" height=\"" + std::to_string (height) + "\"><images>";

        for (int n = 1; n <= copies; ++n)
            layout += "<" + std::to_string (n) + ">" + base64 (picture) + "</" + std::to_string (n) + ">";

        layout += "</images>";

        for (int n = 1; n <= copies; ++n)
            layout += "<knob x=\"" + std::to_string (10 + 20 * n) + "\" 1=\"" + std::to_string (n) + "\"/>";

        return layout + "</player>";
    }

    std::vector<Case> cases()
    {
        using namespace vtr::test;
        return {
            { "jpeg-scans", [] (VtnInstrument& i) { i.layout = imagesLayout (jpegOfManyScans (6400, 6400, 255), 10, 334, 124); } },
            { "entity-references", [] (VtnInstrument& i) { i.layout = layoutOfEntityReferences (1000000); } },
            { "gif-surplus-codes", [] (VtnInstrument& i) { i.layout = imagesLayout (gifOfSurplusCodes (1330000), 1, 335, 125); } },
            { "png-text-chunks", [] (VtnInstrument& i)
              {
                  i.image = pngOfTextChunks (127, 4000000);
                  i.layout = "<player width=\"336\" height=\"126\"><label 8=\"x\"/></player>";
              } },
            { "long-label", [] (VtnInstrument& i) { i.layout = layoutOfLongLabel (16 * 1024 * 1024); } },
            { "document-type", [] (VtnInstrument& i) { i.layout = layoutOfDocumentTypeWords (2000, 1330000); } },
            { "png-surplus-data", [] (VtnInstrument& i) { i.layout = imagesLayout (pngOfSurplusData ((size_t) 1 << 30), 4, 338, 128); } },
            { "distinct-names", [] (VtnInstrument& i) { i.layout = layoutOfDistinctNames (199000); } },
            // Not one shape but the most a face holds: every widget a label of the longest text.
            { "many-long-labels", [] (VtnInstrument& i)
              {
                  const auto label = "<label x=\"0\" y=\"0\" width=\"330\" height=\"120\" 8=\"" + std::string (4096, 'W') + "\"/>";
                  i.layout = "<player width=\"337\" height=\"127\">";

                  for (int n = 0; n < 4000; ++n)
                      i.layout += label;

                  i.layout += "</player>";
              } },
            // Nor this: the longest texts a face shows, in another script, written as references.
            { "referenced-texts", [] (VtnInstrument& i) { i.layout = layoutOfReferencedLabels (64, 4096); } },
            // One value of 31 MB of accented letters (62 MB once read) cut into 775 runs by
            // references: the parser copies the whole value at each of them.
            { "value-appends", [] (VtnInstrument& i)
              {
                  const auto piece = std::string ((31 << 20) / 775, '\xe9') + "&amp;";
                  std::string value;

                  for (int n = 0; n < 775; ++n)
                      value += piece;

                  i.layout = "<player width=\"339\" height=\"129\"><label 8=\"" + value + "\"/></player>";
              } },
        };
    }

    vtr::test::VtnInstrument instrument (const std::string& name)
    {
        vtr::test::VtnInstrument inst;
        inst.name = name;
        auto params = vtr::test::wholeRangeGroupParams();
        inst.groups = { vtr::test::VtnGroup { "Main", params, { vtr::test::rampSample ("ramp.wav", 2000, 100, 1) } } };
        return inst;
    }

    /** A plain face padded with a comment to the costly instrument's file size. */
    vtr::test::VtnInstrument plainOfSize (const std::string& name, size_t fileBytes)
    {
        auto inst = instrument (name);
        const std::string face = "<player width=\"330\" height=\"120\"><label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 8=\"Plain\"/>"
                                 "<knob x=\"10\" y=\"40\"/><fader x=\"70\" y=\"40\" height=\"80\"/></player>";
        const auto bare = vtr::test::encodeVtn ([&] { auto i = inst; i.layout = face; return i; }()).size();
        const auto padding = fileBytes > bare + 16 ? fileBytes - bare - 16 : 0;
        inst.layout = "<!--" + std::string (padding, ' ') + "-->" + face;
        return inst;
    }

    void pump (int ms)  { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    void closeAlerts()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = modal.getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                alert->exitModalState (0);
    }

    struct Figures { double seconds; double megabytes; int width, height; };

    /** Selects the instrument, lets its load end, then opens, draws and closes its editor. */
    Figures openAndClose (juce::AudioPluginInstance& plugin, const std::string& name)
    {
        for (int p = 0; p < plugin.getNumPrograms(); ++p)
            if (plugin.getProgramName (p) == juce::String (name))
                plugin.setCurrentProgram (p);

        pump (4000);
        closeAlerts();

        // Memory freed by earlier cases stays resident unless handed back, and would be
        // reused unseen by the high-water mark.
        malloc_trim (0);
        vtr::test::ResidentPeak peak;
        const auto start = Clock::now();
        Figures figures {};

        {
            vtr::test::EditorWindow window (plugin);
            window.frame.createComponentSnapshot (window.frame.getLocalBounds());
            pump (100);

            if (window.editor != nullptr)
            {
                figures.width = window.editor->getWidth();
                figures.height = window.editor->getHeight();
            }
        }

        pump (100);
        closeAlerts();
        figures.seconds = std::chrono::duration<double> (Clock::now() - start).count();
        figures.megabytes = (double) peak.getPeakAboveStartBytes() / (1024.0 * 1024.0);
        return figures;
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: bench_EditorOpenBench <VTRWin.vst3> <VTRWin.so> [case ...]\n");
        return 2;
    }

    // As the test programs do: X errors of the virtual display (a window property it
    // doesn't know) are not the plug-in's.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto home = juce::File::createTempFile ("editor-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const auto vst3Source = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto vst3 = home.getChildFile (".vst3/VTRWin.vst3"), vst2 = home.getChildFile (".vst/VTRWin.so");
    vst3.getParentDirectory().createDirectory();
    vst2.getParentDirectory().createDirectory();
    (vst3Source.isDirectory() ? vst3Source : vtr::host::vst3BundleOf (vst3Source)).copyDirectoryTo (vst3);
    juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).copyFileTo (vst2);

    std::vector<Case> selected;

    for (auto& c : cases())
        if (argc == 3 || std::any_of (argv + 3, argv + argc, [&] (const char* n) { return c.name == n; }))
            selected.push_back (c);

    for (const auto& binary : { vst3, vst2 })
    {
        const auto folder = binary.getSiblingFile ("VTRWin.instruments");
        folder.createDirectory();

        for (const auto& c : selected)
        {
            auto costly = instrument ("Costly " + c.name);
            c.shape (costly);
            const auto bytes = vtr::test::encodeVtn (costly);
            vtr::test::writeFile (folder.getChildFile ("Costly " + c.name + ".vtn").getFullPathName().toStdString(), bytes);
            vtr::test::writeFile (folder.getChildFile ("Plain " + c.name + ".vtn").getFullPathName().toStdString(),
                                  vtr::test::encodeVtn (plainOfSize ("Plain " + c.name, bytes.size())));
        }
    }

    std::printf ("machine load %.2f\n%-6s %-20s %10s %14s %14s %10s %10s\n", machineLoad(), "binary", "case", "file KB",
                 "plain s / MB", "costly s / MB", "extra s", "extra MB");
    vtr::host::PluginHost host;

    for (const auto& [label, binary] : { std::pair { "VST3", vst3 }, { "VST2", vst2 } })
    {
        juce::String error;
        auto plugin = host.load (binary, 44100.0, 256, error);

        if (plugin == nullptr)
        {
            std::printf ("%s: %s\n", label, error.toRawUTF8());
            continue;
        }

        for (const auto& c : selected)
        {
            const auto file = binary.getSiblingFile ("VTRWin.instruments").getChildFile ("Costly " + c.name + ".vtn");
            const auto plain = openAndClose (*plugin, "Plain " + c.name);
            const auto costly = openAndClose (*plugin, "Costly " + c.name);
            std::printf ("%-6s %-20s %10lld %7.2f / %4.0f %7.2f / %4.0f %10.2f %10.0f   (face %d x %d)\n", label, c.name.c_str(),
                         (long long) file.getSize() / 1024, plain.seconds, plain.megabytes, costly.seconds, costly.megabytes,
                         costly.seconds - plain.seconds, costly.megabytes - plain.megabytes, costly.width, costly.height);
            std::fflush (stdout);
        }

        plugin.reset();
        pump (100);
    }

    home.deleteRecursively();
    return 0;
}
