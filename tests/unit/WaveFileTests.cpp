/*
 * Tests VWaveFile, the PCM WAVE reader, and the embedded block it writes, which VEmbeddedSoundFile
 * reads back. WaveBuilder assembles each file chunk by chunk and TempFolder holds it on disk.
 * storedSample, expectedFloat and expectedInt16 give the value each frame and channel must convert
 * to. The cases cover chunk parsing and refusals, path checks, conversion at each bit depth
 * through chunked reads, reads bounded by the data chunk or by a file cut short, reopening a
 * changed file and two threads reading at once. Descriptor counts from /proc/self/fd check that
 * failed opens and closes leave no handle behind.
 */
#include "engine/VEmbeddedSoundFile.h"
#include "engine/VWaveFile.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace vtr;
using namespace vtr::test;

namespace
{
    // Counts the /proc/self/fd entries, including '.', '..' and opendir's own descriptor; only
    // before-and-after counts are compared, so that offset cancels out.
    int countOpenDescriptors()
    {
        int count = 0;

        if (auto* dir = ::opendir ("/proc/self/fd"))
        {
            while (::readdir (dir) != nullptr)
                ++count;

            ::closedir (dir);
        }

        return count;
    }

    // One parse row holds a name for SCOPED_TRACE, a factory for the file bytes and whether the
    // open should succeed. When it should, the row also holds the expected channels, frames,
    // root-key and loop flags, and loop bounds.
    struct ParseCase
    {
        const char* name;
        std::function<Bytes()> file;
        bool opens;
        int channels = 0;
        uint64_t frames = 0;
        bool rootKey = false;
        bool loop = false;
        // Loop bounds are compared only when loop is true.
        uint64_t loopStart = 0, loopEnd = 0;
    };

    // A four-byte UTF-8 character needs two UTF-16 units, so it counts 2 less than its bytes; the
    // emoji tail is 8 bytes but 6 units.
    size_t utf16Units (const std::string& ascii)
    {
        // Test tails hold ASCII and at most one four-byte character.
        return ascii.size() - (ascii.find ('\xF0') != std::string::npos ? 2 : 0);
    }

    // A fmt chunk followed by a data chunk; the defaults give 10 frames of 16-bit stereo.
    WaveBuilder basic (int channels = 2, int bits = 16, uint64_t frames = 10)
    {
        WaveBuilder w;
        w.fmt (channels, bits).data (channels, bits, frames);
        return w;
    }
}

