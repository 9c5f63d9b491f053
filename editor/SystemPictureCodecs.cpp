// PNG and JPEG through the system's libpng and libjpeg. Both libraries report errors by
// calling back into the program, which must not return: here every error jumps back to the
// decoding function, which frees the codec's state and refuses the picture.
//
// The functions that call setjmp hold no C++ object with a destructor, and everything they
// change after setjmp lives in state owned by their caller (the target, the sources), so a
// jump back leaves nothing behind and reads no stale register.
#include "editor/PictureDecoding.h"

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace vtr::picture
{

namespace
{
    struct MemorySource
    {
        const uint8_t* data;
        size_t size, position;
        int64_t rowsLeft = -1;   // rows of a PNG still to come out of its decoder
    };

    //==========================================================================
    void pngError (png_structp png, png_const_charp)
    {
        png_longjmp (png, 1);
    }

    void pngWarning (png_structp, png_const_charp)
    {
    }

    void pngRead (png_structp png, png_bytep out, size_t count)
    {
        auto* source = static_cast<MemorySource*> (png_get_io_ptr (png));

        // Past the last row libpng would inflate whatever compressed data follows, a
        // thousand bytes for each byte read: nothing after the rows is read.
        if (source->rowsLeft == 0)
            png_error (png, "picture complete");

        if (count > source->size - source->position)
            png_error (png, "truncated");

        std::memcpy (out, source->data + source->position, count);
        source->position += count;
    }

    /** Called by libpng for each row it has decoded, before the row is stored. */
    void pngRowDecoded (png_structp png, png_row_infop, png_bytep)
    {
        auto* source = static_cast<MemorySource*> (png_get_io_ptr (png));
        source->rowsLeft = std::max<int64_t> (0, source->rowsLeft - 1);
    }

    /** The rows libpng decodes for a picture: each row, or of an interlaced one each row
        of each of the seven passes that holds pixels. */
    int64_t pngRowsOf (png_uint_32 width, png_uint_32 height, bool interlaced)
    {
        if (! interlaced)
            return height;

        int64_t rows = 0;

        for (int pass = 0; pass < 7; ++pass)
            if (PNG_PASS_COLS (width, pass) > 0)
                rows += PNG_PASS_ROWS (height, pass);

        return rows;
    }

    uint32_t bigEndian32 (const uint8_t* p) noexcept
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
    }

    /** libpng checks each chunk's checksum once it has read the chunk, and the decoder
        stops reading at the last row: the critical chunks (header, palette, image data,
        end) are checked here first, and the file must reach its end chunk, as it had to
        when libpng read up to it. Ancillary chunks with a wrong checksum were only ever
        passed over. */
    bool pngChunksAreWhole (const uint8_t* data, size_t size) noexcept
    {
        for (size_t position = 8; size >= position && size - position >= 12;)
        {
            const auto length = bigEndian32 (data + position);
            const auto* type = data + position + 4;

            if (length > 0x7fffffffu || length > size - position - 12)
                return false;

            if ((type[0] & 0x20) == 0 && crc32 (0, type, (uInt) length + 4) != bigEndian32 (type + 4 + length))
                return false;

            if (std::memcmp (type, "IEND", 4) == 0)
                return true;

            position += 12 + (size_t) length;
        }

        return false;
    }

    /** What libpng may allocate for itself, whatever the picture's size: its state, two rows
        of at most 16384 16-bit RGBA pixels, the inflater's window and the small chunks the
        decode uses. The pixels themselves are the target's. */
    constexpr size_t maxPngHeapBytes = 4 * 1024 * 1024;
    constexpr size_t maxPngChunkBytes = 1024 * 1024;
    constexpr int maxPngAncillaryChunks = 128;
    /** Compressed bytes libpng reads at a time: what it inflates after the last row of a
        picture is at most about a thousand times this. */
    constexpr size_t pngReadPieceBytes = 256;

    /** Chunks the face never uses, passed over unread: texts (which libpng would otherwise
        inflate and keep until the end, megabytes each), colour profiles, suggested
        palettes and camera data. */
    const png_byte unusedPngChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    constexpr int numUnusedPngChunks = 6;

    /** Counts libpng's own allocations and refuses those beyond maxPngHeapBytes. */
    struct PngHeap
    {
        size_t used = 0;
    };

    png_voidp pngAllocate (png_structp png, png_alloc_size_t size)
    {
        auto* heap = static_cast<PngHeap*> (png_get_mem_ptr (png));
        constexpr size_t header = alignof (std::max_align_t);

        if (heap == nullptr || size > maxPngHeapBytes - heap->used)
            return nullptr;

        auto* block = static_cast<unsigned char*> (std::malloc (size + header));

        if (block == nullptr)
            return nullptr;

        std::memcpy (block, &size, sizeof (size));
        heap->used += size;
        return block + header;
    }

    void pngFree (png_structp png, png_voidp pointer)
    {
        if (pointer == nullptr)
            return;

        constexpr size_t header = alignof (std::max_align_t);
        auto* block = static_cast<unsigned char*> (pointer) - header;
        size_t size = 0;
        std::memcpy (&size, block, sizeof (size));

        if (auto* heap = static_cast<PngHeap*> (png_get_mem_ptr (png)))
            heap->used -= std::min (size, heap->used);

        std::free (block);
    }

    bool readPng (MemorySource& source, PngHeap& heap, PictureTarget& target)
    {
        png_structp png = png_create_read_struct_2 (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning,
                                                    &heap, pngAllocate, pngFree);

        if (png == nullptr)
            return false;

        png_infop info = png_create_info_struct (png);

        if (info == nullptr)
        {
            png_destroy_read_struct (&png, nullptr, nullptr);
            return false;
        }

        if (setjmp (png_jmpbuf (png)))
        {
            // Stopped once every row was stored: the picture is whole.
            png_destroy_read_struct (&png, &info, nullptr);
            return source.rowsLeft == 0;
        }

        png_set_read_fn (png, &source, pngRead);
        // Any size the format allows is read; the target refuses what the face can't hold.
        png_set_user_limits (png, 0x7fffffff, 0x7fffffff);
        png_set_chunk_cache_max (png, maxPngAncillaryChunks);
        png_set_chunk_malloc_max (png, maxPngChunkBytes);
        png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, unusedPngChunks, numUnusedPngChunks);
        // Compressed data is read in small pieces, so that little follows the last row.
        png_set_compression_buffer_size (png, pngReadPieceBytes);
        png_read_info (png, info);

        // Refused by the header's size before a row is inflated.
        if (! target.accepts ((int) std::min<png_uint_32> (png_get_image_width (png, info), 0x7fffffff),
                              (int) std::min<png_uint_32> (png_get_image_height (png, info), 0x7fffffff)))
            png_error (png, "picture too large");

        // Whatever the file holds, rows come out as 8-bit red, green, blue, alpha.
        png_set_strip_16 (png);
        png_set_expand (png);
        png_set_gray_to_rgb (png);
        png_set_filler (png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling (png);
        png_set_read_user_transform_fn (png, pngRowDecoded);
        png_read_update_info (png, info);

        const auto width = png_get_image_width (png, info);
        const auto height = png_get_image_height (png, info);

        if (png_get_rowbytes (png, info) != (size_t) width * 4)
            png_error (png, "unexpected row layout");

        // The size is checked by the target before anything of the picture's size exists.
        auto** rows = target.allocate ((int) width, (int) height);

        if (rows == nullptr)
            png_error (png, "picture too large");

        // Whatever follows the rows (the end of the compressed data, later chunks) is left
        // unread: the picture is whole once its last row is stored.
        source.rowsLeft = pngRowsOf (width, height, png_get_interlace_type (png, info) != PNG_INTERLACE_NONE);
        png_read_image (png, rows);
        png_destroy_read_struct (&png, &info, nullptr);
        return source.rowsLeft == 0;
    }

    //==========================================================================
    /** Scans of a progressive file beyond any real picture's (each one re-reads the whole
        picture), and the most memory the library may take for its own buffers: at most
        this, and no more than a multi-scan file's coefficients of three full components
        (six bytes a pixel) need besides a little for the rest. */
    constexpr int maxJpegScans = 256;
    constexpr long maxJpegWorkingBytes = 96L * 1024 * 1024;
    constexpr long jpegWorkingBytesPerPixel = 8;
    constexpr long jpegFixedWorkingBytes = 4L * 1024 * 1024;

    struct JpegState
    {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        jpeg_progress_mgr progress;
        std::jmp_buf jump;
        PictureTarget* target;
        bool absorbing;        // reading the scans of a multi-scan file into memory
    };

    JpegState& stateOf (j_common_ptr common)
    {
        // The error manager is a member of the state: step back from it to the state.
        return *reinterpret_cast<JpegState*> (reinterpret_cast<char*> (common->err) - offsetof (JpegState, errors));
    }

    void jpegErrorExit (j_common_ptr common)
    {
        std::longjmp (stateOf (common).jump, 1);
    }

    void jpegOutputMessage (j_common_ptr) {}
    void jpegEmitMessage (j_common_ptr, int) {}

    /** Blocks of 8 x 8 coefficients in one row of the current scan's MCUs, of the components
        the scan holds, each charged as the 64 pixels it holds. An arithmetic-coded block
        is charged four times as much: a scan that refines every coefficient takes the
        arithmetic decoder about four times as long as the Huffman decoder, and its data
        can be tiny whatever the picture's size. */
    int64_t workOfOneRow (const jpeg_decompress_struct& info)
    {
        int64_t blocks = 0;

        for (int c = 0; c < std::min (info.comps_in_scan, MAX_COMPS_IN_SCAN); ++c)
            if (const auto* component = info.cur_comp_info[c])
                blocks += (int64_t) component->width_in_blocks * std::max (1, component->v_samp_factor);

        return 64 * std::max<int64_t> (1, blocks) * (info.arith_code ? 4 : 1);
    }

    /** Called before each row of blocks the library reads while it takes in the scans of a
        multi-scan file: every scan reads the whole picture again, so this is where a file
        of many scans costs, and where it is refused once it has cost its limit. */
    void jpegProgress (j_common_ptr common)
    {
        if (! common->is_decompressor)
            return;

        auto& state = stateOf (common);

        if (state.info.input_scan_number > maxJpegScans
            || (state.absorbing && ! state.target->spend (workOfOneRow (state.info))))
            jpegErrorExit (common);
    }

    bool readJpeg (JpegState& state, const uint8_t* data, size_t size, PictureTarget& target)
    {
        auto& info = state.info;
        info.err = jpeg_std_error (&state.errors);
        state.errors.error_exit = jpegErrorExit;
        state.errors.output_message = jpegOutputMessage;
        state.errors.emit_message = jpegEmitMessage;

        if (setjmp (state.jump))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        jpeg_create_decompress (&info);
        info.mem->max_memory_to_use = maxJpegWorkingBytes;
        state.progress.progress_monitor = jpegProgress;
        info.progress = &state.progress;

        jpeg_mem_src (&info, data, (unsigned long) size);
        jpeg_read_header (&info, TRUE);

        // Refuse by the header's size before the library sizes its buffers or reads a scan:
        // a file of many scans is read whole inside jpeg_start_decompress.
        if (! target.accepts ((int) info.image_width, (int) info.image_height))
            jpegErrorExit ((j_common_ptr) &info);

        info.mem->max_memory_to_use = std::min (maxJpegWorkingBytes, jpegFixedWorkingBytes
                                                    + jpegWorkingBytesPerPixel * (long) info.image_width * (long) info.image_height);
        info.out_color_space = JCS_EXT_RGBA;
        info.scale_num = info.scale_denom = 1;
        state.absorbing = true;
        jpeg_start_decompress (&info);
        state.absorbing = false;

        if (info.output_components != 4)
            jpegErrorExit ((j_common_ptr) &info);

        auto** rows = target.allocate ((int) info.output_width, (int) info.output_height);

        if (rows == nullptr)
            jpegErrorExit ((j_common_ptr) &info);

        while (info.output_scanline < info.output_height)
            if (jpeg_read_scanlines (&info, rows + info.output_scanline, info.output_height - info.output_scanline) == 0)
                jpegErrorExit ((j_common_ptr) &info);

        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return true;
    }
}

bool decodePng (const uint8_t* data, size_t size, PictureTarget& target)
{
    if (! pngChunksAreWhole (data, size))
        return false;

    MemorySource source { data, size, 0 };
    PngHeap heap;
    return readPng (source, heap, target);
}

bool decodeJpeg (const uint8_t* data, size_t size, PictureTarget& target)
{
    if (size > (size_t) 0xffffffffu)
        return false;

    auto state = std::make_unique<JpegState>();
    std::memset (state.get(), 0, sizeof (JpegState));
    state->target = &target;
    return readJpeg (*state, data, size, target);
}

} // namespace vtr::picture
