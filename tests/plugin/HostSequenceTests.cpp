// Host sequences that must end with what plays, what the host is shown and what a save
// writes naming the same instrument: requests that fail while an earlier load is under
// way, a restore whose instrument is missing, the editor opened on it, a restore undone
// by choosing the playing instrument, MIDI in blocks the engine cannot render, requests
// made inside the audio callback, and an offline render on the message thread while the
// editor is open.
#include "InstrumentFixtures.h"
#include "StateFixtures.h"
#include "editor/CVTRGUI.h"
#include "plugin/ProcessorState.h"
#include "support/AllocationCounter.h"
#include "engine/VVoice.h"

#include <cmath>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    /** Alpha: a ramp from 1000. Beta: a WAVE beside it and one that is missing, so its
        load stops at the folder question. Broken: refused by the reader. */
    struct Sequences
    {
        Sequences()
        {
            writeInstrument (lib / "1 Alpha.vtn", rampInstrument ("Alpha", 1000));
            writeWave (lib / "present.wav", 4000);
            auto beta = wavePathInstrument ("Beta", { (lib / "present.wav").getFullPathName().toStdString(),
                                                      (lib / "gone.wav").getFullPathName().toStdString() });
            beta.author = "Tester";

            for (auto& sample : beta.groups[0].samples)
                sample.zone = vtr::test::plainZone (60, 4000);

            writeInstrument (lib / "2 Beta.vtn", beta);

            // An instrument file of a version the reader refuses.
            const char broken[] = { 'V', 'T', 'N', ' ', 100, 0, 0, 0 };
            (elsewhere / "Broken.vtn").replaceWithData (broken, sizeof (broken));
        }

        juce::String alpha() const  { return (lib / "1 Alpha.vtn").getFullPathName(); }
        juce::String beta() const   { return (lib / "2 Beta.vtn").getFullPathName(); }
        juce::String broken() const { return (elsewhere / "Broken.vtn").getFullPathName(); }

        TempFolder lib, elsewhere;
    };

    /** Holds the first folder question until released; later ones are answered at once. */
    struct FirstQuestionHeld
    {
        explicit FirstQuestionHeld (CVTR& p)
        {
            p.sampleLocator().askForSampleFolder = [this] (const juce::String&, const juce::File&,
                                                           std::function<void (const juce::File&)> onChosen)
            {
                if (asked++ == 0)
                    held = std::move (onChosen);
                else
                    onChosen ({});
            };
        }

        void release() { if (auto answer = std::exchange (held, nullptr)) answer ({}); }

        int asked = 0;
        std::function<void (const juce::File&)> held;
    };

    /** What a note plays on output 1: Alpha's ramp, Beta's WAVE, or something else. */
    juce::String heard (CVTR& p)
    {
        p.instrument.stopAllVoices();
        const auto block = renderNote (p, 60);
        p.instrument.stopAllVoices();
        const auto at = [&] (int s) { return block.getSample (0, s); };

        if (at (5) == rampValue (1000, 5) && at (40) == rampValue (1000, 40))
            return "Alpha";

        if (at (5) == 50.0f / 32768.0f && at (40) == 400.0f / 32768.0f)
            return "Beta";

        return block.getMagnitude (0, 64) == 0.0f ? "silence" : "other";
    }

    juce::MidiBuffer midiOf (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;

        for (const auto& m : messages)
            midi.addEvent (m, 0);

        return midi;
    }
}

//==============================================================================
TEST (HostSequences, AFailingRequestLeavesTheOneBeforeItPlayingWholeAndNamed)
{
    // Beta's load is under way (held at its missing sample) when the next request comes.
    struct Case { const char* name; std::function<void (CVTR&, const Sequences&)> next; const char* plays; };
    const Case cases[] = {
        { "a broken file",        [] (CVTR& p, const Sequences& s) { p.loadInstrument (-1, s.broken(), {}, false); }, "Beta" },
        { "a missing file",       [] (CVTR& p, const Sequences& s) { p.loadInstrument (-1, s.broken() + "x", {}, false); }, "Beta" },
        { "a restore of a missing file",
                                  [] (CVTR& p, const Sequences& s)
                                  {
                                      const auto block = ProcessorState::join (s.broken() + "x", juce::MemoryBlock (600, true));
                                      p.setStateInformation (block.getData(), (int) block.getSize());
                                  }, "Beta" },
        { "the playing program again",
                                  [] (CVTR& p, const Sequences&) { p.setCurrentProgram (0); }, "Alpha" },
    };

    for (const auto& c : cases)
    {
        ScopedHome home;
        Sequences s;
        auto p = processorFor (s.lib.path());
        FirstQuestionHeld question (*p);

        p->setCurrentProgram (1);
        ASSERT_TRUE (pumpUntil ([&] { return question.held != nullptr; })) << c.name;
        EXPECT_EQ (p->getCurrentProgram(), 1) << c.name << ": the host is shown the program asked for";

        c.next (*p, s);
        ASSERT_TRUE (waitForLoads (*p)) << c.name;
        pumpUntil ([] { return false; }, 50);   // the posted end of the load

        const juce::String playing = c.plays;
        const auto path = playing == "Beta" ? s.beta() : s.alpha();
        EXPECT_EQ (heard (*p), playing) << c.name;
        EXPECT_EQ (p->loadedInstrumentPath(), path) << c.name;
        EXPECT_EQ (p->getCurrentProgram(), playing == "Beta" ? 1 : 0) << c.name;

        if (juce::String (c.name).startsWith ("a restore"))
            EXPECT_EQ (savedPath (*p), s.broken() + "x") << c.name << ": the restore is kept";
        else
            EXPECT_EQ (savedPath (*p), path) << c.name;
    }
}

