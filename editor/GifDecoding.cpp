// The first picture of a GIF file. The LZW decoder keeps its code size at 12 bits or less
// and its table at 4,096 entries, and only accepts codes already in the table (or the one
// being defined), so every entry's prefix is an earlier entry: a string is at most 4,096
// steps long and can't loop, whatever the file says. Decoding ends when the picture is
// full: codes after that would only be expanded to be thrown away, and one code can stand
// for thousands of pixels, so a small file could keep the decoder busy for seconds.
#include "editor/PictureDecoding.h"

#include <array>
#include <cstring>

namespace vtr::picture
{

namespace
{
    constexpr int maxCodeBits = 12;
    constexpr int tableSize = 1 << maxCodeBits;

    /** Reads a file's bytes without ever stepping past its end. */
    struct ByteReader
    {
        const uint8_t* data;
        size_t size, position = 0;

        bool has (size_t count) const noexcept   { return count <= size - position; }
        int next() noexcept                      { return position < size ? data[position++] : -1; }
        int littleEndian16() noexcept            { const auto lo = next(), hi = next(); return lo < 0 || hi < 0 ? -1 : lo | (hi << 8); }

        /** Skips a chain of data sub-blocks up to its zero-length terminator. */
        bool skipSubBlocks() noexcept
        {
            for (;;)
            {
                const auto length = next();

                if (length <= 0)
                    return length == 0;

                if (! has ((size_t) length))
                    return false;

                position += (size_t) length;
            }
        }
    };

    /** The image data's codes, read least significant bit first across its sub-blocks. */
    struct CodeReader
    {
        ByteReader& bytes;
        int blockLeft = 0;
        uint32_t bits = 0;
        int bitCount = 0;
        bool ended = false;

        /** The next code of `width` bits, or -1 when the data runs out. */
        int read (int width) noexcept
        {
            while (bitCount < width)
            {
                if (blockLeft == 0 && ! ended)
                {
                    blockLeft = bytes.next();
                    ended = blockLeft <= 0;
                }

                const auto byte = ended ? -1 : bytes.next();

                if (byte < 0)
                {
                    ended = true;
                    return -1;
                }

                --blockLeft;
                bits |= (uint32_t) byte << bitCount;
                bitCount += 8;
            }

            const auto code = (int) (bits & ((1u << width) - 1));
            bits >>= width;
            bitCount -= width;
            return code;
        }
    };

    using Palette = std::array<uint32_t, 256>;   // red, green, blue, alpha bytes in memory order

    bool readPalette (ByteReader& in, int count, Palette& palette) noexcept
    {
        if (! in.has ((size_t) count * 3))
            return false;

        for (int i = 0; i < count; ++i)
        {
            uint8_t rgba[4] = { (uint8_t) in.next(), (uint8_t) in.next(), (uint8_t) in.next(), 0xff };
            std::memcpy (&palette[(size_t) i], rgba, 4);
        }

        return true;
    }

    /** Which picture row the n-th decoded row is: interlaced files send every 8th row from
        0, every 8th from 4, every 4th from 2, then every 2nd from 1. */
    int rowOf (int n, int height, bool interlaced) noexcept
    {
        if (! interlaced)
            return n;

        static const int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };

        for (int pass = 0; pass < 4; ++pass)
        {
            const auto rowsInPass = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;

            if (n < rowsInPass)
                return starts[pass] + n * steps[pass];

            n -= rowsInPass;
        }

        return -1;
    }

    /** Writes colour indices into the picture in row order, dropping any beyond its end. */
    struct PixelWriter
    {
        uint8_t** rows;
        int width, height;
        bool interlaced;
        const Palette& palette;
        int transparent;
        int64_t written = 0;

        bool full() const noexcept  { return written >= (int64_t) width * height; }

        void put (int index) noexcept
        {
            if (written >= (int64_t) width * height)
                return;

            const auto row = rowOf ((int) (written / width), height, interlaced);
            const auto x = (int) (written % width);
            ++written;

            if (row < 0)
                return;

            auto colour = palette[(size_t) index];

            if (index == transparent)
                colour = 0;

            std::memcpy (rows[row] + 4 * x, &colour, 4);
        }
    };

