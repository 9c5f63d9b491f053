// What the framework spends laying out and painting a face, against the units the face's
// bounds charge for it: the typefaces' glyph work for the texts of labels (each new
// character loads a glyph in each typeface, and each character drawn is searched for
// among the glyphs loaded), and the pixels and lines each kind of widget paints. Each face is built on an engine of
// its own and painted whole off screen, twice, with the typefaces fresh; the CPU time of
// building and painting, divided by the units charged, is the cost of a unit, and the
// bounds are set from these figures: a face at its bound opens and paints twice within
// about a second and a half on this machine.
//
// Usage (needs a display: run under xvfb-run -a): bench_FacePaintBench [words ...]
//   words: only the faces whose names contain one of them.
#include "editor/CPlayerGUI.h"
#include "editor/LayoutReading.h"
#include "engine/VInstrument.h"
#include "MachineLoad.h"
#include "support/CostlyFaceWidgets.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

namespace
{
    double cpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    struct Face
    {
        const char* name;
        const char* charge;   // "glyphs" or "area"
        std::function<std::string()> layout;
    };

    vtr::test::Bytes strip()
    {
        static const auto picture = vtr::test::pngFile (4096, 1700);
        return picture;
    }

    std::string stacked (const char* tag, int count, int side, const vtr::test::Bytes& picture)
    {
        return vtr::test::layoutOfStackedWidgets (tag, count, side, picture);
    }

    /** `count` widgets of 16 x 4096 side by side (wrapping round) on the largest face: the
        renderer's work per line of a widget, beside that per pixel. */
    std::string narrow (const char* tag, int count)
    {
        std::string layout = "<player width=\"4096\" height=\"4096\">";

        for (int n = 0; n < count; ++n)
            layout += std::string ("<") + tag + " x=\"" + std::to_string ((n * 16) % 4080) + "\" y=\"0\" width=\"16\" height=\"4096\"/>";

        return layout + "</player>";
    }

