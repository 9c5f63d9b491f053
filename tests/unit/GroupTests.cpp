#include "engine/EngineEnums.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "platform/Random.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

using namespace vtr;
using namespace vtr::test;

namespace
{
    /** One instrument for the suite (teardown waits for the streaming thread), playing
        from memory with a pool of plain voices. */
    VInstrument* instrument = nullptr;

    struct Range
    {
        int32_t keyLow, keyHigh, velocityLow, velocityHigh;
    };

    class GroupTest : public testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            instrument = new VInstrument();
            instrument->params.streaming = 0;
            instrument->params.sample16Bit = 1;
            instrument->buildVoicePool();
        }

        static void TearDownTestSuite()
        {
            delete instrument;
            instrument = nullptr;
        }

    protected:
        void SetUp() override
        {
            WaveBuilder w;
            w.fmt (1, 16).data (1, 16, 64);
            wavePath = folder.write ("z.wav", w.build());
            platform::seedRandom (1234);
        }

        SampleZone* makeZone (Range r)
        {
            auto* zone = new SampleZone (instrument, wavePath, nullptr, 0);
            zone->params.keyLow = r.keyLow;
            zone->params.keyHigh = r.keyHigh;
            zone->params.velocityLow = r.velocityLow;
            zone->params.velocityHigh = r.velocityHigh;
            return zone;
        }

        /** Adds zones of these ranges and returns them in order. */
        std::vector<SampleZone*> addZones (InstrumentGroup& group, std::initializer_list<Range> ranges)
        {
            std::vector<SampleZone*> added;

            for (auto r : ranges)
            {
                added.push_back (makeZone (r));
                group.addZone (added.back());
            }

            return added;
        }

        /** Indices (in `zones`) of n successive picks for one note. */
        static std::vector<int> picks (InstrumentGroup& group, const std::vector<SampleZone*>& zones,
                                       uint8_t key, uint8_t velocity, int n)
        {
            std::vector<int> out;

            for (int i = 0; i < n; ++i)
            {
                auto* z = group.pickZone (key, velocity);
                out.push_back (z == nullptr ? -1 : (int) (std::find (zones.begin(), zones.end(), z) - zones.begin()));
            }

            return out;
        }

        TempFolder folder;
        std::string wavePath;
    };

    constexpr Range everywhere { 0, 127, 0, 127 };
}

//==============================================================================
TEST_F (GroupTest, AddZoneTakesTheZoneIntoTheGroupWithItsCoefficients)
{
    InstrumentGroup group (*instrument, "g");
    EXPECT_FALSE (group.addZone (nullptr));
    EXPECT_EQ (group.getNumZones(), 0);

    // The coefficients computed on adding see the group's gain.
    group.params.gainDb = -40.0f;
    auto* zone = makeZone (everywhere);
    ASSERT_TRUE (group.addZone (zone));
    EXPECT_EQ (zone->group, &group);
    EXPECT_EQ (zone->level, 0.0f);
    EXPECT_EQ (group.getZone (0), zone);

    // Later group changes reach the zone through updateZoneCoefficients.
    group.params.gainDb = 0.0f;
    EXPECT_EQ (zone->level, 0.0f);
    group.updateZoneCoefficients();
    EXPECT_FLOAT_EQ (zone->level, 1.0f);
}

TEST_F (GroupTest, RoundRobinStepsThroughTheCellWithOneCounterForAllCells)
{
    InstrumentGroup group (*instrument, "g");
    group.params.zoneSelection = selectRoundRobin;
    // Three zones on key 60, two on key 61.
    auto zones = addZones (group, { { 60, 60, 0, 127 }, { 60, 61, 0, 127 }, { 60, 61, 0, 127 } });

    EXPECT_EQ (picks (group, zones, 60, 100, 5), (std::vector<int> { 1, 2, 0, 1, 2 }));

    // The counter is 2 now; in the two-zone cell (zones 1 and 2) the next index is
    // (2 + 1) mod 2 = 1, which is zone 2.
    EXPECT_EQ (picks (group, zones, 61, 100, 3), (std::vector<int> { 2, 1, 2 }));

    // Stack and stored values below Stack pick like Round Robin.
    for (int32_t selection : { (int32_t) selectStack, -7 })
    {
        InstrumentGroup other (*instrument, "o");
        other.params.zoneSelection = selection;
        auto z = addZones (other, { everywhere, everywhere, everywhere });
        EXPECT_EQ (picks (other, z, 10, 10, 4), (std::vector<int> { 1, 2, 0, 1 })) << selection;
    }
}