//==============================================================================
TEST (WaveFile, ParsesWellFormedAndRefusesBrokenFiles)
{
    // Rows before the blank line must open with the given layout. They show the parser tolerating
    // a computed block align, fmt extension bytes and data before fmt. A loop count larger than
    // its records uses the first record, and a count with no room for any record leaves the root
    // key but no loop. Sizes that overrun the file are cut to what is there, and an odd chunk is
    // padded to even. A partial frame is dropped: 6 × 3 + 4 = 22 bytes of 6-byte 24-bit stereo
    // frames hold 3 whole frames.
    const std::vector<ParseCase> cases = {
        { "16-bit stereo", [] { return basic().build(); }, true, 2, 10 },
        { "8-bit mono", [] { return basic (1, 8, 7).build(); }, true, 1, 7 },
        { "24-bit stereo", [] { return basic (2, 24, 5).build(); }, true, 2, 5 },
        { "32-bit mono", [] { return basic (1, 32, 3).build(); }, true, 1, 3 },
        { "block align 0 is computed", [] { WaveBuilder w; w.fmt (2, 16, 44100, 1, 0).data (2, 16, 4); return w.build(); }, true, 2, 4 },
        { "fmt with extension bytes", [] { WaveBuilder w; w.fmt (1, 16, 44100, 1, -1, 18).data (1, 16, 4); return w.build(); }, true, 1, 4 },
        { "smpl root key and first loop", [] { auto w = basic (2, 16, 6000); w.smpl (60, { { 1000, 5000 }, { 1, 2 } }); return w.build(); },
          true, 2, 6000, true, true, 1000, 5000 },
        { "smpl loop count larger than its records", [] { auto w = basic(); w.smpl (60, { { 3, 7 } }, 0x7fffffff); return w.build(); },
          true, 2, 10, true, true, 3, 7 },
        { "smpl loop count without room for a record",
          [] { auto w = basic(); w.smpl (61, {}, 5).chunk ("LIST", Bytes (24, 1)); return w.build(); },
          true, 2, 10, true, false },
        { "smpl shorter than its header is ignored", [] { auto w = basic(); w.chunk ("smpl", Bytes (20, 0x11)); return w.build(); },
          true, 2, 10, false, false },
        { "odd inst and data chunks are padded; smpl after them is found",
          [] { WaveBuilder w; w.fmt (1, 8).chunk ("inst", Bytes (7, 1)).data (1, 8, 9).smpl (64, { { 2, 8 } }); return w.build(); },
          true, 1, 9, true, true, 2, 8 },
        { "cue with an absurd point count is skipped",
          [] { Bytes cue; putLE (cue, 0xffffffff, 4); auto w = basic(); w.chunk ("cue ", cue); return w.build(); }, true, 2, 10 },
        { "data before fmt", [] { WaveBuilder w; w.data (2, 16, 6).fmt (2, 16); return w.build(); }, true, 2, 6 },
        { "RIFF size beyond the file", [] { return basic().build (0xffffffff); }, true, 2, 10 },
        { "data size beyond the file is cut",
          [] { WaveBuilder w; w.fmt (2, 16).chunkWithSize ("data", 0x7ffffff0, pcmBytes (16, 2, 5)); return w.build(); }, true, 2, 5 },
        { "partial last frame is not counted",
          [] { WaveBuilder w; w.fmt (2, 24).chunk ("data", Bytes (6 * 3 + 4, 0)); return w.build(); }, true, 2, 3 },

        { "float format tag", [] { WaveBuilder w; w.fmt (2, 32, 44100, 3).data (2, 32, 4); return w.build(); }, false },
        { "extensible format tag", [] { WaveBuilder w; w.fmt (2, 16, 44100, 0xfffe).data (2, 16, 4); return w.build(); }, false },
        { "no channels", [] { WaveBuilder w; w.fmt (0, 16, 44100, 1, 2).data (1, 16, 4); return w.build(); }, false },
        { "three channels", [] { return basic (3, 16, 4).build(); }, false },
        { "12-bit samples", [] { WaveBuilder w; w.fmt (1, 12, 44100, 1, 2).data (1, 16, 4); return w.build(); }, false },
        { "0-bit samples", [] { WaveBuilder w; w.fmt (1, 0, 44100, 1, 2).data (1, 16, 4); return w.build(); }, false },
        { "block align disagrees", [] { WaveBuilder w; w.fmt (2, 16, 44100, 1, 2).data (2, 16, 4); return w.build(); }, false },
        { "fmt shorter than 16 bytes", [] { WaveBuilder w; w.fmt (2, 16, 44100, 1, -1, 14).data (2, 16, 4); return w.build(); }, false },
        { "sample rate 0", [] { WaveBuilder w; w.fmt (2, 16, 0).data (2, 16, 4); return w.build(); }, false },
        { "no fmt", [] { WaveBuilder w; w.data (2, 16, 4); return w.build(); }, false },
        { "no data", [] { WaveBuilder w; w.fmt (2, 16); return w.build(); }, false },
        { "RIFF size 4 walks no chunk", [] { return basic().build (4); }, false },
        { "RIFF size ends before data", [] { return basic().build (4 + 24); }, false },
        { "chunk size jumps past the end", [] { WaveBuilder w; w.fmt (2, 16).chunkWithSize ("LIST", 0xfffffff0, Bytes (4)).data (2, 16, 4); return w.build(); }, false },
        { "not RIFF", [] { auto b = basic().build(); b[0] = 'X'; return b; }, false },
        { "not WAVE", [] { auto b = basic().build(); b[11] = 'X'; return b; }, false },
        { "header cut short", [] { return Bytes { 'R', 'I', 'F', 'F', 4, 0, 0 }; }, false },
        { "empty file", [] { return Bytes(); }, false },
    };

    TempFolder folder;
    // Taken after the folder exists and before any open, so only handles from the cases can change
    // the count.
    const int descriptorsBefore = countOpenDescriptors();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);

        VWaveFile wave;
        // Each row gets its own file name. ASSERT stops at a wrong open result, since the row's
        // later checks would read a file in the wrong state.
        ASSERT_EQ (wave.open (folder.write ("case" + std::to_string (i) + ".wav", c.file())), c.opens);
        EXPECT_EQ (wave.isOpen(), c.opens);

        // Refused rows stop here; they include the float (3) and extensible (0xfffe) tags, 0 and 3
        // channels, 0- and 12-bit depths, a block align of 2 for 16-bit stereo, which needs 4, and
        // RIFF sizes that end before the data.
        if (! c.opens)
            continue;

        EXPECT_EQ (wave.getNumChannels(), c.channels);
        EXPECT_EQ (wave.getNumFrames(), c.frames);
        EXPECT_EQ (wave.hasRootKey(), c.rootKey);
        EXPECT_EQ (wave.hasLoop(), c.loop);

        if (c.loop)
        {
            EXPECT_EQ (wave.getLoopStart(), c.loopStart);
            EXPECT_EQ (wave.getLoopEnd(), c.loopEnd);
        }

        // Closed before the next row, so the descriptor check below shows whether every handle was
        // returned.
        wave.close();
    }

    // Failed opens and closes leave no file handle behind.
    EXPECT_EQ (countOpenDescriptors(), descriptorsBefore);
}

