// What a short loop held whole in place of its stream costs a load: its run of passes laid
// end to end is charged as the frames it holds, once for the zones holding the same frames
// and loop, and the runs of a load stop at their share of the allowance while the zones
// themselves go on loading.
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/ZoneFrameCache.h"
#include "support/HostileShapes.h"
#include "support/LoopSeamFixture.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** A zone of the stereo WAVE file at path, built as a load builds it (its frames come
        through the cache once its points are set). */
    std::unique_ptr<SampleZone> zoneThroughCache (VInstrument& instrument, const std::string& path, ZoneFrameCache& cache,
                                                  uint64_t startFrame, uint64_t loopStart, uint64_t loopEnd, bool crossfade)
    {
        auto zone = std::make_unique<SampleZone> (&instrument, path, nullptr, 0, &cache);
        EXPECT_TRUE (zone->isOpened());
        zone->params.playMode = 2;
        zone->params.startFrame = startFrame;
        zone->params.loopStart = loopStart;
        zone->params.loopEnd = loopEnd;
        zone->params.loopCrossfade = crossfade ? 1 : 0;
        zone->clampLoopPoints();
        return zone;
    }

    void streamingInstrument (VInstrument& instrument, bool streaming)
    {
        instrument.params.streaming = streaming ? 1 : 0;
        instrument.params.sample16Bit = 1;
        instrument.params.streamBufferFrames = 4096;
    }

    struct TempFile
    {
        std::string path = testing::TempDir() + "loopruns_" + std::to_string (getpid()) + ".wav";
        ~TempFile() { std::remove (path.c_str()); }
    };
}

TEST (LoopRunCharge, AShortLoopHeldWholeIsChargedForItsRunOnce)
{
    // A 3000-frame stereo int16 sound, in an instrument streaming 4096-frame buffers: its
    // zones that loop from their start side hold it whole. One run per frames and loop,
    // of whole passes just past 512 frames; none for a loop of 256 frames or more, for a
    // zone that starts past its loop (it streams), or for an instrument in memory.
    static_assert (SampleZone::shortLoopFrames == 256 && SampleZone::loopRunMinFrames == 512,
                   "the run lengths below are those of these limits");

    constexpr int frames = 3000;
    constexpr int64_t frameBytes = 2 * 2, whole = frames * frameBytes, fade = 2 * 4000 * 4;
    const TempFile file;
    ASSERT_TRUE (writeFile (file.path, seam::wave16 (seam::decayingTone (frames, 2), 2, 48000)));

    struct Case
    {
        const char* name;
        uint64_t startFrame, loopStart, loopEnd;
        bool crossfade;
        uint64_t runFrames;
        int sharesRunOf;    // the case whose run this zone holds, or -1 for a run of its own
        int64_t charged;    // what the zone adds to the load's charge
    };

    const Case cases[] = {
        { "three frames", 0, 1000, 1003, false, 513, -1, whole + 513 * frameBytes },
        { "the same loop from another start", 900, 1000, 1003, false, 513, 0, 0 },
        { "a loop that fills the run exactly", 0, 1000, 1128, false, 512, -1, 512 * frameBytes },
        { "the longest loop with a run", 0, 1000, 1255, false, 765, -1, 765 * frameBytes },
        { "the shortest loop without one", 0, 1000, 1256, false, 0, -1, 0 },
        { "cross-faded: a run of the faded frames", 0, 1000, 1003, true, 513, -1, fade + whole + 513 * frameBytes },
        { "starting past its loop: a stream", 1500, 1000, 1003, false, 0, -1, 4096 * frameBytes },
    };

    VInstrument instrument;
    streamingInstrument (instrument, true);
    ZoneFrameCache cache (0);
    std::vector<std::unique_ptr<SampleZone>> zones;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = cache.getCharged();
        zones.push_back (zoneThroughCache (instrument, file.path, cache, c.startFrame, c.loopStart, c.loopEnd, c.crossfade));
        const auto& zone = *zones.back();

        EXPECT_EQ (cache.getCharged() - before, c.charged);
        ASSERT_EQ (zone.getLoopRunFrames(), c.runFrames);
        ASSERT_EQ (zone.getLoopRun() != nullptr, c.runFrames > 0);

        if (c.sharesRunOf >= 0)
            EXPECT_EQ (zone.getLoopRun(), zones[(size_t) c.sharesRunOf]->getLoopRun());
        else
            for (size_t other = 0; other + 1 < zones.size(); ++other)
                EXPECT_TRUE (zone.getLoopRun() == nullptr || zone.getLoopRun() != zones[other]->getLoopRun()) << other;

        // The passes as the stream holds them: the zone's own loop frames, again and again.
        const auto* run = static_cast<const int16_t*> (zone.getLoopRun());
        const auto length = c.loopEnd - c.loopStart;

        for (uint64_t i = 0; i < c.runFrames; ++i)
            for (uint64_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ (run[2 * i + ch], zone.getInt16Buffer()[2 * (c.loopStart + i % length) + ch]) << "frame " << i;
    }

    // The runs are the load's only runs so far; an instrument in memory holds none.
    EXPECT_EQ (cache.getRunsCharged(), (513 + 512 + 765 + 513) * frameBytes);

    VInstrument memory;
    streamingInstrument (memory, false);
    ZoneFrameCache memoryCache (0);
    EXPECT_EQ (zoneThroughCache (memory, file.path, memoryCache, 0, 1000, 1003, false)->getLoopRun(), nullptr);
    EXPECT_EQ (memoryCache.getRunsCharged(), 0);
}

