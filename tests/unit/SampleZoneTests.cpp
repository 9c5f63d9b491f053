/*
 * Checks SampleZone against hand-built wave files and embedded blocks: what it takes from its
 * source, how it clamps its frame points, how readFrame and readFrames deliver frames, how the
 * loop cross-fade is mixed, and how its envelope, level and pan coefficients are derived. One
 * VInstrument is shared by the whole suite. makeInstrument rewrites its voice settings, which a
 * zone copies when it is built, so each test sets them before constructing its zones. Streamed
 * reads are checked against StreamModel, which rebuilds the expected output frame by frame from
 * the zone's own parameters and gives the position where the next read must start.
 */
#include "engine/InstrumentGroup.h"
#include "engine/EngineLimits.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VSoundFile.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** Zones copy the voice settings at construction, so one instrument serves the
        whole suite (an instrument's teardown pauses to stop the streaming thread). */
    VInstrument* sharedInstrument = nullptr;

    // Rewrites the shared instrument's streaming, sample-format and stream-buffer settings and
    // returns the same pointer every time. Zones built before a call keep the settings they
    // copied.
    VInstrument* makeInstrument (bool streaming, bool int16, int32_t streamFrames)
    {
        sharedInstrument->params.streaming = streaming ? 1 : 0;
        sharedInstrument->params.sample16Bit = int16 ? 1 : 0;
        sharedInstrument->params.streamBufferFrames = streamFrames;
        return sharedInstrument;
    }

    std::string waveWithFrames (TempFolder& folder, const std::string& name, int channels, uint64_t frames)
    {
        WaveBuilder w;
        // The tests read its frames back as storedSample (16, frame, channel).
        w.fmt (channels, 16).data (channels, 16, frames);
        return folder.write (name, w.build());
    }

    /** Value of a source frame as the zone holds it (int16 value or float). */
    float sourceValue (bool int16, uint64_t frame, int channel, uint64_t frames)
    {
        // Frames at or past the end of the sound count as silence.
        if (frame >= frames)
            return 0.0f;

        const auto s = storedSample (16, frame, channel);
        // int16 zones keep the raw integer value, while float zones hold the converted value that
        // expectedFloat gives.
        return int16 ? (float) s : expectedFloat (16, s);
    }

    /** The play stream as a voice hears it, frame by frame: from position up to the loop
        end, then the loop over and over. Each pass that reaches the loop end and jumps
        back is cross-faded over its last min(pass length, 4000) frames toward the frames
        that lead into the loop start. */
    struct StreamModel
    {
        uint64_t frames;           // source frames
        int channels;
        bool int16;
        // Frames per read, the zone's stream buffer length.
        uint64_t length;           // frames per read
        // Copied from the zone's parameters when the model is built.
        ZoneParams p;
        std::vector<float> fade;   // 4000 frames before loopStart, or silence

        // Produces length interleaved frames starting at position and sets next to where the
        // following read must begin.
        std::vector<float> read (uint64_t position, uint64_t& next) const
        {
            std::vector<float> out (length * (size_t) channels, 0.0f);
            // loopLength is only used when looping, where it is at least 1.
            const bool looping = p.playMode >= 2 && p.loopEnd > p.loopStart;
            const uint64_t loopLength = p.loopEnd - p.loopStart;

            // A position beyond the loop end folds back into the loop. With loop 10..50, position
            // 53 becomes 13, and position 90 becomes 50, which the first step of the walk turns
            // into 10.
            if (looping && position > p.loopEnd)
            {
                const auto into = (position - p.loopEnd) % loopLength;
                position = into == 0 ? p.loopEnd : p.loopStart + into;
            }

            // runFirstFrame and readInRun describe the run since the last jump back, and next is
            // derived from them.
            uint64_t pos = position, runFirstFrame = position, readInRun = 0;
            bool runAfterJump = false;
            std::vector<uint64_t> sourceOf (length);

            for (uint64_t i = 0; i < length; ++i)
            {
                // The loop end itself is never played: reaching it jumps to the loop start.
                if (looping && pos == p.loopEnd)
                {
                    pos = p.loopStart;
                    runFirstFrame = pos;
                    runAfterJump = true;
                    readInRun = 0;
                }

                sourceOf[i] = pos;

                for (int c = 0; c < channels; ++c)
                    out[i * (size_t) channels + (size_t) c] = sourceValue (int16, pos, c, frames);

                // Only frames inside the sound advance next. With 100 frames, no loop and 64
                // frames read from 99, next is 100.
                readInRun += pos < frames ? 1 : 0;
                pos += pos < std::numeric_limits<uint64_t>::max() ? 1 : 0;   // far past the sound: stays silent
            }

            // Every frame that lies in the last min(loop length, 4000) frames of the loop is
            // faded by its own distance to the loop end, on every pass.
            if (looping && p.loopCrossfade != 0)
            {
                // The fade covers min(loop length, 4000) frames: 4000 for loop 100..4300 and 40
                // for loop 10..50.
                const uint64_t count = std::min<uint64_t> (loopLength, 4000);

                for (uint64_t i = 0; i < length; ++i)
                {
                    if (sourceOf[i] < p.loopEnd - count || sourceOf[i] >= p.loopEnd)
                        continue;

                    // k counts from the start of the fade, and it lines up with the last count
                    // frames of the 4000-frame fade buffer. With count 40, k 0 takes fade frame
                    // 3960 at weight 0, and k 39 takes 3999 at weight 0.975.
                    const uint64_t k = sourceOf[i] - (p.loopEnd - count);
                    const float w = (float) k / (float) count;
                    const auto from = (size_t) (4000 - count + k) * (size_t) channels;

                    for (int c = 0; c < channels; ++c)
                    {
                        float& x = out[i * (size_t) channels + (size_t) c];
                        const float target = fade[from + (size_t) c];

                        // int16 frames mix the float target, scaled by 32768, with the kept part.
                        // Each is truncated toward zero: the kept part first, then the sum.
                        if (int16)
                        {
                            const float kept = std::trunc (x * (1.0f - w));
                            x = std::trunc (target * 32768.0f * w + kept);
                        }
                        else
                            x = (1.0f - w) * x + w * target;
                    }
                }
            }

            // A pass that ends exactly with the read jumps back when the read already
            // looped; a read that merely ends at the loop end does not.
            if (looping && pos == p.loopEnd && runAfterJump)
                next = p.loopStart;
            else
                next = runFirstFrame + readInRun;

            return out;
        }
    };

    // Casts each value to float, so int16 data compares against the model as integer-valued
    // floats.
    template <typename T>
    std::vector<float> asFloats (const T* values, size_t count)
    {
        return std::vector<float> (values, values + count);
    }
}

