// What a load holds for the frames of its zones: one copy per sound, preloads no longer
// than the sound needs, and a bound for small files that name large or many sounds.
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/ZoneFrameCache.h"
#include "support/AllocationCounter.h"
#include "support/HostileShapes.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vtr;
using namespace vtr::test;

namespace
{
    struct Loaded
    {
        explicit Loaded (const VtnInstrument& d)
        {
            path = testing::TempDir() + "budget_" + std::to_string (getpid()) + "_" + std::to_string (counter++) + ".vtn";
            bytes = (int64_t) encodeVtn (d).size();
            EXPECT_TRUE (writeFile (path, encodeVtn (d)));
            loaded = instrument.loadFromFile (path);
        }

        ~Loaded() { std::remove (path.c_str()); }

        std::vector<SampleZone*> zones() const
        {
            std::vector<SampleZone*> all;

            for (int g = 0; g < instrument.getNumGroups(); ++g)
                for (int z = 0; z < instrument.getGroup (g)->getNumZones(); ++z)
                    all.push_back (instrument.getGroup (g)->getZone (z));

            return all;
        }

        static inline int counter = 0;
        std::string path;
        int64_t bytes = 0;
        bool loaded = false;
        VInstrument instrument;
    };

    /** A 16-bit stereo WAVE file of `frames` frames. */
    std::vector<uint8_t> stereoWave (uint32_t frames)
    {
        std::vector<uint8_t> out;
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };
        text ("RIFF"); putInt (out, 36 + frames * 4, 4); text ("WAVE");
        text ("fmt "); putInt (out, 16, 4); putInt (out, 1, 2); putInt (out, 2, 2);
        putInt (out, 44100, 4); putInt (out, 44100 * 4, 4); putInt (out, 4, 2); putInt (out, 16, 2);
        text ("data"); putInt (out, frames * 4, 4);
        out.resize (out.size() + frames * 4, 1);
        return out;
    }

    const void* framesOf (const SampleZone* z)
    {
        return z->holdsInt16() ? (const void*) z->getInt16Buffer() : (const void*) z->getFloatBuffer();
    }
}

TEST (LoadBudget, ZonesOfOneSoundShareItsFrames)
{
    // Three hundred entries name one embedded block, in memory and streamed.
    for (int streamed : { 0, 1 })
    {
        VtnInstrument d;
        d.params.streaming = d.params.storedStreaming = streamed;
        VtnGroup g;
        g.params.active = 1;
        auto s = rampSample ("block", 20000);

        for (int i = 0; i < 300; ++i)
            g.samples.push_back (s);

        d.groups = { g };
        Loaded l (d);
        ASSERT_TRUE (l.loaded);
        const auto zones = l.zones();
        ASSERT_EQ (zones.size(), 300u);

        for (auto* z : zones)
        {
            EXPECT_EQ (framesOf (z), framesOf (zones[0]));
            EXPECT_TRUE (z->hasFrames());
        }
    }
}

TEST (LoadBudget, APreloadIsNoLongerThanTheSoundNeeds)
{
    // Stream buffers of 44100 frames; a 100-frame sound keeps 102 frames (two of silence
    // for the interpolation), a looped one its own 100 frames (held whole, it plays from
    // memory), with a cross-fade too; one that starts past its loop the whole stream.
    VtnInstrument d;
    d.params.streaming = d.params.storedStreaming = 1;
    d.params.streamBufferFrames = d.params.storedStreamBufferFrames = 44100;
    VtnGroup g;
    g.params.active = 1;
    g.samples.push_back (rampSample ("short", 100));
    auto looped = rampSample ("looped", 100);
    looped.zone.playMode = 2;
    looped.zone.loopStart = 10;
    looped.zone.loopEnd = 90;
    g.samples.push_back (looped);
    looped.zone.loopCrossfade = 1;
    g.samples.push_back (looped);
    looped.zone.startFrame = 95;      // starts past its loop: a stream
    g.samples.push_back (looped);
    d.groups = { g };

    Loaded l (d);
    ASSERT_TRUE (l.loaded);
    const auto zones = l.zones();
    ASSERT_EQ (zones.size(), 4u);
    EXPECT_EQ (zones[0]->getBufferFrames(), 102u);
    EXPECT_EQ (zones[1]->getBufferFrames(), 100u);
    EXPECT_EQ (zones[2]->getBufferFrames(), 100u);
    EXPECT_EQ (zones[3]->getBufferFrames(), 44100u);
    EXPECT_TRUE (zones[0]->isStreaming());
    EXPECT_FALSE (zones[1]->isStreaming());
    EXPECT_FALSE (zones[2]->isStreaming());
    EXPECT_TRUE (zones[3]->isStreaming());

    // The frames past the end read as silence, as a full-length preload held them.
    float left = 1.0f, right = 1.0f;
    zones[0]->readFrame (100, left, right);
    EXPECT_EQ (left, 0.0f);
    zones[0]->readFrame (99, left, right);
    EXPECT_FLOAT_EQ (left, (100 + 7 * 99) / 32768.0f);
}

