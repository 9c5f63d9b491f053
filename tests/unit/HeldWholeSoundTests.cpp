// A looped sound no longer than a stream is held whole in a streaming instrument and played
// from memory: it must sound as its stream would, bit for bit, off its root as well as at
// it. The same frames at the start of a longer sound stream; the two renders are held
// against each other at steps other than 1 (keys both sides of the root, a pitch bend, a fine tune), for
// each interpolation kind, sound format and channel layout, and for the loop shapes whose
// reads reach across the loop's ends: short loops, loops ending at the sound's last frame,
// loops from frame 0, notes starting inside the sound, loops with and without cross-fade.
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VInstrument.h"
#include "support/LoopSeamFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;
using namespace vtr::test::seam;

namespace
{
    // Stream length 16384: the held sound has 12000 frames, the streamed one 40000.
    constexpr int streamFrames = 16384, heldFrames = 12000, streamedFrames = 40000;
    constexpr int samples = 32768, block = 128;

    struct StreamingPaused
    {
        StreamingPaused()  { setStreamingPaused (true); }
        ~StreamingPaused() { setStreamingPaused (false); }
    };

    /** A held key; a bend, when asked, moves the pitch from `bendAt` on. */
    struct Note
    {
        int key = 60;
        int bendAt = -1;
        uint8_t bendMsb = 64;
    };

    std::string describe (const Note& n)
    {
        return "key " + std::to_string (n.key) + (n.bendAt >= 0 ? ", bent to " + std::to_string (n.bendMsb) : std::string());
    }

    struct Played
    {
        std::vector<float> left, right;
        bool streamed = false;
        uint64_t loopRunFrames = 0;   // the zone's run of its loop's passes, if it holds one
    };

    std::string newBase()
    {
        static int serial = 0;
        return testing::TempDir() + "heldwhole_" + std::to_string (getpid()) + "_" + std::to_string (serial++);
    }

    /** Writes the instrument (and the WAVE file it names, when given) at base, loads it,
        and holds the note at the engine rate `rate`, the streams serviced between blocks;
        `zone` is the zone of the first group the note plays. */
    Played playFile (const VtnInstrument& inst, const std::vector<uint8_t>& wave, const std::string& base,
                     const Note& note, int zone, int rate)
    {
        EXPECT_TRUE (wave.empty() || writeFile (base + ".wav", wave));
        EXPECT_TRUE (writeFile (base + ".vtn", encodeVtn (inst)));

        // The stream reads its frames from the files while the note plays.
        struct Files
        {
            std::string base;
            ~Files() { std::remove ((base + ".vtn").c_str()); std::remove ((base + ".wav").c_str()); }
        } files { base };

        Played out;
        VInstrument instrument;

        if (! instrument.loadFromFile (base + ".vtn") || instrument.getGroup (0)->getZone (zone) == nullptr)
        {
            ADD_FAILURE() << "the instrument doesn't load";
            return out;
        }

        instrument.setSampleRate ((float) rate);
        out.streamed = instrument.getGroup (0)->getZone (zone)->isStreaming();
        out.loopRunFrames = instrument.getGroup (0)->getZone (zone)->getLoopRunFrames();
        instrument.pushEvent (0x90, 0, (uint8_t) note.key, 127, 0);
        std::vector<float> l (block), r (block);

        for (int done = 0; done < samples; done += block)
        {
            if (note.bendAt >= done && note.bendAt < done + block)
                instrument.pushEvent (0xe0, 0, 0, note.bendMsb, note.bendAt - done);

            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            float* channels[] = { l.data(), r.data() };
            instrument.renderBlock (channels, 2, block);
            instrument.serviceStreams();
            out.left.insert (out.left.end(), l.begin(), l.end());
            out.right.insert (out.right.end(), r.begin(), r.end());
        }

        return out;
    }

    /** The instrument of `sound` over the first `frames` frames of `tone`, holding the note. */
    Played play (const LoopedSound& sound, const std::vector<int16_t>& tone, int frames, const Note& note)
    {
        const auto base = newBase();
        const std::vector<int16_t> values (tone.begin(), tone.begin() + (ptrdiff_t) frames * sound.channels);
        std::vector<uint8_t> wave;
        const auto inst = sound.instrument (values, base + ".wav", wave);
        return playFile (inst, wave, base, note, 0, sound.rate);
    }

    /** The first sample at which the two renders differ in either channel, or -1. */
    int firstDifference (const Played& a, const Played& b)
    {
        for (size_t i = 0; i < a.left.size() && i < b.left.size(); ++i)
            if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
                return (int) i;

        return -1;
    }