TEST (WaveFile, ReportsFormatRootKeyAndRiffSize)
{
    TempFolder folder;
    WaveBuilder w;
    // The smpl chunk sits between fmt and data and carries 200 as its unity note.
    w.fmt (1, 24, 48000).smpl (200, {}).data (1, 24, 3);
    const auto bytes = w.build();

    VWaveFile wave;
    ASSERT_TRUE (wave.open (folder.write ("a.wav", bytes)));
    EXPECT_EQ (wave.getSampleRate(), 48000);
    EXPECT_EQ (wave.getBytesPerSample(), 3);
    // The data size reported here equals the file size less 8, the value of the RIFF size field.
    EXPECT_EQ (wave.getDataSize(), bytes.size() - 8);
    // 200 doesn't fit in int8, so the low byte read as signed is 200 − 256 = −56.
    EXPECT_EQ (wave.getRootKey(), (int8_t) -56);   // the unity note's low byte, signed
}

TEST (WaveFile, RefusesPathsThatAreNotReadableRegularFiles)
{
    TempFolder folder;
    const auto fifo = folder.path ("pipe.wav");
    // 0600 gives the owner read and write; mkfifo returns 0 on success.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    VWaveFile wave;
    EXPECT_FALSE (wave.open (fifo));                       // must not wait for a writer
    EXPECT_FALSE (wave.open (folder.get()));               // a folder
    EXPECT_FALSE (wave.open (folder.get() + "/missing.wav"));
    EXPECT_FALSE (wave.open (""));

    // 255 UTF-16 units still open; one more does not. The last character of the
    // emoji names needs two units (four UTF-8 bytes).
    const auto base = folder.get() + "/";
    const auto named = [&] (size_t units, const std::string& tail)
    {
        // Pads with 'a' so that base, padding and tail total exactly units UTF-16 units, given an
        // ASCII base; for 255 units and ".wav" that is 251 minus the base length.
        return base + std::string (units - base.size() - utf16Units (tail), 'a') + tail;
    };

    // For both tails 255 units open and 256 don't, so the limit counts UTF-16 units rather than
    // bytes; each emoji name is two bytes longer than its unit count.
    struct { std::string path; bool opens; } lengths[] = {
        { named (255, ".wav"), true },
        { named (256, ".wav"), false },
        { named (255, "\xF0\x9F\x8E\xB5.wav"), true },
        { named (256, "\xF0\x9F\x8E\xB5.wav"), false },
    };

    for (auto& c : lengths)
    {
        // Each file is written, opened and removed in turn.
        ASSERT_TRUE (writeFile (c.path, basic().build()));
        EXPECT_EQ (wave.open (c.path), c.opens) << c.path.size();
        std::remove (c.path.c_str());
    }
}

TEST (WaveFile, OpensBackslashPathsWithNativeSeparators)
{
    TempFolder folder;
    folder.write ("b.wav", basic().build());

    auto windowsStyle = folder.get() + "\\b.wav";
    VWaveFile wave;
    EXPECT_TRUE (wave.open (windowsStyle));
    // The backslash form opens, and getPath returns it exactly as given rather than converted.
    EXPECT_EQ (wave.getPath(), windowsStyle);
}

