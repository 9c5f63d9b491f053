// Host sequences through the built VST3 and VST2 binaries, each ending with what plays, the
// program the host shows and what a save restores naming the same instrument: a project
// whose instrument file is missing (also with the editor opened on it), a program change
// to a broken file while a large instrument loads, a change back to the playing program
// during a load, a saved state whose settings are not numbers, MIDI in a block of no
// samples (the VST3 wrapper makes such calls), and notes ended while the host bypasses the
// plug-in.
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

TEST_P (HostSequence, ABypassedInstrumentIsSilentAndStillTakesTheEndsOfItsNotes)
{
    using vtr::host::TimedMidi;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // What a host does while the plug-in is bypassed (through the VST2 bypass call or the
    // VST3 bypass parameter, which the host instance sets on the way).
    const auto renderBypassed = [&] (const std::vector<TimedMidi>& events, int numSamples)
    {
        float loudest = 0.0f;

        for (int start = 0; start < numSamples; start += 64)
        {
            juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), 64);
            block.clear();
            juce::MidiBuffer midi;

            for (const auto& e : events)
                if (e.samplePosition >= start && e.samplePosition < start + 64)
                    midi.addEvent (e.message, e.samplePosition - start);

            plugin->processBlockBypassed (block, midi);
            loudest = std::max (loudest, block.getMagnitude (0, 64));
        }

        return loudest;
    };

    // A note held when the host bypasses the plug-in, ended while it is bypassed, must not
    // sound again when the host brings the plug-in back.
    struct Case { const char* name; std::vector<TimedMidi> held, endedWhileBypassed; };
    const Case cases[] = {
        { "a note-off", { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } },
                        { { juce::MidiMessage::noteOff (1, 60), 0 } } },
        { "the sustain pedal lifted", { { juce::MidiMessage::controllerEvent (1, 64, 127), 0 },
                                        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 },
                                        { juce::MidiMessage::noteOff (1, 60), 32 } },
                                      { { juce::MidiMessage::controllerEvent (1, 64, 0), 0 } } } };

    for (const auto& c : cases)
    {
        const auto before = vtr::host::PluginHost::render (*plugin, c.held, 64, 64);
        ASSERT_GT (before.getMagnitude (0, 64), 0.0f) << c.name;

        EXPECT_EQ (renderBypassed (c.endedWhileBypassed, 4096), 0.0f) << c.name << ": bypassed, the plug-in is silent";

        const auto back = vtr::host::PluginHost::render (*plugin, {}, 64, 64);
        EXPECT_EQ (back.getMagnitude (0, 64), 0.0f) << c.name << " while bypassed: the note sounds again";

        vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 44100, 64);
    }
}

INSTANTIATE_TEST_SUITE_P (Deliverables, HostSequence, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return deliverables()[(size_t) info.param].label; });
