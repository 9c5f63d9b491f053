// What the user is told at the end of a load that succeeded with part of its instrument.
#include "InstrumentFixtures.h"
#include "editor/CVTRGUI.h"
#include "engine/InstrumentGroup.h"

using namespace vtr::plugintest;

namespace
{
    /** An instrument of 96 zones over one tiny sound, each starting past its loop (a
        stream of its own) with the longest float streams: only some fit the memory a
        load may take. */
    vtr::test::VtnInstrument tooLargeToHoldWhole()
    {
        // Each setting is written to both its live and its stored field, so the two copies agree.
        auto d = rampInstrument ("Large", 1000);
        d.params.streaming = d.params.storedStreaming = 1;
        d.params.sample16Bit = d.params.storedSample16Bit = 0;
        d.params.voiceCount = d.params.storedVoiceCount = 1;
        d.params.streamBufferFrames = d.params.storedStreamBufferFrames = 1 << 19;

        vtr::test::VtnSample tiny;
        tiny.path = "tiny";
        tiny.format = 4;
        tiny.channels = 2;
        // 80 values over two channels give 40 stereo frames.
        tiny.floatData.assign (80, 0.25f);
        tiny.zone = vtr::test::plainZone (60, 40);
        tiny.zone.playMode = 2;
        // startFrame 30 lies past every loopEnd set below, which ranges from 2 to 21.
        tiny.zone.startFrame = 30;

        auto& samples = d.groups.at (0).samples;
        samples.clear();

        for (int i = 0; i < 96; ++i)
        {
            // i % 20 varies the loop end from 2 to 21, so the 96 zones are not all alike.
            tiny.zone.loopEnd = (uint64_t) (2 + i % 20);
            samples.push_back (tiny);
        }

        return d;
    }

    // Sums the zone counts of every group in the engine as loaded.
    int zonesOf (const vtr::VInstrument& instrument)
    {
        int n = 0;

        for (int g = 0; g < instrument.getNumGroups(); ++g)
            n += instrument.getGroup (g)->getNumZones();

        return n;
    }
}

TEST (LoadReport, ALoadThatLeavesZonesOutSucceedsAndTellsTheUserHowMany)
{
    ScopedHome home;
    TempFolder lib, elsewhere;
    writeInstrument (lib / "Small.vtn", rampInstrument ("Small", 1000));
    const auto large = writeInstrument (elsewhere / "Large.vtn", tooLargeToHoldWhole());

    auto p = processorFor (lib.path());
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    p->loadInstrument (-1, large.getFullPathName(), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! p->loading() && openAlertWindow() != nullptr; }));
    EXPECT_TRUE (p->lastLoadSucceeded());
    EXPECT_EQ (p->loadedInstrumentPath(), large.getFullPathName());

    // The report must name exactly the zones left out: the zones loaded plus those the message
    // names equal the 96 written.
    const int loaded = zonesOf (p->instrument);
    EXPECT_GT (loaded, 0);
    EXPECT_LT (loaded, 96);

    auto* alert = openAlertWindow();
    EXPECT_EQ (alert->getName(), "CALDERA VST");
    // The whole message text is compared, so any change to the alert's wording must be made here
    // too.
    EXPECT_EQ (alert->getDescription(), "CALDERA VST. This instrument loaded without " + juce::String (96 - loaded)
                                            + " of its zones, which did not fit in the memory an instrument may use: "
                                            + large.getFullPathName());
    dismiss (*alert);
    // Waits through the message loop for the dismissed window to go, so no alert is left open for
    // a later test.
    EXPECT_TRUE (pumpUntil ([] { return openAlertWindow() == nullptr; }));
}
