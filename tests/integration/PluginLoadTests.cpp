// Loads the built VST3 bundle and VST2 library through JUCE's hosting classes, the way a
// host does, and checks what a host sees of them.
#include "support/Deliverables.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
    using vtr::test::Deliverable;
    using vtr::test::deliverables;

    // Fixture that picks a deliverable by parameter index; the instantiation at the end runs every
    // test with indices 0 and 1, and each test gets its own host.
    class PluginBinary : public testing::TestWithParam<int>
    {
    protected:
        // Returns a copy of the entry at the test's index, so the index must be within the range
        // of deliverables().
        Deliverable deliverable() const { return deliverables()[(size_t) GetParam()]; }
        vtr::host::PluginHost host;
    };
}

TEST_P (PluginBinary, HostSeesTheIdentityAndLayout)
{
    const auto d = deliverable();
    // Stops the test here, printing the missing path, instead of asking the host to describe a
    // file that does not exist.
    ASSERT_TRUE (d.binary.exists()) << d.binary.getFullPathName();

    const auto found = host.describe (d.binary);
    // ASSERT rather than EXPECT, because getFirst() on an empty result would leave nothing to
    // dereference on the next line.
    ASSERT_EQ (found.size(), 1) << d.label;
    const auto& description = *found.getFirst();

    EXPECT_EQ (description.manufacturerName, "KORVANE");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    // 32 output channels are the 16 stereo buses checked by name in the next test.
    EXPECT_EQ (description.numOutputChannels, 32);

    // Any label other than "VST3" takes the VST2 branch.
    if (juce::String (d.label) == "VST3")
    {
        EXPECT_EQ (description.name, "CALDERA VST");
        EXPECT_EQ (description.version, "2.9.3");
    }
    else
    {
        // A VST2 host lists the library under its file name and reads the rest from the
        // effect: its ID is the plug-in code and its version 0x20903.
        EXPECT_EQ (description.uniqueId, (int) juce::ByteOrder::bigEndianInt ("Wqzt"));
        // startsWith accepts any text the host puts after "2.9.3".
        EXPECT_TRUE (description.version.startsWith ("2.9.3")) << description.version;
    }
}

TEST_P (PluginBinary, LoadsWithSixteenStereoOutputsAndRendersSilenceWithoutAnInstrument)
{
    const auto d = deliverable();
    juce::String error;
    // Sample rate 44.1 kHz and 256-sample blocks; on failure the host fills error, which the
    // assertion prints.
    auto plugin = host.load (d.binary, 44100.0, 256, error);
    ASSERT_NE (plugin, nullptr) << d.label << ": " << error;

    EXPECT_EQ (plugin->getName(), "CALDERA VST");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 32);

    if (juce::String (d.label) == "VST3")
    {
        // Bus names are checked only for VST3; the ASSERT makes sure the getBus calls for indices
        // 0 and 15 exist.
        ASSERT_EQ (plugin->getBusCount (false), 16);
        EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output 1");
        EXPECT_EQ (plugin->getBus (false, 15)->getName(), "Output 16");
    }

    std::vector<vtr::host::TimedMidi> midi;

    for (int i = 0; i < 8; ++i)
    {
        // For i from 0 to 7: channels 1 to 8 (i % 16 never wraps here), notes 40, 45 and so on up
        // to 75, each starting 300 samples after the last and ending 1000 samples after its start,
        // so the last note-off is at 3100.
        midi.push_back ({ juce::MidiMessage::noteOn (1 + i % 16, 40 + i * 5, (juce::uint8) 100), i * 300 });
        midi.push_back ({ juce::MidiMessage::noteOff (1 + i % 16, 40 + i * 5), i * 300 + 1000 });
    }

    midi.push_back ({ juce::MidiMessage::pitchWheel (1, 12000), 50 });
    midi.push_back ({ juce::MidiMessage::controllerEvent (1, 64, 127), 70 });

    // Renders 44100 samples in 256-sample blocks.
    const auto audio = vtr::host::PluginHost::render (*plugin, midi, 44100, 256);
    ASSERT_EQ (audio.getNumChannels(), 32);

    for (int c = 0; c < audio.getNumChannels(); ++c)
        EXPECT_EQ (audio.getMagnitude (c, 0, audio.getNumSamples()), 0.0f) << "channel " << c;

    // Releases the processor's resources before the instance is destroyed at the end of the scope.
    plugin->releaseResources();
}

TEST_P (PluginBinary, EditorOpensAndCloses)
{
    const auto d = deliverable();
    juce::String error;
    auto plugin = host.load (d.binary, 48000.0, 128, error);
    ASSERT_NE (plugin, nullptr) << error;

    // No instrument folder here: the editor shows how to choose one, at its default size.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // 600 by 250 is the default size the editor opens at.
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 250);
    // Destroys the editor before the processor that created it.
    editor.reset();
}

TEST (PluginBinaries, BothDeliverablesLiveInOneProcessTogether)
{
    vtr::host::PluginHost host;
    juce::String error;
    // The VST3 is loaded through the bundle found from its module file, and the VST2 directly from
    // its library; both share one error string.
    auto vst3 = host.load (vtr::host::vst3BundleOf (juce::File (VTR_VST3_MODULE_FILE)), 44100.0, 64, error);
    auto vst2 = host.load (juce::File (VTR_VST2_MODULE_FILE), 44100.0, 64, error);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (vst2, nullptr);

    // Renders 4096 samples with no MIDI in 64-sample blocks, once from each format in the same
    // process.
    const auto a = vtr::host::PluginHost::render (*vst3, {}, 4096, 64);
    const auto b = vtr::host::PluginHost::render (*vst2, {}, 4096, 64);
    EXPECT_EQ (a.getNumChannels(), 32);
    EXPECT_EQ (b.getNumChannels(), 32);

    // Destroys the VST2 instance first, then the VST3, and both go before the host that loaded
    // them.
    vst2.reset();
    vst3.reset();
}

// The name generator uses each deliverable's label, so test names end in VST3 or VST2.
INSTANTIATE_TEST_SUITE_P (Deliverables, PluginBinary, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return deliverables()[(size_t) info.param].label; });
