/*
 * Checks that `VEmbeddedSoundFile` opens a sound block placed at an offset inside a larger file
 * and validates its header against the bytes that actually follow. It reads samples only in the
 * block's stored format (2 for int16, 4 for float), zero-filling the rest of a request, and reads
 * non-finite floats as 0. `Container` writes a block between marker bytes to a temporary file.
 * Further tests confirm that reading never moves the caller's `FILE` position, including from
 * several threads at once and from an `fmemopen` stream.
 */
#include "engine/VEmbeddedSoundFile.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** int16 samples that identify frame and channel. */
    Bytes int16Samples (int channels, uint64_t frames)
    {
        // Uses the same 16-bit values that `storedSample` gives, so the checks can recompute any
        // frame and channel.
        return pcmBytes (16, channels, frames);
    }

    // Each float is `expectedFloat` of the same 16-bit value, so int16 and float blocks carry
    // matching content and share one set of checks.
    Bytes floatSamples (int channels, uint64_t frames)
    {
        Bytes out;

        for (uint64_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const float v = expectedFloat (16, storedSample (16, f, c));
                uint32_t bits;
                // `memcpy` takes the float's bit pattern without an aliasing cast, and `putLE`
                // stores its 4 bytes.
                std::memcpy (&bits, &v, 4);
                putLE (out, bits, 4);
            }

        return out;
    }

    /** A file with some bytes before and after the block, as inside an instrument file. */
    struct Container
    {
        // Marker bytes (0xee before, 0xdd after) surround the block, so reading from the wrong
        // offset or past the block's end shows up as wrong data.
        Container (const Bytes& block, size_t lead = 13, size_t trail = 5)
        {
            Bytes bytes (lead, 0xee);
            bytes.insert (bytes.end(), block.begin(), block.end());
            bytes.insert (bytes.end(), trail, 0xdd);
            file = std::fopen (folder.write ("block.vtn", bytes).c_str(), "rb");
            // The block starts right after the lead bytes.
            offset = (int64_t) lead;
        }

        // The body closes the file before the `folder` member is destroyed.
        ~Container() { if (file != nullptr) std::fclose (file); }

        TempFolder folder;
        FILE* file = nullptr;
        int64_t offset = 0;
    };
}

