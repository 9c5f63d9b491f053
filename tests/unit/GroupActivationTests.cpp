// Which groups answer an event, in which order, and how many voices a stacked note takes.
#include "engine/EngineEnums.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace vtr;
using namespace vtr::test;

namespace
{
    // Writes the description to a temporary .vtn file named by process id and a running counter,
    // so parallel runs and repeated uses don't collide. It then loads that file into a VInstrument
    // and removes the file on destruction.
    struct Loaded
    {
        explicit Loaded (const VtnInstrument& d)
        {
            path = testing::TempDir() + "activation_" + std::to_string (getpid()) + "_" + std::to_string (counter++) + ".vtn";
            // A constructor cannot use gtest's fatal ASSERT, so a failed write or load is reported
            // with EXPECT and the test goes on.
            EXPECT_TRUE (writeFile (path, encodeVtn (d)));
            EXPECT_TRUE (instrument.loadFromFile (path));
        }

        ~Loaded() { std::remove (path.c_str()); }

        // One event at time 0, then one stereo block of four frames, so the event is taken and
        // applied before the caller checks anything.
        void play (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2)
        {
            instrument.pushEvent (status, channel, data1, data2, 0);
            float left[4], right[4];
            float* channels[] = { left, right };
            instrument.renderBlock (channels, 2, 4);
        }

        // Maps each active group pointer back to its index, in active-set order, so that order
        // itself can be compared.
        std::vector<int> activeIndices() const
        {
            std::vector<int> out;

            for (int i = 0; i < instrument.getNumActiveGroups(); ++i)
                for (int g = 0; g < instrument.getNumGroups(); ++g)
                    if (instrument.getGroup (g) == instrument.getActiveGroup (i))
                        out.push_back (g);

            return out;
        }

        static inline int counter = 0;
        std::string path;
        VInstrument instrument;
    };

    // The same value serves as trigger channel and trigger program, so the mode alone decides
    // which one counts. The group starts inactive.
    VtnGroup groupOfMode (int32_t mode, int32_t value)
    {
        VtnGroup g;
        g.params.triggerMode = mode;
        g.params.triggerChannel = value;
        g.params.triggerProgram = value;
        g.params.active = 0;
        return g;
    }
}

TEST (GroupActivation, TheActiveSetKeepsTheOrderOfActivationThroughEveryEvent)
{
    // Groups that come and go with the channel and the program, between groups that always
    // answer; the set is compared with the rule applied group by group, event by event.
    const std::vector<std::pair<int32_t, int32_t>> modes = {
        { triggerAlways, 0 }, { triggerChannel, 0 }, { triggerChannel, 1 }, { triggerAlways, 0 },
        { triggerChannel, 0 }, { triggerProgram, 3 }, { triggerChannel, 2 }, { triggerProgram, 0 },
    };

    VtnInstrument d;
    for (auto [mode, value] : modes)
        d.groups.push_back (groupOfMode (mode, value));
    d.groups[0].params.active = 1;
    Loaded l (d);

    std::vector<int> expected { 0 };
    int program = 0;

    struct Event { uint8_t status, channel, data1; };
    const Event events[] = {
        { 0x90, 0, 60 }, { 0x90, 1, 61 }, { 0xc0, 0, 3 }, { 0x80, 0, 60 }, { 0x90, 2, 62 },
        { 0xb0, 1, 7 },  { 0xc0, 2, 0 },  { 0x90, 0, 63 }, { 0x90, 1, 64 }, { 0x90, 1, 65 },
    };

    // The model appends a joining group and removes a leaving one, while the others keep their
    // order. With program 0, a note on channel 0 gives {0,1,3,4,7}. A note on channel 1 then drops
    // 1 and 4 and appends 2, giving {0,3,7,2}.
    for (const auto& e : events)
    {
        for (int g = 0; g < (int) modes.size(); ++g)
        {
            const auto [mode, value] = modes[(size_t) g];
            const bool in = mode == triggerAlways || (mode == triggerChannel && e.channel == value)
                         || (mode == triggerProgram && program == value);
            const auto at = std::find (expected.begin(), expected.end(), g);

            if (in && at == expected.end())
                expected.push_back (g);
            else if (! in && at != expected.end())
                expected.erase (at);
        }

        // A program change takes effect for the groups at the next event.
        if (e.status == 0xc0)
            program = e.data1;

        l.play (e.status, e.channel, e.data1, 100);
        ASSERT_EQ (l.activeIndices(), expected) << "after status " << (int) e.status << " on channel " << (int) e.channel;

        // isGroupActive must agree with membership in the ordered set for every group.
        for (int g = 0; g < (int) modes.size(); ++g)
            EXPECT_EQ (l.instrument.isGroupActive (l.instrument.getGroup (g)),
                       std::find (expected.begin(), expected.end(), g) != expected.end());
    }
}

TEST (GroupActivation, AStackedNoteSoundsAtMostOneZonePerVoiceAndTheNextStartsFromTheFirst)
{
    // Cells of fewer, as many, and more zones than the eight voices.
    for (int zoneCount : { 3, 8, 20 })
    {
        SCOPED_TRACE (zoneCount);
        VtnInstrument d;
        // Both voice counts are set to eight, so at most eight zones can sound at once.
        d.params.voiceCount = d.params.storedVoiceCount = 8;
        VtnGroup g;
        g.params.active = 1;
        g.params.zoneSelection = selectStack;
        auto sample = rampSample ("shared", 40000);

        for (int z = 0; z < zoneCount; ++z)
        {
            sample.zone.fineTuneCents = (float) z;    // tells the zones apart
            g.samples.push_back (sample);
        }

        d.groups = { g };
        Loaded l (d);
        auto* group = l.instrument.getGroup (0);

        // Two notes are played, so the second one checks that the stack starts again at zone 0 on
        // voice 0.
        for (int note = 0; note < 2; ++note)
        {
            l.play (0x90, 0, 60, 100);
            // With 20 zones, voices 0 to 7 take zones 0 to 7. With 3 zones, only voices 0 to 2
            // sound.
            const int sounding = std::min (zoneCount, 8);

            for (int v = 0; v < 8; ++v)
            {
                auto* voice = l.instrument.getVoice (v);
                ASSERT_EQ (voice->isActive(), v < sounding) << "voice " << v;

                if (v < sounding)
                {
                    EXPECT_EQ (voice->getZone(), group->getZone (v)) << "voice " << v;
                    EXPECT_FALSE (voice->isStolen());
                }
            }

            // Stopping every voice leaves all eight free, so the second note gets no stolen
            // voices.
            l.instrument.stopAllVoices();
        }
    }
}
