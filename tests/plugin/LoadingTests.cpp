// Instrument loading through the processor: the load at start-up, program changes,
// failures, what an open editor and the host hear, requests that overlap a running load,
// host calls during a load, and shutting down while the loader waits.
#include "InstrumentFixtures.h"
#include "editor/CVTRGUI.h"

#include <thread>

using namespace vtr::plugintest;

namespace
{
    // Three instruments, each a ramp of its own on an output pair of its own.
    struct ThreeInstruments
    {
        ThreeInstruments()
        {
            writeInstrument (paths[0], rampInstrument ("Alpha", 1000, "Tester", 0));
            writeInstrument (paths[1], rampInstrument ("Beta", 2000, "Tester", 1));
            writeInstrument (paths[2], rampInstrument ("Gamma", 3000, "Tester", 2));
        }

        juce::String path (int i) const { return paths[i].getFullPathName(); }

        TempFolder lib;
        juce::File paths[3] { lib / "1 Alpha.vtn", lib / "2 Beta.vtn", lib / "3 Gamma.vtn" };
    };

    /** Checks that a note plays instrument i of ThreeInstruments: its ramp on its pair. */
    void expectPlays (CVTR& p, int i)
    {
        p.instrument.stopAllVoices();
        const auto block = renderNote (p, 60);

        for (int pair = 0; pair < 3; ++pair)
        {
            for (int s = 0; s < block.getNumSamples(); ++s)
            {
                const auto expected = pair == i ? rampValue (1000 * (i + 1), s) : 0.0f;
                ASSERT_FLOAT_EQ (block.getSample (pair * 2, s), expected) << "instrument " << i << " pair " << pair << " sample " << s;
            }
        }

        p.instrument.stopAllVoices();
    }

    /** Holds the first folder question until the test lets it go; later ones are cancelled. */
    struct HeldQuestion
    {
        explicit HeldQuestion (CVTR& p)
        {
            p.sampleLocator().askForSampleFolder = [this] (const juce::String& title, const juce::File&,
                                           std::function<void (const juce::File&)> onChosen)
            {
                titles.add (title);

                if (held == nullptr && titles.size() == 1)
                    held = std::move (onChosen);
                else
                    onChosen ({});
            };
        }

        void release()
        {
            if (auto answer = std::exchange (held, nullptr))
                answer ({});
        }

        juce::StringArray titles;
        std::function<void (const juce::File&)> held;
    };

    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (details.programChanged)
                shownProgram = p->getCurrentProgram();
        }

        int shownProgram = -1;   // the program the host was last told of
    };

    template <typename Fn>
    int millisecondsFor (Fn&& fn)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        fn();
        return (int) (juce::Time::getMillisecondCounterHiRes() - start);
    }
}

