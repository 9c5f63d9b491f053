// Host parameters and saved state through both deliverables, loaded the way a host
// loads them: the processor's own parameters among those the wrappers add, a parameter
// moved by the host heard in the next blocks, and a project saved from one instance and
// restored into a new one of the same binary playing the same.
#include "support/Deliverables.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
    using vtr::test::Deliverable;
    using vtr::test::ScopedHome;

    constexpr int rampFrames = 4000, rampStep = 5;

    /** Group g plays a ramp from 1000 * (g + 1) on output pair g, over all keys. */
    vtr::test::VtnInstrument groupsInstrument (const std::string& name, int numGroups)
    {
        vtr::test::VtnInstrument inst;
        inst.name = name;

        for (int g = 0; g < numGroups; ++g)
        {
            auto params = vtr::test::wholeRangeGroupParams();
            params.triggerController = 1;
            params.outputPair = g;
            inst.groups.push_back ({ "G" + std::to_string (g), params,
                                     { vtr::test::rampSample (name + std::to_string (g) + ".wav", rampFrames,
                                                              (int16_t) (1000 * (g + 1)), rampStep) } });
        }

        return inst;
    }

    /** Both deliverables in the user's plug-in folders, each with a library of two
        instruments beside it: one group, then three. */
    std::vector<Deliverable> install (const juce::File& home)
    {
        const auto installed = vtr::test::installDeliverables (home);

        for (const auto& deliverable : installed)
        {
            const auto folder = deliverable.binary.getSiblingFile ("VTRWin.instruments");
            folder.createDirectory();
            const std::pair<const char*, int> instruments[] = { { "1 Single.vtn", 1 }, { "2 Triple.vtn", 3 } };

            for (const auto& [file, groups] : instruments)
                EXPECT_TRUE (vtr::test::writeFile (folder.getChildFile (file).getFullPathName().toStdString(),
                                                   vtr::test::encodeVtn (groupsInstrument (file, groups))));
        }

        return installed;
    }

    juce::StringArray expectedNames()
    {
        juce::StringArray names { "Gain", "Pan", "Glide Time", "Filter Cutoff Frequency", "LFO Rate", "LFO Depth",
                                  "Distortion Enable", "Distortion Drive", "Distortion Gain", "Distortion Mix",
                                  "Delay Enable", "Delay Time", "Delay Feedback", "Delay Mix",
                                  "Chorus Enable", "Chorus Mod", "Chorus Frequency", "Chorus Mix",
                                  "Reverb Enable", "Reverb Size", "Reverb Damping", "Reverb Width", "Reverb Mix" };

        for (int g = 1; g <= 10; ++g)
            for (const auto* word : { "Gain", "Pan", "Tune", "Attack", "Decay", "Sustain", "Release" })
                names.add ("Group " + juce::String (g) + " " + word);

        return names;
    }

    /** The processor's own parameters, in the host's order; the wrappers' own (bypass,
        program, MIDI controller proxies) are left out. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        const auto names = expectedNames();
        juce::Array<juce::AudioProcessorParameter*> own;

        for (auto* parameter : plugin.getParameters())
            if (names.contains (parameter->getName (100)))
                own.add (parameter);

        return own;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : ownParameters (plugin))
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    /** Lets gain smoothing and parameter changes settle, then plays a chord. */
    juce::AudioBuffer<float> playChord (juce::AudioPluginInstance& plugin)
    {
        vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, 64);
        return vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3 },
                                                        { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 70), 40 } },
                                              512, 64);
    }

    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples() ? 0.0f : 1.0e9f;

        for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int s = 0; s < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++s)
                worst = juce::jmax (worst, std::abs (a.getSample (c, s) - b.getSample (c, s)));

        return worst;
    }

    /** Plays chords until the plug-in answers with pair `pair` sounding. */
    bool waitUntilPairSounds (juce::AudioPluginInstance& plugin, int pair, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (std::chrono::steady_clock::now() < end)
        {
            if (playChord (plugin).getMagnitude (2 * pair, 0, 512) > 0.0f)
                return true;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return false;
    }
}

