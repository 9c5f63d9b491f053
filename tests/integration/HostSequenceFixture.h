// The library, the plug-in instances and the checks that the host-sequence tests share:
// each sequence runs through the built VST3 and VST2 binaries and ends with what plays,
// the program the host shows and what a save restores naming the same instrument.
#pragma once

#include "support/Deliverables.h"
#include "support/HostStateBytes.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace vtr::test::sequence
{
    using vtr::test::deliverables;
    using vtr::test::HostStateBytes;
    using vtr::test::ScopedHome;
    using Plugin = std::unique_ptr<juce::AudioPluginInstance>;

    inline constexpr int rampStep = 1;
    inline float rampValue (int first, int frame) { return (float) (first + rampStep * frame) / 32768.0f; }

    /** The library: instrument i plays a ramp from 1000 * (i + 1) on output pair i at its
        own gain. Large takes a while to load; Broken is listed but the reader refuses its
        version. */
    struct Voice { const char* file; const char* name; float gainDb; int frames; };
    inline constexpr Voice voices[] = { { "1 Alpha.vtn", "Alpha", 0.0f, 12000 },
                                        { "2 Beta.vtn", "Beta", -6.0f, 12000 },
                                        { "3 Large.vtn", "Large", -12.0f, 3000000 } };
    inline constexpr int alpha = 0, beta = 1, large = 2, broken = 3;

    inline vtr::test::VtnInstrument ramp (int index)
    {
        const auto& voice = voices[index];
        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;
        params.outputPair = index;
        vtr::test::VtnInstrument inst;
        inst.name = voice.name;
        inst.params.gainDb = voice.gainDb;
        inst.groups = { vtr::test::VtnGroup { "Main", params,
                                              { vtr::test::rampSample (std::string (voice.name) + ".wav", voice.frames,
                                                                       (int16_t) (1000 * (index + 1)), rampStep) } } };
        return inst;
    }

    inline void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    inline bool pumpUntil (const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            pump (5);
        }

        return true;
    }

    /** An offline block waits for every load requested before it; the message thread then
        delivers what the loads' ends posted. */
    inline void finishLoads (juce::AudioPluginInstance& plugin)
    {
        plugin.setNonRealtime (true);
        vtr::host::PluginHost::render (plugin, {}, 64, 64);
        plugin.setNonRealtime (false);
        pump (20);
    }

    /** Which instrument a note plays (-1: silence or something else) and at what level;
        the note must end after its note-off. */
    struct Heard { int instrument = -1; float levelDb = 0.0f; bool hangs = false; };

    inline Heard hear (juce::AudioPluginInstance& plugin)
    {
        using vtr::host::PluginHost;
        PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, 64);
        const auto audio = PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 64, 64);
        PluginHost::render (plugin, { { juce::MidiMessage::noteOff (1, 60), 0 } }, 44100, 512);
        const auto after = PluginHost::render (plugin, {}, 64, 64);

        Heard heard;
        heard.hangs = after.getMagnitude (0, 64) > 0.0f;

        for (int i = 0; i < (int) std::size (voices) && 2 * i < audio.getNumChannels(); ++i)
        {
            const auto ratio = audio.getSample (2 * i, 40) / rampValue (1000 * (i + 1), 40);

            if (std::isfinite (ratio) && ratio > 0.0f && audio.getSample (2 * i, 41) > audio.getSample (2 * i, 40))
                heard = { i, juce::Decibels::gainToDecibels (ratio, -100.0f), heard.hangs };
        }

        return heard;
    }

    inline juce::String pathOf (const ScopedHome& home, int index) { return home.library().getChildFile (voices[index].file).getFullPathName(); }

    /** Where a sequence ends: the instrument heard (at its own gain), the one the host
        shows, and the one a save names, with the gain it holds. */
    struct Ending
    {
        int plays, shown, saved;
        float savedGainDb;
    };

    class HostSequence : public testing::TestWithParam<int>
    {
    public:
        void SetUp() override
        {
            for (int i = 0; i < (int) std::size (voices); ++i)
                vtr::test::writeInstrument (home.library().getChildFile (voices[i].file), ramp (i));

            auto refused = ramp (alpha);
            refused.version = 100;
            refused.name = "Broken";
            vtr::test::writeInstrument (home.library().getChildFile ("4 Broken.vtn"), refused);
            home.storeLibrary();
        }

        /** A fresh instance with the library's first instrument loaded, or, when a host
            restores a project into it, still loading. */
        Plugin load (bool waitForFirstLoad = true)
        {
            juce::String error;
            auto plugin = host.load (deliverables()[(size_t) GetParam()].binary, 44100.0, 64, error);
            EXPECT_NE (plugin, nullptr) << error;

            if (plugin != nullptr && waitForFirstLoad)
                finishLoads (*plugin);

            return plugin;
        }

        /** A program change as the host makes it; the VST3 one reaches the plug-in in the
            next block. */
        static void changeProgram (juce::AudioPluginInstance& plugin, int program)
        {
            plugin.setCurrentProgram (program);
            vtr::host::PluginHost::render (plugin, {}, 64, 64);
        }

        static juce::MemoryBlock save (juce::AudioPluginInstance& plugin)
        {
            juce::MemoryBlock block;
            plugin.getStateInformation (block);
            return block;
        }

        Plugin restoreIntoFresh (const juce::MemoryBlock& state)
        {
            auto plugin = load (false);

            if (plugin != nullptr)
            {
                plugin->setStateInformation (state.getData(), (int) state.getSize());
                finishLoads (*plugin);
            }

            return plugin;
        }

        /** A project saved playing Beta, restored after Beta's file went away. */
        Plugin restoreWithBetaMissing()
        {
            auto first = load();
            changeProgram (*first, beta);
            finishLoads (*first);
            const auto state = save (*first);
            first.reset();

            EXPECT_TRUE (home.library().getChildFile (voices[beta].file).moveFileTo (home.library().getChildFile ("Beta.moved")));
            return restoreIntoFresh (state);
        }

        void expectEnding (juce::AudioPluginInstance& plugin, const Ending& ending, const std::string& what)
        {
            const auto heard = hear (plugin);
            EXPECT_EQ (heard.instrument, ending.plays) << what << ": plays";
            EXPECT_NEAR (heard.levelDb, voices[ending.plays].gainDb, 0.1) << what << ": at its own gain";
            EXPECT_FALSE (heard.hangs) << what << ": the note hangs";

            // The host shows the program that plays (once the load's end reached it).
            const auto shownName = juce::String (voices[ending.shown].name);
            EXPECT_TRUE (pumpUntil ([&] { return plugin.getProgramName (plugin.getCurrentProgram()) == shownName; }))
                << what << ": shows " << plugin.getProgramName (plugin.getCurrentProgram());

            const HostStateBytes saved (save (plugin));
            const auto record = saved.recordAfter (pathOf (home, ending.saved));
            ASSERT_GE (record, 0) << what << ": the save names " << voices[ending.saved].name;
            EXPECT_EQ (saved.floatAt (record + (int) offsetof (vtr::InstrumentParams, gainDb)), ending.savedGainDb)
                << what << ": the save holds its own gain";
        }

        ScopedHome home;
        vtr::host::PluginHost host;
    };

} // namespace vtr::test::sequence
