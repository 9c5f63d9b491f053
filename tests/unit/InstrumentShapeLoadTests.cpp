// Ordinary instruments of unusual shape load whole and sound: one long file cut into
// hundreds of slices or into notes with cross-faded loops, many low-resolution files
// held as floats, a file whose RIFF size field is short, 32-bit integer files. What a load
// leaves out of an instrument that does not fit is counted.
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VInstrument.h"
#include "support/HostileShapes.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unistd.h>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** A folder of its own under /tmp, removed with what the test wrote in it (the WAVE
        fixtures' folder comes with a writeFile of their own, which VtnWriter.h has too). */
    struct Folder
    {
        Folder()
        {
            char pattern[] = "/tmp/vtr-shapes-XXXXXX";

            if (::mkdtemp (pattern) != nullptr)
                root = pattern;
        }

        ~Folder()
        {
            for (auto& f : files)
                std::remove (f.c_str());

            ::rmdir (root.c_str());
        }

        std::string file (const std::string& name)
        {
            files.push_back (root + "/" + name);
            return files.back();
        }

        std::string root;
        std::vector<std::string> files;
    };

    /** Writes an integer PCM WAVE file a piece at a time, so large files never sit in
        memory whole: channel c of frame n holds value (n, c) (8-bit values unsigned, as
        stored). riffSize < 0 writes the right RIFF size. */
    bool writeWave (const std::string& path, int channels, int bits, uint64_t frames,
                    const std::function<int64_t (uint64_t, int)>& value, int64_t riffSize = -1)
    {
        FILE* f = std::fopen (path.c_str(), "wb");

        if (f == nullptr)
            return false;

        const auto bytesPerFrame = (uint64_t) (channels * bits / 8);
        const auto dataBytes = frames * bytesPerFrame;
        std::vector<uint8_t> out;
        const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };

        text ("RIFF"); putInt (out, riffSize < 0 ? 36 + dataBytes : (uint64_t) riffSize, 4); text ("WAVE");
        text ("fmt "); putInt (out, 16, 4); putInt (out, 1, 2); putInt (out, (uint64_t) channels, 2);
        putInt (out, 44100, 4); putInt (out, 44100 * bytesPerFrame, 4); putInt (out, bytesPerFrame, 2); putInt (out, (uint64_t) bits, 2);
        text ("data"); putInt (out, dataBytes, 4);

        bool ok = true;

        for (uint64_t n = 0; n < frames && ok; ++n)
        {
            for (int c = 0; c < channels; ++c)
                putInt (out, (uint64_t) value (n, c), bits / 8);

            if (out.size() >= (1u << 16) || n + 1 == frames)
            {
                ok = std::fwrite (out.data(), 1, out.size(), f) == out.size();
                out.clear();
            }
        }

        return std::fclose (f) == 0 && ok;
    }

    struct Loaded
    {
        Loaded (Folder& folder, const VtnInstrument& d)
        {
            const auto path = folder.file ("instrument" + std::to_string (counter++) + ".vtn");
            EXPECT_TRUE (writeFile (path, encodeVtn (d)));
            loaded = instrument.loadFromFile (path);

            for (int g = 0; g < instrument.getNumGroups(); ++g)
                for (int z = 0; z < instrument.getGroup (g)->getNumZones(); ++z)
                    zones.push_back (instrument.getGroup (g)->getZone (z));
        }

        /** The first `samples` samples of a note held on key at velocity. */
        std::pair<std::vector<float>, std::vector<float>> play (int key, int velocity, int samples = 512)
        {
            std::vector<float> left ((size_t) samples), right ((size_t) samples);
            instrument.stopAllVoices();
            instrument.pushEvent (0x90, 0, (uint8_t) key, (uint8_t) velocity, 0);

            for (int done = 0; done < samples; done += 512)
            {
                float* channels[] = { left.data() + done, right.data() + done };
                instrument.renderBlock (channels, 2, std::min (512, samples - done));
            }

            instrument.stopAllVoices();
            return { left, right };
        }

        static inline int counter = 0;
        bool loaded = false;
        VInstrument instrument;
        std::vector<SampleZone*> zones;
    };

    /** A zone of one key over a velocity range, at the sound's own pitch on that key. */
    ZoneParams keyZone (int key, int velocityLow, int velocityHigh)
    {
        auto z = plainZone (key);
        z.keyLow = z.keyHigh = key;
        z.velocityLow = velocityLow;
        z.velocityHigh = velocityHigh;
        return z;
    }

    VtnInstrument fileInstrument (bool streaming, bool int16, int32_t streamFrames = 44100)
    {
        VtnInstrument d;
        d.embedded = false;
        d.params.streaming = d.params.storedStreaming = streaming ? 1 : 0;
        d.params.sample16Bit = d.params.storedSample16Bit = int16 ? 1 : 0;
        d.params.streamBufferFrames = d.params.storedStreamBufferFrames = streamFrames;
        return d;
    }

    const void* framesOf (const SampleZone* z)
    {
        return z->holdsInt16() ? (const void*) z->getInt16Buffer() : (const void*) z->getFloatBuffer();
    }
}