TEST (HostSequences, ARestoreOfAMissingInstrumentPlaysTheFirstAndSurvivesTheEditor)
{
    ScopedHome home;
    Sequences s;
    storeInstrumentFolder (s.lib.path());

    juce::MemoryBlock state (600, true);
    const auto block = ProcessorState::join (s.broken() + "x", state);

    // A fresh instance: the restore comes straight after construction.
    CVTR p;
    juce::StringArray asked;
    p.sampleLocator().askForSampleFolder = [&] (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        asked.add (title);
        onChosen ({});
    };
    p.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (asked.joinIntoString (","), "");
    EXPECT_EQ (heard (p), "Alpha");
    EXPECT_EQ (p.loadedInstrumentPath(), s.alpha());
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // The user opens the editor to see why, and the host saves.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_TRUE (waitForLoads (p)) << p.requestedInstrumentPath() << " / " << p.loadedInstrumentPath();
        pumpUntil ([] { return false; }, 100);
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_EQ (saved, block);
    }

    // Choosing another instrument replaces the restore.
    p.setCurrentProgram (1);
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (savedPath (p), s.beta());
}

TEST (HostSequences, ChoosingThePlayingInstrumentWhileARestoreLoadsDropsTheRestore)
{
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    p->sampleLocator().askForSampleFolder = [] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen ({});
    };

    // Beta's state, saved with a gain of its own; then Alpha plays again.
    p->setCurrentProgram (1);
    ASSERT_TRUE (waitForLoads (*p));
    p->instrument.params.gainDb = -12.0f;
    juce::MemoryBlock betaState;
    p->getStateInformation (betaState);
    p->setCurrentProgram (0);
    ASSERT_TRUE (waitForLoads (*p));

    // The host restores Beta's state and changes to the program that plays before the
    // restore's load could start (a host call holds the engine meanwhile).
    {
        LockHeldElsewhere hostCall (p->engineEditLock);
        p->setStateInformation (betaState.getData(), (int) betaState.getSize());
        p->setCurrentProgram (0);
    }

    ASSERT_TRUE (waitForLoads (*p));
    pumpUntil ([] { return false; }, 50);   // the posted end of the load

    EXPECT_EQ (heard (*p), "Alpha");
    EXPECT_EQ (p->getCurrentProgram(), 0);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (saved.getData())), s.alpha());
    EXPECT_EQ (savedGainDb (saved), 0.0f) << "the save holds Alpha's own settings";
}

TEST (HostSequences, EverySaveWhileARestoreEndsHoldsItsSettings)
{
    // A host saving over and over while restores load and end: whichever moment a save
    // meets (loading, applying, the job ending, done), it names the restored instrument
    // with the restored settings, never the path alone.
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    p->sampleLocator().askForSampleFolder = [] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen ({});
    };

    juce::MemoryBlock states[2];

    for (int i = 0; i < 2; ++i)
    {
        p->setCurrentProgram (i);
        ASSERT_TRUE (waitForLoads (*p));
        p->instrument.params.gainDb = i == 0 ? -3.0f : -12.0f;
        p->getStateInformation (states[i]);
    }

    int saves = 0;

    for (int round = 0; round < 300; ++round)
    {
        const auto& state = states[round % 2];
        const auto path = juce::String::fromUTF8 (static_cast<const char*> (state.getData()));
        p->setStateInformation (state.getData(), (int) state.getSize());

        juce::String savedPathNow;
        float savedGain = 0.0f;

        // Saves between the message thread's turns (it answers the loader's questions),
        // up to one made after the load has ended.
        const auto ended = pumpUntil ([&]
        {
            const bool last = ! p->loading();
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            ++saves;
            savedPathNow = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()));
            savedGain = savedGainDb (saved);
            return last || savedPathNow != path || savedGain != savedGainDb (state);
        }, 30000);

        ASSERT_TRUE (ended) << "round " << round;
        ASSERT_EQ (savedPathNow, path) << "round " << round;
        ASSERT_EQ (savedGain, savedGainDb (state)) << "round " << round << ", save " << saves;
    }
}

