// Opening a project: a saved state naming a pipe, and states handed over by a host that
// renders and restores on one thread (command-line and offline renderers), between blocks
// or from inside the audio callback. Nothing may wait for ever, and a save always names
// the instrument the restore asked for, with the restored settings.
#include "InstrumentFixtures.h"
#include "StateFixtures.h"
#include "plugin/ProcessorState.h"
#include "support/NamedPipe.h"

#include <chrono>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    /** Alpha: a ramp from 1000. Many: 500 groups, so its state is larger than the slot
        that carries a state out of the audio callback. */
    struct Opening
    {
        Opening()
        {
            alpha = writeInstrument (lib / "1 Alpha.vtn", rampInstrument ("Alpha", 1000)).getFullPathName();
            many = writeInstrument (lib / "2 Many.vtn", groupsInstrument ("Many", 500)).getFullPathName();
            p = processorFor (lib.path());
            p->prepareToPlay (44100.0, 64);
        }

        /** A save of library program `program` with the master gain at gainDb. */
        juce::MemoryBlock stateOf (int program, float gainDb)
        {
            p->setCurrentProgram (program);
            EXPECT_TRUE (waitForLoads (*p));
            p->instrument.params.gainDb = gainDb;
            juce::MemoryBlock block;
            p->getStateInformation (block);
            return block;
        }

        ScopedHome home;
        TempFolder lib, elsewhere;
        juce::String alpha, many;
        std::unique_ptr<CVTR> p;
    };

    juce::String pathIn (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()));
    }

    void restore (CVTR& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock save (CVTR& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::MidiBuffer noteAtStart()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        return midi;
    }

    // Far beyond what any step here needs; a wait on the pipe would never end by itself.
    constexpr std::chrono::seconds pipeLimit { 60 };
}

TEST (HostSequences, AStateNamingAPipeIsRefusedAtOnceLikeAMissingFile)
{
    Opening o;
    vtr::test::NamedPipe pipe (o.elsewhere / "Pipe.vtn");
    ASSERT_TRUE (pipe.created);

    ProcessorState::HostBlock alphaBlock;
    const auto alphaState = save (*o.p);
    ASSERT_TRUE (ProcessorState::split (alphaState.getData(), (int) alphaState.getSize(), alphaBlock));
    const auto pipeState = ProcessorState::join (juce::String (pipe.path), alphaBlock.state);

    // An offline bounce of 1.5 s straight after the restore.
    pipe.watch (pipeLimit);
    o.p->setNonRealtime (true);
    restore (*o.p, pipeState);
    const auto first = renderBlock (*o.p, noteAtStart(), 512);

    for (int done = 512; done < 66150; done += 512)
        renderBlock (*o.p, {}, 512);

    o.p->setNonRealtime (false);
    EXPECT_FALSE (pipe.stopWatching()) << "the bounce waited on the pipe";

    // Refused like a missing file: Alpha plays on, and a save keeps the restore.
    EXPECT_FALSE (o.p->lastLoadSucceeded());
    EXPECT_EQ (o.p->loadedInstrumentPath(), o.alpha);
    EXPECT_FLOAT_EQ (first.getSample (0, 40), rampValue (1000, 40));
    EXPECT_EQ (save (*o.p), pipeState);

    // The host removes the plug-in while such a restore is under way: once its job has
    // taken the engine, or has ended.
    pipe.watch (pipeLimit);
    restore (*o.p, pipeState);
    ASSERT_TRUE (pumpUntil ([&]
    {
        const juce::ScopedTryLock engine (o.p->instrumentLock);
        return ! engine.isLocked() || ! o.p->loading();
    }, 120000));
    o.p.reset();
    EXPECT_FALSE (pipe.stopWatching()) << "the removal waited on the pipe";
}

TEST (HostSequences, AStateSetBetweenBlocksOnTheRenderingThreadIsKept)
{
    Opening o;
    const auto alphaState = o.stateOf (0, -3.0f);
    const auto manyState = o.stateOf (1, -9.0f);
    ASSERT_GT (manyState.getSize(), AudioThreadRequests::stateCapacity);
    o.stateOf (0, 0.0f);

    // A command-line renderer renders, restores a project and saves it, on one thread.
    juce::MemoryBlock whileLoading;
    std::thread ([&]
    {
        renderBlock (*o.p, {}, 64);
        restore (*o.p, manyState);
        whileLoading = save (*o.p);
    }).join();

    EXPECT_EQ (pathIn (whileLoading), o.many);
    EXPECT_EQ (savedGainDb (whileLoading), -9.0f);

    ASSERT_TRUE (waitForLoads (*o.p));
    EXPECT_EQ (o.p->loadedInstrumentPath(), o.many);

    // Once it is loaded, and straight after a small restore, on such a thread.
    juce::MemoryBlock loaded, straightAfter;
    std::thread ([&]
    {
        renderBlock (*o.p, {}, 64);
        loaded = save (*o.p);
        restore (*o.p, alphaState);
        straightAfter = save (*o.p);
    }).join();

    EXPECT_EQ (pathIn (loaded), o.many);
    EXPECT_EQ (savedGainDb (loaded), -9.0f);
    EXPECT_EQ (pathIn (straightAfter), o.alpha);
    EXPECT_EQ (savedGainDb (straightAfter), -3.0f);

    ASSERT_TRUE (waitForLoads (*o.p));
    EXPECT_EQ (o.p->loadedInstrumentPath(), o.alpha);
    EXPECT_EQ (savedGainDb (save (*o.p)), -3.0f);
}

TEST (HostSequences, AStateTooLargeForItsSlotInsideTheAudioCallbackIsCarriedWhole)
{
    Opening o;
    const auto manyState = o.stateOf (1, -9.0f);
    o.stateOf (0, 0.0f);

    CallInsideCallback head;
    o.p->setPlayHead (&head);
    juce::MemoryBlock savedInside;

    std::thread ([&]
    {
        head.call = [&]
        {
            restore (*o.p, manyState);
            savedInside = save (*o.p);
        };
        renderBlock (*o.p, {}, 64);
    }).join();

    o.p->setPlayHead (nullptr);
    ASSERT_EQ (head.call, nullptr) << "the calls were made";
    EXPECT_EQ (savedInside, manyState) << "a save in the callback returns the block restored";

    ASSERT_TRUE (pumpUntil ([&] { return ! o.p->loading() && o.p->loadedInstrumentPath() == o.many; }));
    const auto saved = save (*o.p);
    EXPECT_EQ (pathIn (saved), o.many);
    EXPECT_EQ (savedGainDb (saved), -9.0f);
}