//==============================================================================
TEST (InstrumentShapes, EverySliceOfALongFileLoadsAndSounds)
{
    // One 30 s stereo 16-bit file cut into 500 slices of 2,646 frames, 125 keys of four
    // velocity layers, streamed with 44,100-frame streams and in memory. Each slice holds
    // a level of its own (negated on the right), so a note shows which slice it plays.
    // Slices that end where the next begins, and slices that play on to the sound's end.
    constexpr uint64_t sliceFrames = 2646, slices = 500, frames = sliceFrames * slices;
    const auto level = [] (uint64_t slice) { return (int64_t) (slice + 1) * 60; };

    Folder folder;
    const auto wave = folder.file ("slices.wav");
    ASSERT_TRUE (writeWave (wave, 2, 16, frames, [&] (uint64_t n, int c)
    {
        const auto v = level (n / sliceFrames);
        return c == 0 ? v : -v;
    }));

    for (const bool toSoundEnd : { false, true })
    {
        for (const bool streaming : { true, false })
        {
            SCOPED_TRACE (testing::Message() << (streaming ? "streamed" : "in memory") << (toSoundEnd ? ", slices play to the end" : ""));
            auto d = fileInstrument (streaming, true);
            VtnGroup g;
            g.params.active = 1;

            for (uint64_t i = 0; i < slices; ++i)
            {
                const int layer = (int) (i % 4);
                VtnSample s;
                s.path = wave;
                s.zone = keyZone (3 + (int) (i / 4), 32 * layer, 32 * layer + 31);
                s.zone.startFrame = i * sliceFrames;
                s.zone.endFrame = toSoundEnd ? frames - 1 : (i + 1) * sliceFrames;
                s.zone.loopStart = s.zone.startFrame;
                s.zone.loopEnd = s.zone.endFrame;
                g.samples.push_back (s);
            }

            d.groups = { g };
            Loaded l (folder, d);
            ASSERT_TRUE (l.loaded);
            EXPECT_EQ (l.zones.size(), slices);
            EXPECT_EQ (l.instrument.getZonesLeftOutByLastLoad(), 0);

            // What the zones hold together stays near the sound's size: the slices' own
            // frames, or preloads worth about the sound and the sound whole.
            std::set<const void*> seen;
            uint64_t held = 0;

            for (auto* z : l.zones)
                if (seen.insert (framesOf (z)).second)
                    held += z->getBufferFrames();

            EXPECT_LE (held, toSoundEnd ? frames * 17 / 8 + 44100 : frames + 3 * slices);

            // The lowest, a middle and the top key, every layer.
            for (const int key : { 3, 64, 127 })
            {
                for (int layer = 0; layer < 4; ++layer)
                {
                    const auto slice = (uint64_t) (key - 3) * 4 + (uint64_t) layer;
                    const auto expected = (float) level (slice) / 32768.0f;
                    const auto [left, right] = l.play (key, 32 * layer + 20);

                    for (const size_t s : { (size_t) 1, (size_t) 300, (size_t) 511 })
                    {
                        ASSERT_FLOAT_EQ (left[s], expected) << "key " << key << " layer " << layer << " sample " << s;
                        ASSERT_FLOAT_EQ (right[s], -expected) << "key " << key << " layer " << layer << " sample " << s;
                    }
                }
            }
        }
    }
}

TEST (InstrumentShapes, StreamedSlicesThatPlayToTheEndShareTheWholeSound)
{
    // Hundreds of notes that start at their own places of one sound and play to its end
    // share the whole sound once their preloads would outgrow it: such a note plays on
    // past a stream length from the frames held, with no refill to wait for.
    constexpr uint64_t frames = 300000, zones = 400, step = 700;
    Folder folder;
    const auto wave = folder.file ("long.wav");
    ASSERT_TRUE (writeWave (wave, 1, 16, frames, [] (uint64_t n, int) { return (int64_t) (n % 20000) - 10000; }));

    auto d = fileInstrument (true, true, 8192);
    VtnGroup g;
    g.params.active = 1;

    for (uint64_t i = 0; i < zones; ++i)
    {
        VtnSample s;
        s.path = wave;
        s.zone = keyZone ((int) (i % 128), (int) (i / 128) * 32, (int) (i / 128) * 32 + 31);
        s.zone.startFrame = i * step;
        s.zone.endFrame = frames - 1;
        s.zone.loopEnd = frames - 1;
        g.samples.push_back (s);
    }

    d.groups = { g };
    Loaded l (folder, d);
    ASSERT_TRUE (l.loaded);
    ASSERT_EQ (l.zones.size(), zones);

    // The last zone: key 15, top layer, with the streaming thread held off.
    const auto start = (zones - 1) * step;
    setStreamingPaused (true);
    const auto left = l.play (15, 100, 20480).first;
    setStreamingPaused (false);

    for (const uint64_t s : { 1u, 9000u, 20000u })
        ASSERT_FLOAT_EQ (left[s], (float) ((int64_t) ((start + s) % 20000) - 10000) / 32768.0f) << "sample " << s;
}