TEST (HostSequences, ChoosingThePlayingInstrumentAfterARestoreFailedDropsTheRestore)
{
    // A restore whose instrument is missing is kept for the next save while the first
    // instrument plays; choosing that playing instrument, by the host's program or the
    // editor's list, is a choice like any other: the save names what plays.
    ScopedHome home;
    Sequences s;
    const auto missing = ProcessorState::join ((s.lib / "Gone.vtn").getFullPathName(), juce::MemoryBlock (600, true));

    struct Case { const char* name; std::function<void (CVTR&)> choose; };
    const Case cases[] = { { "the host's program", [] (CVTR& p) { p.setCurrentProgram (0); } },
                           { "the editor's list", [] (CVTR& p) { p.requestLoad (0, {}); } } };

    for (const auto& c : cases)
    {
        auto p = processorFor (s.lib.path());
        p->setStateInformation (missing.getData(), (int) missing.getSize());
        ASSERT_TRUE (waitForLoads (*p));
        ASSERT_EQ (savedPath (*p), (s.lib / "Gone.vtn").getFullPathName()) << c.name;

        c.choose (*p);
        ASSERT_TRUE (waitForLoads (*p));
        EXPECT_EQ (heard (*p), "Alpha") << c.name;
        EXPECT_EQ (p->getCurrentProgram(), 0) << c.name;
        EXPECT_EQ (savedPath (*p), s.alpha()) << c.name;
    }
}

TEST (HostSequences, AStateWhoseValuesAreNotNumbersStillPlays)
{
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());

    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    auto* params = reinterpret_cast<uint8_t*> (saved.getData()) + s.alpha().getNumBytesAsUTF8() + 1;
    const auto nan = std::nanf ("");
    const auto huge = 1.0e30f;
    std::memcpy (params + offsetof (vtr::InstrumentParams, gainDb), &nan, 4);
    std::memcpy (params + offsetof (vtr::InstrumentParams, pan), &nan, 4);
    std::memcpy (params + offsetof (vtr::InstrumentParams, reverbMix), &huge, 4);

    auto restored = processorFor (s.lib.path());
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (waitForLoads (*restored));

    EXPECT_EQ (heard (*restored), "Alpha");
    EXPECT_EQ (restored->instrument.params.gainDb, 0.0f);
    EXPECT_EQ (restored->instrument.params.pan, 0.0f);
    EXPECT_EQ (restored->instrument.params.reverbMix, 1.0f);
}

//==============================================================================
TEST (HostSequences, MidiOfBlocksTheEngineCannotTakeReachesItInOrder)
{
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    p->prepareToPlay (44100.0, 64);

    const auto voices = [&] { int n = 0; for (int i = 0; i < p->instrument.getNumVoices(); ++i) n += p->instrument.getVoice (i)->isActive() ? 1 : 0; return n; };

    // A note-on in a block of no samples plays from the next block.
    renderBlock (*p, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), 0);
    auto next = renderBlock (*p, {}, 64);
    EXPECT_FLOAT_EQ (next.getSample (0, 5), rampValue (1000, 5));

    // Its note-off in a block of no samples ends it.
    renderBlock (*p, midiOf ({ juce::MidiMessage::noteOff (1, 60) }), 0);
    renderBlock (*p, {}, 64);
    renderBlock (*p, {}, 44100);
    EXPECT_EQ (voices(), 0);

    // A note-off in a block that meets a job holding the engine.
    renderBlock (*p, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), 64);
    ASSERT_EQ (voices(), 1);
    {
        const juce::ScopedLock job (p->instrumentLock);
        std::thread audio ([&] { renderBlock (*p, midiOf ({ juce::MidiMessage::noteOff (1, 60) }), 64); });
        audio.join();
    }
    renderBlock (*p, {}, 64);
    renderBlock (*p, {}, 44100);
    EXPECT_EQ (voices(), 0);

    // More than the store holds: every voice is released.
    renderBlock (*p, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), 64);
    juce::MidiBuffer flood;

    for (int i = 0; i < CarriedMidi::capacity + 10; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), 0);

    renderBlock (*p, flood, 0);
    renderBlock (*p, {}, 64);
    renderBlock (*p, {}, 44100);
    EXPECT_EQ (voices(), 0);
}