    /** Holds the two renders against each other: read at the same stream counter from
        the same frames, they give the same bits. */
    void expectSameRenders (const Played& held, const Played& streamed)
    {
        ASSERT_FALSE (held.streamed);
        ASSERT_TRUE (streamed.streamed);
        ASSERT_EQ (held.left.size(), (size_t) samples);
        ASSERT_EQ (streamed.left.size(), (size_t) samples);

        const int at = firstDifference (held, streamed);
        EXPECT_EQ (at, -1) << "held " << held.left[(size_t) at] << " " << held.right[(size_t) at]
                           << ", streamed " << streamed.left[(size_t) at] << " " << streamed.right[(size_t) at];

        // Not two silences.
        EXPECT_GT (*std::max_element (streamed.left.begin(), streamed.left.end()), 0.05f);
    }

    /** Plays `sound` held whole and streamed and holds the two renders against each other. */
    void expectHeldPlaysAsStreamed (const LoopedSound& sound, const std::vector<int16_t>& tone, const Note& note)
    {
        SCOPED_TRACE (describe (note));
        expectSameRenders (play (sound, tone, heldFrames, note), play (sound, tone, streamedFrames, note));
    }

    /** Cuts the instrument's one zone into `count` slices of its sound, three keys each,
        the i-th starting at i * step frames; `shape` may then move the i-th slice's loop. */
    template <typename Shape>
    void cutIntoSlices (VtnInstrument& instrument, int count, int step, Shape&& shape)
    {
        auto& zones = instrument.groups[0].samples;
        const auto first = zones[0];
        zones.clear();

        for (int i = 0; i < count; ++i)
        {
            auto slice = first;
            slice.zone.keyLow = 3 * i;
            slice.zone.keyHigh = 3 * i + 2;
            slice.zone.rootKey = 3 * i + 1;
            slice.zone.startFrame = (uint64_t) (i * step);
            shape (slice.zone, i);
            zones.push_back (slice);
        }
    }
}

TEST (HeldWholeSounds, ACrossFadedLoopPlaysAsItsStreamOffItsRoot)
{
    buildEngineTables();
    const StreamingPaused paused;
    const VInstrument keeper;   // keeps the streaming thread up between the cases

    const Note notes[] = { { 55 }, { 58 }, { 62 }, { 67 }, { 64, 9000, 20 } };

    for (int channels : { 1, 2 })
    {
        const auto tone = decayingTone (streamedFrames, channels);

        for (Format format : { Format::wave, Format::embeddedInt16, Format::embeddedFloat })
            for (int32_t kind : { 0, 1, 2 })
                for (float fineTune : { 0.0f, 37.0f })
                {
                    SCOPED_TRACE (std::string (nameOf (format)) + ", " + kindName (kind) + ", " + std::to_string (channels)
                                  + " ch, fine tune " + std::to_string ((int) fineTune));
                    LoopedSound sound;
                    sound.format = format;
                    sound.channels = channels;
                    sound.interpolation = kind;
                    sound.streamFrames = streamFrames;
                    sound.endFrame = heldFrames - 1;
                    sound.loopStart = 5000;
                    sound.loopEnd = 11000;
                    sound.fineTuneCents = fineTune;

                    // Tuned, at the root key alone; else every key.
                    if (fineTune != 0.0f)
                    {
                        expectHeldPlaysAsStreamed (sound, tone, { 60 });
                        continue;
                    }

                    for (const auto& note : notes)
                        expectHeldPlaysAsStreamed (sound, tone, note);
                }
    }
}