// Creates the shared instrument once for the whole suite and deletes it at the end.
class ZoneTest : public testing::Test
{
public:
    static void SetUpTestSuite()     { sharedInstrument = new VInstrument(); }
    static void TearDownTestSuite()  { delete sharedInstrument; sharedInstrument = nullptr; }
};

//==============================================================================
TEST_F (ZoneTest, TakesFrameCountLoopAndRootKeyFromItsSource)
{
    TempFolder folder;
    WaveBuilder looped;
    looped.fmt (2, 16).smpl (60, { { 1000, 5000 } }).data (2, 16, 6000);
    WaveBuilder plain;
    plain.fmt (1, 16, 22050).data (1, 16, 300);

    // Built with a null instrument and no file handle, the zone loads from the path. endFrame is
    // the last frame's index, 5999 for 6000 frames.
    SampleZone a (nullptr, folder.write ("looped.wav", looped.build()), nullptr, 0);
    ASSERT_TRUE (a.isOpened());
    EXPECT_EQ (a.params.playMode, 2);
    EXPECT_EQ (a.params.rootKey, 60);
    EXPECT_EQ (a.params.endFrame, 5999u);
    EXPECT_EQ (a.params.loopStart, 1000u);
    EXPECT_EQ (a.params.loopEnd, 5000u);
    EXPECT_EQ (a.params.releaseMs, 100.0f);
    EXPECT_FALSE (a.isMono());
    EXPECT_EQ (a.getBufferFrames(), 6000u);     // RAM mode: the whole sound
    EXPECT_FALSE (a.getSoundFile()->isOpen());  // closed after the load

    SampleZone b (nullptr, folder.write ("plain.wav", plain.build()), nullptr, 0);
    ASSERT_TRUE (b.isOpened());
    EXPECT_EQ (b.params.playMode, 0);
    EXPECT_EQ (b.params.rootKey, 0);
    EXPECT_EQ (b.params.loopStart, 0u);
    // Without a loop in the source, loopEnd sits on the last frame, 299 for 300 frames.
    EXPECT_EQ (b.params.loopEnd, 299u);
    EXPECT_TRUE (b.isMono());
    EXPECT_EQ (b.getSoundFile()->getSampleRate(), 22050);
}

TEST_F (ZoneTest, UnplayableSourcesLeaveTheZoneUnopened)
{
    TempFolder folder;
    WaveBuilder empty;
    empty.fmt (2, 16).data (2, 16, 0);

    // A wave with zero frames and a path that does not exist both leave the zone unopened, still
    // holding a sound file object that is not open.
    for (const auto& path : { folder.write ("empty.wav", empty.build()), folder.get() + "/missing.wav" })
    {
        SampleZone zone (nullptr, path, nullptr, 0);
        EXPECT_FALSE (zone.isOpened()) << path;
        EXPECT_EQ (zone.getBufferFrames(), 0u);
        ASSERT_NE (zone.getSoundFile(), nullptr);
        EXPECT_FALSE (zone.getSoundFile()->isOpen());

        // Nothing to clamp to, nothing to read: still safe.
        zone.params.endFrame = zone.params.loopEnd = 5;
        zone.clampLoopPoints();
        float l = 1, r = 1;
        zone.readFrame (3, l, r);
        EXPECT_EQ (l, 0.0f);
        EXPECT_EQ (r, 0.0f);
    }

    // Embedded blocks: an empty block and one of three channels.
    for (const auto& block : { embeddedBlock (2, 44100, 1, 0, {}), embeddedBlock (2, 44100, 3, 2, Bytes (12)) })
    {
        // Zones built on a file handle take an empty path and an offset. The test closes the
        // handle itself once the zone has been built.
        auto* file = std::fopen (folder.write ("block.vtn", block).c_str(), "rb");
        SampleZone zone (nullptr, "", file, 0);
        EXPECT_FALSE (zone.isOpened());
        std::fclose (file);
    }
}

