// What juce::XmlDocument takes to read layout texts shaped to make it work, against the
// work units the layout check charges for them: the parser's time per unit for each kind
// of charge (values copied at each reference, unknown references looked up in the
// document type, names pooled, the text scanned again and again), and whether the check
// lets each text through. The check's limit is set from these figures: what the parser
// reads in a quarter of a second passes, what takes it seconds is refused. Work that only
// grows with the text ("linear": reading it once, building its elements, short values)
// costs the parser more per unit, but is bounded by the text's size, not by the limit.
//
// Usage: bench_LayoutParseBench [largest] [words ...]
//   largest: also the sizes that take the parser seconds; words: only the shapes whose
//   names contain one of them.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"
#include "MachineLoad.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    std::string repeated (const std::string& piece, size_t times)
    {
        std::string out;
        out.reserve (piece.size() * times);

        for (size_t i = 0; i < times; ++i)
            out += piece;

        return out;
    }

    std::string label (const std::string& text)
    {
        return "<label x=\"0\" y=\"0\" width=\"300\" height=\"20\" 8=\"" + text + "\"/>";
    }

    std::string face (const std::string& children, const std::string& before = {})
    {
        return before + "<player width=\"600\" height=\"250\">" + children + "</player>";
    }

    std::string documentType (int words)
    {
        return "<!DOCTYPE player [" + repeated ("a ", (size_t) words) + "]>";
    }

    std::string spacedDocumentType (size_t spaces)
    {
        return "<!DOCTYPE P [" + std::string (spaces, ' ') + "]>";
    }

    std::string distinctNames (size_t count)
    {
        std::string attributes;

        for (size_t i = count; i > 0; --i)
            attributes += "n" + std::to_string (1000000 + i) + "='' ";

        return face ("<label " + attributes + "/>");
    }

    struct Shape
    {
        const char* name;
        const char* charge;   // the kind of charge that dominates
        std::function<std::string (size_t)> make;
        std::vector<size_t> counts, largeCounts;
    };

    std::vector<Shape> shapes()
    {
        return {
            { "one value of &#1087; (2 bytes)", "copy", [] (size_t n) { return face (label (repeated ("&#1087;", n))); },
              { 4600, 50000, 100000 }, { 256000 } },
            { "one value of &#26085; (3 bytes)", "copy", [] (size_t n) { return face (label (repeated ("&#26085;", n))); },
              { 50000, 100000 }, { 256000 } },
            { "one value of &#128512; (4 bytes)", "copy", [] (size_t n) { return face (label (repeated ("&#128512;", n))); },
              { 50000, 100000 }, { 256000 } },
            { "one value of &lt; (1 byte)", "copy", [] (size_t n) { return face (label (repeated ("&lt;", n))); },
              { 50000, 100000 }, { 256000, 1000000 } },
            { "one value of a&amp; (2 appends each)", "copy", [] (size_t n) { return face (label (repeated ("a&amp;", n))); },
              { 50000, 100000 }, { 256000 } },
            { "one value of word&#x43f; (run and reference)", "copy", [] (size_t n) { return face (label (repeated ("word&#x43f;", n))); },
              { 50000, 100000 }, { 256000 } },
            // Values of megabytes fall out of the caches, and from 32 MB on each copy is made
            // into fresh pages: their bytes beyond 256 KB weigh more.
            { "one value of a 4 MB run, then &amp;", "copy", [] (size_t n) { return face (label (std::string (4 << 20, 'a') + repeated ("&amp;", n))); },
              { 100, 500 }, { 8000 } },
            { "one value of 31 MB of accents cut by &amp;", "copy",
              [] (size_t n) { return face (label (repeated (std::string ((31 << 20) / n, '\xe9') + "&amp;", n))); },
              { 16, 47 }, { 775 } },
            { "64 values of 4,096 &#1087;", "copy", [] (size_t n) { return face (repeated (label (repeated ("&#1087;", 4096)), n)); },
              { 64 }, {} },
            { "4,000 values of 64 &#1087;", "linear", [] (size_t n) { return face (repeated (label (repeated ("&#1087;", 64)), n)); },
              { 4000 }, {} },
            { "values of 40 &lt; each", "linear", [] (size_t n) { return face (repeated ("<label 8=\"" + repeated ("&lt;", 40) + "\"/>", n)); },
              { 20000, 95000 }, {} },
            { "unknown refs, doctype of 2,000 words", "doctype", [] (size_t n) { return face (repeated ("&b;", n), documentType (2000)); },
              { 10000, 50000 }, { 300000 } },
            { "unknown refs, doctype of 200 words", "doctype", [] (size_t n) { return face (repeated ("&b;", n), documentType (200)); },
              { 100000, 500000 }, {} },
            // Words of nothing: the document type split at every one of a run of spaces.
            { "empty refs, doctype of 4,080 spaces", "doctype", [] (size_t n) { return face (repeated ("&;", n), spacedDocumentType (4080)); },
              { 10000, 50000 }, { 262000 } },
            { "unknown refs, doctype of 4,080 spaces", "doctype", [] (size_t n) { return face (repeated ("&b;", n), spacedDocumentType (4080)); },
              { 10000, 50000 }, { 262000 } },
            { "unknown refs, doctype of 2,038 words", "doctype", [] (size_t n) { return face (repeated ("&b;", n), documentType (2038)); },
              { 10000, 50000 }, { 260000 } },
            { "unknown refs in a value, doctype 2,000", "doctype", [] (size_t n) { return face (label (repeated ("&b;", n)), documentType (2000)); },
              { 10000, 50000 }, {} },
            { "distinct attribute names", "names", distinctNames, { 20000, 50000 }, { 199000 } },
            { "references without an end", "scan", [] (size_t n) { return face (repeated ("&", n)); },
              { 20000, 50000 }, { 200000 } },
            { "close tags without an end", "scan", [] (size_t n) { return "<player>" + repeated ("<a>", 190) + "</" + std::string (n, 'x'); },
              { 100000, 1000000 }, { 10000000 } },
            { "plain text", "linear", [] (size_t n) { return face (std::string (n, 'w')); },
              { 1000000, 10000000 }, {} },
            { "plain labels of 4,096 letters", "linear", [] (size_t n) { return face (repeated (label (std::string (4096, 'W')), n)); },
              { 64, 4000 }, {} },
        };
    }
}

