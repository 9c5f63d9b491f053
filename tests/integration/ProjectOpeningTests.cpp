// Opening a project through the built VST3 and VST2 binaries: a saved state naming a pipe,
// playback whose MIDI starts with Reset All Controllers, a restore undone by choosing the
// playing program, and a renderer that restores and saves on the thread it renders on.
#include "HostSequenceFixture.h"
#include "support/NamedPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using vtr::test::sequence::HostSequence;

namespace
{
    using namespace vtr::test::sequence;
    using vtr::host::PluginHost;

    // Far beyond what any step here needs; a wait on the pipe would never end by itself.
    constexpr std::chrono::seconds pipeLimit { 60 };

    /** The gain a save holds for the instrument at path; NaN when it names another one. */
    float gainSavedFor (const juce::MemoryBlock& block, const juce::String& path)
    {
        const HostStateBytes bytes (block);
        const auto record = bytes.recordAfter (path);
        return record < 0 ? std::numeric_limits<float>::quiet_NaN()
                          : bytes.floatAt (record + (int) offsetof (vtr::InstrumentParams, gainDb));
    }

    /** The library of the host sequences and Many: 500 groups, so its state is larger
        than the slot that carries a state out of the audio callback. */
    class ProjectOpening : public HostSequence
    {
    public:
        void SetUp() override
        {
            HostSequence::SetUp();

            auto many = ramp (alpha);
            many.name = "Many";

            for (int g = 1; g < 500; ++g)
                many.groups.push_back (vtr::test::VtnGroup { "G" + std::to_string (g), vtr::test::wholeRangeGroupParams(), {} });

            vtr::test::writeInstrument (manyFile(), many);
        }

        juce::File manyFile() const { return home.library().getChildFile ("5 Many.vtn"); }

        /** A save of the program named `name`, patched to hold the master gain gainDb. */
        juce::MemoryBlock stateWithGain (const juce::String& name, const juce::File& file, float gainDb)
        {
            auto plugin = load();

            for (int i = 0; i < plugin->getNumPrograms(); ++i)
                if (plugin->getProgramName (i) == name)
                    changeProgram (*plugin, i);

            finishLoads (*plugin);
            HostStateBytes state (save (*plugin));
            const auto record = state.recordAfter (file.getFullPathName());
            EXPECT_GE (record, 0) << name;
            state.setFloatAt (record + (int) offsetof (vtr::InstrumentParams, gainDb), gainDb);
            return state.hostBlock();
        }
    };
}

TEST_P (ProjectOpening, AStateNamingAPipeStallsNeitherABounceNorTheRemoval)
{
    // A project saved playing Beta, whose file is then a pipe.
    const auto betaFile = home.library().getChildFile (voices[beta].file);
    const auto state = stateWithGain ("Beta", betaFile, voices[beta].gainDb);
    ASSERT_TRUE (betaFile.deleteFile());
    vtr::test::NamedPipe pipe (betaFile);
    ASSERT_TRUE (pipe.created);

    // An offline bounce of 1.5 s straight after the restore, which fails like a missing
    // file: the first instrument plays and the save keeps the restore.
    pipe.watch (pipeLimit);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->setNonRealtime (true);
    PluginHost::render (*plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 },
                                   { juce::MidiMessage::noteOff (1, 60), 22050 } }, 66150, 64);
    plugin->setNonRealtime (false);
    EXPECT_FALSE (pipe.stopWatching()) << "the bounce waited on the pipe";
    pump (20);
    expectEnding (*plugin, { alpha, alpha, beta, voices[beta].gainDb }, "after the bounce");

    // The host removes the plug-in after an offline block, which comes back only once
    // the restore's load has ended or has long been under way.
    pipe.watch (pipeLimit);
    auto removed = load();
    ASSERT_NE (removed, nullptr);
    removed->setStateInformation (state.getData(), (int) state.getSize());
    removed->setNonRealtime (true);
    PluginHost::render (*removed, {}, 64, 64);
    removed.reset();
    EXPECT_FALSE (pipe.stopWatching()) << "the removal waited on the pipe";
}

TEST_P (ProjectOpening, PlaybackStartingWithAResetPlaysItsFirstNote)
{
    // Blocks of 512 samples, so that a note 10 ms after the reset falls in its block.
    constexpr int blockSize = 512;
    juce::String error;
    auto plugin = host.load (vtr::test::deliverables()[(size_t) GetParam()].binary, 44100.0, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    finishLoads (*plugin);

    struct Case { const char* name; int noteAt; };
    const Case cases[] = { { "a note at the same time", 0 }, { "a note 10 ms later in the same block", 441 } };
    constexpr int held = 4410;

    for (const auto& c : cases)
    {
        const auto audio = PluginHost::render (*plugin, { { juce::MidiMessage::controllerEvent (1, 121, 0), 0 },
                                                          { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), c.noteAt },
                                                          { juce::MidiMessage::noteOff (1, 60), c.noteAt + held } },
                                               c.noteAt + held + 44100, blockSize);

        // Just before its note-off the note still plays its ramp at full level...
        const auto last = held - 1;
        EXPECT_NEAR (audio.getSample (0, c.noteAt + last) / rampValue (1000, last), 1.0f, 0.01f) << c.name;

        // ...and after it, it ends.
        EXPECT_EQ (PluginHost::render (*plugin, {}, 64, 64).getMagnitude (0, 64), 0.0f) << c.name << ": the note hangs";
    }
}

TEST_P (ProjectOpening, ChoosingThePlayingProgramUndoesARestoreStillLoading)
{
    const auto largeFile = home.library().getChildFile (voices[large].file);
    const auto state = stateWithGain ("Large", largeFile, voices[large].gainDb);

    for (int run = 1; run <= 5; ++run)
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        changeProgram (*plugin, alpha);
        finishLoads (*plugin);
        expectEnding (*plugin, { alpha, alpha, alpha, voices[alpha].gainDb }, "run " + std::to_string (run));
    }
}

TEST_P (ProjectOpening, AStateSetOnTheRenderingThreadIsKept)
{
    const auto betaFile = home.library().getChildFile (voices[beta].file);
    const auto manyState = stateWithGain ("Many", manyFile(), -9.0f);
    const auto betaState = stateWithGain ("Beta", betaFile, -9.0f);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // A command-line renderer renders, restores and saves, all on one thread; the host's
    // message thread runs meanwhile (its wrappers lock it for state calls).
    juce::MemoryBlock manySaved, betaSaved;
    std::atomic<bool> done { false };
    std::thread renderer ([&]
    {
        PluginHost::render (*plugin, {}, 512, 64);
        plugin->setStateInformation (manyState.getData(), (int) manyState.getSize());
        manySaved = save (*plugin);

        PluginHost::render (*plugin, {}, 512, 64);
        plugin->setStateInformation (betaState.getData(), (int) betaState.getSize());
        betaSaved = save (*plugin);
        done = true;
    });

    const bool finished = pumpUntil ([&] { return done.load(); });
    renderer.join();
    ASSERT_TRUE (finished);

    EXPECT_EQ (gainSavedFor (manySaved, manyFile().getFullPathName()), -9.0f) << "the save names Many with its settings";
    EXPECT_EQ (gainSavedFor (betaSaved, betaFile.getFullPathName()), -9.0f) << "the save straight after names Beta with its settings";

    finishLoads (*plugin);
    EXPECT_EQ (gainSavedFor (save (*plugin), betaFile.getFullPathName()), -9.0f);
}

INSTANTIATE_TEST_SUITE_P (Deliverables, ProjectOpening, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return vtr::test::deliverables()[(size_t) info.param].label; });