TEST_F (ZoneTest, ClampsItsFramePointsIntoTheSound)
{
    constexpr auto big = std::numeric_limits<uint64_t>::max();

    // Columns: frame count, then the stored start, end, loop start and loop end, then the four
    // expected values.
    struct Case { uint64_t frames, start, end, loopStart, loopEnd, xStart, xEnd, xLoopStart, xLoopEnd; };
    // For example, 100 frames with start 500, end 1000 and an empty loop at 0: the end drops to
    // the last frame, 99, the start drops to one below it, 98, and the loop end rises to 1, above
    // its start.
    const Case cases[] = {
        { 100, 0, 1000, 0, 1000,        0, 99, 0, 99 },
        { 100, 500, 1000, 0, 0,         98, 99, 0, 1 },
        { 100, 0, 0, 0, 0,              0, 1, 0, 1 },
        { 100, 10, 50, 60, 40,          10, 50, 39, 40 },
        { 100, big, big, big, big,      98, 99, 98, 99 },
        { 100, 30, 50, 5, 20,           30, 50, 19, 20 },   // stored loop end below the start
        { 100, 20, 80, 40, 40,          20, 80, 39, 40 },   // empty loop
        { 1, 0, 0, 0, 0,                0, 1, 0, 1 },       // one frame: the end is one past it
        { 2, 5, 5, 5, 5,                0, 1, 0, 1 },
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " frames, start " + std::to_string (c.start));
        SampleZone zone (nullptr, waveWithFrames (folder, "c.wav", 1, c.frames), nullptr, 0);
        ASSERT_TRUE (zone.isOpened());
        zone.params.startFrame = c.start;
        zone.params.endFrame = c.end;
        zone.params.loopStart = c.loopStart;
        zone.params.loopEnd = c.loopEnd;
        zone.clampLoopPoints();
        EXPECT_EQ (zone.params.startFrame, c.xStart);
        EXPECT_EQ (zone.params.endFrame, c.xEnd);
        EXPECT_EQ (zone.params.loopStart, c.xLoopStart);
        EXPECT_EQ (zone.params.loopEnd, c.xLoopEnd);
    }

    // Any stored values at all end up inside the invariants.
    std::mt19937_64 random (7);
    const uint64_t sizes[] = { 2, 3, 50 };

    for (auto n : sizes)
    {
        SampleZone zone (nullptr, waveWithFrames (folder, "r.wav", 1, n), nullptr, 0);

        for (int i = 0; i < 500; ++i)
        {
            // One pick in four is any 64-bit value, and the rest lie in 0..n+2, so values just
            // past the end and far beyond it both occur.
            auto pick = [&] { return random() % 4 == 0 ? random() : random() % (n + 3); };
            zone.params.startFrame = pick();
            zone.params.endFrame = pick();
            zone.params.loopStart = pick();
            zone.params.loopEnd = pick();
            zone.clampLoopPoints();
            const auto& p = zone.params;
            // The end is at least 1 and at most the last frame, and the start lies below it. The
            // loop end is at least 1 and at most the end, and the loop start lies below it. Sizes
            // start at 2 so that all of these can hold.
            ASSERT_TRUE (p.endFrame >= 1 && p.endFrame <= n - 1 && p.startFrame < p.endFrame
                         && p.loopEnd >= 1 && p.loopEnd <= p.endFrame && p.loopStart < p.loopEnd);
        }
    }
}

// readFrame returns floats through expectedFloat whatever the instrument's sample format.
TEST_F (ZoneTest, ReadFrameScalesAndRepeatsTheLastFrame)
{
    TempFolder folder;
    const auto stereo = waveWithFrames (folder, "s.wav", 2, 10);
    const auto mono = waveWithFrames (folder, "m.wav", 1, 10);

    for (bool int16 : { true, false })
    {
        auto instrument = makeInstrument (false, int16, 44100);
        SampleZone s (instrument, stereo, nullptr, 0), m (instrument, mono, nullptr, 0);
        ASSERT_TRUE (s.isOpened() && m.isOpened());

        // Frame 10 and the largest value lie past the last frame, 9, and read frame 9 again.
        for (uint64_t frame : { (uint64_t) 0, (uint64_t) 9, (uint64_t) 10, std::numeric_limits<uint64_t>::max() })
        {
            const uint64_t expected = std::min<uint64_t> (frame, 9);
            float l, r;
            s.readFrame (frame, l, r);
            EXPECT_EQ (l, expectedFloat (16, storedSample (16, expected, 0)));
            EXPECT_EQ (r, expectedFloat (16, storedSample (16, expected, 1)));
            m.readFrame (frame, l, r);
            EXPECT_EQ (l, expectedFloat (16, storedSample (16, expected, 0)));
            // A mono zone gives its one channel to both outputs.
            EXPECT_EQ (r, l);
        }
    }
}