TEST_F (GroupTest, RandomChoicesFollowTheSeededGeneratorAndRandomRobinNeverRepeats)
{
    struct Case
    {
        int32_t selection;
        bool avoidsRepeats;
    };

    for (auto c : { Case { selectRandomRobin, true }, Case { selectTotalRandom, false }, Case { 9, false } })
    {
        SCOPED_TRACE (c.selection);
        InstrumentGroup group (*instrument, "g");
        group.params.zoneSelection = c.selection;
        auto zones = addZones (group, { everywhere, everywhere, everywhere });

        platform::seedRandom (42);
        const auto first = picks (group, zones, 64, 64, 600);

        InstrumentGroup again (*instrument, "again");
        again.params.zoneSelection = c.selection;
        auto againZones = addZones (again, { everywhere, everywhere, everywhere });
        platform::seedRandom (42);
        EXPECT_EQ (picks (again, againZones, 64, 64, 600), first) << "the same seed gives the same choices";

        int counts[3] = {};
        int repeats = 0;

        for (size_t i = 0; i < first.size(); ++i)
        {
            ASSERT_GE (first[i], 0);
            ++counts[first[i]];
            repeats += (i > 0 && first[i] == first[i - 1]) ? 1 : 0;
        }

        for (int n : counts)
            EXPECT_GT (n, 120) << "every zone gets its share";

        if (c.avoidsRepeats)
            EXPECT_EQ (repeats, 0);
        else
            EXPECT_GT (repeats, 100);
    }
}

TEST_F (GroupTest, RandomRobinOverASingleZoneAlwaysPlaysIt)
{
    InstrumentGroup group (*instrument, "g");
    group.params.zoneSelection = selectRandomRobin;
    auto zones = addZones (group, { { 0, 127, 0, 63 }, { 0, 127, 64, 127 }, { 0, 127, 64, 127 } });

    // The counter starts at 0 and a draw over one zone gives 0 again.
    EXPECT_EQ (picks (group, zones, 50, 10, 4), (std::vector<int> { 0, 0, 0, 0 }));

    // And with the counter left elsewhere by a bigger cell.
    for (int i = 0; i < 20; ++i)
    {
        group.pickZone (50, 100);
        EXPECT_EQ (group.pickZone (50, 10), zones[0]);
    }
}

TEST_F (GroupTest, StackReturnsTheCellInOrderThenNullAndStartsOver)
{
    InstrumentGroup group (*instrument, "g");
    auto zones = addZones (group, { everywhere, { 0, 127, 50, 127 }, { 60, 60, 0, 127 } });

    for (int note = 0; note < 2; ++note)
    {
        EXPECT_EQ (group.nextStackZone (60, 100), zones[0]);
        EXPECT_EQ (group.nextStackZone (60, 100), zones[1]);
        EXPECT_EQ (group.nextStackZone (60, 100), zones[2]);
        EXPECT_EQ (group.nextStackZone (60, 100), nullptr);
    }

    // A note outside the group's range resets an unfinished stack.
    group.params.keyHigh = 100;
    EXPECT_EQ (group.nextStackZone (60, 100), zones[0]);
    EXPECT_EQ (group.nextStackZone (101, 100), nullptr);
    EXPECT_EQ (group.nextStackZone (60, 10), zones[0]);
    EXPECT_EQ (group.nextStackZone (60, 10), zones[2]);
    EXPECT_EQ (group.nextStackZone (60, 10), nullptr);
}

