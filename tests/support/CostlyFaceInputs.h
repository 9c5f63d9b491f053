#pragma once

/*  Small pictures and layouts shaped to make building a face expensive: a progressive JPEG
    of many scans over a large picture, a GIF whose codes go on expanding after its one
    pixel, a PNG of compressed texts, a PNG whose compressed data goes on after its rows,
    an attribute of entity references, a long label, a document type that every unknown
    reference is looked up in, and names all distinct. Each is sized by its caller, so
    tests use small ones and benchmarks the large ones. */

#include "PictureFiles.h"

#include <algorithm>
#include <string>

namespace vtr::test
{

/** Bits written most significant first with the JPEG byte stuffing (0x00 after 0xff). */
struct JpegBitWriter
{
    Bytes& out;
    uint32_t bits = 0;
    int count = 0;

    void put (uint32_t value, int width)
    {
        for (int i = width; --i >= 0;)
        {
            bits = (bits << 1) | ((value >> i) & 1);

            if (++count == 8)
                flushByte();
        }
    }

    void finish()
    {
        while (count != 0)
            put (1, 1);
    }

private:
    void flushByte()
    {
        out.push_back ((uint8_t) bits);

        if ((uint8_t) bits == 0xff)
            out.push_back (0);

        bits = 0;
        count = 0;
    }
};

inline void putJpegSegment (Bytes& out, uint8_t marker, const Bytes& body)
{
    out.insert (out.end(), { 0xff, marker, (uint8_t) ((body.size() + 2) >> 8), (uint8_t) (body.size() + 2) });
    out.insert (out.end(), body.begin(), body.end());
}

/** A greyscale progressive JPEG of w x h pixels with `scans` scans: an empty first DC scan,
    then refinement scans of all AC coefficients, each of which says "nothing changes" for
    every block in a few bytes (runs of 32,767 empty blocks) but makes a decoder visit every
    coefficient of every block again. */
inline Bytes jpegOfManyScans (int w, int h, int scans)
{
    Bytes out { 0xff, 0xd8 };
    Bytes quantisation { 0x00 };
    quantisation.insert (quantisation.end(), 64, 1);
    putJpegSegment (out, 0xdb, quantisation);
    putJpegSegment (out, 0xc2, { 8, (uint8_t) (h >> 8), (uint8_t) h, (uint8_t) (w >> 8), (uint8_t) w, 1, 1, 0x11, 0 });

    // One code each, "0": DC difference 0, and an end-of-band run of 2^14 + 14 extra bits.
    Bytes dcTable { 0x00, 1 }, acTable { 0x10, 1 };
    dcTable.insert (dcTable.end(), 15, 0);
    acTable.insert (acTable.end(), 15, 0);
    dcTable.push_back (0x00);
    acTable.push_back (0xe0);
    putJpegSegment (out, 0xc4, dcTable);
    putJpegSegment (out, 0xc4, acTable);

    putJpegSegment (out, 0xda, { 1, 1, 0x00, 0, 0, 0x00 });   // DC first scan, no data
    const auto blocks = (int64_t) ((w + 7) / 8) * ((h + 7) / 8);

    for (int scan = 1; scan < scans; ++scan)
    {
        putJpegSegment (out, 0xda, { 1, 1, 0x00, 1, 63, 0x10 });   // AC refinement, Ah 1, Al 0
        JpegBitWriter writer { out };

        for (int64_t covered = 0; covered < blocks; covered += 32767)
        {
            writer.put (0, 1);
            writer.put (0x3fff, 14);
        }

        writer.finish();
    }

    out.insert (out.end(), { 0xff, 0xd9 });
    return out;
}

/** A 1 x 1 GIF whose codes build ever longer strings of colour 0 (each code the one being
    defined) until the table is full, then repeat its longest string `repeats` times. */
inline Bytes gifOfSurplusCodes (int repeats)
{
    std::vector<std::pair<int, int>> codes { { 4, 3 }, { 0, 3 } };
    int codeSize = 3, next = 6;

    while (next < 4096)
    {
        codes.push_back ({ next, codeSize });

        if (++next == (1 << codeSize) && codeSize < 12)
            ++codeSize;
    }

    for (int i = 0; i < repeats; ++i)
        codes.push_back ({ 4095, 12 });

    codes.push_back ({ 5, 12 });
    return gifFile (1, 1, 2, gifCodeBlocks (codes));
}

/** A valid 1 x 1 PNG carrying `count` compressed text chunks before its image data, each
    inflating to `inflatedBytes`. */
inline Bytes pngOfTextChunks (int count, size_t inflatedBytes)
{
    const auto donor = pngFile (1, 1);
    const auto idat = findPngChunk (donor, "IDAT");
    Bytes out (donor.begin(), donor.begin() + (long) idat);

    const std::string text (inflatedBytes, ' ');
    Bytes packed (compressBound ((uLong) text.size()));
    auto packedSize = (uLongf) packed.size();
    compress2 (packed.data(), &packedSize, reinterpret_cast<const Bytef*> (text.data()), (uLong) text.size(), 9);
    packed.resize (packedSize);

    Bytes chunk { 'z', 'T', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0 };
    chunk.insert (chunk.end(), packed.begin(), packed.end());

    for (int i = 0; i < count; ++i)
    {
        putBigEndian32 (out, (uint32_t) chunk.size() - 4);
        out.insert (out.end(), chunk.begin(), chunk.end());
        putBigEndian32 (out, (uint32_t) crc32 (0, chunk.data(), (uInt) chunk.size()));
    }

    out.insert (out.end(), donor.begin() + (long) idat, donor.end());
    return out;
}

inline void putPngChunk (Bytes& out, const char* type, const Bytes& body)
{
    Bytes chunk (type, type + 4);
    chunk.insert (chunk.end(), body.begin(), body.end());
    putBigEndian32 (out, (uint32_t) body.size());
    out.insert (out.end(), chunk.begin(), chunk.end());
    putBigEndian32 (out, (uint32_t) crc32 (0, chunk.data(), (uInt) chunk.size()));
}

/** A 1 x 1 transparent PNG whose compressed data goes on after its one row with
    `surplusBytes` zero bytes more (a thousand of them to each byte of the file), ended
    when `ended`, otherwise cut where more would follow. */
inline Bytes pngOfSurplusData (size_t surplusBytes, bool ended = true)
{
    Bytes out { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }, header;
    putBigEndian32 (header, 1);
    putBigEndian32 (header, 1);
    header.insert (header.end(), { 8, 6, 0, 0, 0 });
    putPngChunk (out, "IHDR", header);

    z_stream stream {};
    deflateInit (&stream, 9);
    const Bytes zeros (1 << 20, 0);
    Bytes packed, piece (1 << 20);

    for (auto left = (int64_t) surplusBytes + 5;;)
    {
        const auto n = std::min<int64_t> (left, (int64_t) zeros.size());
        left -= n;
        stream.next_in = const_cast<Bytef*> (zeros.data());
        stream.avail_in = (uInt) n;
        const auto flush = left > 0 ? Z_NO_FLUSH : ended ? Z_FINISH : Z_SYNC_FLUSH;

        do
        {
            stream.next_out = piece.data();
            stream.avail_out = (uInt) piece.size();
            deflate (&stream, flush);
            packed.insert (packed.end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
        }
        while (stream.avail_out == 0);

        if (left == 0)
            break;
    }

    deflateEnd (&stream);

    for (size_t at = 0; at < packed.size(); at += 1 << 20)
        putPngChunk (out, "IDAT", Bytes (packed.begin() + (long) at, packed.begin() + (long) std::min (packed.size(), at + (1 << 20))));

    putPngChunk (out, "IEND", {});
    return out;
}

/** A layout whose one label's text attribute is `count` references "&lt;". */
inline std::string layoutOfEntityReferences (size_t count)
{
    std::string layout = "<player width=\"331\" height=\"121\"><label x=\"10\" y=\"10\" width=\"200\" height=\"20\" 8=\"";
    layout.reserve (layout.size() + 4 * count + 32);

    for (size_t i = 0; i < count; ++i)
        layout += "&lt;";

    return layout + "\"/></player>";
}

/** A layout with a label of `characters` letters, drawn on the face. */
inline std::string layoutOfLongLabel (size_t characters)
{
    return "<player width=\"332\" height=\"122\"><label x=\"10\" y=\"10\" width=\"300\" height=\"100\" 8=\""
         + std::string (characters, 'W') + "\"/></player>";
}

/** A layout whose document type holds `words` words, followed by `count` references to an
    unknown entity in the face's text. */
inline std::string layoutOfDocumentTypeWords (int words, size_t count)
{
    std::string layout = "<!DOCTYPE player [";

    for (int i = 0; i < words; ++i)
        layout += "a ";

    layout += "]><player width=\"333\" height=\"123\">";
    layout.reserve (layout.size() + 3 * count + 16);

    for (size_t i = 0; i < count; ++i)
        layout += "&b;";

    return layout + "</player>";
}

/** A layout whose document type is `spaces` spaces between its brackets (a word of nothing
    at each, to the parser), followed by `count` copies of `reference` in the face's text. */
inline std::string layoutOfSpacedDocumentType (size_t spaces, const std::string& reference, size_t count)
{
    std::string layout = "<!DOCTYPE P [" + std::string (spaces, ' ') + "]><player width=\"334\" height=\"124\">";
    layout.reserve (layout.size() + reference.size() * count + 16);

    for (size_t i = 0; i < count; ++i)
        layout += reference;

    return layout + "</player>";
}

/** A layout whose one label has `count` attributes of distinct names, each sorting before
    the one written before it. */
inline std::string layoutOfDistinctNames (int count)
{
    std::string layout = "<player width=\"339\" height=\"129\"><label ";
    layout.reserve (layout.size() + 12 * (size_t) count + 16);

    for (int i = count; i > 0; --i)
        layout += "n" + std::to_string (1000000 + i) + "='' ";

    return layout + "/></player>";
}

} // namespace vtr::test
