/*
 * Decodes an in-memory picture within bounds. decodePicture picks the decoder by the file's
 * signature and gives it a PictureTarget, which checks the header's size (accepts), charges work
 * (spend), makes the image once (allocate) and turns the written bytes into premultiplied ARGB
 * (finish). The target's refusal flags, which stay set once set, decide the outcome of a failed
 * decode.
 */
#include "editor/PictureDecoding.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vtr::picture
{

bool PictureTarget::accepts (int w, int h) noexcept
{
    if (w <= 0 || h <= 0 || w > maxPictureSide || h > maxPictureSide || (int64_t) w * h > maxPixels)
    {
        refusedForSize = true;
        return false;
    }

    // Lowers, never raises, the caller's limit: a 100 x 100 picture may cost at most 64 x 10,000 +
    // 1,048,576 = 1,688,576 units.
    maxWork = std::min (maxWork, maxWorkPerPixel * w * h + workAllowance);
    return true;
}

bool PictureTarget::spend (int64_t units) noexcept
{
    work += units;
    // Once refused, every later call returns false too.
    refusedForCost = refusedForCost || work > maxWork;
    return ! refusedForCost;
}

uint8_t** PictureTarget::allocate (int w, int h) noexcept
{
    // Writing each pixel is work too: a picture as large as allowed costs one unit a pixel.
    if (image.isValid() || ! accepts (w, h) || ! spend ((int64_t) w * h))
        return nullptr;

    try
    {
        image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        // The codecs write four packed bytes a pixel, so any other layout is refused.
        if (pixels.pixelStride != 4 || pixels.lineStride < w * 4)
            return nullptr;

        rows.resize ((size_t) h);

        for (int y = 0; y < h; ++y)
            rows[(size_t) y] = pixels.getLinePointer (y);
    }
    catch (...)
    {
        image = {};
        rows.clear();
        return nullptr;
    }

    width = w;
    height = h;
    return rows.data();
}

juce::Image PictureTarget::finish()
{
    if (! image.isValid())
        return {};

    // The codecs wrote red, green, blue, alpha bytes; the image holds premultiplied ARGB
    // pixels in the platform's byte order, four bytes each, so the rows convert in place.
    for (auto* row : rows)
    {
        for (int x = 0; x < width; ++x)
        {
            auto* p = row + 4 * x;
            // PixelARGB takes alpha first; the codecs wrote it last.
            juce::PixelARGB pixel (p[3], p[0], p[1], p[2]);
            pixel.premultiply();
            std::memcpy (p, &pixel, 4);
        }
    }

    rows.clear();
    // Leaves the target empty: a second finish gives a null image.
    return std::exchange (image, {});
}

Decoded decodePicture (const void* data, size_t size, int64_t maxPixels, int64_t maxWork)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    // Eight bytes are needed to compare the longest signature.
    if (bytes == nullptr || size < 8)
        return {};

    if (maxPixels <= 0 || maxWork <= 0)
        return { {}, maxPixels <= 0 ? Outcome::tooLarge : Outcome::tooCostly, 0 };

    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    PictureTarget target (maxPixels, maxWork);
    bool decoded = false;

    if (std::memcmp (bytes, pngSignature, 8) == 0)
        decoded = decodePng (bytes, size, target);
    else if (bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        decoded = decodeJpeg (bytes, size, target);
    else if (std::memcmp (bytes, "GIF87a", 6) == 0 || std::memcmp (bytes, "GIF89a", 6) == 0)
        decoded = decodeGif (bytes, size, target);

    Decoded result;
    result.work = target.getWork();

    if (decoded && ! target.wasRefusedForCost())
    {
        result.image = target.finish();
        result.outcome = Outcome::decoded;
    }
    else
    {
        // Size is reported before cost; a file no decoder claims counts as damaged.
        result.outcome = target.wasRefusedForSize() ? Outcome::tooLarge
                       : target.wasRefusedForCost() ? Outcome::tooCostly
                                                    : Outcome::damaged;
    }

    return result;
}

juce::Image decodePicture (const void* data, size_t size, int64_t maxPixels)
{
    return decodePicture (data, size, maxPixels, std::numeric_limits<int64_t>::max() / 2).image;
}

} // namespace vtr::picture