TEST (HeldWholeSounds, EveryShapeOfLoopPlaysAsItsStream)
{
    buildEngineTables();
    const StreamingPaused paused;
    const VInstrument keeper;

    struct Shape
    {
        const char* name;
        uint64_t startFrame, loopStart, loopEnd;
        bool crossfade;
        int channels;
        Format format;
        bool floatFrames;
    };

    // Loops shorter than the interpolation's reach, whose ends it reads across on both
    // sides of every frame; a loop whose end is the last frame; loops that start where the
    // fade has no frames before them to fade toward (it fades toward silence); notes
    // starting past the sound's first frame, or at the loop itself; and loops that
    // don't cross-fade, whose stream joins the loop's ends all the same.
    const Shape shapes[] = {
        { "ends at the last frame", 0, 5000, heldFrames - 1, true, 2, Format::wave, false },
        { "one frame", 0, 7000, 7001, true, 1, Format::wave, false },
        { "two frames", 0, 7000, 7002, true, 2, Format::embeddedFloat, false },
        { "three frames", 0, 7000, 7003, true, 1, Format::embeddedInt16, false },
        { "shorter than the fade", 0, 9000, 10000, true, 1, Format::wave, true },
        { "from frame 0", 0, 0, 6000, true, 1, Format::embeddedInt16, false },
        { "fading toward silence", 0, 1500, 9000, true, 2, Format::embeddedInt16, false },
        { "note starts inside the sound", 2000, 5000, 11000, true, 1, Format::embeddedFloat, false },
        { "note starts at the loop", 5000, 5000, 11000, true, 2, Format::wave, false },
        { "two frames at the last frame", 0, heldFrames - 3, heldFrames - 1, true, 1, Format::wave, false },
        { "no cross-fade", 0, 5000, 11000, false, 2, Format::wave, false },
        { "no cross-fade, two frames", 0, 7000, 7002, false, 1, Format::embeddedFloat, false },
        { "no cross-fade, ends at the last frame", 3000, 5000, heldFrames - 1, false, 1, Format::embeddedInt16, false },
    };

    const Note notes[] = { { 55 }, { 67 }, { 61, 5000, 110 } };

    for (const auto& shape : shapes)
    {
        const auto tone = decayingTone (streamedFrames, shape.channels);

        for (int32_t kind : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::string (shape.name) + ", " + nameOf (shape.format) + (shape.floatFrames ? " as float" : "") + ", "
                          + kindName (kind) + ", " + std::to_string (shape.channels) + " ch");
            LoopedSound sound;
            sound.format = shape.format;
            sound.floatFrames = shape.floatFrames;
            sound.channels = shape.channels;
            sound.interpolation = kind;
            sound.streamFrames = streamFrames;
            sound.endFrame = heldFrames - 1;
            sound.startFrame = shape.startFrame;
            sound.loopStart = shape.loopStart;
            sound.loopEnd = shape.loopEnd;
            sound.crossfade = shape.crossfade;

            for (const auto& note : notes)
                expectHeldPlaysAsStreamed (sound, tone, note);
        }
    }
}

TEST (HeldWholeSounds, SlicesThatShareTheWholeSoundPlayAsTheirStreams)
{
    // Forty notes cut from one sound, each from its own start to the sound's end: once
    // their preloads would outgrow the sound they share it whole. The last of them plays
    // as it streams when it is the sound's only zone: from the silence before its first
    // frame to the silence past the sound's end.
    buildEngineTables();
    const StreamingPaused paused;
    const VInstrument keeper;

    constexpr int sliceCount = 40, frames = 20000, step = 400;
    const auto tone = decayingTone (frames, 1);
    const Note notes[] = { { 3 * (sliceCount - 1) }, { 3 * (sliceCount - 1) + 2 }, { 3 * (sliceCount - 1) + 1, 1000, 100 } };

    for (int32_t kind : { 0, 1, 2 })
    {
        SCOPED_TRACE (kindName (kind));
        LoopedSound sound;
        sound.interpolation = kind;
        sound.streamFrames = 1024;
        sound.playMode = 0;
        sound.crossfade = false;
        sound.endFrame = sound.loopEnd = frames - 1;

        for (const auto& note : notes)
        {
            SCOPED_TRACE (describe (note));
            const auto slicesBase = newBase(), aloneBase = newBase();
            std::vector<uint8_t> wave;
            auto slices = sound.instrument (tone, slicesBase + ".wav", wave);
            auto alone = sound.instrument (tone, aloneBase + ".wav", wave);
            cutIntoSlices (slices, sliceCount, step, [] (auto&, int) {});
            alone.groups[0].samples[0].zone = slices.groups[0].samples.back().zone;
            expectSameRenders (playFile (slices, wave, slicesBase, note, sliceCount - 1, sound.rate),
                               playFile (alone, wave, aloneBase, note, 0, sound.rate));
        }
    }
}