TEST (LoadBudget, ALoopedSoundHeldWholeSoundsAsItsStream)
{
    // The same looped sound, held whole in a streaming instrument and streamed (a sound
    // longer than the stream length stays streamed; the preload of its repeated loop is
    // longer than the render, so no refill is waited for), plays the same frames on the
    // disk-streaming voice: the loop wraps at the same places, and a cross-faded loop
    // fades the same frames on every pass. With each interpolation, int16 and float
    // frames, a loop that fades over its whole length and one that fades its end.
    struct Case { int interpolation; bool int16; bool crossfade; uint64_t loopStart, loopEnd; };
    const Case cases[] = {
        { 0, true, false, 40, 250 }, { 1, true, false, 40, 250 }, { 2, true, false, 40, 250 },
        { 2, false, false, 40, 250 }, { 0, true, true, 40, 250 }, { 2, true, true, 40, 250 },
        { 2, false, true, 40, 250 }, { 1, false, true, 4100, 4299 },
    };

    constexpr int soundFrames = 20000, renderLength = 12288;

    const auto render = [] (const Case& c, int streamFrames)
    {
        VtnInstrument d;
        d.params.streaming = d.params.storedStreaming = 1;
        d.params.sample16Bit = d.params.storedSample16Bit = c.int16 ? 1 : 0;
        d.params.streamBufferFrames = d.params.storedStreamBufferFrames = streamFrames;
        d.params.interpolation = c.interpolation;
        VtnGroup g;
        g.params.active = 1;
        auto looped = rampSample ("looped", soundFrames, 100, 1);

        if (! c.int16)
        {
            looped.format = 4;

            for (auto v : looped.int16Data)
                looped.floatData.push_back ((float) v / 32768.0f);
        }

        looped.zone.playMode = 2;
        looped.zone.loopStart = c.loopStart;
        looped.zone.loopEnd = c.loopEnd;
        looped.zone.endFrame = soundFrames - 1;
        looped.zone.loopCrossfade = c.crossfade ? 1 : 0;
        g.samples.push_back (looped);
        d.groups = { g };

        Loaded l (d);
        EXPECT_TRUE (l.loaded);
        EXPECT_EQ (l.zones().at (0)->isStreaming(), streamFrames < soundFrames);

        std::vector<float> left (renderLength), right (renderLength);
        l.instrument.pushEvent (0x90, 0, 60, 127, 0);

        for (size_t done = 0; done < left.size(); done += 256)
        {
            float* channels[] = { left.data() + done, right.data() + done };
            l.instrument.renderBlock (channels, 2, 256);
        }

        return left;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "interpolation " << c.interpolation << (c.int16 ? " int16" : " float")
                                         << (c.crossfade ? " cross-faded" : "") << " loop " << c.loopStart << ".." << c.loopEnd);
        const auto whole = render (c, 32768);
        const auto streamed = render (c, 16384);
        ASSERT_NE (whole[10000], 0.0f);

        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_FLOAT_EQ (whole[i], streamed[i]) << "sample " << i;
    }
}

