// Small files that made building a face cost seconds or gigabytes: each is refused or
// decoded within bounds set by what it may produce. The checks are on outcomes and memory,
// never on time.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"
#include "editor/PictureDecoding.h"
#include "support/CostlyFaceInputs.h"
#include "support/ResidentPeak.h"

#include <gtest/gtest.h>

using namespace vtr::test;

namespace
{
    juce::Image decode (const Bytes& file, int64_t maxPixels = vtr::layout::maxPixelsPerImage)
    {
        return vtr::picture::decodePicture (file.data(), file.size(), maxPixels);
    }

    constexpr long long boundedPeakBytes = 24LL * 1024 * 1024;
}

TEST (CostlyPictures, AreRefusedOrDecodedWithinMemoryBoundedByTheirPixels)
{
    // A JPEG declaring 6400 x 6400 is refused by its header, before its 255 scans are read
    // into 80 MB of coefficients; a 1 x 1 PNG's compressed texts (4 MB each) are not kept.
    struct Case { const char* what; Bytes file; bool decodes; };
    const Case cases[] = {
        { "progressive JPEG over the pixel bound", jpegOfManyScans (6400, 6400, 255), false },
        { "PNG of 127 texts of 4 MB", pngOfTextChunks (127, 4000000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ResidentPeak peak;

        if (! peak.isAvailable())
            GTEST_SKIP() << "the resident memory's high-water mark can't be reset here";

        EXPECT_EQ (decode (c.file).isValid(), c.decodes);
        EXPECT_LT (peak.getPeakAboveStartBytes(), boundedPeakBytes);
    }
}

TEST (CostlyPictures, DecodingEndsWithWhatThePictureMayHold)
{
    // Scans beyond any real picture's over a picture within the size bound: refused for
    // the work, where every scan was read before.
    EXPECT_FALSE (decode (jpegOfManyScans (1024, 1024, 255)).isValid());

    // A real progressive picture of a few scans still decodes.
    EXPECT_TRUE (decode (jpegOfManyScans (1024, 1024, 8)).isValid());

    // Codes after a GIF's last pixel are not read: a code no table holds after it once
    // failed the picture, as did the thousands of pixels each later code stood for.
    const auto full = gifFile (1, 1, 2, gifCodeBlocks ({ { 4, 3 }, { 1, 3 }, { 7, 3 }, { 5, 3 } }));
    const auto picture = decode (full);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colour (0, 255, 0));
    EXPECT_TRUE (decode (gifOfSurplusCodes (100)).isValid());
}

TEST (CostlyLayoutTexts, AreRefusedForWhatTheParserWouldDo)
{
    // The parser copies an attribute's value whole for each reference in it, and looks up
    // each unknown reference in every word of the document type.
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "an attribute of a million references", layoutOfEntityReferences (1000000) },
        { "an attribute of 30,000 references", layoutOfEntityReferences (30000) },
        { "a document type of 2,000 words and 300,000 unknown references", layoutOfDocumentTypeWords (2000, 300000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = juce::String (c.text);
        EXPECT_TRUE (vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes,
                                                   16 * (int64_t) text.length() + (1 << 25)).tooCostly);
        EXPECT_TRUE (vtr::layout::layoutTextProblem (text).isNotEmpty());
    }

    // A few references, and a document type without unknown references, pass.
    for (const auto& usual : { layoutOfEntityReferences (200), layoutOfDocumentTypeWords (2000, 10),
                               std::string ("<player>") + std::string (200000, ' ') + layoutOfEntityReferences (2000) + "</player>" })
        EXPECT_TRUE (vtr::layout::layoutTextProblem (juce::String (usual)).isEmpty());
}