//==============================================================================
TEST_F (ZoneTest, StreamedReadsFollowThePlayStream)
{
    // Every combination of read length, loop, start position, cross-fade, sample type and
    // channel count, against the frame-by-frame model. Loops start below and above the
    // 4000 frames of the cross-fade, are shorter and longer than it and than the read.
    constexpr uint64_t frames = 10000;
    const int32_t lengths[] = { 1, 3, 64, 4500, 12000 };
    const std::pair<uint64_t, uint64_t> loops[] = { { 0, 1 }, { 5, 6 }, { 10, 50 }, { 100, 4300 }, { 4100, 4200 }, { 4500, 9999 } };

    TempFolder folder;
    const std::string paths[] = { waveWithFrames (folder, "mono.wav", 1, frames), waveWithFrames (folder, "stereo.wav", 2, frames) };
    int failures = 0, checked = 0;

    for (bool int16 : { true, false })
    {
        for (auto length : lengths)
        {
            auto instrument = makeInstrument (true, int16, length);

            for (int channels : { 1, 2 })
            {
                SampleZone zone (instrument, paths[channels - 1], nullptr, 0);
                ASSERT_TRUE (zone.isOpened());
                ASSERT_EQ (zone.getStreamBufferFrames(), length);
                // Room for two float channels plus 16 guard bytes of 0xab. The first byte past the
                // written values must still be 0xab, so a read writes exactly length times
                // channels values.
                std::vector<uint8_t> buffer ((size_t) length * 2 * sizeof (float) + 16, 0xab);

                for (auto [loopStart, loopEnd] : loops)
                {
                    for (int crossfade : { 0, 1 })
                    {
                        // Play mode 2 with the cross-fade and 3 without, so both looping modes are
                        // covered.
                        zone.params.playMode = crossfade != 0 ? 2 : 3;   // every mode from 2 up loops
                        zone.params.loopStart = loopStart;
                        zone.params.loopEnd = loopEnd;
                        zone.params.loopCrossfade = crossfade;
                        zone.clampLoopPoints();
                        // The loops must survive clamping unchanged, or the model would use points
                        // the zone no longer has.
                        ASSERT_EQ (zone.params.loopStart, loopStart);
                        ASSERT_EQ (zone.params.loopEnd, loopEnd);

                        StreamModel model { frames, channels, int16, (uint64_t) length, zone.params,
                                            std::vector<float> (8000, 0.0f) };

                        // Only loops starting at 4000 or later get real frames in the fade buffer.
                        // Below that, the model fades toward the zeros it holds. The fade values
                        // are floats even for int16 zones.
                        if (crossfade != 0 && loopStart >= 4000)
                            for (uint64_t f = 0; f < 4000; ++f)
                                for (int c = 0; c < channels; ++c)
                                    model.fade[f * (size_t) channels + (size_t) c] = sourceValue (false, loopStart - 4000 + f, c, frames);

                        // Positions at the start, on and around the loop edges, near the end of
                        // the sound and past it.
                        const uint64_t positions[] = { 0, loopStart, loopEnd - 1, loopEnd, loopEnd + 3, frames - 2, frames + 5 };

                        for (auto position : positions)
                        {
                            uint64_t expectedNext = 0;
                            const auto expected = model.read (position, expectedNext);
                            const auto next = zone.readFrames (position, buffer.data());
                            const auto values = (size_t) length * (size_t) channels;
                            const auto got = int16 ? asFloats (reinterpret_cast<const int16_t*> (buffer.data()), values)
                                                   : asFloats (reinterpret_cast<const float*> (buffer.data()), values);
                            const bool same = got == expected && next == expectedNext
                                               && buffer[values * (int16 ? 2 : 4)] == 0xab;
                            ++checked;

                            // Only the first five failures are reported, but all of them are
                            // counted for the final check.
                            if (! same && ++failures <= 5)
                                ADD_FAILURE() << "length " << length << ", channels " << channels << (int16 ? ", int16" : ", float")
                                              << ", loop " << loopStart << ".." << loopEnd << ", cross-fade " << crossfade
                                              << ", position " << position << ": next " << next << " (expected " << expectedNext << ")";
                        }
                    }
                }
            }
        }
    }

    EXPECT_EQ (failures, 0) << "of " << checked;
}

TEST_F (ZoneTest, ReadsWithoutALoopStopAtTheEndOfTheSound)
{
    TempFolder folder;
    auto instrument = makeInstrument (true, true, 100);
    SampleZone zone (instrument, waveWithFrames (folder, "e.wav", 2, 1000), nullptr, 0);
    ASSERT_TRUE (zone.isOpened());

    // Two channels and 100 frames per read: the 50 frames left from 950 fill values 0..99, so
    // value 99 is the right channel of frame 999.
    std::vector<int16_t> buffer (200, 0x1234);
    EXPECT_EQ (zone.readFrames (950, buffer.data()), 1000u);   // 50 frames delivered
    EXPECT_EQ (buffer[99], (int16_t) storedSample (16, 999, 1));
    EXPECT_EQ (buffer[100], 0);                                // silence, not what was there
    EXPECT_EQ (buffer[199], 0);
    // A read wholly past the sound returns its start position, since it passed no existing frame.
    EXPECT_EQ (zone.readFrames (5000, buffer.data()), 5000u);
}