TEST (HeldWholeSounds, ShortLoopsPlayAsTheirStreamsThroughRunsOfTheirPasses)
{
    // A loop shorter than SampleZone::shortLoopFrames is held as a run of its passes laid
    // end to end, a whole number of them and at least loopRunMinFrames, and read many
    // passes to a window. Lengths around the interpolation's reach, ones that fill a run
    // exactly and ones that overshoot it, the longest loop with a run and the shortest
    // without, notes starting a frame or two before the loop and at it, a loop ending at
    // the sound's last frame, fine tunes: each sounds as its stream across many runs (the render passes
    // some sixty of them), in every format, kind and layout.
    buildEngineTables();
    const StreamingPaused paused;
    const VInstrument keeper;

    constexpr uint64_t threshold = SampleZone::shortLoopFrames, run = SampleZone::loopRunMinFrames;
    static_assert (threshold < run && run % 128 == 0, "the cases below assume a run of several passes at the threshold");

    struct Case
    {
        uint64_t length, loopEnd;
        uint64_t lead;         // the frames the note plays before the loop
        bool crossfade;
        int channels;
        Format format;
        bool floatFrames;
        float fineTune;
    };

    const Case cases[] = {
        { 1, 7000, 600, true, 1, Format::wave, false, 0.0f },
        { 2, 7000, 600, false, 2, Format::embeddedFloat, false, 0.0f },
        { 3, heldFrames - 1, 600, true, 1, Format::embeddedInt16, false, 0.0f },
        { 5, 7000, 2, true, 2, Format::wave, true, 0.0f },
        { 7, 7000, 600, false, 1, Format::embeddedInt16, false, 37.0f },
        { 16, 7000, 600, true, 2, Format::embeddedInt16, false, 0.0f },
        { 31, 7100, 0, true, 1, Format::embeddedFloat, false, 0.0f },
        { 64, 7000, 600, true, 1, Format::wave, false, 0.0f },
        { 70, 7000, 1, false, 2, Format::wave, false, 0.0f },
        { run / 4, 7000, 600, true, 2, Format::embeddedFloat, false, 0.0f },
        { run / 3 + 1, 7000, 600, false, 1, Format::wave, true, -23.0f },
        { threshold - 1, 7000, 600, true, 2, Format::embeddedInt16, false, 0.0f },
        { threshold, 7000, 600, true, 1, Format::embeddedInt16, false, 0.0f },
        { threshold + 1, heldFrames - 1, 0, false, 2, Format::wave, false, 0.0f },
    };

    const Note notes[] = { { 55 }, { 67 }, { 61, 5000, 110 }, { 79, 3000, 0 } };

    for (const auto& c : cases)
    {
        const auto tone = decayingTone (streamedFrames, c.channels);

        for (int32_t kind : { 0, 1, 2 })
        {
            SCOPED_TRACE ("loop of " + std::to_string (c.length) + " ending at " + std::to_string (c.loopEnd) + ", " + nameOf (c.format)
                          + (c.floatFrames ? " as float" : "") + ", " + kindName (kind) + ", " + std::to_string (c.channels) + " ch");
            LoopedSound sound;
            sound.format = c.format;
            sound.floatFrames = c.floatFrames;
            sound.channels = c.channels;
            sound.interpolation = kind;
            sound.streamFrames = streamFrames;
            sound.endFrame = heldFrames - 1;
            sound.loopEnd = c.loopEnd;
            sound.loopStart = c.loopEnd - c.length;
            sound.startFrame = sound.loopStart - c.lead;
            sound.crossfade = c.crossfade;
            sound.fineTuneCents = c.fineTune;

            // The run, when the loop has one: whole passes, just past the least.
            const uint64_t expectedRun = c.length < threshold ? (run + c.length - 1) / c.length * c.length : 0;

            for (const auto& note : notes)
            {
                SCOPED_TRACE (describe (note));
                const auto held = play (sound, tone, heldFrames, note);
                EXPECT_EQ (held.loopRunFrames, expectedRun);
                expectSameRenders (held, play (sound, tone, streamedFrames, note));
            }
        }
    }
}

TEST (HeldWholeSounds, SlicesLoopingShortLoopsOfOneSoundPlayAsTheirStreams)
{
    // Forty notes cut from one sound, each looping a short loop of its own a little past
    // its start; once their preloads would outgrow the sound they share it whole, each
    // with the run of its own loop. A slice held so plays
    // as it streams when it is the sound's only zone.
    buildEngineTables();
    const StreamingPaused paused;
    const VInstrument keeper;

    constexpr int sliceCount = 40, frames = 20000, step = 400;
    const auto tone = decayingTone (frames, 2);
    const auto loopOf = [] (int i) { return (uint64_t) (1 + (i * 7) % 70); };

    for (int32_t kind : { 0, 2 })
        for (int slice : { 30, 37, sliceCount - 1 })
        {
            SCOPED_TRACE (std::string (kindName (kind)) + ", slice " + std::to_string (slice));
            LoopedSound sound;
            sound.channels = 2;
            sound.format = Format::embeddedInt16;
            sound.interpolation = kind;
            sound.streamFrames = 1024;
            sound.crossfade = false;
            sound.endFrame = frames - 1;

            const auto slicesBase = newBase(), aloneBase = newBase();
            std::vector<uint8_t> wave;
            auto slices = sound.instrument (tone, slicesBase + ".wav", wave);
            auto alone = sound.instrument (tone, aloneBase + ".wav", wave);
            cutIntoSlices (slices, sliceCount, step, [&] (auto& zone, int i)
            {
                zone.loopEnd = zone.startFrame + 300;
                zone.loopStart = zone.loopEnd - loopOf (i);
            });
            alone.groups[0].samples[0].zone = slices.groups[0].samples[(size_t) slice].zone;

            for (const Note note : { Note { 3 * slice }, Note { 3 * slice + 2, 1000, 100 } })
            {
                SCOPED_TRACE (describe (note));
                const auto held = playFile (slices, wave, slicesBase, note, slice, sound.rate);
                EXPECT_GT (held.loopRunFrames, 0u);
                expectSameRenders (held, playFile (alone, wave, aloneBase, note, 0, sound.rate));
            }
        }
}