//==============================================================================
TEST (Loading, TheFirstInstrumentLoadsAtStartUpAndPlays)
{
    ScopedHome home;
    ThreeInstruments lib;
    storeInstrumentFolder (lib.lib.path());

    CVTR p;
    EXPECT_EQ (p.requestedInstrumentPath(), lib.path (0));   // requested by the constructor's scan
    ASSERT_TRUE (waitForLoads (p));

    EXPECT_TRUE (p.lastLoadSucceeded());
    EXPECT_EQ (p.loadedInstrumentPath(), lib.path (0));
    EXPECT_EQ (p.requestedInstrumentPath(), lib.path (0));
    EXPECT_EQ (p.currentInstrumentIndex(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.instrument.name, "Alpha");
    expectPlays (p, 0);
}

TEST (Loading, ProgramChangesAndPathsLoadWhatTheyName)
{
    ScopedHome home;
    ThreeInstruments lib;
    TempFolder elsewhere;
    const auto outside = writeInstrument (elsewhere / "Outside.vtn", rampInstrument ("Outside", 3000, "Tester", 2));
    auto p = processorFor (lib.lib.path());

    struct Step { int index; juce::String path; juce::String expectedPath; int expectedIndex; int expectedProgram; int plays; };
    const Step steps[] = {
        { 2,  {},                          lib.path (2),               2,  2, 2 },
        { 1,  {},                          lib.path (1),               1,  1, 1 },
        { -1, outside.getFullPathName(),   outside.getFullPathName(), -1,  0, 2 },
        { -1, lib.path (2),                lib.path (2),               2,  2, 2 },   // a library path finds its index
        { 9,  {},                          lib.path (2),               2,  2, 2 },   // no such entry: nothing happens
    };

    for (const auto& s : steps)
    {
        p->loadInstrument (s.index, s.path, {}, false);
        ASSERT_TRUE (waitForLoads (*p));
        EXPECT_TRUE (p->lastLoadSucceeded());
        EXPECT_EQ (p->loadedInstrumentPath(), s.expectedPath) << s.index << " " << s.path;
        EXPECT_EQ (p->currentInstrumentIndex(), s.expectedIndex) << s.index << " " << s.path;
        EXPECT_EQ (p->getCurrentProgram(), s.expectedProgram) << s.index << " " << s.path;
        expectPlays (*p, s.plays);
    }

    // Asking again for what was asked last starts nothing.
    p->setCurrentProgram (2);
    EXPECT_FALSE (p->loading());
}

TEST (Loading, AFailedLoadKeepsThePlayingInstrumentAndCanBeRetried)
{
    ScopedHome home;
    ThreeInstruments lib;
    TempFolder elsewhere;
    const auto broken = elsewhere / "Broken.vtn";
    broken.replaceWithText ("this is no instrument");
    auto p = processorFor (lib.lib.path());

    for (const auto& bad : { broken.getFullPathName(), (elsewhere / "Missing.vtn").getFullPathName() })
    {
        p->loadInstrument (-1, bad, {}, false);
        ASSERT_TRUE (waitForLoads (*p));
        EXPECT_FALSE (p->lastLoadSucceeded()) << bad;
        EXPECT_EQ (p->loadedInstrumentPath(), lib.path (0));
        EXPECT_EQ (p->currentInstrumentIndex(), 0);
        EXPECT_EQ (p->instrument.name, "Alpha");
        expectPlays (*p, 0);
    }

    // Once the file is fixed, asking for it again loads it.
    writeInstrument (broken, rampInstrument ("Fixed", 2000, "Tester", 1));
    p->loadInstrument (-1, broken.getFullPathName(), {}, false);
    ASSERT_TRUE (waitForLoads (*p));
    EXPECT_TRUE (p->lastLoadSucceeded());
    EXPECT_EQ (p->loadedInstrumentPath(), broken.getFullPathName());
    expectPlays (*p, 1);
}

TEST (Loading, WithAnEditorOpenTheHostHearsOfNewProgramsAndTheUserOfFailures)
{
    ScopedHome home;
    ThreeInstruments lib;
    TempFolder elsewhere;
    const auto broken = elsewhere / "Broken.vtn";
    broken.replaceWithText ("this is no instrument");

    auto p = processorFor (lib.lib.path());
    HostListener host;
    p->addListener (&host);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    p->setCurrentProgram (1);
    ASSERT_TRUE (pumpUntil ([&] { return host.shownProgram == 1 && ! p->loading(); }));
    EXPECT_EQ (openAlertWindow(), nullptr);

    p->loadInstrument (-1, broken.getFullPathName(), {}, false);
    ASSERT_TRUE (pumpUntil ([&] { return openAlertWindow() != nullptr; }));
    auto* alert = openAlertWindow();
    EXPECT_EQ (alert->getName(), "CALDERA VST");
    EXPECT_EQ (alert->getDescription(), "CALDERA VST. Unable to load this instrument: " + broken.getFullPathName());
    EXPECT_EQ (host.shownProgram, 1);
    dismiss (*alert);
    EXPECT_TRUE (pumpUntil ([] { return openAlertWindow() == nullptr; }));

    // Without an editor a failure shows nothing.
    editor.reset();
    p->loadInstrument (-1, (elsewhere / "Missing.vtn").getFullPathName(), {}, false);
    ASSERT_TRUE (waitForLoads (*p));
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (openAlertWindow(), nullptr);
    EXPECT_FALSE (p->lastLoadSucceeded());

    p->removeListener (&host);
}

TEST (Loading, RequestsDuringALoadNeverWaitAndOnlyTheLatestRunsNext)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "1 Hold.vtn", wavePathInstrument ("Hold", { "hold.wav" }));
    writeInstrument (lib / "2 Skipped.vtn", wavePathInstrument ("Skipped", { "skipped.wav" }));
    writeInstrument (lib / "3 Last.vtn", wavePathInstrument ("Last", { "last.wav" }));

    CVTR p;
    HeldQuestion question (p);
    p.scanInstrumentFolder (lib.path());

    // The first load waits for the user to answer about its missing sample.
    ASSERT_TRUE (pumpUntil ([&] { return question.held != nullptr; }));

    EXPECT_LT (millisecondsFor ([&] { p.setCurrentProgram (1); p.setCurrentProgram (2); }), 500);
    EXPECT_EQ (p.requestedInstrumentPath(), (lib / "3 Last.vtn").getFullPathName());

    question.release();
    ASSERT_TRUE (waitForLoads (p));

    // The second request was dropped before it ran: its sample was never asked about.
    EXPECT_EQ (question.titles, juce::StringArray ({ "Locate Sample Folder for hold.wav",
                                                     "Locate Sample Folder for last.wav" }));
    EXPECT_EQ (p.loadedInstrumentPath(), (lib / "3 Last.vtn").getFullPathName());
    EXPECT_EQ (p.currentInstrumentIndex(), 2);
    EXPECT_EQ (p.instrument.name, "Last");
}