TEST_F (ZoneTest, StreamedReadsStayInsideWhateverTheStoredPoints)
{
    // Points as a record may hold them before (or without) clamping: a loop running past
    // the end of the sound, reads from far beyond it. Missing frames are silence, the
    // position only advances over frames that exist.
    constexpr uint64_t frames = 100;
    TempFolder folder;
    auto* instrument = makeInstrument (true, true, 64);
    SampleZone zone (instrument, waveWithFrames (folder, "u.wav", 2, frames), nullptr, 0);
    ASSERT_TRUE (zone.isOpened());

    // Loops running past the 100 frames, lying wholly beyond them, empty (7..7) and reversed
    // (9..3). The model does not loop at all for the last two.
    const std::pair<uint64_t, uint64_t> loops[] = { { 90, 120 }, { 95, 200 }, { 150, 160 }, { 7, 7 }, { 9, 3 } };
    // The last position checks that walking from near the largest value does not wrap round.
    const uint64_t positions[] = { 0, 60, 90, 99, 119, 120, 121, 1000, std::numeric_limits<uint64_t>::max() - 3 };
    std::vector<int16_t> buffer (64 * 2 + 8, 0x4444);

    for (auto [loopStart, loopEnd] : loops)
    {
        zone.params.playMode = 2;
        zone.params.loopStart = loopStart;
        zone.params.loopEnd = loopEnd;
        // Points are left unclamped here, so the model and the zone see the same raw values.
        StreamModel model { frames, 2, true, 64, zone.params, std::vector<float> (8000, 0.0f) };

        for (auto position : positions)
        {
            SCOPED_TRACE (std::to_string (loopStart) + ".." + std::to_string (loopEnd) + " from " + std::to_string (position));
            uint64_t expectedNext = 0;
            const auto expected = model.read (position, expectedNext);
            EXPECT_EQ (zone.readFrames (position, buffer.data()), expectedNext);
            EXPECT_TRUE (asFloats (buffer.data(), 128) == expected);
            EXPECT_EQ (buffer[128], 0x4444);
        }
    }
}

TEST_F (ZoneTest, PreloadHoldsTheStartOfTheStreamWithItsCrossfade)
{
    // The loop lies inside the preload, so the preload itself passes the loop end and
    // must fade into the real frames before the loop start.
    TempFolder folder;
    constexpr uint64_t frames = 8000;
    // A 6000-frame stream buffer on 8000 frames: read from start 100, it reaches past the loop end
    // at 5000 and repeats the loop.
    auto instrument = makeInstrument (true, true, 6000);
    SampleZone zone (instrument, waveWithFrames (folder, "p.wav", 2, frames), nullptr, 0);
    ASSERT_TRUE (zone.isOpened());

    zone.params.playMode = 2;
    zone.params.startFrame = 100;
    zone.params.loopStart = 4500;
    zone.params.loopEnd = 5000;
    zone.params.loopCrossfade = 1;
    zone.clampLoopPoints();

    StreamModel model { frames, 2, true, 6000, zone.params, std::vector<float> (8000) };

    // The model's fade buffer holds the 4000 frames before the loop start, 500..4499. With a
    // 500-frame loop only its last 500 are used.
    for (uint64_t f = 0; f < 4000; ++f)
        for (int c = 0; c < 2; ++c)
            model.fade[f * 2 + (size_t) c] = sourceValue (false, 500 + f, c, frames);

    uint64_t next;
    const auto expected = model.read (100, next);
    ASSERT_EQ (zone.getBufferFrames(), 6000u);
    EXPECT_TRUE (asFloats (zone.getInt16Buffer(), 12000) == expected);
    ASSERT_NE (zone.getCrossfadeBuffer(), nullptr);
    // The zone's cross-fade buffer ends with the right channel of frame 4499, the last frame
    // before the loop start.
    EXPECT_EQ (zone.getCrossfadeBuffer()[7999], expectedFloat (16, storedSample (16, 4499, 1)));
}