    bool decodeLzw (ByteReader& in, int minimumCodeSize, PixelWriter& out, PictureTarget& target)
    {
        if (minimumCodeSize < 2 || minimumCodeSize > 8)
            return false;

        std::array<uint16_t, tableSize> prefix {};
        std::array<uint8_t, tableSize> suffix {}, first {};
        std::array<uint8_t, tableSize + 1> stack {};

        const int clear = 1 << minimumCodeSize, end = clear + 1;

        for (int i = 0; i < clear; ++i)
            suffix[(size_t) i] = first[(size_t) i] = (uint8_t) i;

        CodeReader codes { in };
        int codeSize = minimumCodeSize + 1, next = end + 1, previous = -1;

        while (! out.full())
        {
            // Each code is work even when it writes nothing (a run of clear codes).
            if (! target.spend (1))
                return false;

            const auto code = codes.read (codeSize);

            if (code < 0 || code == end)
                return true;   // a short stream leaves the rest of the picture transparent

            if (code == clear)
            {
                codeSize = minimumCodeSize + 1;
                next = end + 1;
                previous = -1;
                continue;
            }

            if (previous < 0)
            {
                if (code > clear)
                    return false;   // nothing is defined yet but the single colours

                out.put (code);
                previous = code;
                continue;
            }

            if (code > next || (code == next && next >= tableSize))
                return false;   // a code the table doesn't hold

            // The string of `code`, or for the code being defined the previous string and
            // its own first colour, walked back to front through strictly earlier entries.
            const auto known = code < next;
            int depth = 0, walk = known ? code : previous;

            if (! known)
                stack[(size_t) depth++] = first[(size_t) previous];

            while (walk >= clear)
            {
                if (depth >= tableSize)
                    return false;

                stack[(size_t) depth++] = suffix[(size_t) walk];
                walk = prefix[(size_t) walk];
            }

            stack[(size_t) depth++] = suffix[(size_t) walk];

            while (depth > 0)
                out.put (stack[(size_t) --depth]);

            if (next < tableSize)
            {
                prefix[(size_t) next] = (uint16_t) previous;
                first[(size_t) next] = first[(size_t) previous];
                suffix[(size_t) next] = known ? first[(size_t) code] : first[(size_t) previous];
                ++next;

                if (next == (1 << codeSize) && codeSize < maxCodeBits)
                    ++codeSize;
            }

            previous = code;
        }

        return true;
    }
}

bool decodeGif (const uint8_t* data, size_t size, PictureTarget& target)
{
    ByteReader in { data, size };

    if (! in.has (13))
        return false;

    in.position = 10;
    const auto screenFlags = in.next();
    in.position = 13;

    // Colours a file leaves undefined are opaque black.
    Palette global;
    const uint8_t black[4] = { 0, 0, 0, 0xff };

    for (auto& colour : global)
        std::memcpy (&colour, black, 4);

    if ((screenFlags & 0x80) != 0 && ! readPalette (in, 2 << (screenFlags & 7), global))
        return false;

    int transparent = -1;

    for (;;)
    {
        const auto block = in.next();

        if (block < 0 || block == 0x3b)
            return false;   // no picture in the file

        if (block == 0x21)
        {
            const auto label = in.next();

            // A graphic control extension names the transparent colour of the next picture.
            if (label == 0xf9 && in.has (6) && data[in.position] >= 4)
                if ((data[in.position + 1] & 1) != 0)
                    transparent = data[in.position + 4];

            if (label < 0 || ! in.skipSubBlocks())
                return false;

            continue;
        }

        if (block != 0x2c)
            continue;   // stray bytes between blocks are passed over

        if (! in.has (9))
            return false;

        in.position += 4;   // the picture's place on the screen isn't used
        const auto width = in.littleEndian16(), height = in.littleEndian16();
        const auto flags = in.next();

        auto palette = global;

        if ((flags & 0x80) != 0 && ! readPalette (in, 2 << (flags & 7), palette))
            return false;

        const auto minimumCodeSize = in.next();
        auto** rows = target.allocate (width, height);

        if (rows == nullptr)
            return false;

        PixelWriter writer { rows, width, height, (flags & 0x40) != 0, palette, transparent };
        return decodeLzw (in, minimumCodeSize, writer, target);
    }
}

} // namespace vtr::picture
