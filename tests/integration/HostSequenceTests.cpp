// Host sequences through the built VST3 and VST2 binaries, each ending with what plays, the
// program the host shows and what a save restores naming the same instrument: a project
// whose instrument file is missing (also with the editor opened on it), a program change
// to a broken file while a large instrument loads, a change back to the playing program
// during a load, a saved state whose settings are not numbers, and MIDI in a block of no
// samples (the VST3 wrapper makes such calls).
#include "HostSequenceFixture.h"
#include "support/HostedEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

using vtr::test::sequence::HostSequence;

namespace
{
    using namespace vtr::test::sequence;

    struct Sequence
    {
        const char* name;
        std::function<Plugin (HostSequence&)> run;
        Ending ending;
    };

    const Sequence sequences[] = {
        { "a restore whose instrument is missing",
          [] (HostSequence& t) { return t.restoreWithBetaMissing(); },
          { alpha, alpha, beta, voices[beta].gainDb } },

        { "the editor opened and closed on a restore whose instrument is missing",
          [] (HostSequence& t)
          {
              auto plugin = t.restoreWithBetaMissing();
              {
                  vtr::test::EditorWindow window (*plugin);
                  EXPECT_NE (window.editor, nullptr);
                  pump (100);
                  finishLoads (*plugin);
              }
              finishLoads (*plugin);
              return plugin;
          },
          { alpha, alpha, beta, voices[beta].gainDb } },

        { "a program change to a broken file while a large instrument loads",
          [] (HostSequence& t)
          {
              auto plugin = t.load();
              HostSequence::changeProgram (*plugin, large);
              HostSequence::changeProgram (*plugin, broken);
              finishLoads (*plugin);
              return plugin;
          },
          { large, large, large, voices[large].gainDb } },

        { "a program change back to the playing program while a load is pending",
          [] (HostSequence& t)
          {
              auto plugin = t.load();
              HostSequence::changeProgram (*plugin, large);
              HostSequence::changeProgram (*plugin, alpha);
              finishLoads (*plugin);
              return plugin;
          },
          { alpha, alpha, alpha, voices[alpha].gainDb } },

        { "a saved state whose gain and pan are not numbers",
          [] (HostSequence& t)
          {
              auto first = t.load();
              HostSequence::changeProgram (*first, beta);
              finishLoads (*first);
              HostStateBytes state (HostSequence::save (*first));
              const auto record = state.recordAfter (pathOf (t.home, beta));
              EXPECT_GE (record, 0);
              state.setFloatAt (record + (int) offsetof (vtr::InstrumentParams, gainDb), std::numeric_limits<float>::quiet_NaN());
              state.setFloatAt (record + (int) offsetof (vtr::InstrumentParams, pan), std::numeric_limits<float>::quiet_NaN());
              return t.restoreIntoFresh (state.hostBlock());
          },
          { beta, beta, beta, voices[beta].gainDb } },
    };
}

TEST_P (HostSequence, PlaysShowsAndSavesTheSameInstrument)
{
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        auto plugin = sequence.run (*this);
        ASSERT_NE (plugin, nullptr);
        expectEnding (*plugin, sequence.ending, sequence.name);

        // What the save holds plays the same in a fresh instance, and saves the same again.
        auto restored = restoreIntoFresh (HostSequence::save (*plugin));
        ASSERT_NE (restored, nullptr);
        expectEnding (*restored, sequence.ending, std::string (sequence.name) + ", restored");

        // Put the library back for the next sequence.
        home.library().getChildFile ("Beta.moved").moveFileTo (home.library().getChildFile (voices[beta].file));
    }
}

TEST_P (HostSequence, NotesInABlockOfNoSamplesStartAndEnd)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (hear (*plugin).instrument, alpha);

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