TEST (Loading, HostCallsDuringALoadDoNotWaitAndTakeEffectAfterIt)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Hold.vtn", wavePathInstrument ("Hold", { "hold.wav" }));

    CVTR p;
    p.prepareToPlay (44100.0, 64);
    HeldQuestion question (p);
    p.scanInstrumentFolder (lib.path());
    ASSERT_TRUE (pumpUntil ([&] { return question.held != nullptr; }));

    EXPECT_LT (millisecondsFor ([&]
    {
        p.prepareToPlay (48000.0, 128);
        p.reset();
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getNumPrograms(), 1);
    }), 200);

    // The engine is being rebuilt meanwhile: blocks come back silent.
    EXPECT_TRUE (p.loading());
    EXPECT_EQ (renderNote (p, 60).getMagnitude (0, 64), 0.0f);

    question.release();
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.instrument.getSampleRate(), 48000.0f);
}

TEST (Loading, ShutDownWhileTheLoaderWaitsForTheMessageThreadIsQuick)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Hold.vtn", wavePathInstrument ("Hold", { "hold.wav" }));
    writeInstrument (lib / "Plain.vtn", rampInstrument ("Plain"));

    // Waiting for the user's answer about a missing sample; the answer comes too late.
    {
        auto p = std::make_unique<CVTR>();
        HeldQuestion question (*p);
        p->loadInstrument (-1, (lib / "Hold.vtn").getFullPathName(), {}, false);
        ASSERT_TRUE (pumpUntil ([&] { return question.held != nullptr; }));

        EXPECT_LT (millisecondsFor ([&] { p.reset(); }), 1000);
        question.release();
    }

    // Waiting to hand the end of a load to an open editor, while the message thread is
    // busy: the host closes the editor and then the processor.
    {
        auto p = std::make_unique<CVTR>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        p->loadInstrument (-1, (lib / "Plain.vtn").getFullPathName(), {}, false);

        while (p->loading())
            juce::Thread::sleep (1);

        juce::Thread::sleep (20);
        EXPECT_LT (millisecondsFor ([&] { editor.reset(); p.reset(); }), 1000);
    }

    // Whatever the loaders posted finds nothing to do.
    pumpUntil ([] { return false; }, 100);
}

TEST (Loading, ProgramChangesWhileTheHostRendersAndTheEditorComesAndGoes)
{
    ScopedHome home;
    ThreeInstruments lib;
    auto p = processorFor (lib.lib.path());
    p->prepareToPlay (44100.0, 64);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        while (running)
        {
            const auto block = renderNote (*p, 60 + blocks % 12);
            blocks += block.getNumSamples() > 0 ? 1 : 0;
        }
    });

    for (int i = 0; i < 12; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (i % 2 == 0 ? p->createEditorIfNeeded() : nullptr);
        p->setCurrentProgram (i % 3);
        p->getStateInformation (*std::make_unique<juce::MemoryBlock>());

        {
            // A host changes the rate between blocks, never during one.
            const juce::ScopedLock betweenBlocks (p->getCallbackLock());
            p->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 64);
        }

        ASSERT_TRUE (waitForLoads (*p));
        pumpUntil ([] { return false; }, 5);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    EXPECT_EQ (p->loadedInstrumentPath(), lib.path (2));
    EXPECT_EQ (p->instrument.getSampleRate(), 44100.0f);
    expectPlays (*p, 2);
}