    std::vector<Face> faces()
    {
        using namespace vtr::test;
        return {
            { "64 x 4,096 Latin letters", "glyphs", [] { return layoutOfCharactersDrawnFrom (64, 4096, 'a', 26); } },
            { "64 x 4,096 from 500 ideographs", "glyphs", [] { return layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 500); } },
            { "64 x 4,096 from 3,500 ideographs (cache)", "cache", [] { return layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 3500); } },
            { "64 x 4,096 from 3,500 ideographs", "glyphs", [] { return layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 3500); } },
            { "64 x 4,096 from 20,000 ideographs", "glyphs", [] { return layoutOfCharactersDrawnFrom (64, 4096, firstIdeograph, 20000); } },
            { "4,000 x 64 from 3,500 ideographs", "glyphs", [] { return layoutOfCharactersDrawnFrom (4000, 64, firstIdeograph, 3500); } },
            { "8 x 4,096 distinct from U+10000", "glyphs", [] { return layoutOfDistinctCharacters (8, 4096, 0x10000); } },
            { "64 x 4,096 distinct from U+10000", "glyphs", [] { return layoutOfDistinctCharacters (64, 4096, 0x10000); } },
            { "4,000 wide labels of 64 drawn characters", "cache", [] { return layoutOfWideLabels (4000, 12.0, 64); } },
            { "400 wide labels of 64 drawn characters", "cache", [] { return layoutOfWideLabels (400, 12.0, 64); } },
            { "5,600 characters in 7 font names", "glyphs", [] { return layoutOfFontNames (sevenFontNames(), 5600); } },
            { "4,000 labels of their own font height", "glyphs", []
              { return layoutOfLabelFonts (4000, 4096, 16, 100.0, 0.01, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"); } },
            { "4,000 labels 16 x 4096 of 64 letters", "area", [] { return layoutOfLetterLabels (4000, 16, 4096, 64); } },
            { "4,000 labels, each of its own font name", "glyphs", []
              {
                  std::string layout = "<player width=\"1000\" height=\"800\">";

                  for (int n = 0; n < 4000; ++n)
                      layout += "<label x=\"" + std::to_string (25 * (n % 40)) + "\" y=\"" + std::to_string (8 * (n / 40)) + "\" width=\"25\" height=\"8\" 6=\"Face " + std::to_string (n) + "\" 8=\"Level\"/>";

                  return layout + "</player>";
              } },
            { "4,000 labels, each of its own font height", "glyphs", []
              {
                  std::string layout = "<player width=\"1000\" height=\"800\">";

                  for (int n = 0; n < 4000; ++n)
                      layout += "<label x=\"" + std::to_string (25 * (n % 40)) + "\" y=\"" + std::to_string (8 * (n / 40)) + "\" width=\"400\" height=\"400\" 7=\"" + std::to_string (1 + n) + "\" 8=\"Wg\"/>";

                  return layout + "</player>";
              } },
            { "knobs of a 4096 x 1700 strip, 40", "area", [] { return stacked ("knob", 40, 4096, strip()); } },
            { "image buttons of it, 40", "area", [] { return stacked ("button", 40, 4096, strip()); } },
            { "plain knobs 4096, 40", "area", [] { return stacked ("knob", 40, 4096, {}); } },
            { "labels 4096, 40", "area", [] { return stacked ("label", 40, 4096, {}); } },
            { "labels 4096 of large letters, 40", "area", []
              {
                  auto layout = stacked ("label", 40, 4096, {});
                  return juce::String (layout).replace ("<label ", "<label 7=\"1500\" 8=\"WWWW&#x4e00;&#x4e01;\" ").toStdString();
              } },
            { "text buttons 4096, 40", "area", [] { return stacked ("button", 40, 4096, {}); } },
            { "faders 4096, 40", "area", [] { return stacked ("fader", 40, 4096, {}); } },
            { "meters 4096, 40", "area", [] { return stacked ("meter", 40, 4096, {}); } },
            { "vu meters 4096, 40", "area", [] { return stacked ("vu", 40, 4096, {}); } },
            { "keyboards 4096, 40", "area", [] { return stacked ("keyboard", 40, 4096, {}); } },
            { "combos 4096, 40", "area", [] { return stacked ("combo", 40, 4096, {}); } },
            { "1,000 labels 16 x 4096", "area", [] { return narrow ("label", 1000); } },
            { "1,000 plain knobs 16 x 4096", "area", [] { return narrow ("knob", 1000); } },
            { "1,000 text buttons 16 x 4096", "area", [] { return narrow ("button", 1000); } },
            { "1,000 faders 16 x 4096", "area", [] { return narrow ("fader", 1000); } },
            { "1,000 meters 16 x 4096", "area", [] { return narrow ("meter", 1000); } },
            { "1,000 keyboards 16 x 4096", "area", [] { return narrow ("keyboard", 1000); } },
            { "1,000 combos 16 x 4096", "area", [] { return narrow ("combo", 1000); } },
            { "300 knobs 64 x 64 of a strip", "area", []
              {
                  const auto picture = vtr::test::pngFile (64, 64 * 100);
                  auto layout = stacked ("knob", 1, 1000, picture);
                  std::string more;

                  for (int n = 0; n < 300; ++n)
                      more += "<knob x=\"" + std::to_string (64 * (n % 15)) + "\" y=\"" + std::to_string (64 * (n / 15)) + "\" 1=\"1\"/>";

                  return layout.insert (layout.size() - 9, more);
              } },
        };
    }
}

int main (int argc, char** argv)
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;
    const std::vector<std::string> words (argv + 1, argv + argc);

    std::printf ("machine load %.2f\n%-40s %-7s %14s %9s %9s %9s %10s  %s\n", machineLoad(), "face", "charge", "units",
                 "build s", "paint s", "2nd s", "ns/unit", "left out");

    for (const auto& face : faces())
    {
        const std::string name = face.name;

        if (! words.empty() && std::none_of (words.begin(), words.end(), [&] (const auto& w) { return name.find (w) != std::string::npos; }))
            continue;

        juce::Typeface::clearTypefaceCache();
        vtr::VInstrument engine;
        engine.layoutXml = face.layout();
        CPlayerGUI skin (&engine, nullptr);
        juce::String leftOut;
        skin.reportProblem = [&] (const juce::String& title, const juce::String&) { leftOut = title; };

        auto start = cpuSeconds();
        skin.loadLayout();
        const auto build = cpuSeconds() - start;
        const auto& charged = skin.getFaceCosts();
        const auto units = std::string (face.charge) == "glyphs" ? charged.glyphWork
                         : std::string (face.charge) == "cache" ? charged.glyphCacheSearches : charged.paintWork;

        double paints[2] {};

        for (auto& paint : paints)
        {
            start = cpuSeconds();
            skin.createComponentSnapshot (skin.getLocalBounds(), true, 1.0f);
            paint = cpuSeconds() - start;
        }

        const auto total = build + paints[0] + paints[1];
        std::printf ("%-40s %-7s %14lld %9.3f %9.3f %9.3f %10.4f  %s\n", face.name, face.charge, (long long) units, build,
                     paints[0], paints[1], units > 0 ? total * 1e9 / (double) units : 0.0, leftOut.toRawUTF8());
        std::fflush (stdout);
    }

    return 0;
}