TEST (HostStateAndParameters, BothDeliverablesShowTheProcessorsParametersInOrderAndPlayWhatTheHostSets)
{
    const ScopedHome home;
    vtr::host::PluginHost host;

    for (const auto& installed : install (home.folder))
    {
        SCOPED_TRACE (installed.label);
        juce::String error;
        auto plugin = host.load (installed.binary, 44100.0, 64, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::StringArray ownNames, others;

        for (auto* parameter : ownParameters (*plugin))
            ownNames.add (parameter->getName (100));

        EXPECT_EQ (ownNames, expectedNames());

        for (auto* parameter : plugin->getParameters())
            if (! expectedNames().contains (parameter->getName (100)))
                others.addIfNotAlreadyThere (parameter->getName (100).upToFirstOccurrenceOf (" ", false, false));

        // Whatever the wrapper adds is its own bypass, program or MIDI controller proxies.
        for (const auto& other : others)
            EXPECT_TRUE (other == "Bypass" || other == "Program" || other == "MIDI") << other;

        EXPECT_EQ (parameterNamed (*plugin, "Gain")->getLabel(), "dB");
        EXPECT_EQ (parameterNamed (*plugin, "Group 3 Tune")->getLabel(), "semitone");

        ASSERT_TRUE (waitUntilPairSounds (*plugin, 0));
        const auto unity = playChord (*plugin);

        // "Gain" half-way is -27 dB; "Group 1 Gain" at normalised 0 (-60 dB) silences the
        // group, which the engine treats as off below -30 dB.
        parameterNamed (*plugin, "Gain")->setValue (0.5f);
        const auto quieter = playChord (*plugin);
        const auto expectedGain = std::pow (10.0f, -27.0f / 20.0f);

        for (int s = 0; s < 512; ++s)
            ASSERT_NEAR (quieter.getSample (0, s), unity.getSample (0, s) * expectedGain, 1.0e-5f) << s;

        parameterNamed (*plugin, "Group 1 Gain")->setValue (0.0f);
        EXPECT_EQ (playChord (*plugin).getMagnitude (0, 0, 512), 0.0f);

        plugin->releaseResources();
    }
}

TEST (HostStateAndParameters, AProjectSavedFromOneInstanceRestoresTheSameSoundInANewOne)
{
    const ScopedHome home;
    vtr::host::PluginHost host;
    const auto settings = home.settingsFile();

    for (const auto& installed : install (home.folder))
    {
        SCOPED_TRACE (installed.label);
        settings.deleteFile();
        juce::String error;
        juce::MemoryBlock project;
        juce::AudioBuffer<float> expected;

        {
            auto plugin = host.load (installed.binary, 44100.0, 64, error);
            ASSERT_NE (plugin, nullptr) << error;
            ASSERT_TRUE (waitUntilPairSounds (*plugin, 0));

            // The three-group instrument, with settings moved by the host.
            plugin->setCurrentProgram (1);
            ASSERT_TRUE (waitUntilPairSounds (*plugin, 2));
            parameterNamed (*plugin, "Gain")->setValue (0.8f);
            parameterNamed (*plugin, "Pan")->setValue (0.7f);
            parameterNamed (*plugin, "Group 2 Gain")->setValue (0.7f);
            parameterNamed (*plugin, "Group 3 Tune")->setValue (0.75f);
            parameterNamed (*plugin, "Group 1 Release")->setValue (0.2f);

            expected = playChord (*plugin);
            plugin->getStateInformation (project);
            plugin->releaseResources();
        }

        ASSERT_GT (expected.getMagnitude (4, 0, 512), 0.0f);

        auto restored = host.load (installed.binary, 44100.0, 64, error);
        ASSERT_NE (restored, nullptr) << error;
        ASSERT_TRUE (waitUntilPairSounds (*restored, 0));   // the library's first instrument
        restored->setStateInformation (project.getData(), (int) project.getSize());

        // The restore loads on the plug-in's loader thread; blocks are silent meanwhile.
        ASSERT_TRUE (waitUntilPairSounds (*restored, 2));
        EXPECT_LE (maxDifference (playChord (*restored), expected), 1.0e-6f);

        // Saved again, the restored instance gives the same project back.
        juce::MemoryBlock again;
        restored->getStateInformation (again);
        auto third = host.load (installed.binary, 44100.0, 64, error);
        ASSERT_NE (third, nullptr) << error;
        third->setStateInformation (again.getData(), (int) again.getSize());
        ASSERT_TRUE (waitUntilPairSounds (*third, 2));
        EXPECT_LE (maxDifference (playChord (*third), expected), 1.0e-6f);
    }
}
