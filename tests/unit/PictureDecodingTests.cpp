// Pictures come inside instrument files that anyone can share: good ones decode to what
// they hold, damaged and hostile ones decode to nothing, without crashing or allocating
// by what a header claims.
#include "editor/LayoutReading.h"
#include "editor/PictureDecoding.h"
#include "support/CostlyFaceInputs.h"

#include <gtest/gtest.h>

using namespace vtr::test;

namespace
{
    juce::Image decode (const Bytes& file, int64_t maxPixels = 1 << 24)
    {
        return vtr::picture::decodePicture (file.data(), file.size(), maxPixels);
    }

    void expectNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance);
    }
}

TEST (PictureDecoding, GoodFilesDecodeToTheirPixels)
{
    const auto expected = testPicture (24, 16);

    // PNG keeps every pixel, its translucent column included.
    const auto png = decode (pngFile());
    ASSERT_TRUE (png.isValid());
    ASSERT_EQ (png.getBounds(), expected.getBounds());
    EXPECT_TRUE (png.hasAlphaChannel());

    for (const auto [x, y] : { std::pair { 0, 0 }, { 5, 7 }, { 23, 15 }, { 0, 15 } })
        expectNear (png.getPixelAt (x, y), expected.getPixelAt (x, y), 3);   // premultiplied on both sides

    // JPEG is lossy and opaque.
    const auto jpeg = decode (jpegFile());
    ASSERT_TRUE (jpeg.isValid());
    ASSERT_EQ (jpeg.getBounds(), expected.getBounds());
    expectNear (jpeg.getPixelAt (12, 8), expected.getPixelAt (12, 8), 24);
    EXPECT_EQ (jpeg.getPixelAt (0, 0).getAlpha(), 255);

    // GIF: strings from the code table, and a transparent colour.
    const auto gif = decode (gifFileUsingTable());
    ASSERT_TRUE (gif.isValid());
    ASSERT_EQ (gif.getBounds(), juce::Rectangle<int> (3, 2));
    const juce::Colour red (255, 0, 0), green (0, 255, 0);
    const juce::Colour expectedGif[2][3] = { { green, red, green }, { red, red, green } };

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expectNear (gif.getPixelAt (x, y), expectedGif[y][x], 0);

    const auto transparent = decode (gifFile (2, 1, 2, gifCodeBlocks ({ { 4, 3 }, { 2, 3 }, { 4, 3 }, { 1, 3 }, { 5, 3 } }), 2));
    ASSERT_TRUE (transparent.isValid());
    EXPECT_EQ (transparent.getPixelAt (0, 0).getAlpha(), 0);
    expectNear (transparent.getPixelAt (1, 0), green, 0);

    // Interlaced rows land where they belong: row r of the plain file holds colour r % 4.
    const auto interlaced = decode (gifFilePlain (2, 9, true));
    ASSERT_TRUE (interlaced.isValid());
    const juce::Colour palette[] = { red, green, juce::Colour (0, 0, 255), juce::Colours::white };
    const int sentRow[] = { 0, 8, 4, 2, 6, 1, 3, 5, 7 };

    for (int n = 0; n < 9; ++n)
        expectNear (interlaced.getPixelAt (1, sentRow[n]), palette[n % 4], 0);
}