TEST (EmbeddedSoundFile, ChecksTheHeaderAgainstTheFile)
{
    // `frames` is the count expected after opening; `offsetShift` is added to the true offset to
    // point at the wrong place.
    struct Case
    {
        const char* name;
        Bytes block;
        bool opens;
        uint64_t frames = 0;
        int64_t offsetShift = 0;
    };

    // Worked example for "frames beyond the file": 10 stereo int16 frames (40 bytes) plus 6
    // trailing bytes leave 46 bytes after the header. That is 11 whole 4-byte frames, so the
    // claimed 1000000 is cut to 11. For "absurd frame count", 24 bytes of data plus 5 trailing
    // bytes give 3 whole 8-byte frames.
    const Case cases[] = {
        { "int16 stereo", embeddedBlock (2, 44100, 2, 10, int16Samples (2, 10)), true, 10 },
        { "float mono", embeddedBlock (4, 48000, 1, 7, floatSamples (1, 7)), true, 7 },
        { "no frames", embeddedBlock (2, 44100, 1, 0, {}), true, 0 },
        // Frames the file does not hold are not counted: no allocation follows a lie.
        { "frames beyond the file", embeddedBlock (2, 44100, 2, 1000000, int16Samples (2, 10)), true, 11 },
        { "absurd frame count", embeddedBlock (4, 44100, 2, std::numeric_limits<int64_t>::max(), floatSamples (2, 3)), true, 3 },
        { "format 3", embeddedBlock (3, 44100, 1, 4, Bytes (12)), false },
        { "format 0", embeddedBlock (0, 44100, 1, 4, Bytes (12)), false },
        { "no channels", embeddedBlock (2, 44100, 0, 4, Bytes (12)), false },
        { "three channels", embeddedBlock (2, 44100, 3, 4, int16Samples (3, 4)), false },
        { "negative channels", embeddedBlock (2, 44100, -2, 4, Bytes (16)), false },
        { "negative frames", embeddedBlock (2, 44100, 1, -1, Bytes (16)), false },
        { "sample rate 0", embeddedBlock (2, 0, 1, 4, Bytes (8)), false },
        { "header cut short", Bytes (10, 2), false, 0, 10 },
        { "offset past the end", embeddedBlock (2, 44100, 1, 1, Bytes (2)), false, 0, 1000 },
        { "negative offset", embeddedBlock (2, 44100, 1, 1, Bytes (2)), false, 0, -100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Trailing bytes: 5 after the block, so "frames beyond the file" holds 11 frames of 4 bytes.
        Container container (c.block, 13, c.opens && c.frames == 11 ? 4 + 2 : 5);
        VEmbeddedSoundFile block;
        // `open` must reject a null file, an offset outside the file and any header value the
        // cases mark as invalid, returning false each time.
        ASSERT_EQ (block.open ("", container.file, container.offset + c.offsetShift), c.opens);
        EXPECT_EQ (block.isOpen(), c.opens);

        if (c.opens)
        {
            EXPECT_EQ (block.getNumFrames(), c.frames);
            // A 24-byte header plus whole frames: for example, 10 stereo int16 frames give 24 + 10
            // * 2 * 2 = 64.
            EXPECT_EQ (block.getDataSize(), 24 + c.frames * (uint64_t) (block.getNumChannels() * block.getBytesPerSample()));
            EXPECT_FALSE (block.hasLoop());
            EXPECT_FALSE (block.hasRootKey());
            EXPECT_EQ (block.getPath(), "");
        }
    }

    VEmbeddedSoundFile block;
    // A null `FILE` is refused rather than read.
    EXPECT_FALSE (block.open ("", nullptr, 0));
}

TEST (EmbeddedSoundFile, ReadsItsOwnFormatAndSilenceForTheOther)
{
    // With 300 frames, seeking to 250 leaves 50 frames for an 80-frame request.
    constexpr uint64_t frames = 300;

    for (int format : { 2, 4 })
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (format) + "/" + std::to_string (channels));
            Container container (embeddedBlock (format, 22050, channels, frames,
                                                format == 2 ? int16Samples (channels, frames) : floatSamples (channels, frames)));
            VEmbeddedSoundFile block;
            ASSERT_TRUE (block.open ("", container.file, container.offset));
            EXPECT_EQ (block.getSampleRate(), 22050);

            // From frame 250: 50 frames delivered, the rest of the request zeroed.
            const size_t values = 80 * (size_t) channels;
            // Two extra elements hold marker values, so a write beyond the request is detected;
            // the marker values also show that the zero-fill happens.
            std::vector<int16_t> i16 (values + 2, 0x5a5a);
            std::vector<float> fl (values + 2, 7.0f);
            block.seek (250);
            // Returns the number of frames delivered: 50 from an int16 block, and 0 from a float
            // block, whose request is all zeroed.
            const auto got16 = block.readInt16 (i16.data(), 80);
            // The first read advanced the position, so it is reset before the second read.
            block.seek (250);
            const auto gotFloat = block.readFloat (fl.data(), 80);

            EXPECT_EQ (got16, format == 2 ? 50u : 0u);
            EXPECT_EQ (gotFloat, format == 4 ? 50u : 0u);

            int errors = 0;

            for (size_t v = 0; v < values; ++v)
            {
                // Samples are interleaved: `v / channels` is the frame and `v % channels` the
                // channel. In stereo, v = 99 is frame 299, channel 1, the last delivered value.
                const bool inData = v < 50 * (size_t) channels;
                const auto s = storedSample (16, 250 + v / (size_t) channels, (int) (v % (size_t) channels));
                errors += i16[v] != (format == 2 && inData ? (int16_t) s : 0);
                errors += fl[v] != (format == 4 && inData ? expectedFloat (16, s) : 0.0f);
            }

            EXPECT_EQ (errors, 0);
            // The element just past the request keeps its marker.
            EXPECT_EQ (i16[values], 0x5a5a);     // nothing beyond the request
            EXPECT_EQ (fl[values], 7.0f);
        }
    }
}

TEST (EmbeddedSoundFile, StoredNonFiniteFloatsReadAsSilence)
{
    Bytes samples;
    // Stores two non-finite values between two ordinary ones, so each one is checked next to a
    // value that must pass through unchanged.
    for (float v : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.25f })
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        putLE (samples, bits, 4);
    }

    Container container (embeddedBlock (4, 44100, 1, 4, samples));
    VEmbeddedSoundFile block;
    ASSERT_TRUE (block.open ("", container.file, container.offset));
    float out[4];
    // All 4 frames count as delivered even though two of them are replaced by 0.
    ASSERT_EQ (block.readFloat (out, 4), 4u);
    EXPECT_EQ (out[0], 0.5f);
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[2], 0.0f);
    EXPECT_EQ (out[3], -0.25f);
}

