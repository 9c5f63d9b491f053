// Both deliverables installed the way a user installs them, each with an instrument
// folder beside it: the host loads the plug-in, which scans that folder, loads its first
// instrument on its loader thread and plays host MIDI through it; a program change from
// the host switches instruments.
#include "support/Deliverables.h"
#include "support/OfflineBlock.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
    // This binary never reads or writes the real user's settings file: the plug-ins keep
    // theirs below HOME (or XDG_CONFIG_HOME).
    struct PrivateHome : testing::Environment
    {
        void SetUp() override
        {
            home.createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { home.deleteRecursively(); }

        juce::File home { juce::File::createTempFile ("vtrhome") };
    };

    [[maybe_unused]] auto* const privateHome = testing::AddGlobalTestEnvironment (new PrivateHome());

    using vtr::test::Deliverable;
    using vtr::test::ScopedHome;
    using vtr::test::storedInstrumentFolder;
    using vtr::test::writeInstrument;

    constexpr int rampFrames = 4000, rampStep = 5;

    float rampValue (int first, int frame) { return (float) (first + rampStep * frame) / 32768.0f; }

    /** One active group playing a ramp from `first` on output pair `pair`, over all keys. */
    vtr::test::VtnInstrument rampInstrument (const std::string& name, int first, int pair)
    {
        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;
        params.outputPair = pair;

        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.author = "Tester";
        inst.groups = { vtr::test::VtnGroup { "Main", params, { vtr::test::rampSample (name + ".wav", rampFrames, (int16_t) first, rampStep) } } };
        return inst;
    }

    /** Copies both deliverables into the user's plug-in folders, each with an instrument
        folder named after it beside it. */
    std::vector<Deliverable> install (const juce::File& home)
    {
        const auto installed = vtr::test::installDeliverables (home);

        for (const auto& deliverable : installed)
        {
            const auto folder = deliverable.binary.getSiblingFile ("VTRWin.instruments");
            writeInstrument (folder.getChildFile ("Keys/1 Low.vtn"), rampInstrument ("Low", 1000, 0));
            writeInstrument (folder.getChildFile ("Keys/2 High.vtn"), rampInstrument ("High", 3000, 1));
        }

        return installed;
    }

    /** Waits for every load asked for so far to end, then plays a note at the start of a
        render: it sounds from the render's first sample, however the load's end fell. */
    juce::AudioBuffer<float> renderNoteOnceLoaded (juce::AudioPluginInstance& plugin)
    {
        vtr::test::finishRequestedLoads (plugin, 44100.0, 64);
        vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 64, 64);
        return vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 256, 64);
    }

    /** True when the render holds, on pair `pair` alone, the ramp from `first` started at 0. */
    testing::AssertionResult playsRamp (const juce::AudioBuffer<float>& audio, int pair, int first)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            for (int s = 0; s < audio.getNumSamples(); ++s)
            {
                const auto expected = c / 2 == pair ? rampValue (first, s) : 0.0f;

                if (std::abs (audio.getSample (c, s) - expected) > 1.0e-6f)
                    return testing::AssertionFailure() << "channel " << c << " sample " << s << ": "
                                                       << audio.getSample (c, s) << " instead of " << expected;
            }
        }

        return testing::AssertionSuccess();
    }
}

TEST (InstrumentLoad, BothDeliverablesPlayTheirFolderAndSwitchOnAProgramChange)
{
    const ScopedHome scopedHome;
    const auto& home = scopedHome.folder;
    const auto settings = scopedHome.settingsFile();
    vtr::host::PluginHost host;

    for (const auto& installed : install (home))
    {
        SCOPED_TRACE (installed.label);

        // Both formats share the settings file: start without one, so each finds the
        // folder beside itself (and then remembers it).
        settings.deleteFile();
        juce::String error;
        auto plugin = host.load (installed.binary, 44100.0, 64, error);
        ASSERT_NE (plugin, nullptr) << error;

        ASSERT_EQ (plugin->getNumPrograms(), 2);
        EXPECT_EQ (plugin->getProgramName (0), "Low");
        EXPECT_EQ (plugin->getProgramName (1), "High");

        EXPECT_TRUE (playsRamp (renderNoteOnceLoaded (*plugin), 0, 1000));

        plugin->setCurrentProgram (1);
        EXPECT_TRUE (playsRamp (renderNoteOnceLoaded (*plugin), 1, 3000));
        EXPECT_EQ (plugin->getCurrentProgram(), 1);

        EXPECT_EQ (storedInstrumentFolder (settings),
                   installed.binary.getSiblingFile ("VTRWin.instruments").getFullPathName());
        plugin->releaseResources();
    }
}