TEST_F (GroupTest, KeyAndVelocityRangesAreInclusiveAndBounded)
{
    InstrumentGroup group (*instrument, "g");
    group.params.zoneSelection = selectRoundRobin;
    group.params.keyLow = 10;
    group.params.keyHigh = 90;
    group.params.velocityLow = 20;
    group.params.velocityHigh = 110;

    auto zones = addZones (group, {
        { 40, 50, 64, 100 },       // zone 0
        { 51, 40, 0, 127 },        // zone 1: low key above high key
        { 0, 127, 90, 80 },        // zone 2: low velocity above high velocity
        { -50, 500, -3, 1000 },    // zone 3: stored ranges beyond 0..127
    });

    // Zones with an empty range are in no cell.
    for (int k = 0; k < 128; ++k)
        for (int v = 0; v < 128; ++v)
            for (int i = 0; i < group.getNumZonesAt ((uint8_t) k, (uint8_t) v); ++i)
            {
                auto* z = group.getZoneAt ((uint8_t) k, (uint8_t) v, i);
                ASSERT_TRUE (z != zones[1] && z != zones[2]) << k << "/" << v;
            }

    struct Case
    {
        int key, velocity;
        int cellSize;      // zones of the cell
        bool groupAnswers; // within the group's own range
    };

    const Case cases[] = {
        { 40, 64, 2, true },  { 50, 100, 2, true },  { 39, 64, 1, true },  { 51, 64, 1, true },
        { 40, 63, 1, true },  { 40, 101, 1, true },
        { 10, 20, 1, true },  { 90, 110, 1, true },  { 9, 64, 1, false },  { 91, 64, 1, false },
        { 45, 19, 1, false }, { 45, 111, 1, false }, { 0, 0, 1, false },   { 127, 127, 1, false },
        { 128, 64, 0, false }, { 45, 200, 0, false }, { 255, 255, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key " << c.key << " velocity " << c.velocity);
        EXPECT_EQ (group.getNumZonesAt ((uint8_t) c.key, (uint8_t) c.velocity), c.cellSize);

        auto* picked = group.pickZone ((uint8_t) c.key, (uint8_t) c.velocity);
        auto* stacked = group.nextStackZone ((uint8_t) c.key, (uint8_t) c.velocity);
        group.nextStackZone (0, 0);   // leave the stack cursor at the start again

        EXPECT_EQ (picked != nullptr, c.groupAnswers);
        EXPECT_EQ (stacked != nullptr, c.groupAnswers);
    }

    // A key outside the group's range finds nothing even where a zone covers it.
    group.params.keyHigh = 44;
    EXPECT_EQ (group.getNumZonesAt (45, 70), 2);
    EXPECT_EQ (group.pickZone (45, 70), nullptr);
}

TEST_F (GroupTest, MapMatchesItsDefinitionOnARandomInstrument)
{
    InstrumentGroup group (*instrument, "g");
    std::mt19937 random (20261212);
    std::vector<SampleZone*> zones;

    auto randomRange = [&random]
    {
        std::uniform_int_distribution<int> any (-10, 137), small (0, 12);
        Range r;

        switch (random() % 4)
        {
            case 0:   // a key split: a few keys, one velocity layer
                r.keyLow = any (random);
                r.keyHigh = r.keyLow + small (random);
                r.velocityLow = (int32_t) (random() % 4) * 32;
                r.velocityHigh = r.velocityLow + 31;
                break;
            case 1:   // anywhere, possibly reversed or beyond 0..127
                r = { any (random), any (random), any (random), any (random) };
                break;
            case 2:   // a whole velocity column
                r.keyLow = r.keyHigh = any (random);
                r.velocityLow = 0;
                r.velocityHigh = 127;
                break;
            default:  // wide overlapping layers
                r.keyLow = small (random);
                r.keyHigh = 127 - small (random);
                r.velocityLow = small (random) * 5;
                r.velocityHigh = r.velocityLow + small (random) * 5;
                break;
        }

        return r;
    };

    auto expectMatchesDefinition = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        int mismatches = 0;

        for (int k = 0; k < 128 && mismatches < 5; ++k)
            for (int v = 0; v < 128 && mismatches < 5; ++v)
            {
                std::vector<SampleZone*> expected;

                for (auto* z : zones)
                    if (z->params.keyLow <= k && k <= z->params.keyHigh
                         && z->params.velocityLow <= v && v <= z->params.velocityHigh)
                        expected.push_back (z);

                std::vector<SampleZone*> actual;

                for (int i = 0; i < group.getNumZonesAt ((uint8_t) k, (uint8_t) v); ++i)
                    actual.push_back (group.getZoneAt ((uint8_t) k, (uint8_t) v, i));

                if (actual != expected)
                {
                    ++mismatches;
                    ADD_FAILURE() << "cell " << k << "/" << v << ": " << actual.size() << " zones, expected " << expected.size();
                }
            }
    };

    // Zones added one at a time (each rebuilds the map), then in bulk as a load adds them
    // (one build at the end); the map the load priced is the map it builds.
    for (int i = 0; i < 1500; ++i)
    {
        zones.push_back (makeZone (randomRange()));

        if (i < 40)
        {
            group.addZone (zones.back());

            if (i == 20)
                expectMatchesDefinition ("while adding one at a time");

            continue;
        }

        group.addZoneLeavingMap (zones.back());

        if (i == 300)
        {
            group.rebuildZoneMap();
            expectMatchesDefinition ("after a bulk");
        }
    }

    group.rebuildZoneMap();
    expectMatchesDefinition ("after adding");
    EXPECT_LE (group.getNumCellLists(), InstrumentGroup::numCells);

    group.deleteZones();
    zones.clear();
    EXPECT_EQ (group.getNumZones(), 0);
    expectMatchesDefinition ("after deleting");
}

