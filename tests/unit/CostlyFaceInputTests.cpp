// Small files that made building a face cost seconds or gigabytes: each is refused or
// decoded within bounds set by what it may produce. The checks are on outcomes and memory,
// never on time.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"
#include "editor/PictureDecoding.h"
#include "support/CostlyFaceInputs.h"
#include "support/ResidentPeak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

using namespace vtr::test;

namespace
{
    juce::Image decode (const Bytes& file, int64_t maxPixels = vtr::layout::maxPixelsPerImage)
    {
        return vtr::picture::decodePicture (file.data(), file.size(), maxPixels);
    }

    constexpr long long boundedPeakBytes = 24LL * 1024 * 1024;

    /** A colour picture written by libjpeg as a progressive file with its standard scan
        script (ten scans), with or without chroma subsampling, Huffman or arithmetic coded. */
    Bytes progressiveJpeg (int w, int h, bool subsampled, bool arithmetic = false)
    {
        jpeg_compress_struct info {};
        jpeg_error_mgr errors {};
        info.err = jpeg_std_error (&errors);
        jpeg_create_compress (&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest (&info, &buffer, &size);
        info.image_width = (JDIMENSION) w;
        info.image_height = (JDIMENSION) h;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults (&info);
        jpeg_set_quality (&info, 90, TRUE);
        info.arith_code = arithmetic ? TRUE : FALSE;

        if (! subsampled)
            for (int c = 0; c < 3; ++c)
                info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;

        jpeg_simple_progression (&info);
        jpeg_start_compress (&info, TRUE);
        std::vector<unsigned char> row ((size_t) w * 3);

        while (info.next_scanline < info.image_height)
        {
            for (int x = 0; x < w; ++x)
            {
                row[(size_t) x * 3] = (unsigned char) (x * 7 + (int) info.next_scanline);
                row[(size_t) x * 3 + 1] = (unsigned char) ((x ^ (int) info.next_scanline) * 3);
                row[(size_t) x * 3 + 2] = (unsigned char) (x * x + (int) info.next_scanline * 5);
            }

            auto* pointer = row.data();
            jpeg_write_scanlines (&info, &pointer, 1);
        }

        jpeg_finish_compress (&info);
        jpeg_destroy_compress (&info);
        Bytes file (buffer, buffer + size);
        std::free (buffer);
        return file;
    }

    /** A greyscale arithmetic-coded progressive JPEG whose every AC coefficient is 2: a DC
        scan, a first AC scan of their upper bits, then `refinements` copies of the scan of
        their lowest bit. Each copy makes a decoder read every coefficient of the picture
        again, in a few hundred bytes, however large the picture. */
    Bytes jpegOfArithmeticRefinements (int w, int h, int refinements)
    {
        jpeg_compress_struct info {};
        jpeg_error_mgr errors {};
        info.err = jpeg_std_error (&errors);
        jpeg_create_compress (&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest (&info, &buffer, &size);
        info.image_width = (JDIMENSION) w;
        info.image_height = (JDIMENSION) h;
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults (&info);
        jpeg_set_quality (&info, 100, TRUE);
        info.arith_code = TRUE;

        static const jpeg_scan_info scans[] = { { 1, { 0 }, 0, 0, 0, 0 }, { 1, { 0 }, 1, 63, 0, 1 }, { 1, { 0 }, 1, 63, 1, 0 } };
        info.scan_info = scans;
        info.num_scans = 3;

        const auto blocksWide = (JDIMENSION) (w + 7) / 8, blocksHigh = (JDIMENSION) (h + 7) / 8;
        jvirt_barray_ptr coefficients = (*info.mem->request_virt_barray) ((j_common_ptr) &info, JPOOL_IMAGE, TRUE, blocksWide, blocksHigh, 1);
        jpeg_write_coefficients (&info, &coefficients);

        for (JDIMENSION y = 0; y < blocksHigh; ++y)
        {
            auto rows = (*info.mem->access_virt_barray) ((j_common_ptr) &info, coefficients, y, 1, TRUE);

            for (JDIMENSION x = 0; x < blocksWide; ++x)
                for (int k = 0; k < DCTSIZE2; ++k)
                    rows[0][x][k] = (JCOEF) (k == 0 ? 0 : 2);
        }

        jpeg_finish_compress (&info);
        jpeg_destroy_compress (&info);
        Bytes file (buffer, buffer + size);
        std::free (buffer);

        // The last scan runs from its marker to the end-of-picture marker.
        size_t lastScan = 0;

        for (size_t i = 2; i + 1 < file.size(); ++i)
            if (file[i] == 0xff && file[i + 1] == 0xda)
                lastScan = i;

        const Bytes refinement (file.begin() + (long) lastScan, file.end() - 2);
        file.resize (file.size() - 2);

        for (int i = 1; i < refinements; ++i)
            file.insert (file.end(), refinement.begin(), refinement.end());

        file.insert (file.end(), { 0xff, 0xd9 });
        return file;
    }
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
    // the work, where every scan was read before. Arithmetic-coded refinements of every
    // coefficient cost the decoder about four times what Huffman-coded ones do: sixty of
    // them were within the bound, and took seconds over the largest pictures.
    EXPECT_FALSE (decode (jpegOfManyScans (1024, 1024, 255)).isValid());
    EXPECT_FALSE (decode (jpegOfArithmeticRefinements (1024, 1024, 60)).isValid());

    // Real progressive pictures still decode, however small, with or without subsampled
    // colour, Huffman or arithmetic coded, as does one of a few scans over the whole picture.
    for (const auto& [w, h] : { std::pair { 1, 1 }, { 13, 7 }, { 2000, 1500 } })
        for (const auto subsampled : { false, true })
            for (const auto arithmetic : { false, true })
                EXPECT_TRUE (decode (progressiveJpeg (w, h, subsampled, arithmetic)).isValid())
                    << w << " x " << h << (subsampled ? " 4:2:0" : " 4:4:4") << (arithmetic ? " arithmetic" : "");

    EXPECT_TRUE (decode (jpegOfArithmeticRefinements (1024, 1024, 8)).isValid());

    EXPECT_TRUE (decode (jpegOfManyScans (1024, 1024, 8)).isValid());

    // Decoding a PNG ends with its last row: compressed data after it is not read. 64 MB
    // of zeros there, cut short, were once all inflated before the cut refused the picture.
    for (const auto ended : { true, false })
    {
        const auto picture = decode (pngOfSurplusData (64 << 20, ended));
        ASSERT_TRUE (picture.isValid()) << (ended ? "ended" : "cut");
        EXPECT_EQ (picture.getPixelAt (0, 0).getAlpha(), 0);
    }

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
    // each unknown reference in every word of the document type: each of these takes it
    // seconds.
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "an attribute of a million references", layoutOfEntityReferences (1000000) },
        { "a document type of 2,000 words and 300,000 unknown references", layoutOfDocumentTypeWords (2000, 300000) },
        { "a document type of 2,000 words and 1,330,000 unknown references", layoutOfDocumentTypeWords (2000, 1330000) },
        // A run of spaces is a run of empty words, and an empty name equals each of them.
        { "a document type of 4,080 spaces and 262,000 empty references", layoutOfSpacedDocumentType (4080, "&;", 262000) },
        { "a document type of 4,080 spaces and 262,000 unknown references", layoutOfSpacedDocumentType (4080, "&b;", 262000) },
        { "a document type of 2,038 words and 260,000 unknown references", layoutOfDocumentTypeWords (2038, 260000) },
        // The parser reads a parameter reference in it as its name, which each reference then equals.
        { "a document type of 1,019 words %a; and 150,000 references &a;",
          "<!DOCTYPE player [" + juce::String::repeatedString ("%a; ", 1019).toStdString() + "]><player>"
              + juce::String::repeatedString ("&a;", 150000).toStdString() + "</player>" },
        // Each new name is pooled by moving every name pooled before it along.
        { "an element of 199,000 distinct attribute names", layoutOfDistinctNames (199000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = juce::String (c.text);
        EXPECT_TRUE (vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes,
                                                   vtr::layout::layoutWorkLimit (c.text.size())).tooCostly);
        EXPECT_TRUE (vtr::layout::layoutTextProblem (text).isNotEmpty());
    }

    // References, a document type with unknown references, distinct names and the most
    // widgets and numbered pictures a face holds pass, in numbers the parser reads in
    // milliseconds.
    std::string fullFace = "<player width=\"600\" height=\"250\"><images>";

    for (int n = 1; n <= 512; ++n)
        fullFace += "<" + std::to_string (n) + ">4.AAAA</" + std::to_string (n) + ">";

    fullFace += "</images>";

    for (int n = 0; n < 4000; ++n)
        fullFace += "<label x=\"1\" y=\"2\" width=\"30\" height=\"12\" 1=\"3\" 2=\"4\" 5=\"36\" 6=\"Sans\" 7=\"11\" 8=\"Cut &amp; tone\" 104=\"ff000000\"/>";

    for (const auto& usual : { layoutOfEntityReferences (200), layoutOfEntityReferences (30000), layoutOfDocumentTypeWords (2000, 10),
                               layoutOfDocumentTypeWords (2000, 20000), layoutOfSpacedDocumentType (4080, "&;", 20),
                               layoutOfSpacedDocumentType (4080, "&b;", 2000),
                               std::string ("<player>") + std::string (200000, ' ') + layoutOfEntityReferences (2000) + "</player>",
                               fullFace + "</player>", layoutOfDistinctNames (2000), layoutOfDistinctNames (20000) })
        EXPECT_TRUE (vtr::layout::layoutTextProblem (juce::String (usual)).isEmpty());
}
