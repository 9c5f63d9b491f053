// A sustain loop as synth, organ and pad multisamples carry it, through the built VST3 and
// VST2 binaries: a decaying tone of 42,000 frames at 48 kHz looping 22,000 to 38,000 with
// the cross-fade, held whole by a streaming instrument, against the same frames at the
// start of a 150,000-frame sound, which streams. Off the root as at it, at every
// interpolation kind and from a WAVE file, an embedded int16 block and float frames, the
// loop held whole jumps no more between successive samples than the streamed one does.
#include "support/Deliverables.h"
#include "support/LoopSeamFixture.h"
#include "support/ScopedHome.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using namespace vtr::test::seam;
    using vtr::test::deliverables;
    using vtr::test::ScopedHome;

    constexpr int rate = 48000, block = 512, heldFrames = 42000, streamedFrames = 150000;
    constexpr int samples = 72000;   // 1.5 s: several passes of the loop at every key
    constexpr int lowestKey = 55, highestKey = 67;

    const Format formats[] = { Format::wave, Format::embeddedInt16, Format::embeddedFloat };

    /** One instrument per sound format, interpolation kind and length, in the library in
        this order (program = its index). */
    struct Entry
    {
        Format format;
        int32_t kind;
        bool held;
        std::string name;
    };

    std::vector<Entry> writeLibrary (const juce::File& folder)
    {
        std::vector<Entry> entries;
        const auto tone = decayingTone (streamedFrames, 1, rate);

        for (auto format : formats)
            for (int32_t kind : { 0, 1, 2 })
                for (bool held : { true, false })
                {
                    Entry e { format, kind, held, {} };
                    const auto index = std::to_string (entries.size() + 10);
                    // Short enough for a VST2 program name (24 characters).
                    const char* shortName = format == Format::wave ? "wave" : format == Format::embeddedInt16 ? "int16" : "float";
                    e.name = index + " " + shortName + " " + kindName (kind) + (held ? " held" : " streamed");

                    LoopedSound sound;
                    sound.format = format;
                    sound.interpolation = kind;
                    sound.rate = rate;
                    sound.endFrame = heldFrames - 1;
                    sound.loopStart = 22000;
                    sound.loopEnd = 38000;

                    const auto wave = folder.getChildFile ("sound " + index + ".wav");
                    std::vector<uint8_t> waveBytes;
                    const std::vector<int16_t> values (tone.begin(), tone.begin() + (held ? heldFrames : streamedFrames));
                    auto inst = sound.instrument (values, wave.getFullPathName().toStdString(), waveBytes);
                    inst.name = e.name;

                    if (! waveBytes.empty())
                    {
                        folder.createDirectory();
                        EXPECT_TRUE (wave.replaceWithData (waveBytes.data(), waveBytes.size()));
                    }

                    vtr::test::writeInstrument (folder.getChildFile (e.name + ".vtn"), inst);
                    entries.push_back (e);
                }

        return entries;
    }

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Switches to a program and waits for its load: an offline block waits for the load
        requested before it. */
    bool loadProgram (juce::AudioPluginInstance& plugin, int program, const juce::String& name)
    {
        plugin.setCurrentProgram (program);
        vtr::host::PluginHost::render (plugin, {}, 64, 64);

        for (int i = 0; i < 400; ++i)
        {
            vtr::host::PluginHost::render (plugin, {}, 64, 64);
            pump (5);

            if (plugin.getProgramName (plugin.getCurrentProgram()) == name)
                return true;
        }

        return false;
    }

    /** The largest second difference of the left output while `key` is held, offline
        (every streamed part is waited for). */
    float largestJumpAt (juce::AudioPluginInstance& plugin, int key)
    {
        using vtr::host::PluginHost;
        const auto audio = PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), 0 } }, samples, block);
        PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, block);
        return largestSecondDifference (audio.getReadPointer (0), samples);
    }

    class LoopSeams : public testing::TestWithParam<int> {};
}

TEST_P (LoopSeams, ACrossFadedLoopHeldWholeJumpsNoMoreThanItsStreamOffItsRoot)
{
    const ScopedHome home;
    const auto entries = writeLibrary (home.library());
    home.storeLibrary();

    vtr::host::PluginHost host;
    juce::String error;
    const auto deliverable = deliverables()[(size_t) GetParam()];
    auto plugin = host.load (deliverable.binary, rate, block, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->getNumPrograms(), (int) entries.size());
    plugin->setNonRealtime (true);

    // jumps[entry][key - lowestKey]
    std::vector<std::vector<float>> jumps (entries.size());

    for (size_t e = 0; e < entries.size(); ++e)
    {
        ASSERT_TRUE (loadProgram (*plugin, (int) e, entries[e].name)) << entries[e].name;

        for (int key = lowestKey; key <= highestKey; ++key)
            jumps[e].push_back (largestJumpAt (*plugin, key));
    }

    plugin->releaseResources();

    // Held and streamed entries alternate.
    for (size_t e = 0; e + 1 < entries.size(); e += 2)
    {
        const auto& held = jumps[e];
        const auto& streamed = jumps[e + 1];
        const auto what = std::string (deliverable.label) + ", " + nameOf (entries[e].format) + ", " + kindName (entries[e].kind);

        std::printf ("%s: largest jump held / streamed at keys 55 %.4f / %.4f, 60 %.4f / %.4f, 62 %.4f / %.4f, 67 %.4f / %.4f\n",
                     what.c_str(), held[0], streamed[0], held[5], streamed[5], held[7], streamed[7], held[12], streamed[12]);

        for (int key = lowestKey; key <= highestKey; ++key)
        {
            const auto k = (size_t) (key - lowestKey);
            EXPECT_GT (streamed[k], 0.0f) << what << ", key " << key << ": no sound";
            EXPECT_LE (held[k], 1.5f * streamed[k] + 0.002f) << what << ", key " << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Deliverables, LoopSeams, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return deliverables()[(size_t) info.param].label; });
