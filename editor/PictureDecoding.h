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

/** Decodes a PNG, JPEG or GIF (first frame) file held in memory into an ARGB image of at
    most `maxPixels` pixels. Any other format, a damaged file, or one larger than allowed,
    gives a null image. */
juce::Image decodePicture (const void* data, size_t size, int64_t maxPixels);

/** Where a decoder writes its pixels: rows of width x 4 bytes holding red, green, blue and
    alpha (straight, not premultiplied), which `finish` turns into the image's own form. */
class PictureTarget
{
public:
    explicit PictureTarget (int64_t maxPixelsAllowed) noexcept : maxPixels (maxPixelsAllowed) {}

    /** Makes the image; the row pointers, or nullptr when the size is refused or memory is
        short. Never throws: it is called from inside the C codecs. */
    uint8_t** allocate (int width, int height) noexcept;

    /** Converts the rows written so far to the image's pixel form and hands the image over. */
    juce::Image finish();

    int getWidth() const noexcept   { return width; }
    int getHeight() const noexcept  { return height; }

private:
    int64_t maxPixels;
    int width = 0, height = 0;
    juce::Image image;
    std::vector<uint8_t*> rows;
};

// The format decoders, each writing into a target; false when the file doesn't decode.
bool decodePng (const uint8_t* data, size_t size, PictureTarget&);
bool decodeJpeg (const uint8_t* data, size_t size, PictureTarget&);
bool decodeGif (const uint8_t* data, size_t size, PictureTarget&);

} // namespace vtr::picture
