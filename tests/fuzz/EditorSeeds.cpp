// Writes seeds for the picture and layout-text fuzz targets: small good PNG, JPEG and GIF
// files, and layouts like the built-in one, with pictures, comments, instructions and
// references in them; and the shapes that once made building a face slow or large (many
// scans, surplus codes, compressed texts, data after the last row, references copied again
// and again, a document type searched for every unknown reference), sized to the targets'
// longest input; and a face whose texts are in another script, written as references.
#include "resources/DefaultLayout.h"
#include "tests/support/CostlyFaceInputs.h"
#include "tests/support/ReferencedTexts.h"

#include <cstdio>
#include <string>

using namespace vtr::test;

namespace
{
    void write (const std::string& path, const void* data, size_t size)
    {
        if (auto* f = std::fopen (path.c_str(), "wb"))
        {
            std::fwrite (data, 1, size, f);
            std::fclose (f);
        }
    }

    void write (const std::string& path, const Bytes& bytes)    { write (path, bytes.data(), bytes.size()); }
    void write (const std::string& path, const std::string& s)  { write (path, s.data(), s.size()); }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: fuzz_editor_seeds <picture folder> <layout folder>\n");
        return 2;
    }

    const std::string pictures = argv[1], layouts = argv[2];
    write (pictures + "/picture.png", pngFile (12, 9));
    write (pictures + "/picture.jpg", jpegFile (12, 9));
    write (pictures + "/table.gif", gifFileUsingTable());
    write (pictures + "/interlaced.gif", gifFilePlain (5, 9, true));

    write (pictures + "/many-scans.jpg", jpegOfManyScans (6400, 6400, 255));
    write (pictures + "/surplus-codes.gif", gifOfSurplusCodes (36000));
    write (pictures + "/text-chunks.png", pngOfTextChunks (15, 4000000));
    write (pictures + "/surplus-data.png", pngOfSurplusData (60 << 20));

    write (layouts + "/references.xml", layoutOfEntityReferences (260000));
    write (layouts + "/document-type.xml", layoutOfDocumentTypeWords (2000, 345000));
    write (layouts + "/long-label.xml", layoutOfLongLabel (200000));
    write (layouts + "/cyrillic-labels.xml", layoutOfReferencedLabels (3, 2800));

    write (layouts + "/default.xml", std::string (vtr::resources::defaultLayoutXml, (size_t) vtr::resources::defaultLayoutXmlSize));

    const auto gif = gifFileUsingTable();
    const auto base64 = juce::MemoryBlock (gif.data(), gif.size()).toBase64Encoding().toStdString();
    write (layouts + "/marked-up.xml",
           "<?xml version=\"1.0\"?>\n<!DOCTYPE player SYSTEM \"p.dtd\">\n<!-- face --><player width=\"80\" height=\"40\" website=\"x\">"
           "<images><1>" + base64 + "</1><2><![CDATA[4.AAAA]]></2></images>"
           "<knob 1=\"1\" 11=\"2\"/><label 8=\"a &amp; b &#65; &#x42; &other; &lt;\" 16777957='#ff00ff00'>t<?pi x?></label>"
           "<a<?/>?>><b <!--/>-->></b></a>&<fader/>;</player>");
    return 0;
}