TEST (InstrumentShapes, CrossFadedLoopsCutFromOneFileAllLoadStreamed)
{
    // A pad recorded as one 30 s stereo file of 60 half-second notes; each zone plays its
    // note and loops inside it with a cross-fade, streamed with 44,100-frame streams.
    // Their preloads together outgrow the sound, but each loop would need a faded copy
    // of the whole sound of its own: every zone keeps its preload, and every key sounds.
    constexpr uint64_t noteFrames = 22050, notes = 60, frames = noteFrames * notes;
    const auto level = [] (uint64_t note) { return (int64_t) (note + 1) * 100; };

    Folder folder;
    const auto wave = folder.file ("pad.wav");
    ASSERT_TRUE (writeWave (wave, 2, 16, frames, [&] (uint64_t n, int c)
    {
        const auto v = level (n / noteFrames);
        return c == 0 ? v : -v;
    }));

    auto d = fileInstrument (true, true);
    VtnGroup g;
    g.params.active = 1;

    for (uint64_t i = 0; i < notes; ++i)
    {
        VtnSample s;
        s.path = wave;
        s.zone = keyZone (30 + (int) i, 0, 127);
        s.zone.playMode = (int32_t) ZonePlayMode::loop;
        s.zone.startFrame = i * noteFrames;
        s.zone.endFrame = (i + 1) * noteFrames - 1;
        s.zone.loopStart = s.zone.startFrame + 6000;
        s.zone.loopEnd = s.zone.startFrame + 20000;
        s.zone.loopCrossfade = 1;
        g.samples.push_back (s);
    }

    d.groups = { g };
    Loaded l (folder, d);
    ASSERT_TRUE (l.loaded);
    EXPECT_EQ (l.zones.size(), notes);
    EXPECT_EQ (l.instrument.getZonesLeftOutByLastLoad(), 0);

    for (const uint64_t note : { (uint64_t) 0, notes / 2, notes - 1 })
    {
        const auto left = l.play (30 + (int) note, 100).first;
        EXPECT_FLOAT_EQ (left[300], (float) level (note) / 32768.0f) << "note " << note;
    }
}

TEST (InstrumentShapes, LowResolutionAndShortHeaderFilesAllSound)
{
    // Ten 4 MB 8-bit files, one per key, held as floats in memory; a 40 MB 16-bit file
    // whose RIFF size field says 36 (as recorders that stream leave it), in memory and
    // streamed. Every note plays its own file.
    Folder folder;

    {
        auto d = fileInstrument (false, false);
        VtnGroup g;
        g.params.active = 1;

        for (int k = 0; k < 10; ++k)
        {
            VtnSample s;
            s.path = folder.file ("eight" + std::to_string (k) + ".wav");
            ASSERT_TRUE (writeWave (s.path, 1, 8, 4u << 20, [k] (uint64_t, int) { return 128 + 10 * (k + 1); }));
            s.zone = keyZone (60 + k, 0, 127);
            s.zone.endFrame = s.zone.loopEnd = (4u << 20) - 1;
            g.samples.push_back (s);
        }

        d.groups = { g };
        Loaded l (folder, d);
        ASSERT_TRUE (l.loaded);
        EXPECT_EQ (l.zones.size(), 10u);

        for (int k = 0; k < 10; ++k)
            EXPECT_FLOAT_EQ (l.play (60 + k, 100, 64).first[10], (float) (10 * (k + 1)) / 128.0f) << "key " << 60 + k;
    }

    const auto shortHeader = folder.file ("short-riff.wav");
    const auto value = [] (uint64_t n) { return (int64_t) (n % 1000) * 30 - 15000; };
    ASSERT_TRUE (writeWave (shortHeader, 1, 16, 20u << 20, [&] (uint64_t n, int) { return value (n); }, 36));

    for (const bool streaming : { false, true })
    {
        SCOPED_TRACE (streaming ? "streamed" : "in memory");
        auto d = fileInstrument (streaming, true);
        VtnGroup g;
        g.params.active = 1;
        VtnSample s;
        s.path = shortHeader;
        s.zone = keyZone (60, 0, 127);
        s.zone.endFrame = s.zone.loopEnd = (20u << 20) - 1;
        g.samples.push_back (s);
        d.groups = { g };

        Loaded l (folder, d);
        ASSERT_TRUE (l.loaded);
        ASSERT_EQ (l.zones.size(), 1u);
        const auto left = l.play (60, 100, 1024).first;

        for (const uint64_t n : { 1u, 500u, 1023u })
            EXPECT_FLOAT_EQ (left[n], (float) value (n) / 32768.0f) << "sample " << n;
    }
}