TEST_F (ZoneTest, LoopCrossfadeIsTheSameOnEveryPassWhateverTheRefillLength)
{
    // The play stream of a looped, cross-faded zone put together from successive refills
    // of several lengths: refills start and end anywhere in the fade, and the stream must
    // not show where. Every pass through the loop is the same.
    TempFolder folder;
    // A 6000-frame loop, longer than the 4000-frame fade.
    constexpr uint64_t frames = 20000, loopStart = 5000, loopEnd = 11000, loopLength = loopEnd - loopStart;
    const auto path = waveWithFrames (folder, "x.wav", 2, frames);
    std::vector<float> reference;

    for (int int16 : { 1, 0 })
    {
        for (int length : { 6000, 1777, 4096, 997 })
        {
            auto instrument = makeInstrument (true, int16 != 0, length);
            SampleZone zone (instrument, path, nullptr, 0);
            ASSERT_TRUE (zone.isOpened());
            zone.params.playMode = 2;
            zone.params.loopStart = loopStart;
            zone.params.loopEnd = loopEnd;
            zone.params.loopCrossfade = 1;
            zone.clampLoopPoints();

            std::vector<float> stream;
            // Each refill writes length stereo frames, and four bytes per value fits float and
            // int16 alike.
            std::vector<uint8_t> piece ((size_t) length * 2 * 4);
            uint64_t position = 0;

            // Refills continue until the stream covers the loop end plus three loop lengths, 29000
            // frames, and the excess is then cut.
            while (stream.size() < 2 * (loopEnd + 3 * loopLength))
            {
                position = zone.readFrames (position, piece.data());
                const auto values = (size_t) length * 2;
                const auto got = int16 != 0 ? asFloats (reinterpret_cast<const int16_t*> (piece.data()), values)
                                            : asFloats (reinterpret_cast<const float*> (piece.data()), values);
                stream.insert (stream.end(), got.begin(), got.end());
            }

            stream.resize (2 * (loopEnd + 3 * loopLength));

            // Every left-channel frame from the loop end on matches the one a loop length later,
            // over two loop lengths.
            for (uint64_t f = loopEnd; f < loopEnd + 2 * loopLength; ++f)
                ASSERT_EQ (stream[2 * (f + loopLength)], stream[2 * f]) << "frame " << f << ", length " << length;

            // The fade ends on the frame that leads into the loop start.
            const auto beforeStart = stream[2 * (loopStart - 1)];
            // The last frame before the loop end must be near frame 4999, within 20 int16 steps or
            // 0.001 in float.
            EXPECT_NEAR (stream[2 * (loopEnd - 1)], beforeStart, int16 != 0 ? 20.0f : 0.001f) << length;

            // The 6000-frame refill runs first for each sample type and sets the reference that
            // the other lengths of that type must match exactly.
            if (length == 6000)
                reference = stream;
            else
                EXPECT_TRUE (stream == reference) << "length " << length << (int16 != 0 ? ", int16" : ", float");
        }
    }
}

TEST_F (ZoneTest, StreamBufferSizesAreBounded)
{
    TempFolder folder;
    const auto path = waveWithFrames (folder, "b.wav", 1, 20);

    // The largest half is bounded by the whole voice pool's share (32 voices here).
    struct { int32_t stored, used; } cases[] = { { 0, 1 }, { -5, 1 }, { 1, 1 },
                                                 { std::numeric_limits<int32_t>::max(), (int32_t) (maxVoicePoolFrames / 32) } };

    // Stored sizes of 0 and -5 become 1, and the largest int32 value is cut to maxVoicePoolFrames
    // / 32.
    for (auto c : cases)
    {
        auto instrument = makeInstrument (true, false, c.stored);
        SampleZone zone (instrument, path, nullptr, 0);
        ASSERT_TRUE (zone.isOpened());
        EXPECT_EQ (zone.getStreamBufferFrames(), c.used);

        // One-frame reads around a one-frame loop still walk the stream.
        zone.params.playMode = 2;
        zone.params.loopStart = 4;
        zone.params.loopEnd = 5;
        std::vector<float> buffer ((size_t) c.used, 9.0f);

        // With one-frame reads and loop 4..5, reading from 3 gives 4, and from 4 gives 5 without
        // jumping. Reading from 5 plays frame 4 and gives 4.
        if (c.used == 1)
        {
            EXPECT_EQ (zone.readFrames (3, buffer.data()), 4u);
            EXPECT_EQ (zone.readFrames (4, buffer.data()), 5u);   // reaches the loop end
            EXPECT_EQ (zone.readFrames (5, buffer.data()), 4u);   // jumps back, one whole loop
            EXPECT_EQ (buffer[0], expectedFloat (16, storedSample (16, 4, 0)));
        }
    }
}

