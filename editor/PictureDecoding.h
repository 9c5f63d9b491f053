#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** Pictures carried by instrument files (backgrounds and layout images) are untrusted: these
    decoders check every size before they allocate, and turn every error of the underlying
    codec into a refusal instead of a crash. */
namespace vtr::picture
{

/** Longest side of a decoded picture: filmstrips are long and thin, so this is above the
    bound of the face itself. */
constexpr int maxPictureSide = 16384;

/** Work a decoder may do per pixel of the picture it decodes, in the units below: enough
    for a progressive colour JPEG of twenty scans, far below what a file of hundreds of
    scans over a large picture asks for. */
constexpr int64_t maxWorkPerPixel = 64;
/** Work any picture may do besides, so that tiny pictures of several scans still decode. */
constexpr int64_t workAllowance = 1 << 20;

/** How a decode ended. A picture is refused for its size as soon as its header is read,
    and for its cost as soon as the work the decoder has done passes its limit. */
enum class Outcome { decoded, damaged, tooLarge, tooCostly };

struct Decoded
{
    juce::Image image;
    Outcome outcome = Outcome::damaged;
    /** What the decode cost, decoded or not: one unit per pixel written, and for a JPEG of
        several scans 64 per block of 8 x 8 coefficients read in each scan. */
    int64_t work = 0;
};

/** Decodes a PNG, JPEG or GIF (first frame) file held in memory into an ARGB image of at
    most `maxPixels` pixels, doing at most `maxWork` units of work (and at most
    maxWorkPerPixel per pixel of the picture and the allowance). Any other format, a damaged file, or one
    larger or costlier than allowed, gives a null image. */
Decoded decodePicture (const void* data, size_t size, int64_t maxPixels, int64_t maxWork);

/** The same with the work bounded by the picture's pixels only. */
juce::Image decodePicture (const void* data, size_t size, int64_t maxPixels);

/** Where a decoder writes its pixels: rows of width x 4 bytes holding red, green, blue and
    alpha (straight, not premultiplied), which `finish` turns into the image's own form. */
class PictureTarget
{
public:
    PictureTarget (int64_t maxPixelsAllowed, int64_t maxWorkAllowed) noexcept
        : maxPixels (maxPixelsAllowed), maxWork (maxWorkAllowed) {}

    /** Checks a size read from a header before anything is decoded: false, and the picture
        is refused for its size, when it may not be made. It then also bounds the work by
        the picture's pixels. */
    bool accepts (int width, int height) noexcept;

    /** Charges work done; false, and the picture is refused for its cost, once the total
        passes the limit. Never throws: it is called from inside the C codecs. */
    bool spend (int64_t units) noexcept;

    /** Makes the image; the row pointers, or nullptr when the size is refused or memory is
        short. Never throws: it is called from inside the C codecs. */
    uint8_t** allocate (int width, int height) noexcept;

    /** Converts the rows written so far to the image's pixel form and hands the image over. */
    juce::Image finish();

    int getWidth() const noexcept   { return width; }
    int getHeight() const noexcept  { return height; }
    int64_t getWork() const noexcept  { return work; }
    bool wasRefusedForSize() const noexcept  { return refusedForSize; }
    bool wasRefusedForCost() const noexcept  { return refusedForCost; }

private:
    int64_t maxPixels, maxWork, work = 0;
    bool refusedForSize = false, refusedForCost = false;
    int width = 0, height = 0;
    juce::Image image;
    std::vector<uint8_t*> rows;
};

// The format decoders, each writing into a target; false when the file doesn't decode.
bool decodePng (const uint8_t* data, size_t size, PictureTarget&);
bool decodeJpeg (const uint8_t* data, size_t size, PictureTarget&);
bool decodeGif (const uint8_t* data, size_t size, PictureTarget&);

} // namespace vtr::picture