TEST (InstrumentShapes, ThirtyTwoBitIntegerFilesSoundInEveryFrameWidth)
{
    // A stereo 32-bit integer file plays its top 16 bits in a 16-bit instrument and its
    // full value in a float one, streamed and in memory.
    Folder folder;
    const auto wave = folder.file ("thirty-two.wav");
    const auto stored = [] (uint64_t n, int c) { return (int64_t) (int32_t) ((uint32_t) (n * 977 + 13) << 18) / (c == 0 ? 1 : -3); };
    ASSERT_TRUE (writeWave (wave, 2, 32, 3000, stored));

    for (const bool int16 : { true, false })
    {
        for (const bool streaming : { false, true })
        {
            SCOPED_TRACE (testing::Message() << (int16 ? "16-bit" : "float") << (streaming ? ", streamed" : ", in memory"));
            auto d = fileInstrument (streaming, int16, 4096);
            VtnGroup g;
            g.params.active = 1;
            VtnSample s;
            s.path = wave;
            s.zone = keyZone (60, 0, 127);
            s.zone.endFrame = s.zone.loopEnd = 2999;
            g.samples.push_back (s);
            d.groups = { g };

            Loaded l (folder, d);
            ASSERT_TRUE (l.loaded);
            const auto [left, right] = l.play (60, 100, 1024);

            for (const uint64_t n : { 1u, 700u, 1023u })
            {
                for (int c = 0; c < 2; ++c)
                {
                    const auto v = stored (n, c);
                    const float expected = int16 ? (float) (int16_t) (v / 65536) / 32768.0f : (float) v / 2147483648.0f;
                    EXPECT_FLOAT_EQ ((c == 0 ? left : right)[n], expected) << "sample " << n << " channel " << c;
                }
            }
        }
    }
}

//==============================================================================
TEST (InstrumentShapes, ALoadCountsTheZonesItLeavesOut)
{
    // Zones refused their frames, the rest of a group refused a zone, and groups refused
    // once the allowance is spent each count; the next load that fits counts none.
    const auto tinyStreams = []
    {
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
        tiny.zone.startFrame = 30;   // past its loop: a stream of its own each

        for (int i = 0; i < 96; ++i)
        {
            tiny.zone.loopEnd = (uint64_t) (2 + i % 20);
            g.samples.push_back (tiny);
        }

        d.groups = { g };
        return d;
    };

    auto groupsAfterTheAllowance = tinyStreams();
    VtnGroup one;
    one.params.active = 1;
    one.samples.push_back (rampSample ("s", 64));
    groupsAfterTheAllowance.groups.insert (groupsAfterTheAllowance.groups.end(), 6000, one);

    struct Case { const char* name; VtnInstrument file; };
    const Case cases[] = {
        { "zones refused their frames", tinyStreams() },
        { "a group's map outgrows the allowance", zoneMapShape (1001) },
        { "groups after the allowance is spent", groupsAfterTheAllowance },
    };

    Folder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int64_t entries = 0;

        for (const auto& g : c.file.groups)
            entries += (int64_t) g.samples.size();

        Loaded l (folder, c.file);
        ASSERT_TRUE (l.loaded);
        EXPECT_GT (l.zones.size(), 0u);
        EXPECT_GT (l.instrument.getZonesLeftOutByLastLoad(), 0);
        EXPECT_EQ (l.instrument.getZonesLeftOutByLastLoad(), entries - (int64_t) l.zones.size());

        if (c.file.groups.size() > 1)
            EXPECT_LT (l.instrument.getNumGroups(), (int) c.file.groups.size());

        // A load that fits leaves nothing out.
        VtnInstrument small;
        small.groups = { one };
        const auto path = folder.file ("small" + std::to_string (Loaded::counter++) + ".vtn");
        ASSERT_TRUE (writeFile (path, encodeVtn (small)));
        ASSERT_TRUE (l.instrument.loadFromFile (path));
        EXPECT_EQ (l.instrument.getZonesLeftOutByLastLoad(), 0);
    }
}