int main (int argc, char** argv)
{
    const bool large = argc > 1 && std::strcmp (argv[1], "largest") == 0;
    const std::vector<std::string> words (argv + (large ? 2 : 1), argv + argc);
    std::printf ("machine load %.2f\n%-46s %-8s %9s %10s %14s %10s %10s %10s  %s\n", machineLoad(), "shape", "charge", "count",
                 "text KB", "units", "check ms", "parse ms", "ns/unit", "check");

    for (const auto& shape : shapes())
    {
        const std::string name = shape.name;

        if (! words.empty() && std::none_of (words.begin(), words.end(), [&] (const auto& w) { return name.find (w) != std::string::npos; }))
            continue;

        auto counts = shape.counts;

        if (large)
            counts.insert (counts.end(), shape.largeCounts.begin(), shape.largeCounts.end());

        for (const auto count : counts)
        {
            const auto raw = shape.make (count);
            const auto text = vtr::layout::latin1ToString (raw.data(), raw.size());

            // Units without a limit, and the verdict of the check as the skin runs it.
            auto start = Clock::now();
            const auto problem = vtr::layout::layoutTextProblem (text);
            const auto checkSeconds = secondsSince (start);
            const auto units = vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes,
                                                             INT64_MAX).work;

            start = Clock::now();
            juce::XmlDocument document (text);
            const auto root = document.getDocumentElement();
            const auto parseSeconds = secondsSince (start);

            std::printf ("%-46s %-8s %9zu %10zu %14lld %10.1f %10.1f %10.4f  %s\n", shape.name, shape.charge, count,
                         raw.size() / 1024, (long long) units, checkSeconds * 1000.0, parseSeconds * 1000.0,
                         units > 0 ? parseSeconds * 1e9 / (double) units : 0.0,
                         problem.isEmpty() ? "passes" : "refused");
            std::fflush (stdout);
        }
    }

    return 0;
}