//==============================================================================
TEST (WaveFile, ConvertsEverySampleOfEveryDepthInChunkedReads)
{
    // Long enough that reads through the conversion buffer take several pieces, read in
    // pieces of awkward sizes from an awkward start.
    constexpr uint64_t frames = 30011;
    constexpr uint64_t startFrame = 17;
    // From frame 17, pieces of 1, 8191 and 8193 frames end at 18, 8209 and 16402. The last piece
    // is clipped to 30011 − 16402 = 13609 frames and reaches the end exactly.
    const uint64_t pieces[] = { 1, 8191, 8193, 100000 };
    TempFolder folder;

    for (int bits : { 8, 16, 24, 32 })
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (bits) + " bit, " + std::to_string (channels) + " channels");
            const auto path = folder.write ("c" + std::to_string (bits) + "_" + std::to_string (channels) + ".wav",
                                            basic (channels, bits, frames).build());
            VWaveFile wave;
            ASSERT_TRUE (wave.open (path));

            // Filled with −9.0 and 0x5555, so any value the reads failed to write shows up as an
            // error; entries before startFrame are never written or checked.
            std::vector<float> asFloat ((size_t) (frames * channels), -9.0f);
            std::vector<int16_t> asInt16 ((size_t) (frames * channels), 0x5555);

            // Pass 0 reads floats and pass 1 reads int16, each after a fresh seek to startFrame.
            for (int pass = 0; pass < 2; ++pass)
            {
                wave.seek (startFrame);
                uint64_t at = startFrame;

                for (auto piece : pieces)
                {
                    // n never exceeds what remains, so every read must deliver exactly n frames.
                    const auto n = std::min (piece, frames - at);
                    const auto got = pass == 0 ? wave.readFloat (asFloat.data() + at * channels, n)
                                               : wave.readInt16 (asInt16.data() + at * channels, n);
                    ASSERT_EQ (got, n);
                    at += n;
                }
            }

            // Counting mismatches gives one result per depth and layout instead of one failure per
            // sample.
            int floatErrors = 0, int16Errors = 0;

            for (uint64_t f = startFrame; f < frames; ++f)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto s = storedSample (bits, f, c);
                    floatErrors += asFloat[f * channels + c] != expectedFloat (bits, s);
                    int16Errors += asInt16[f * channels + c] != expectedInt16 (bits, s);
                }
            }

            EXPECT_EQ (floatErrors, 0);
            EXPECT_EQ (int16Errors, 0);
        }
    }
}