TEST (LoadBudget, ASmallFileCannotMakeALoadHoldGigabytes)
{
    // A 60 KB file: every entry names one 40-frame block, looped in 20 different ways
    // and starting past its loop (a stream of its own each), streamed with the longest
    // buffers of float frames.
    VtnInstrument d;
    d.params.streaming = d.params.storedStreaming = 1;
    d.params.sample16Bit = d.params.storedSample16Bit = 0;
    d.params.voiceCount = d.params.storedVoiceCount = 1;
    d.params.streamBufferFrames = d.params.storedStreamBufferFrames = 1 << 19;
    VtnGroup g;
    g.params.active = 1;
    VtnSample tiny;
    tiny.path = "tiny";
    tiny.format = 4;
    tiny.channels = 2;
    tiny.floatData.assign (80, 0.25f);
    tiny.zone = plainZone (60, 40);
    tiny.zone.playMode = 2;
    tiny.zone.loopCrossfade = 1;

    for (int i = 0; i < 96; ++i)
    {
        tiny.zone.loopStart = 0;
        tiny.zone.loopEnd = (uint64_t) (2 + i % 20);
        tiny.zone.startFrame = 30;
        g.samples.push_back (tiny);
    }

    d.groups = { g };
    Loaded l (d);

    // The load succeeds with the zones that fit; the others are left out.
    ASSERT_TRUE (l.loaded);
    const auto zones = l.zones();
    EXPECT_GT (zones.size(), 0u);
    EXPECT_LT (zones.size(), 96u);

    // What the zones hold, counted once per buffer, stays within the allowance for the
    // file and its one sound (which earns twice its own 320 bytes).
    std::set<const void*> seen;
    int64_t held = 0;

    for (auto* z : zones)
    {
        ASSERT_TRUE (z->hasFrames());

        if (seen.insert (framesOf (z)).second)
            held += (int64_t) z->getBufferFrames() * 2 * 4;

        if (z->getCrossfadeBuffer() != nullptr && seen.insert (z->getCrossfadeBuffer()).second)
            held += 8000 * 4;
    }

    EXPECT_LE (held, ZoneFrameCache::allowanceFor (l.bytes, (int64_t) 40 * 2 * 4));
    EXPECT_GT (held, (int64_t) (1 << 19) * 2 * 4);

    // What loaded plays.
    std::vector<float> left (64), right (64);
    float* channels[] = { left.data(), right.data() };
    l.instrument.pushEvent (0x90, 0, 60, 127, 0);
    l.instrument.renderBlock (channels, 2, 64);
    EXPECT_NE (left[10], 0.0f);
}

TEST (LoadBudget, EverySpellingOfOneWaveFileNamesOneSound)
{
    // The instrument names one WAVE file in several ways: one copy of its frames.
    const auto folder = testing::TempDir() + "aliases_" + std::to_string (getpid());
    ::mkdir (folder.c_str(), 0700);
    ::mkdir ((folder + "/sub").c_str(), 0700);
    ASSERT_TRUE (writeFile (folder + "/x.wav", stereoWave (30000)));

    VtnInstrument d;
    d.embedded = false;
    VtnGroup g;
    g.params.active = 1;

    for (const std::string spelling : { std::string ("x.wav"), std::string ("./x.wav"), folder + "/sub/../x.wav", folder + "/x.wav" })
    {
        VtnSample s;
        s.path = spelling;
        s.zone = plainZone (60, 30000);
        g.samples.push_back (s);
    }

    d.groups = { g };
    const auto path = folder + "/aliases.vtn";
    ASSERT_TRUE (writeFile (path, encodeVtn (d)));

    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (path));
    auto* group = instrument.getGroup (0);
    ASSERT_EQ (group->getNumZones(), 4);

    for (int z = 0; z < 4; ++z)
        EXPECT_EQ (framesOf (group->getZone (z)), framesOf (group->getZone (0))) << z;

    std::remove (path.c_str());
    std::remove ((folder + "/x.wav").c_str());
    ::rmdir ((folder + "/sub").c_str());
    ::rmdir (folder.c_str());
}

