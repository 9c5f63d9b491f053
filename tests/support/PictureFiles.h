#pragma once

/*  Picture files written by the tests: good PNG, JPEG and GIF files, and damaged or hostile
    ones (a cut file, a bad checksum, an oversized Huffman table, LZW code-size and code
    bombs, headers claiming huge sizes). */

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vtr::test
{

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

/** A w x h picture with a colour gradient and a half-transparent left column. */
inline juce::Image testPicture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / std::max (1, w - 1)), (juce::uint8) (y * 255 / std::max (1, h - 1)),
                                                  (juce::uint8) 90, (juce::uint8) (x == 0 ? 128 : 255)));

    return image;
}

inline Bytes encodeWith (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return bytesOf (out.getMemoryBlock());
}

inline Bytes pngFile (int w = 24, int h = 16)   { juce::PNGImageFormat f; return encodeWith (f, testPicture (w, h)); }
inline Bytes jpegFile (int w = 24, int h = 16)  { juce::JPEGImageFormat f; return encodeWith (f, testPicture (w, h)); }

//==============================================================================
inline void putBigEndian32 (Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (v >> shift));
}

/** The offset of the first PNG chunk of the given type, or 0. */
inline size_t findPngChunk (const Bytes& png, const char* type)
{
    for (size_t pos = 8; pos + 8 <= png.size();)
    {
        const auto length = ((size_t) png[pos] << 24) | ((size_t) png[pos + 1] << 16) | ((size_t) png[pos + 2] << 8) | png[pos + 3];

        if (std::memcmp (&png[pos + 4], type, 4) == 0)
            return pos;

        pos += 12 + length;
    }

    return 0;
}

inline Bytes truncated (Bytes file, double fraction)
{
    file.resize ((size_t) ((double) file.size() * fraction));
    return file;
}

/** A PNG whose first IDAT chunk carries a wrong checksum. */
inline Bytes pngWithBadIdatCrc()
{
    auto png = pngFile (40, 30);
    const auto idat = findPngChunk (png, "IDAT");
    const auto length = ((size_t) png[idat] << 24) | ((size_t) png[idat + 1] << 16) | ((size_t) png[idat + 2] << 8) | png[idat + 3];
    png[idat + 8 + length] ^= 0x5a;
    return png;
}

/** A PNG header (signature and IHDR, with its right checksum) announcing w x h RGBA,
    followed by a little image data that can't fill it. */
inline Bytes pngClaiming (uint32_t w, uint32_t h)
{
    Bytes out { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    Bytes ihdr { 'I', 'H', 'D', 'R' };
    putBigEndian32 (ihdr, w);
    putBigEndian32 (ihdr, h);
    ihdr.insert (ihdr.end(), { 8, 6, 0, 0, 0 });
    putBigEndian32 (out, 13);
    out.insert (out.end(), ihdr.begin(), ihdr.end());
    putBigEndian32 (out, (uint32_t) crc32 (0, ihdr.data(), (uInt) ihdr.size()));
    const auto idatPart = findPngChunk (pngFile (4, 4), "IDAT");
    const auto donor = pngFile (4, 4);
    out.insert (out.end(), donor.begin() + (long) idatPart, donor.end());
    return out;
}

/** A JPEG whose first segment is a Huffman table holding 4,080 codes (at most 256 fit). */
inline Bytes jpegWithOversizedHuffmanTable()
{
    const auto good = jpegFile();
    Bytes out { 0xff, 0xd8, 0xff, 0xc4 };
    const int length = 2 + 1 + 16 + 4080;
    out.push_back ((uint8_t) (length >> 8));
    out.push_back ((uint8_t) length);
    out.push_back (0x00);
    out.insert (out.end(), 16, 255);
    for (int i = 0; i < 4080; ++i)
        out.push_back ((uint8_t) i);
    out.insert (out.end(), good.begin() + 2, good.end());
    return out;
}

/** A JPEG whose frame header claims w x h. */
inline Bytes jpegClaiming (uint16_t w, uint16_t h)
{
    auto jpeg = jpegFile();

    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2))
        {
            jpeg[i + 5] = (uint8_t) (h >> 8); jpeg[i + 6] = (uint8_t) h;
            jpeg[i + 7] = (uint8_t) (w >> 8); jpeg[i + 8] = (uint8_t) w;
            break;
        }
    }

    return jpeg;
}