TEST (HostSequences, RequestsInsideTheAudioCallbackNeitherLockNorAllocateAndStillLoad)
{
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    FirstQuestionHeld question (*p);
    p->prepareToPlay (44100.0, 64);

    juce::MemoryBlock alphaState;
    p->getStateInformation (alphaState);

    CallInsideCallback head;
    p->setPlayHead (&head);
    std::thread audio ([&]
    {
        head.call = [&]
        {
            vtr::test::ScopedAllocationCounter counter;
            p->setCurrentProgram (1);
            p->setStateInformation (alphaState.getData(), (int) alphaState.getSize());
            EXPECT_EQ (counter.getCount(), 0u);
        };
        renderBlock (*p, {}, 64);
    });
    audio.join();
    p->setPlayHead (nullptr);
    EXPECT_EQ (head.call, nullptr) << "the calls were made";

    // The restore came last: Alpha plays, with its state.
    ASSERT_TRUE (pumpUntil ([&] { return question.held == nullptr && ! p->loading() && heard (*p) == "Alpha"; }));
    question.release();
    ASSERT_TRUE (waitForLoads (*p));
    EXPECT_EQ (p->loadedInstrumentPath(), s.alpha());
}

TEST (HostSequences, AnOfflineRenderOnTheMessageThreadWithTheEditorOpenDoesNotStall)
{
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    p->sampleLocator().askForSampleFolder = [] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen ({});
    };
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_TRUE (waitForLoads (*p));
    p->setNonRealtime (true);
    p->prepareToPlay (44100.0, 64);

    // Beta restored twice: a load and an apply job behind it; the block waits for both.
    juce::MemoryBlock state;
    p->setCurrentProgram (1);
    ASSERT_TRUE (waitForLoads (*p));
    p->instrument.params.gainDb = -12.0f;
    p->getStateInformation (state);
    p->instrument.params.gainDb = 0.0f;
    p->setCurrentProgram (0);
    ASSERT_TRUE (waitForLoads (*p));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p->setStateInformation (state.getData(), (int) state.getSize());
    p->setStateInformation (state.getData(), (int) state.getSize());
    const auto block = renderBlock (*p, midiOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), 1024);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (p->loadedInstrumentPath(), s.beta());
    // Past the gain's smoothing, the restored gain.
    EXPECT_NEAR (block.getSample (0, 900), 9000.0f / 32768.0f * std::pow (10.0f, -12.0f / 20.0f), 1.0e-4f);
    RecordProperty ("offlineBlockMs", (int) elapsedMs);
}

//==============================================================================
TEST (HostThreads, HostLoaderEditorAndAudioThreadsTogether)
{
    // Run under ThreadSanitizer by tools/sanitize.sh: every thread that meets the
    // processor at once, each doing a fixed amount of work.
    ScopedHome home;
    Sequences s;
    auto p = processorFor (s.lib.path());
    p->sampleLocator().askForSampleFolder = [] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen ({});
    };
    p->prepareToPlay (44100.0, 64);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());

    std::atomic<bool> hostDone { false };
    std::atomic<int> blocks { 0 };

    std::thread host ([&]
    {
        juce::MemoryBlock state;

        for (int i = 0; i < 40; ++i)
        {
            p->setCurrentProgram (i % 2);
            p->getTailLengthSeconds();
            p->getCurrentProgram();

            if (i % 5 == 0)
            {
                state.reset();
                p->getStateInformation (state);
                p->setStateInformation (state.getData(), (int) state.getSize());
            }
        }

        hostDone = true;
    });

    std::thread audio ([&]
    {
        for (int i = 0; ! hostDone || i < 200; ++i)
        {
            auto midi = midiOf ({ i % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, 60) });
            renderBlock (*p, midi, i % 7 == 0 ? 0 : 64);
            p->getTailLengthSeconds();
            ++blocks;
        }
    });

    // The message thread runs the editor (its timers, the ends of loads) meanwhile.
    ASSERT_TRUE (pumpUntil ([&] { return hostDone.load() && blocks.load() >= 200; }, 60000));
    host.join();
    audio.join();
    ASSERT_TRUE (waitForLoads (*p));
    pumpUntil ([] { return false; }, 100);

    // Whatever the order, the end agrees with itself.
    const auto program = p->getCurrentProgram();
    EXPECT_EQ (p->loadedInstrumentPath(), program == 0 ? s.alpha() : s.beta());
    EXPECT_EQ (savedPath (*p), p->loadedInstrumentPath());
    renderBlock (*p, midiOf ({ juce::MidiMessage::allNotesOff (1) }), 4096);
    EXPECT_EQ (heard (*p), program == 0 ? "Alpha" : "Beta");
    editor.reset();
}