namespace
{
    /** The peak heap of a load of this description (the loading thread's). */
    long long peakOfLoad (VInstrument& instrument, const VtnInstrument& d)
    {
        const auto path = testing::TempDir() + "shape_" + std::to_string (getpid()) + ".vtn";
        EXPECT_TRUE (writeFile (path, encodeVtn (d)));
        instrument.clearInstrument();
        ScopedAllocationCounter counter;
        EXPECT_TRUE (instrument.loadFromFile (path));
        std::remove (path.c_str());
        return counter.getPeakBytes();
    }

    int zonesOf (const VInstrument& instrument)
    {
        int n = 0;

        for (int g = 0; g < instrument.getNumGroups(); ++g)
            n += instrument.getGroup (g)->getNumZones();

        return n;
    }
}

TEST (LoadBudget, FilesShapedToMakeTheEngineBuildALotStayWithinTheirBound)
{
    // Each file may make a load take at most 64 MB and four times its size more than a
    // one-zone instrument of the same settings takes, and loads what fits of it.
    struct Shape { const char* name; VtnInstrument file; int zonesAtLeast, groupsAtLeast; };
    std::vector<Shape> shapes;

    // A zone per key and per velocity (every cell a list of its own), then zones over
    // everything, which each cover all those lists.
    shapes.push_back ({ "every cell its own list, then wide zones", zoneMapShape (250), 506, 1 });
    shapes.push_back ({ "4,000 empty groups", manyGroups (4000, false), 0, 4000 });
    shapes.push_back ({ "600 one-frame looped sounds", tinyLoopedSounds (600, 88200), 600, 1 });

    VInstrument instrument;

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        auto small = shape.file;
        small.groups.resize (1);
        small.groups[0].samples.resize (std::min<size_t> (1, small.groups[0].samples.size()));

        peakOfLoad (instrument, small);     // leaves the voice pool of these settings
        const auto base = peakOfLoad (instrument, small);
        const auto peak = peakOfLoad (instrument, shape.file);
        const auto fileBytes = (long long) encodeVtn (shape.file).size();

        EXPECT_LE (peak - base, (64LL << 20) + 4 * fileBytes);
        EXPECT_GE (zonesOf (instrument), shape.zonesAtLeast);
        EXPECT_GE (instrument.getNumGroups(), shape.groupsAtLeast);
    }
}

TEST (LoadBudget, ZonesLeftOutBeyondTheAllowanceStillLeaveTheirBlocksToLaterEntries)
{
    // A group whose map outgrows the allowance: its later zones are left out unread. One of
    // them carries the first block of a sound that a later group plays; that entry still
    // finds it, and the file is read on correctly after it.
    VtnInstrument d;
    VtnGroup big;
    big.params.active = 1;
    auto s = rampSample ("s", 64);
    big.samples = zonePerKeyAndVelocity (s);
    big.samples.insert (big.samples.end(), 1000, s);
    big.samples.push_back (rampSample ("late", 50, 3000, -11));
    big.samples.insert (big.samples.end(), 10, s);

    VtnGroup after;
    after.params.active = 1;
    after.samples.push_back (rampSample ("late", 50, 3000, -11));
    after.samples.push_back (rampSample ("own", 20, -500, 3));
    d.groups = { big, after };

    Loaded l (d);
    ASSERT_TRUE (l.loaded);
    ASSERT_EQ (l.instrument.getNumGroups(), 2);
    EXPECT_LT (l.instrument.getGroup (0)->getNumZones(), 1267);
    EXPECT_GT (l.instrument.getGroup (0)->getNumZones(), 256);

    auto* later = l.instrument.getGroup (1);
    ASSERT_EQ (later->getNumZones(), 2);

    struct Expected { int zone, frame; float value; };
    const Expected cases[] = { { 0, 0, 3000 }, { 0, 49, 3000 - 11 * 49 }, { 1, 0, -500 }, { 1, 19, -500 + 3 * 19 } };

    for (const auto& c : cases)
    {
        float left = 0.0f, right = 0.0f;
        later->getZone (c.zone)->readFrame ((uint64_t) c.frame, left, right);
        EXPECT_FLOAT_EQ (left, c.value / 32768.0f) << "zone " << c.zone << " frame " << c.frame;
    }
}