//==============================================================================
TEST_F (ZoneTest, CrossfadeTruncatesInt16StepsTowardZero)
{
    // Frames before the loop hold chosen values; the fade buffer takes them as floats.
    TempFolder folder;
    constexpr uint64_t loopStart = 4000;
    Bytes pcm;

    // Mono frames 3998 and 3999 hold 20000 and 1, and every other frame holds 0.
    for (uint64_t f = 0; f < 4100; ++f)
        putLE (pcm, (uint64_t) (f == loopStart - 1 ? 1 : f == loopStart - 2 ? 20000 : 0), 2);

    WaveBuilder w;
    w.fmt (1, 16).chunk ("data", pcm);
    auto instrument = makeInstrument (true, true, 8);
    SampleZone zone (instrument, folder.write ("x.wav", w.build()), nullptr, 0);
    zone.params.playMode = 2;
    zone.params.loopStart = loopStart;
    zone.params.loopEnd = 4050;
    zone.params.loopCrossfade = 1;
    zone.clampLoopPoints();

    // count 2: frame 0 keeps its value (w = 0); frame 1 (w = 0.5) fades toward 1/32768.
    // trunc(-3 * 0.5) = -1 and trunc(0.5 - 1) = 0, where one rounding of -1.5 + 0.5 would
    // give -1 and rounding down would give -2 first.
    int16_t buffer[8] = { -3, -3, 7, 7, 7, 7, 7, 7 };
    zone.applyLoopCrossfade (buffer, 0, 2);
    EXPECT_EQ (buffer[0], -3);
    EXPECT_EQ (buffer[1], 0);
    EXPECT_EQ (buffer[2], 7);

    // count 4 over frames 4..7: weights 0, 1/4, 1/2, 3/4 toward fade frames 3996..3999.
    int16_t faded[8] = { 0, 0, 0, 0, 1001, 1001, 1001, 1001 };
    zone.applyLoopCrossfade (faded, 4, 4);
    EXPECT_EQ (faded[4], 1001);
    EXPECT_EQ (faded[5], 750);                         // trunc(1001 * 0.75) + 0
    EXPECT_EQ (faded[6], (int16_t) (500 + 10000));     // trunc(500.5) + 20000 * 0.5
    EXPECT_EQ (faded[7], 250);                         // trunc(250.25) + trunc(0.75)

    // Out-of-range requests are cut to the buffer.
    int16_t edge[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    // A range running past the eight frames and one starting at the end must leave the earlier
    // frames untouched.
    zone.applyLoopCrossfade (edge, 6, 100000);
    zone.applyLoopCrossfade (edge, 8, 1);
    EXPECT_EQ (edge[5], 1);
}

TEST_F (ZoneTest, CrossfadeMixesFloatFramesPerChannel)
{
    TempFolder folder;
    auto instrument = makeInstrument (true, false, 4);
    SampleZone zone (instrument, waveWithFrames (folder, "f.wav", 2, 6000), nullptr, 0);
    zone.params.playMode = 2;
    zone.params.loopStart = 5000;
    zone.params.loopEnd = 5500;
    zone.params.loopCrossfade = 1;
    zone.clampLoopPoints();

    float buffer[8] = { 1, -1, 1, -1, 1, -1, 1, -1 };
    // Frames 1 and 2 with count 2: frame 1 keeps its values at weight 0. Frame 2 moves halfway
    // toward frame 4999, the last before the loop start, channel by channel.
    zone.applyLoopCrossfade (buffer, 1, 2);
    const float cL = expectedFloat (16, storedSample (16, 4999, 0)), cR = expectedFloat (16, storedSample (16, 4999, 1));
    EXPECT_EQ (buffer[2], 1.0f);
    EXPECT_EQ (buffer[3], -1.0f);
    EXPECT_FLOAT_EQ (buffer[4], 0.5f + 0.5f * cL);
    EXPECT_FLOAT_EQ (buffer[5], -0.5f + 0.5f * cR);
    EXPECT_EQ (buffer[6], 1.0f);
}

//==============================================================================
TEST_F (ZoneTest, CoefficientsFollowZoneGroupAndSampleRate)
{
    TempFolder folder;
    auto& instrument = *makeInstrument (false, true, 100);
    SampleZone zone (&instrument, waveWithFrames (folder, "k.wav", 1, 10), nullptr, 0);
    InstrumentGroup group (instrument, "g");
    ASSERT_TRUE (zone.isOpened());

    const float sr = instrument.getSampleRate();
    // One-pole coefficient for a time of ms milliseconds, that is ms * sr / 1000 samples. The
    // table expects 1 for a zero attack, and 0 for a zero decay when sustain is full.
    auto coef = [sr] (float ms) { return 1.0f - std::exp (-1.0f / (ms * sr / 1000.0f)); };

    struct Case
    {
        const char* name;
        bool withGroup;
        float attack, decay, sustain, release;
        int32_t playMode;
        float gainDb, pan, groupGainDb, groupPan, attackScale, sustainScale;
        float xAttack, xDecay, xRelease, xSustain, xLevel, xPanL, xPanR;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Attack 10 and decay 20 scaled by 2 give 20 and 40 ms. Zone gain 6 with group gain -29.9
    // gives -23.9 dB. Group pan 0.8 + 0.7 clamps to 1, silencing the left. A one-shot with release
    // 0 gets a release coefficient of 0, while release 0 elsewhere uses 1 ms. A non-finite gain
    // gives level 0, and a non-finite pan gives the centre.
    const Case cases[] = {
        { "defaults", false, 0, 0, 0, 100, 0,  0, 0, 0, 0, 1, 1,       1, 0, coef (100), 1, 1, 1, 1 },
        { "full sustain needs no decay", false, 10, 0, 0, 0, 0,  0, 0, 0, 0, 1, 1,   coef (10), 0, coef (1), 1, 1, 1, 1 },
        { "lower sustain decays in 1 ms", false, 0, 0, -0.1f, 50, 0,  0, 0, 0, 0, 1, 1,   1, coef (1), coef (50), std::pow (10.0f, -0.005f), 1, 1, 1 },
        { "one-shot release 0 stops at once", false, 0, 0, 0, 0, 1,  0, 0, 0, 0, 1, 1,   1, 0, 0, 1, 1, 1, 1 },
        { "pan -1", false, 0, 0, 0, 100, 0,  0, -1, 0, 0, 1, 1,    1, 0, coef (100), 1, 1, 1, 0 },
        { "pan +0.5", false, 0, 0, 0, 100, 0,  0, 0.5f, 0, 0, 1, 1,   1, 0, coef (100), 1, 1, 0.5f, 1 },
        { "group pan adds and clamps", true, 0, 0, 0, 100, 0,  0, 0.8f, 0, 0.7f, 1, 1,   1, 0, coef (100), 1, 1, 0, 1 },
        { "group gain -30 silences", true, 0, 0, 0, 100, 0,  6, 0, -30, 0, 1, 1,   1, 0, coef (100), 1, 0, 1, 1 },
        { "group gain -29.9 does not", true, 0, 0, 0, 100, 0,  6, 0, -29.9f, 0, 1, 1,   1, 0, coef (100), 1, std::pow (10.0f, -23.9f / 20.0f), 1, 1 },
        { "group scales times and sustain", true, 10, 20, -6, 100, 0,  0, 0, 0, 0, 2, 0.5f,   coef (20), coef (40), coef (100), std::pow (10.0f, -21.0f / 20.0f), 1, 1, 1 },
        { "sustain is capped at 0 dB", true, 0, 0, 0, 100, 0,  0, 0, 0, 0, 1, 2,   1, 0, coef (100), 1, 1, 1, 1 },
        { "non-finite gain and pan", false, 0, 0, 0, 100, 0,  nan, nan, 0, 0, 1, 1,   1, 0, coef (100), 1, 0, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The group pointer is set per case and cleared at the end, before the group, declared
        // after the zone, is destroyed.
        zone.group = c.withGroup ? &group : nullptr;
        group.params.gainDb = c.groupGainDb;
        group.params.pan = c.groupPan;
        group.params.attackScale = group.params.decayScale = c.attackScale;
        group.params.sustainScale = c.sustainScale;
        zone.params.attackMs = c.attack;
        zone.params.decayMs = c.decay;
        zone.params.sustainDb = c.sustain;
        zone.params.releaseMs = c.release;
        zone.params.playMode = c.playMode;
        zone.params.gainDb = c.gainDb;
        zone.params.pan = c.pan;
        zone.updateCoefficients();

        EXPECT_FLOAT_EQ (zone.attackCoef, c.xAttack);
        EXPECT_FLOAT_EQ (zone.decayCoef, c.xDecay);
        EXPECT_FLOAT_EQ (zone.releaseCoef, c.xRelease);
        EXPECT_FLOAT_EQ (zone.sustainLevel, c.xSustain);
        EXPECT_FLOAT_EQ (zone.level, c.xLevel);
        EXPECT_FLOAT_EQ (zone.panGainL, c.xPanL);
        EXPECT_FLOAT_EQ (zone.panGainR, c.xPanR);
    }

    zone.group = nullptr;
}

//==============================================================================
TEST_F (ZoneTest, EmbeddedZonesReadTheirBlockOrSilenceOfTheOtherFormat)
{
    TempFolder folder;
    constexpr uint64_t frames = 50;
    // Seven zero bytes precede the block, and the zone is given offset 7 to find it.
    Bytes file (7, 0);   // the block starts inside the file
    const auto block = embeddedBlock (2, 44100, 2, frames, pcmBytes (16, 2, frames));
    file.insert (file.end(), block.begin(), block.end());
    auto* vtn = std::fopen (folder.write ("i.vtn", file).c_str(), "rb");

    SampleZone zone (nullptr, "", vtn, 7);
    ASSERT_TRUE (zone.isOpened());
    EXPECT_EQ (zone.params.endFrame, frames - 1);
    float l, r;
    zone.readFrame (49, l, r);
    EXPECT_EQ (r, expectedFloat (16, storedSample (16, 49, 1)));

    auto floatInstrument = makeInstrument (false, false, 100);
    // A float instrument on this int16 block still opens the zone but reads silence.
    SampleZone mismatch (floatInstrument, "", vtn, 7);
    ASSERT_TRUE (mismatch.isOpened());
    mismatch.readFrame (49, l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
    std::fclose (vtn);
}

TEST_F (ZoneTest, ReleaseDropsSourceAndBuffers)
{
    TempFolder folder;
    auto* instrument = makeInstrument (false, true, 100);
    SampleZone zone (instrument, waveWithFrames (folder, "d.wav", 2, 100), nullptr, 0);
    ASSERT_TRUE (zone.isOpened());
    ASSERT_GT (zone.getBufferFrames(), 0u);

    zone.release();
    EXPECT_FALSE (zone.isOpened());
    EXPECT_EQ (zone.getSoundFile(), nullptr);
    EXPECT_EQ (zone.getBufferFrames(), 0u);

    // Even after release, readFrames writes silence and returns its start position unchanged.
    std::vector<int16_t> buffer ((size_t) zone.getStreamBufferFrames() * 2, 3);
    EXPECT_EQ (zone.readFrames (10, buffer.data()), 10u);
    EXPECT_EQ (buffer[0], 0);
}
