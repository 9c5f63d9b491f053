// Opening and closing the editor of instruments shaped to make building or painting their
// face costly, through built plug-in binaries hosted as a host hosts them, against a plain
// instrument of the same file size and face size measured in the same run: the CPU time
// the process spends (open, paint the whole face, paint it once more as after the window
// is uncovered, close) and the most memory it held above what it held before.
//
// Usage (needs a display: run under xvfb-run -a):
//   bench_EditorOpenBench <VTRWin.vst3 bundle or module> <VTRWin.so> [case name ...]
// With case names, only those cases run (each still beside its plain instrument).
#include "MachineLoad.h"
#include "support/CostlyFaceInputs.h"
#include "support/CostlyFaceWidgets.h"
#include "support/HostedEditor.h"
#include "support/OfflineBlock.h"
#include "support/ReferencedTexts.h"
#include "support/ResidentPeak.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <time.h>

namespace
{

    struct Case
    {
        std::string name;
        std::function<void (vtr::test::VtnInstrument&)> shape;
        int faceSide = 0;   // the plain face's size when not the usual 330 x 120: side x side
    };

    double cpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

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

    const vtr::test::Bytes& filmstrip()
    {
        static const auto picture = vtr::test::pngFile (4096, 1700);
        return picture;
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
            // Document types split into thousands of words, each compared with every unknown reference.
            { "doctype-empty", [] (VtnInstrument& i) { i.layout = layoutOfSpacedDocumentType (4080, "&;", 262000); } },
            { "doctype-spaces", [] (VtnInstrument& i) { i.layout = layoutOfSpacedDocumentType (4080, "&b;", 262000); } },
            { "doctype-words", [] (VtnInstrument& i) { i.layout = layoutOfDocumentTypeWords (2038, 260000); } },
            // Texts of many different characters: each a glyph loaded and searched through.
            { "distinct-chars", [] (VtnInstrument& i) { i.layout = layoutOfDistinctCharacters (64, 4096, 0x10000); } },
            { "ideographs-20000", [] (VtnInstrument& i) { i.layout = layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 20000); } },
            // Not a costly shape but an ordinary face of the most text, which opens whole.
            { "ideographs-3500", [] (VtnInstrument& i) { i.layout = layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 3500); } },
            // Texts in seven typefaces, each loading every character; in a font height per
            // label, each glyph drawn anew at every paint; labels of 16 x 4096, which the
            // renderer works on line by line.
            { "font-names", [] (VtnInstrument& i) { i.layout = layoutOfFontNames (sevenFontNames(), 5600); } },
            { "font-heights", [] (VtnInstrument& i)
              { i.layout = layoutOfLabelFonts (4000, 4096, 16, 100.0, 0.01, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"); }, 4096 },
            { "tall-fonts", [] (VtnInstrument& i) { i.layout = layoutOfLabelFonts (4000, 4096, 16, 10000.0, -0.01, "|"); }, 4096 },
            { "wide-labels", [] (VtnInstrument& i) { i.layout = layoutOfWideLabels (4000, 12.0, 64); }, 4096 },
            { "tall-glyphs", [] (VtnInstrument& i) { i.layout = layoutOfTallGlyphs (4000); }, 4096 },
            { "doctype-params", [] (VtnInstrument& i)
              {
                  i.layout = "<!DOCTYPE player [" + juce::String::repeatedString ("%a; ", 1019).toStdString() + "]><player width=\"334\" height=\"124\">"
                           + juce::String::repeatedString ("&a;", 150000).toStdString() + "</player>";
              } },
            { "narrow-labels", [] (VtnInstrument& i) { i.layout = layoutOfLetterLabels (4000, 16, 4096, 64); }, 4096 },
            // Widgets of the largest size stacked over each other on the largest face.
            { "pictured-knobs", [] (VtnInstrument& i) { i.layout = layoutOfStackedWidgets ("knob", 3999, 4096, filmstrip()); }, 4096 },
            { "pictured-buttons", [] (VtnInstrument& i) { i.layout = layoutOfStackedWidgets ("button", 3999, 4096, filmstrip()); }, 4096 },
            { "plain-knobs", [] (VtnInstrument& i) { i.layout = layoutOfStackedWidgets ("knob", 3999, 4096, {}); }, 4096 },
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
    vtr::test::VtnInstrument plainOfSize (const std::string& name, size_t fileBytes, int side)
    {
        auto inst = instrument (name);
        const auto width = std::to_string (side > 0 ? side : 330), height = std::to_string (side > 0 ? side : 120);
        const std::string face = "<player width=\"" + width + "\" height=\"" + height + "\"><label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 8=\"Plain\"/>"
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
        // VST2 program names hold 24 characters: the case names are short enough.
        jassert (name.size() <= 24);
        int program = -1;

        for (int p = 0; p < plugin.getNumPrograms(); ++p)
            if (plugin.getProgramName (p) == juce::String (name))
                program = p;

        if (program < 0)
        {
            std::fprintf (stderr, "no program named %s\n", name.c_str());
            std::exit (1);
        }

        plugin.setCurrentProgram (program);

        // The load ends before the editor opens, however long it takes.
        vtr::test::finishRequestedLoads (plugin, 44100.0, 256);
        pump (100);
        closeAlerts();

        // Memory freed by earlier cases stays resident unless handed back, and would be
        // reused unseen by the high-water mark.
        malloc_trim (0);
        vtr::test::ResidentPeak peak;
        const auto start = cpuSeconds();
        Figures figures {};

        {
            vtr::test::EditorWindow window (plugin);
            pump (100);

            if (auto* editor = window.editor.get())
            {
                figures.width = editor->getWidth();
                figures.height = editor->getHeight();

                // The whole face, twice: the second paint finds what the first left cached.
                for (int paint = 0; paint < 2; ++paint)
                    editor->createComponentSnapshot (editor->getLocalBounds());
            }
        }

        pump (100);
        closeAlerts();
        figures.seconds = cpuSeconds() - start;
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
                                  vtr::test::encodeVtn (plainOfSize ("Plain " + c.name, bytes.size(), c.faceSide)));
        }
    }

    std::printf ("machine load %.2f\n%-6s %-20s %10s %14s %14s %10s %10s\n", machineLoad(), "binary", "case", "file KB",
                 "plain s / MB", "costly s / MB", "extra s", "extra MB");
    std::printf ("(CPU seconds of the process: open, paint the whole face twice, close; MB: peak resident above the start)\n");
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