TEST_F (GroupTest, TheMapTakesWhatItsPricingSaidAndGrowsWithTheZonesNotTheCells)
{
    // Shapes of instruments: a keyboard split, wide layers, and a few single-cell zones
    // followed by zones over everything (each of those covers every cell the small ones
    // cut apart). Zones are priced one by one as a load does, then built once.
    struct Shape { const char* name; std::vector<Range> ranges; int64_t mostBytes; };
    std::vector<Shape> shapes;

    Shape split { "split", {}, 4096 };
    for (int k = 0; k < 128; k += 4)
        for (int layer = 0; layer < 4; ++layer)
            split.ranges.push_back ({ k, k + 3, layer * 32, layer * 32 + 31 });
    shapes.push_back (split);

    Shape layers { "wide layers", {}, 256 };
    for (int i = 0; i < 40; ++i)
        layers.ranges.push_back (everywhere);
    shapes.push_back (layers);

    Shape cut { "cut apart, then everywhere", {}, 0 };
    for (int i = 0; i < 16; ++i)
        cut.ranges.push_back ({ i * 8, i * 8, i * 8, i * 8 });
    for (int i = 0; i < 50; ++i)
        cut.ranges.push_back (everywhere);
    cut.mostBytes = 4 * (33 * 33 + 1 + 16 + 50 * 33 * 33);   // 33 x 33 grid cells
    shapes.push_back (cut);

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        InstrumentGroup group (*instrument, "g");
        int64_t price = 0;

        for (auto r : shape.ranges)
        {
            auto* zone = makeZone (r);
            const auto next = group.zoneMapBytesWith (*zone);
            EXPECT_GE (next, price);
            price = next;
            group.addZoneLeavingMap (zone);
        }

        group.rebuildZoneMap();
        EXPECT_EQ (group.getZoneMapBytes(), price);
        EXPECT_LE (group.getZoneMapBytes(), shape.mostBytes);

        // Still the map of its definition: the last zone is in every cell it covers.
        const auto& last = shape.ranges.back();
        EXPECT_EQ (group.getZoneAt ((uint8_t) last.keyLow, (uint8_t) last.velocityLow,
                                    group.getNumZonesAt ((uint8_t) last.keyLow, (uint8_t) last.velocityLow) - 1),
                   group.getZone (group.getNumZones() - 1));
    }
}

TEST_F (GroupTest, DeletingZonesEmptiesEveryCellAndStopsEveryVoice)
{
    InstrumentGroup group (*instrument, "g");
    auto zones = addZones (group, { everywhere, { 30, 40, 0, 127 } });

    // A voice of the instrument playing another group's zone stops too.
    InstrumentGroup other (*instrument, "other");
    auto otherZones = addZones (other, { everywhere });
    otherZones[0]->params.playMode = 2;

    auto* a = instrument->getVoice (0);
    auto* b = instrument->getVoice (1);
    ASSERT_TRUE (a->start (zones[1], 35, 100, 0));
    ASSERT_TRUE (b->start (otherZones[0], 35, 100, 0));

    group.deleteZones();

    EXPECT_FALSE (a->isActive());
    EXPECT_FALSE (b->isActive());

    for (int k = 0; k < 128; ++k)
        for (int v = 0; v < 128; ++v)
            ASSERT_EQ (group.getNumZonesAt ((uint8_t) k, (uint8_t) v), 0);

    EXPECT_EQ (group.pickZone (35, 100), nullptr);
    EXPECT_EQ (group.getNumCellLists(), 1);
}