TEST (EmbeddedSoundFile, LeavesTheSharedFilePositionAloneAndReadsFromSeveralThreads)
{
    // Two blocks in one file, read by two threads while a third walks the file with
    // fread, as the instrument reader and the streaming thread do.
    constexpr uint64_t framesA = 5000, framesB = 7000;
    // Block B follows block A directly, so its offset is A's full size.
    auto bytes = embeddedBlock (2, 44100, 2, framesA, int16Samples (2, framesA));
    const auto offsetB = (int64_t) bytes.size();
    const auto blockB = embeddedBlock (2, 44100, 1, framesB, int16Samples (1, framesB));
    bytes.insert (bytes.end(), blockB.begin(), blockB.end());

    TempFolder folder;
    auto* file = std::fopen (folder.write ("two.vtn", bytes).c_str(), "rb");
    ASSERT_NE (file, nullptr);

    VEmbeddedSoundFile a, b;
    ASSERT_TRUE (a.open ("", file, 0));
    ASSERT_TRUE (b.open ("", file, offsetB));
    // Moves the shared position after both opens; the walker below relies on nobody else moving
    // it.
    std::fseek (file, 100, SEEK_SET);

    // Each reader rereads its whole block 30 times and checks channel 0 of every 13th frame
    // against the expected value.
    auto reader = [] (VEmbeddedSoundFile* block, int channels, uint64_t frames, int* errors)
    {
        std::vector<int16_t> buffer (frames * (size_t) channels);

        for (int round = 0; round < 30; ++round)
        {
            block->seek (0);

            if (block->readInt16 (buffer.data(), frames) != frames)
                ++*errors;

            for (uint64_t f = 0; f < frames; f += 13)
                *errors += buffer[f * (size_t) channels] != (int16_t) storedSample (16, f, 0);
        }
    };

    int errorsA = 0, errorsB = 0;
    long walkErrors = 0;
    // Both readers share the one `FILE` with this thread.
    std::thread ta (reader, &a, 2, framesA, &errorsA), tb (reader, &b, 1, framesB, &errorsB);

    // Each pass reads 4 bytes and checks that the position moved by exactly 4, which holds only if
    // no reader moved it meanwhile.
    for (int i = 0; i < 2000; ++i)
    {
        const long before = std::ftell (file);
        uint8_t byte[4];
        walkErrors += std::fread (byte, 1, 4, file) != 4 || std::ftell (file) != before + 4;
        std::fseek (file, 100, SEEK_SET);
    }

    ta.join();
    tb.join();
    EXPECT_EQ (errorsA, 0);
    EXPECT_EQ (errorsB, 0);
    EXPECT_EQ (walkErrors, 0);
    // After both readers finish, the position is still where it was last set.
    EXPECT_EQ (std::ftell (file), 100);
    std::fclose (file);
}

TEST (EmbeddedSoundFile, ReadsFromAStreamWithoutADescriptor)
{
    // A memory stream has no descriptor to read positionally from; its position must
    // still come back to where its reader left it.
    auto bytes = embeddedBlock (2, 44100, 1, 100, int16Samples (1, 100));
    // Three leading bytes put the block at offset 3.
    bytes.insert (bytes.begin(), 3, 0);
    auto* stream = ::fmemopen (bytes.data(), bytes.size(), "rb");
    ASSERT_NE (stream, nullptr);
    // The position before `open`; it must still be 5 after the reads.
    std::fseek (stream, 5, SEEK_SET);

    VEmbeddedSoundFile block;
    ASSERT_TRUE (block.open ("", stream, 3));
    EXPECT_EQ (block.getNumFrames(), 100u);
    int16_t values[10];
    // Seeks to the last 10 of the 100 frames.
    block.seek (90);
    ASSERT_EQ (block.readInt16 (values, 10), 10u);
    // `values[9]` is frame 99, the block's final frame.
    EXPECT_EQ (values[9], (int16_t) storedSample (16, 99, 0));
    EXPECT_EQ (std::ftell (stream), 5);
    std::fclose (stream);
}