TEST (WaveFile, ConverterEdgeValues)
{
    // Unsigned 8-bit is centred on 128: 0 → −32768, 128 → 0 and 255 → 127 × 256 = 32512. Floats
    // divide by 128, so 255 gives 127/128.
    const uint8_t eight[] = { 0, 128, 255 };
    int16_t i16[3];
    float f[3];
    VWaveFile::convert8ToInt16 (eight, i16, 3);
    VWaveFile::convert8ToFloat (eight, f, 3);
    EXPECT_EQ (i16[0], -32768);
    EXPECT_EQ (i16[1], 0);
    EXPECT_EQ (i16[2], 32512);
    EXPECT_EQ (f[0], -1.0f);
    EXPECT_EQ (f[1], 0.0f);
    EXPECT_EQ (f[2], 127.0f / 128.0f);

    // -1, the largest, the smallest and -256/-255 (truncation toward zero).
    const uint8_t twentyFour[] = { 0xff, 0xff, 0xff,  0xff, 0xff, 0x7f,  0x00, 0x00, 0x80,  0x00, 0xff, 0xff,  0x01, 0xff, 0xff };
    // The 24-bit values are little-endian: FF FF 7F is 8388607, which shifts down 8 bits to 32767.
    // 00 00 80 is −8388608 → −32768, and FF FF FF is −1, which truncates to 0.
    VWaveFile::convert24ToInt16 (twentyFour, i16, 3);
    EXPECT_EQ (i16[0], 0);
    EXPECT_EQ (i16[1], 32767);
    EXPECT_EQ (i16[2], -32768);
    int16_t more[2];
    // 00 FF FF is −256 → −1 and 01 FF FF is −255 → 0, since −255/256 truncates toward zero rather
    // than down.
    VWaveFile::convert24ToInt16 (twentyFour + 9, more, 2);
    EXPECT_EQ (more[0], -1);
    EXPECT_EQ (more[1], 0);

    VWaveFile::convert24ToFloat (twentyFour, f, 3);
    // Floats divide by 2^23 = 8388608, so −1 becomes a tiny negative value and −8388608 becomes
    // exactly −1.
    EXPECT_EQ (f[0], -1.0f / 8388608.0f);
    EXPECT_EQ (f[2], -1.0f);

    const uint8_t sixteen[] = { 0x00, 0x80, 0xff, 0x7f };
    // 0x8000 is −32768 → −1, and 0x7FFF is 32767 → 32767/32768, just under 1.
    VWaveFile::convert16ToFloat (sixteen, f, 2);
    EXPECT_EQ (f[0], -1.0f);
    EXPECT_EQ (f[1], 32767.0f / 32768.0f);

    const uint8_t thirtyTwo[] = { 0, 0, 0, 0x80,  0xff, 0xff, 0xff, 0xff };
    // 0x80000000 is −2^31 → −1, and −1 → −1/2^31.
    VWaveFile::convert32ToFloat (thirtyTwo, f, 2);
    EXPECT_EQ (f[0], -1.0f);
    EXPECT_EQ (f[1], -1.0f / 2147483648.0f);

    // The smallest, -1, the largest and -65536/-65535 (truncation toward zero).
    const uint8_t thirtyTwoMore[] = { 0, 0, 0, 0x80,  0xff, 0xff, 0xff, 0xff,  0xff, 0xff, 0xff, 0x7f,
                                      0x00, 0x00, 0xff, 0xff,  0x01, 0x00, 0xff, 0xff };
    int16_t to16[5];
    // Division by 65536 truncates toward zero: the smallest value gives −32768, the largest 32767,
    // −1 gives 0, 00 00 FF FF (−65536) gives −1 and 01 00 FF FF (−65535) gives 0.
    VWaveFile::convert32ToInt16 (thirtyTwoMore, to16, 5);
    EXPECT_EQ (to16[0], -32768);
    EXPECT_EQ (to16[1], 0);
    EXPECT_EQ (to16[2], 32767);
    EXPECT_EQ (to16[3], -1);
    EXPECT_EQ (to16[4], 0);
}

TEST (WaveFile, ReadsStopAtTheDataChunkAndZeroWhatIsMissing)
{
    // A chunk after the data must never be played as audio.
    TempFolder folder;
    WaveBuilder w;
    // Five stereo frames, then 64 bytes of 0x7f that would be loud if they were read as audio.
    w.fmt (2, 16).data (2, 16, 5).chunk ("LIST", Bytes (64, 0x7f));
    VWaveFile wave;
    ASSERT_TRUE (wave.open (folder.write ("t.wav", w.build())));

    for (bool asFloat : { false, true })
    {
        SCOPED_TRACE (asFloat ? "float" : "int16");
        wave.seek (3);
        std::vector<int16_t> i16 (20, 0x7777);
        std::vector<float> fl (20, 9.0f);
        // From frame 3 only frames 3 and 4 remain, so 2 of the 10 requested frames are delivered:
        // 4 values, with the other 16 values of the request written as silence.
        ASSERT_EQ (asFloat ? wave.readFloat (fl.data(), 10) : wave.readInt16 (i16.data(), 10), 2u);

        for (size_t v = 0; v < 20; ++v)
        {
            const bool delivered = v < 4, requested = v < 20;
            const auto s = storedSample (16, 3 + v / 2, (int) (v % 2));

            if (asFloat)
                EXPECT_EQ (fl[v], delivered ? expectedFloat (16, s) : (requested ? 0.0f : 9.0f)) << v;
            else
                EXPECT_EQ (i16[v], delivered ? (int16_t) s : 0) << v;
        }

        // Past the end: nothing delivered, silence written.
        wave.seek (1000);
        std::fill (i16.begin(), i16.end(), 0x7777);
        // Past the end nothing is delivered, but all 4 requested frames (8 values) are zeroed;
        // value 8 lies outside the request and keeps its fill.
        EXPECT_EQ (wave.readInt16 (i16.data(), 4), 0u);
        EXPECT_EQ (i16[0], 0);
        EXPECT_EQ (i16[7], 0);
        EXPECT_EQ (i16[8], 0x7777);
    }

    // A closed file delivers nothing and leaves the buffer alone.
    wave.close();
    int16_t untouched[2] = { 5, 5 };
    EXPECT_EQ (wave.readInt16 (untouched, 1), 0u);
    EXPECT_EQ (untouched[0], 5);
}