TEST (PictureDecoding, DamagedAndHostileFilesDecodeToNothing)
{
    const auto png = pngFile (64, 48);
    const auto gif = gifFileUsingTable();
    Bytes bmp { 'B', 'M', 0x3e, 0, 0, 0, 0, 0, 0, 0, 0x3e, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0 };

    struct Case { const char* what; Bytes file; };
    const Case cases[] = {
        { "PNG cut at two thirds", truncated (png, 2.0 / 3.0) },
        { "PNG cut in its header", truncated (png, 0.1) },
        { "PNG with a wrong IDAT checksum", pngWithBadIdatCrc() },
        { "PNG claiming 100000 x 100000", pngClaiming (100000, 100000) },
        { "PNG claiming 16384 x 16384", pngClaiming (16384, 16384) },
        { "PNG claiming 0 x 50", pngClaiming (0, 50) },
        { "JPEG with a Huffman table of 4080 codes", jpegWithOversizedHuffmanTable() },
        { "JPEG claiming 65000 x 65000", jpegClaiming (65000, 65000) },
        { "JPEG cut after its header", truncated (jpegFile(), 0.2) },
        { "GIF with an LZW code size of 24", gifWithHugeCodeSize() },
        { "GIF with a code beyond its table", gifWithPrefixCycle() },
        { "GIF claiming 65535 x 65535", gifClaiming (65535, 65535) },
        { "GIF cut in its palette", truncated (gif, 0.4) },
        { "BMP file", bmp },
        { "nothing", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (decode (c.file).isValid());
    }
}

TEST (PictureDecoding, PixelBudgetIsCheckedBeforeDecoding)
{
    // 24 x 16 = 384 pixels.
    for (const auto& file : { pngFile(), jpegFile(), gifFilePlain (24, 16) })
    {
        EXPECT_FALSE (decode (file, 383).isValid());
        EXPECT_TRUE (decode (file, 384).isValid());
    }

    // The layout's budget shrinks by each picture decoded; a refused one costs no pixels,
    // but counts as a picture tried and costs the work done.
    vtr::layout::FaceBudget budget;
    budget.pixels = 500;
    budget.pictures = 3;
    const auto file = pngFile();
    EXPECT_TRUE (vtr::layout::decodeBoundedImage (file.data(), file.size(), budget).isValid());
    EXPECT_EQ (budget.pixels, 500 - 384);
    EXPECT_FALSE (budget.exceeded);
    EXPECT_FALSE (vtr::layout::decodeBoundedImage (file.data(), file.size(), budget).isValid());
    EXPECT_EQ (budget.pixels, 500 - 384);
    EXPECT_TRUE (budget.exceeded);

    const auto small = pngFile (4, 4);
    EXPECT_TRUE (vtr::layout::decodeBoundedImage (small.data(), small.size(), budget).isValid());
    EXPECT_EQ (budget.pictures, 0);
    EXPECT_FALSE (vtr::layout::decodeBoundedImage (small.data(), small.size(), budget).isValid());
}

TEST (PictureDecoding, WorkIsCountedAndBoundedByThePixels)
{
    using vtr::picture::Outcome;
    const auto unbounded = (int64_t) 1 << 40;

    struct Case { const char* what; Bytes file; Outcome outcome; int64_t mostWork; };
    const Case cases[] = {
        // One unit a pixel written.
        { "PNG", pngFile (24, 16), Outcome::decoded, 384 },
        { "GIF", gifFileUsingTable(), Outcome::decoded, 6 + 6 },
        // A GIF's one pixel is written by its second code; the thousands of pixels each
        // later code stands for are never expanded.
        { "GIF with surplus codes", gifOfSurplusCodes (100000), Outcome::decoded, 1 + 2 },
        // Refused by the header: nothing decoded.
        { "JPEG over the pixel bound", jpegOfManyScans (6400, 6400, 255), Outcome::tooLarge, 0 },
        // Each scan reads every block again: refused once 64 units a pixel are spent.
        { "JPEG of 255 scans", jpegOfManyScans (1024, 1024, 255), Outcome::tooCostly,
          vtr::picture::maxWorkPerPixel * 1024 * 1024 + vtr::picture::workAllowance + 64 * 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = vtr::picture::decodePicture (c.file.data(), c.file.size(), 1 << 23, unbounded);
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_EQ (result.image.isValid(), c.outcome == Outcome::decoded);
        EXPECT_LE (result.work, c.mostWork);
    }

    // The JPEG of a few scans charges each of them.
    const auto fewScans = jpegOfManyScans (64, 64, 8);
    const auto decoded = vtr::picture::decodePicture (fewScans.data(), fewScans.size(), 1 << 23, unbounded);
    ASSERT_EQ (decoded.outcome, Outcome::decoded);
    EXPECT_GE (decoded.work, 64 * 64 * 8);

    // A caller's smaller work limit is kept to.
    const auto limited = vtr::picture::decodePicture (fewScans.data(), fewScans.size(), 1 << 23, 64 * 64 * 3);
    EXPECT_EQ (limited.outcome, Outcome::tooCostly);
    EXPECT_LE (limited.work, 64 * 64 * 3 + 64 * 8);
}