TEST (LoopRunCharge, RunsTakeNoMoreThanTheirShareOfTheAllowance)
{
    // Runs are charged like any frames, and refused (nothing taken) past their share or
    // past what the allowance has left; other charges go on.
    struct Step { const char* name; bool run; int64_t bytes; bool taken; };
    constexpr auto share = ZoneFrameCache::runAllowance;
    const Step steps[] = {
        { "a negative run", true, -1, false },
        { "runs up to their share", true, share - 10, true },
        { "a run past it", true, 11, false },
        { "the last of it", true, 10, true },
        { "other frames", false, 1000, true },
        { "another run", true, 1, false },
    };

    ZoneFrameCache cache (0);
    int64_t charged = 0, runs = 0;

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        EXPECT_EQ (s.run ? cache.chargeRun (s.bytes) : cache.charge (s.bytes), s.taken);
        charged += s.taken ? s.bytes : 0;
        runs += s.taken && s.run ? s.bytes : 0;
        EXPECT_EQ (cache.getCharged(), charged);
        EXPECT_EQ (cache.getRunsCharged(), runs);
    }

    // A run within its share that the allowance can no longer hold.
    ZoneFrameCache spent (0);
    ASSERT_TRUE (spent.charge (spent.getAllowance() - 100));
    EXPECT_FALSE (spent.chargeRun (200));
    EXPECT_EQ (spent.getRunsCharged(), 0);
    EXPECT_EQ (spent.getCharged(), spent.getAllowance() - 100);
}

TEST (LoopRunCharge, ZonesPastTheRunsShareStillLoad)
{
    // 1,100 one-frame looped sounds held whole: the first zones get runs until the runs'
    // share is spent, the rest load without one (read pass by pass); none is left out.
    VtnInstrument d = tinyLoopedSounds (1100, 4096);
    const auto path = testing::TempDir() + "loopruns_" + std::to_string (getpid()) + ".vtn";
    ASSERT_TRUE (writeFile (path, encodeVtn (d)));
    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (path));
    std::remove (path.c_str());

    ASSERT_EQ (instrument.getNumGroups(), 1);
    auto* group = instrument.getGroup (0);
    ASSERT_EQ (group->getNumZones(), 1100);
    EXPECT_EQ (instrument.getZonesLeftOutByLastLoad(), 0);

    int withRun = 0;
    const int64_t runBytes = (int64_t) SampleZone::loopRunMinFrames * 2 * (int64_t) sizeof (float);

    for (int z = 0; z < group->getNumZones(); ++z)
    {
        const auto* zone = group->getZone (z);
        ASSERT_TRUE (zone->hasFrames());
        ASSERT_TRUE (zone->standsInForStream());
        withRun += zone->getLoopRun() != nullptr ? 1 : 0;
    }

    EXPECT_EQ (withRun, (int) (ZoneFrameCache::runAllowance / runBytes));
    EXPECT_LT (withRun, 1100);
}