TEST (WaveFile, AFileCutShortWhileOpenDeliversWhatIsLeft)
{
    // The streaming thread may read a file that was replaced or cut since it was parsed.
    TempFolder folder;

    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        WaveBuilder w;
        // 20000 stereo frames with nothing after the data chunk, so cutting the file's end cuts
        // the data.
        w.fmt (2, bits).data (2, bits, 20000);
        const auto bytes = w.build();
        const auto path = folder.write ("cut" + std::to_string (bits) + ".wav", bytes);

        VWaveFile wave;
        ASSERT_TRUE (wave.open (path));
        const auto frameBytes = (size_t) (2 * bits / 8);
        // Cuts 15000 frames plus one byte from the end, leaving 5000 frames minus one byte, so
        // 4999 whole frames remain; for 16-bit that is 15000 × 4 + 1 = 60001 bytes.
        ASSERT_EQ (::truncate (path.c_str(), (off_t) (bytes.size() - 15000 * frameBytes - 1)), 0);

        std::vector<int16_t> out (40000, 0x3333);
        // The read asks for all 20000 frames and gets 4999. The last delivered right sample is
        // checked, and the rest of the buffer, from value 2 × 4999 through 39999, must be zeroed.
        EXPECT_EQ (wave.readInt16 (out.data(), 20000), 4999u);
        EXPECT_EQ (out[2 * 4998 + 1], expectedInt16 (bits, storedSample (bits, 4998, 1)));
        EXPECT_EQ (out[2 * 4999], 0);
        EXPECT_EQ (out[39999], 0);
    }
}

TEST (WaveFile, ReopenParsesAgainAndRefusesAChangedLayout)
{
    TempFolder folder;
    const auto path = folder.write ("r.wav", basic (2, 16, 50).build());

    VWaveFile wave;
    ASSERT_TRUE (wave.open (path));
    wave.close();
    EXPECT_FALSE (wave.isOpen());

    // reopen parses the same path again after the close.
    wave.reopen();
    ASSERT_TRUE (wave.isOpen());
    int16_t frame[2];
    wave.seek (7);
    ASSERT_EQ (wave.readInt16 (frame, 1), 1u);
    EXPECT_EQ (frame[1], (int16_t) storedSample (16, 7, 1));
    wave.close();

    // Replaced on disk by a mono file: buffers sized for stereo must not be read into.
    writeFile (path, basic (1, 16, 50).build());
    wave.reopen();
    // A mono replacement is refused, and the channel count stays at the stereo layout that callers
    // sized their buffers for.
    EXPECT_FALSE (wave.isOpen());
    EXPECT_EQ (wave.getNumChannels(), 2);

    // Replaced by a stereo file again: reads resume.
    writeFile (path, basic (2, 16, 50).build());
    wave.reopen();
    EXPECT_TRUE (wave.isOpen());
}

TEST (WaveFile, FileNameIsThePartAfterTheLastSeparator)
{
    // The name is whatever follows the last '/' or '\'; a path with no separator, or one ending in
    // a separator, gives an empty name.
    struct { const char* path; const char* name; } cases[] = {
        { "C:\\Samples\\Piano\\a.wav", "a.wav" },
        { "/tmp/x/b.wav", "b.wav" },
        { "mixed/dir\\c.wav", "c.wav" },
        { "plain.wav", "" },
        { "ends\\", "" },
    };

    for (auto& c : cases)
    {
        VWaveFile wave;
        wave.open (c.path);      // fails, but the path is kept
        EXPECT_EQ (wave.getFileName(), c.name) << c.path;
    }
}

