// Host sequences through the built VST3 and VST2 binaries: MIDI in a block of no samples
// (the VST3 wrapper makes such calls) still starts and ends its note.
#include "support/Deliverables.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
    using vtr::test::deliverables;
    using vtr::test::ScopedHome;

    constexpr int rampStep = 1;
    float rampValue (int first, int frame) { return (float) (first + rampStep * frame) / 32768.0f; }

    /** One active group on output pair `pair` playing a ramp from `first` over all keys. */
    vtr::test::VtnInstrument ramp (const std::string& name, int first, int pair)
    {
        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;
        params.outputPair = pair;
        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.author = "Tester";
        inst.groups = { vtr::test::VtnGroup { "Main", params, { vtr::test::rampSample (name + ".wav", 12000, (int16_t) first, rampStep) } } };
        return inst;
    }

    /** Which library instrument a note plays: 0 (pair 1), 1 (pair 2), or -1. */
    int playing (juce::AudioPluginInstance& plugin)
    {
        vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, 64);
        const auto audio = vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 64, 64);
        vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, 64);

        if (audio.getNumChannels() >= 4 && audio.getSample (0, 40) == rampValue (1000, 40))
            return 0;

        if (audio.getNumChannels() >= 4 && audio.getSample (2, 40) == rampValue (2000, 40))
            return 1;

        return -1;
    }

    bool settle (juce::AudioPluginInstance& plugin, int expected)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < end)
        {
            if (playing (plugin) == expected)
                return true;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return false;
    }

    class HostSequence : public testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            vtr::test::writeInstrument (home.library().getChildFile ("1 Alpha.vtn"), ramp ("Alpha", 1000, 0));
            vtr::test::writeInstrument (home.library().getChildFile ("2 Beta.vtn"), ramp ("Beta", 2000, 1));
            home.storeLibrary();
        }

        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto plugin = host.load (deliverables()[(size_t) GetParam()].binary, 44100.0, 64, error);
            EXPECT_NE (plugin, nullptr) << error;
            return plugin;
        }

        ScopedHome home;
        vtr::host::PluginHost host;
    };

}

TEST_P (HostSequence, NotesInABlockOfNoSamplesStartAndEnd)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (settle (*plugin, 0));

    juce::AudioBuffer<float> none (plugin->getTotalNumOutputChannels(), 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    plugin->processBlock (none, midi);

    auto next = vtr::host::PluginHost::render (*plugin, {}, 64, 64);
    EXPECT_FLOAT_EQ (next.getSample (0, 40), rampValue (1000, 40));

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    plugin->processBlock (none, midi);
    vtr::host::PluginHost::render (*plugin, {}, 44100, 64);
    const auto after = vtr::host::PluginHost::render (*plugin, {}, 64, 64);
    EXPECT_EQ (after.getMagnitude (0, 64), 0.0f) << "the note hangs";
}

INSTANTIATE_TEST_SUITE_P (Deliverables, HostSequence, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return deliverables()[(size_t) info.param].label; });