//==============================================================================
/** LZW codes of the given widths, packed least significant bit first into GIF sub-blocks. */
inline Bytes gifCodeBlocks (const std::vector<std::pair<int, int>>& codesAndWidths)
{
    Bytes packed;
    uint32_t bits = 0;
    int count = 0;

    for (const auto& [code, width] : codesAndWidths)
    {
        bits |= (uint32_t) code << count;
        count += width;

        while (count >= 8)
        {
            packed.push_back ((uint8_t) bits);
            bits >>= 8;
            count -= 8;
        }
    }

    if (count > 0)
        packed.push_back ((uint8_t) bits);

    Bytes blocks;

    for (size_t pos = 0; pos < packed.size(); pos += 255)
    {
        const auto n = std::min<size_t> (255, packed.size() - pos);
        blocks.push_back ((uint8_t) n);
        blocks.insert (blocks.end(), packed.begin() + (long) pos, packed.begin() + (long) (pos + n));
    }

    blocks.push_back (0);
    return blocks;
}

/** A GIF89a file of one w x h picture with a four-colour palette (red, green, blue,
    white; colour `transparent` see-through when it is 0..3) and the given image data. */
inline Bytes gifFile (int w, int h, int minimumCodeSize, const Bytes& imageData, int transparent = -1, bool interlaced = false)
{
    Bytes out { 'G', 'I', 'F', '8', '9', 'a', (uint8_t) w, (uint8_t) (w >> 8), (uint8_t) h, (uint8_t) (h >> 8), 0x81, 0, 0 };
    out.insert (out.end(), { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 });

    if (transparent >= 0)
        out.insert (out.end(), { 0x21, 0xf9, 4, 1, 0, 0, (uint8_t) transparent, 0 });

    out.insert (out.end(), { 0x2c, 0, 0, 0, 0, (uint8_t) w, (uint8_t) (w >> 8), (uint8_t) h, (uint8_t) (h >> 8),
                             (uint8_t) (interlaced ? 0x40 : 0), (uint8_t) minimumCodeSize });
    out.insert (out.end(), imageData.begin(), imageData.end());
    out.push_back (0x3b);
    return out;
}

/** A 3 x 2 GIF of colours 1 0 1 / 0 0 1, whose codes use the table (entries 6 and 7),
    with colour 2 transparent. */
inline Bytes gifFileUsingTable()
{
    return gifFile (3, 2, 2, gifCodeBlocks ({ { 4, 3 }, { 1, 3 }, { 0, 3 }, { 6, 3 }, { 7, 4 }, { 5, 4 } }), 2);
}

/** A GIF of any size whose every pixel is sent as a single colour after a clear code. */
inline Bytes gifFilePlain (int w, int h, bool interlaced = false)
{
    std::vector<std::pair<int, int>> codes;

    for (int i = 0; i < w * h; ++i)
    {
        codes.push_back ({ 4, 3 });
        codes.push_back ({ (i / w) % 4, 3 });
    }

    codes.push_back ({ 5, 3 });
    return gifFile (w, h, 2, gifCodeBlocks (codes), -1, interlaced);
}

/** A GIF whose LZW data claims a code size of 24 bits. */
inline Bytes gifWithHugeCodeSize()   { return gifFile (8, 8, 24, gifCodeBlocks ({ { 1 << 24, 25 }, { 0, 25 } })); }

/** A GIF whose code names a table entry not yet defined, which a decoder that follows
    prefixes blindly walks round in a loop. */
inline Bytes gifWithPrefixCycle()    { return gifFile (8, 8, 2, gifCodeBlocks ({ { 4, 3 }, { 0, 3 }, { 7, 3 }, { 7, 3 }, { 5, 3 } })); }

inline Bytes gifClaiming (uint16_t w, uint16_t h)  { return gifFile (w, h, 2, gifCodeBlocks ({ { 4, 3 }, { 0, 3 }, { 5, 3 } })); }

} // namespace vtr::test