//==============================================================================
TEST (WaveFile, WritesItselfAsAnEmbeddedBlock)
{
    TempFolder folder;
    constexpr uint64_t frames = 40000;   // more than one write piece
    const auto wavePath = folder.write ("w.wav", basic (2, 24, frames).build());

    // The read-back below shows that format 2 stores int16 and format 4 floats. The data size is
    // 24 + frames × 2 channels × format bytes, e.g. 24 + 40000 × 2 × 2 = 160024 for format 2.
    for (int format : { 2, 4 })
    {
        SCOPED_TRACE (format);
        const auto blockPath = folder.path ("block" + std::to_string (format));
        auto* out = std::fopen (blockPath.c_str(), "wb");
        std::fputs ("lead", out);   // the block starts anywhere in its file

        VWaveFile wave;
        ASSERT_TRUE (wave.open (wavePath));
        // Closed before writing: writeToFile opens the source itself and closes it again, as the
        // isOpen check after it shows.
        wave.close();
        ASSERT_TRUE (wave.writeToFile (out, format));
        EXPECT_FALSE (wave.isOpen());   // closed again as it was
        std::fclose (out);

        auto* in = std::fopen (blockPath.c_str(), "rb");
        VEmbeddedSoundFile block;
        // Offset 4 skips the four-byte "lead" prefix.
        ASSERT_TRUE (block.open ("", in, 4));
        EXPECT_EQ (block.getHeader().frames, (int64_t) frames);
        EXPECT_EQ (block.getDataSize(), 24 + frames * 2 * (uint64_t) format);

        std::vector<float> fl (frames * 2);
        std::vector<int16_t> i16 (frames * 2);
        // The format 2 block is read as int16 and the format 4 block as float; both must return
        // all 40000 frames.
        ASSERT_EQ (format == 2 ? block.readInt16 (i16.data(), frames) : block.readFloat (fl.data(), frames), frames);

        int errors = 0;

        for (uint64_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
            {
                const auto s = storedSample (24, f, c);
                errors += format == 2 ? i16[f * 2 + c] != expectedInt16 (24, s) : fl[f * 2 + c] != expectedFloat (24, s);
            }

        EXPECT_EQ (errors, 0);
        std::fclose (in);
    }

    // A source that can't be opened, or a format other than 2 or 4, writes nothing.
    const auto emptyPath = folder.path ("none");
    auto* out = std::fopen (emptyPath.c_str(), "wb");
    VWaveFile missing;
    // The open fails, so writeToFile has no source to read.
    missing.open (folder.get() + "/missing.wav");
    EXPECT_FALSE (missing.writeToFile (out, 2));
    VWaveFile present;
    ASSERT_TRUE (present.open (wavePath));
    // Format 3 is neither 2 nor 4. An ftell of 0 shows that neither failed call wrote a byte.
    EXPECT_FALSE (present.writeToFile (out, 3));
    EXPECT_EQ (std::ftell (out), 0);
    std::fclose (out);
}

TEST (WaveFile, ThreadsReadDifferentFilesAtOnce)
{
    // Loader and streaming threads convert at the same time; nothing may be shared.
    TempFolder folder;
    constexpr uint64_t frames = 20000;
    const auto a = folder.write ("a.wav", basic (2, 24, frames).build());
    const auto b = folder.write ("b.wav", basic (1, 8, frames).build());

    // Each thread owns its VWaveFile and buffer and writes only its own error counter; −1 marks a
    // failed open.
    auto reader = [] (std::string path, int bits, int channels, int* errors)
    {
        VWaveFile wave;

        if (! wave.open (path))
        {
            *errors = -1;
            return;
        }

        std::vector<float> buffer (frames * (size_t) channels);

        for (int round = 0; round < 20; ++round)
        {
            wave.seek (0);
            wave.readFloat (buffer.data(), frames);

            // Every 97th frame of channel 0 is compared, and 20 rounds widen the window in which
            // both threads convert at the same time.
            for (uint64_t f = 0; f < frames; f += 97)
                *errors += buffer[f * channels] != expectedFloat (bits, storedSample (bits, f, 0));
        }
    };

    int errorsA = 0, errorsB = 0;
    // 24-bit stereo and 8-bit mono, so the two threads run different converters.
    std::thread t1 (reader, a, 24, 2, &errorsA), t2 (reader, b, 8, 1, &errorsB);
    // Both threads are joined before their counters are read.
    t1.join();
    t2.join();
    EXPECT_EQ (errorsA, 0);
    EXPECT_EQ (errorsB, 0);
}
