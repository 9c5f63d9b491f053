// The processor driven the ways hosts drive it: offline renders that outrun the loader
// and the disk, partial output layouts, blocks longer than announced, rate changes and
// resets that meet a job, two instances on one settings file, the constructing thread's
// floating-point mode, and missing samples with or without a display.
#include "InstrumentFixtures.h"
#include "support/MonoWave.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/StreamingService.h"
#include "engine/VVoice.h"

#include <thread>

#if defined (__SSE__) || defined (__x86_64__)
 #include <xmmintrin.h>
 // Only builds that include the SSE intrinsics header define this, so only they run the
 // floating-point-mode test; every other build skips it.
 #define VTR_TEST_MXCSR 1
#endif

using namespace vtr::plugintest;

namespace
{
    // Google Test calls SetUp before the first test and TearDown after the last, so the whole run
    // sits inside one ScopedHome, including tests that make none of their own.
    struct PrivateHomeForAllTests : testing::Environment
    {
        void SetUp() override    { home = std::make_unique<ScopedHome>(); }
        void TearDown() override { home.reset(); }
        std::unique_ptr<ScopedHome> home;
    };

    // Registering from a static initialiser hands the environment to Google Test, which owns and
    // deletes it, before any test runs; the returned pointer is never read, hence
    // [[maybe_unused]].
    [[maybe_unused]] auto* const privateHome = testing::AddGlobalTestEnvironment (new PrivateHomeForAllTests());

    /** Renders `numSamples` in one call with the given MIDI, as a wrapper would. */
    juce::AudioBuffer<float> renderBlock (CVTR& p, juce::MidiBuffer midi, int numSamples, int channels = 32)
    {
        // The default of 32 channels matches the processor's full output layout; clearing first
        // means anything non-zero afterwards was written by processBlock.
        juce::AudioBuffer<float> buffer (channels, numSamples);
        buffer.clear();
        // Wrappers hold the processor's callback lock around processBlock, so taking it here puts
        // each render in the same order against other users of that lock as a real host call would
        // be.
        const juce::ScopedLock callback (p.getCallbackLock());
        p.processBlock (buffer, midi);
        return buffer;
    }

    /** The value a 16-bit WAVE written by writeStreamWave holds at frame n. */
    float streamValue (int frame)
    {
        // Frame 0 gives (0 - 10000) / 32768, about -0.305, and frame 300 gives (11100 - 10000) /
        // 32768, about 0.034; values stay in -10000..9999 before scaling, and the streaming test
        // compares these exactly against the rendered output.
        return (float) (int16_t) ((frame * 37) % 20000 - 10000) / 32768.0f;
    }

    juce::File writeStreamWave (const juce::File& file, int frames)
    {
        // EXPECT_TRUE records a failed write without stopping, so the file is returned either way
        // and a later load reports the trouble.
        const auto bytes = vtr::test::mono16Wave (frames, vtr::test::streamPattern);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** An instrument that streams one long WAVE file from disk in parts of `partFrames`. */
    juce::File writeStreamedInstrument (const TempFolder& lib, int frames, int partFrames)
    {
        // The wave goes into the library folder next to the instrument that points at it by full
        // path.
        const auto wave = writeStreamWave (lib / "long.wav", frames);
        auto inst = wavePathInstrument ("Streamed", { wave.getFullPathName().toStdString() });
        // Both the live and the stored copies of the streaming switch and the part size are set to
        // the same values.
        inst.params.streaming = inst.params.storedStreaming = 1;
        inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = partFrames;
        // One zone on key 60 covers every frame of the file, which is the key the streaming test
        // plays.
        inst.groups[0].samples[0].zone = vtr::test::plainZone (60, (uint64_t) frames);
        return writeInstrument (lib / "Streamed.vtn", inst);
    }

    /** Overrides the loader's state step to hold it until let go (tests only). */
    struct HeldApplyProcessor : CVTR
    {
        // The state bytes are ignored; the override only marks that the loader reached this step
        // and then spins, polling every millisecond, until the test sets letGo.
        void applyStateWhileLocked (const juce::MemoryBlock&) override
        {
            inApply = true;

            while (! letGo)
                juce::Thread::sleep (1);
        }

        // Both flags are atomic because the loader's thread and the test's thread each read one
        // the other writes.
        std::atomic<bool> inApply { false }, letGo { false };
    };
}

//==============================================================================
TEST (OfflineRendering, TheFirstBlockAfterStartUpWaitsForTheLoadAndPlaysItsNote)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Ramp.vtn", rampInstrument ("Ramp", 1000));
    storeInstrumentFolder (lib.path());

    // Straight after construction, with the first load still queued or running.
    CVTR p;
    // Switching to offline before prepareToPlay means the first block must wait for the queued
    // load rather than render silence in its place.
    p.setNonRealtime (true);
    p.prepareToPlay (44100.0, 256);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    const auto block = renderBlock (p, midi, 256);

    // Checked straight after the one render: the load has finished by the time processBlock
    // returns.
    EXPECT_EQ (p.loadedInstrumentPath(), (lib / "Ramp.vtn").getFullPathName());

    // Every sample must match the ramp from its first frame; a block rendered before the load
    // landed would hold zeros.
    for (int s = 0; s < 256; ++s)
        ASSERT_FLOAT_EQ (block.getSample (0, s), rampValue (1000, s)) << s;

    // Lets any remaining job finish before the processor is destroyed.
    EXPECT_TRUE (waitForLoads (p));
}

TEST (OfflineRendering, AProgramChangeInsideABounceTakesEffectAtOnce)
{
    ScopedHome home;
    TempFolder lib;
    // Files sort by their leading digit, so program 1 is "2 High"; the last argument picks the
    // output pair, which is why High is checked on channel 2.
    writeInstrument (lib / "1 Low.vtn", rampInstrument ("Low", 1000, "Tester", 0));
    writeInstrument (lib / "2 High.vtn", rampInstrument ("High", 3000, "Tester", 1));
    auto p = processorFor (lib.path());
    p->setNonRealtime (true);
    p->prepareToPlay (44100.0, 128);

    p->setCurrentProgram (1);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    const auto block = renderBlock (*p, midi, 128);

    for (int s = 0; s < 128; ++s)
    {
        // Channel 0 must stay silent for every sample, so Low never sounded, not even for the
        // first one.
        ASSERT_EQ (block.getSample (0, s), 0.0f) << s;
        ASSERT_FLOAT_EQ (block.getSample (2, s), rampValue (3000, s)) << s;
    }
}

TEST (OfflineRendering, StreamedVoicesGetEveryPartFromDiskHoweverFastTheRender)
{
    ScopedHome home;
    TempFolder lib;
    constexpr int frames = 5 * 44100, block = 512;
    // The file holds 4096 frames beyond the rendered span, so the note never runs out of data;
    // 512-frame parts match the block length, one part per block.
    const auto instrument = writeStreamedInstrument (lib, frames + 4096, 512);

    CVTR p;
    p.loadInstrument (-1, instrument.getFullPathName(), {}, false);
    ASSERT_TRUE (waitForLoads (p));
    ASSERT_TRUE (p.lastLoadSucceeded());
    p.setNonRealtime (true);
    p.prepareToPlay (44100.0, block);

    // Resetting first makes the underrun count below cover this render only.
    vtr::resetStreamingStats();
    int wrongBlocks = 0;

    // 220500 frames in 512-frame blocks is 431 renders; the last starts at 220160 and reads to
    // 220671, still inside the 224596-frame file.
    for (int start = 0; start < frames; start += block)
    {
        juce::MidiBuffer midi;

        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        const auto out = renderBlock (p, midi, block);

        for (int s = 0; s < block; ++s)
        {
            // The comparison is exact, and the break counts each bad block once however many
            // samples in it are wrong.
            if (out.getSample (0, s) != streamValue (start + s))
            {
                ++wrongBlocks;
                break;
            }
        }
    }

    EXPECT_EQ (wrongBlocks, 0);
    EXPECT_EQ (vtr::getStreamingStats().underruns, 0u);
}

//==============================================================================
TEST (OutputLayouts, OnlyStereoOrDisabledOutputsAreAccepted)
{
    CVTR p;

    // A bus of -1 leaves the processor's own layout untouched, the all-stereo case.
    struct Case { const char* name; int bus; juce::AudioChannelSet set; bool accepted; };
    const Case cases[] = {
        { "all stereo",          -1, {},                                     true },
        { "aux disabled",         4, juce::AudioChannelSet::disabled(),      true },
        { "aux mono",             3, juce::AudioChannelSet::mono(),          false },
        { "aux surround",         7, juce::AudioChannelSet::create5point1(), false },
        { "main mono",            0, juce::AudioChannelSet::mono(),          false },
        { "main disabled",        0, juce::AudioChannelSet::disabled(),      false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the processor's current layout, so one case's change never carries
        // into the next; checking a layout does not install it.
        auto layout = p.getBusesLayout();

        if (c.bus >= 0)
            layout.getChannelSet (false, c.bus) = c.set;

        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (OutputLayouts, EachEnabledOutputCarriesItsOwnPairAndMeter)
{
    ScopedHome home;
    TempFolder lib;
    auto p = processorFor (lib.path());
    p->loadInstrument (-1, writeInstrument (lib / "Fifth.vtn", rampInstrument ("Fifth", 2000, "Tester", 4)).getFullPathName(), {}, false);
    ASSERT_TRUE (waitForLoads (*p));

    // Outputs 1 and 5 only: the host's buffer holds their four channels.
    auto layout = p->getBusesLayout();

    // Disabling every output except buses 0 and 4 leaves outputs 1 and 5, two stereo pairs.
    for (int b = 1; b < 16; ++b)
        if (b != 4)
            layout.getChannelSet (false, b) = juce::AudioChannelSet::disabled();

    ASSERT_TRUE (p->setBusesLayout (layout));
    // Two stereo buses give four channels, so the host buffer holds output 1 on channels 0-1 and
    // output 5 on channels 2-3.
    ASSERT_EQ (p->getTotalNumOutputChannels(), 4);
    p->prepareToPlay (44100.0, 64);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    // Four channels are passed, matching the reduced layout rather than the default 32.
    const auto out = renderBlock (*p, midi, 64, 4);

    for (int s = 0; s < 64; ++s)
    {
        ASSERT_EQ (out.getSample (0, s), 0.0f) << s;
        // Output 5 sounds in the buffer's channels 2 and 3, the pair right after output 1.
        ASSERT_FLOAT_EQ (out.getSample (2, s), rampValue (2000, s)) << s;
        ASSERT_FLOAT_EQ (out.getSample (3, s), rampValue (2000, s)) << s;
    }

    // The meters of output 5 move; those of the channels it sits on in the buffer don't.
    EXPECT_FLOAT_EQ (p->getPeakLevel (8), rampValue (2000, 63));
    // Meters keep full-layout numbering: output 5 is channels 8 and 9 (bus 4 times two), whatever
    // buffer channels carry it; the expected peak is the ramp's value at the block's last sample,
    // 63.
    EXPECT_FLOAT_EQ (p->getPeakLevel (9), rampValue (2000, 63));
    // Meter 2 belongs to output 2, which is disabled, even though buffer channel 2 carried sound.
    EXPECT_EQ (p->getPeakLevel (2), 0.0f);
    // Index 32, one past the sixteen stereo pairs, reads the same peak as output 5.
    EXPECT_FLOAT_EQ (p->getPeakLevel (32), rampValue (2000, 63));
}

//==============================================================================
TEST (BlockSizes, AnyBlockLengthRendersWhatShortBlocksRender)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Long.vtn", [] {
        auto inst = rampInstrument ("Long", 100, "Tester", 0);
        inst.groups[0].samples[0] = vtr::test::rampSample ("Long.wav", 9000, 100, 3);
        return inst;
    }());

    struct Note { int position; int key; bool on; };
    // The last note-off sits at 4096, the final sample of the 4097-sample render, so every split
    // must carry it in its last block.
    const Note notes[] = { { 0, 60, true }, { 1500, 60, false }, { 1600, 62, true }, { 4000, 64, true }, { 4096, 62, false } };
    constexpr int total = 4097;

    // Each render builds a fresh processor, so no voice or effect state carries from one block
    // length to the next.
    const auto renderIn = [&] (int blockLength)
    {
        auto p = processorFor (lib.path());
        // Announcing 512 while later passes hand over up to 4097 samples at once exercises blocks
        // longer than announced.
        p->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> result (2, total);

        for (int start = 0; start < total; start += blockLength)
        {
            // Only the last block is cut short: with 333 that is 12 full blocks and one of 101
            // samples; with 1024, a final block of one sample holding the note-off.
            const auto length = juce::jmin (blockLength, total - start);
            juce::MidiBuffer midi;

            // Events go into the block that contains them, at their offset from its start; with
            // 333, the note at 4000 lands at offset 4 of the block starting at 3996.
            for (const auto& n : notes)
                if (n.position >= start && n.position < start + length)
                    midi.addEvent (n.on ? juce::MidiMessage::noteOn (1, n.key, (juce::uint8) 127)
                                        : juce::MidiMessage::noteOff (1, n.key), n.position - start);

            const auto out = renderBlock (*p, midi, length);

            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, start, out, c, 0, length);
        }

        return result;
    };

    // The 64-sample split serves as the reference all other lengths must match.
    const auto reference = renderIn (64);
    // Guards against an all-silent reference, which every other render would match trivially.
    ASSERT_GT (reference.getMagnitude (0, 0, total), 0.0f);

    for (const int blockLength : { total, 1025, 1024, 333 })
    {
        const auto other = renderIn (blockLength);

        // Equality is exact and only channel 0 is compared.
        for (int s = 0; s < total; ++s)
            ASSERT_EQ (other.getSample (0, s), reference.getSample (0, s)) << "blocks of " << blockLength << ", sample " << s;
    }
}

//==============================================================================
TEST (HostCalls, ARateAndAResetThatMeetAStateJobTakeEffectWhenItEnds)
{
    ScopedHome home;
    TempFolder lib;
    const auto path = writeInstrument (lib / "Plain.vtn", [] {
        auto inst = rampInstrument ("Plain", 1000);
        // A 500 ms release keeps a released voice active far longer than the single 64-sample
        // block rendered later, so the count below can still see it.
        inst.groups[0].samples[0].zone.releaseMs = 500.0f;
        return inst;
    }()).getFullPathName();

    // The host changes the rate, or resets, while a state is being applied.
    for (const bool rateChange : { true, false })
    {
        SCOPED_TRACE (rateChange ? "rate change" : "reset");
        HeldApplyProcessor p;
        p.prepareToPlay (44100.0, 64);
        p.loadInstrument (-1, path, {}, false);
        ASSERT_TRUE (waitForLoads (p));
        renderNote (p, 60);

        // 600 zero bytes serve as the state; the held apply step never reads them.
        juce::MemoryBlock state (600, true);
        p.loadInstrument (-1, path, state, true);
        // Waits until the loader is inside the held step, so the host call below meets a job in
        // progress.
        ASSERT_TRUE (pumpUntil ([&] { return p.inApply.load(); }));

        // Times the host call: it must come back while the job is still held.
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (rateChange)
            p.prepareToPlay (48000.0, 64);
        else
            p.reset();

        // Returning within 200 ms shows the host call does not wait for the held job.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);
        // The rate is unchanged while the job holds, so the change is deferred rather than applied
        // beside it.
        EXPECT_EQ (p.instrument.getSampleRate(), 44100.0f);

        p.letGo = true;
        ASSERT_TRUE (waitForLoads (p));
        // One block after the job ends gives the deferred rate change or reset a chance to take
        // effect before the counts.
        renderBlock (p, {}, 64);

        int releasing = 0;

        for (int i = 0; i < p.instrument.getNumVoices(); ++i)
            if (auto* voice = p.instrument.getVoice (i); voice->isActive() && voice->isReleasing())
                ++releasing;

        EXPECT_EQ (p.instrument.getSampleRate(), rateChange ? 48000.0f : 44100.0f);
        // After a reset the playing voice is left in its release; after a rate change no voice is
        // releasing.
        EXPECT_EQ (releasing, rateChange ? 0 : 1);
    }
}

TEST (HostCalls, ShortEngineUpdatesOnOtherThreadsNeverSilenceABlock)
{
    ScopedHome home;
    TempFolder lib;
    const auto path = writeInstrument (lib / "Steady.vtn", [] {
        auto inst = rampInstrument ("Steady", 1000);
        // The checks need the note to sound through all 2000 blocks, 128000 samples at 64 per
        // block.
        inst.groups[0].samples[0] = vtr::test::rampSample ("Steady.wav", 1000, 8000, 0);
        inst.groups[0].samples[0].zone.playMode = 2;
        return inst;
    }()).getFullPathName();

    CVTR p;
    p.prepareToPlay (44100.0, 64);
    p.loadInstrument (-1, path, {}, false);
    ASSERT_TRUE (waitForLoads (p));

    // Host threads write parameters (the group ones recompute zones) and read the state
    // over and over while the audio thread plays; an editor holds the edit lock for a
    // moment now and then. None of it may cost the audio a block.
    std::atomic<bool> running { true };
    // Each parameter gets its own value back, so nothing audible changes but every write still
    // runs the parameter's write path.
    std::thread writer ([&]
    {
        for (int round = 0; running; ++round)
            for (auto* parameter : p.getParameters())
                parameter->setValue (parameter->getValue());
    });

    // Each pass serialises the full state into a fresh block.
    std::thread saver ([&]
    {
        while (running)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
        }
    });

    // The edit lock is held for 200 microseconds at a time and released between holds, with a
    // yield so other threads can take it.
    std::thread editor ([&]
    {
        while (running)
        {
            {
                const juce::ScopedLock editing (p.engineEditLock);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }

            std::this_thread::yield();
        }
    });

    int silentBlocks = 0;

    for (int b = 0; b < 2000; ++b)
    {
        juce::MidiBuffer midi;

        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        // A block counts as silent only when its magnitude on channel 0 is exactly zero.
        silentBlocks += renderBlock (p, midi, 64).getMagnitude (0, 0, 64) == 0.0f ? 1 : 0;
    }

    // The threads use the processor, so all three are joined before the check and before the
    // processor goes out of scope.
    running = false;
    writer.join();
    saver.join();
    editor.join();

    EXPECT_EQ (silentBlocks, 0);
}

TEST (HostCalls, TheConstructingThreadKeepsItsFloatingPointMode)
{
   #if VTR_TEST_MXCSR
    // Flush-to-zero and denormals-are-zero; the other bits hold sticky exception flags.
    constexpr unsigned int denormalModes = 0x8040u;
    // The whole register is saved, so the sticky exception flags come back unchanged at the end as
    // well.
    const auto saved = _mm_getcsr();
    // Clearing both modes first means any setting of them during construction shows in the check.
    _mm_setcsr (saved & ~denormalModes);

    {
        CVTR p;
        EXPECT_EQ (_mm_getcsr() & denormalModes, 0u);
        // Lets the construction-time load finish so the destructor below runs with no job in
        // flight.
        EXPECT_TRUE (waitForLoads (p));
    }

    // Checked again after destruction, so neither construction nor teardown changes this thread's
    // mode.
    EXPECT_EQ (_mm_getcsr() & denormalModes, 0u);
    // Restoring keeps this test's change out of every later test on the same thread.
    _mm_setcsr (saved);
   #else
    // GTEST_SKIP reports the test as skipped rather than passed.
    GTEST_SKIP() << "no MXCSR on this processor";
   #endif
}

//==============================================================================
TEST (SharedSettings, TwoInstancesKeepEachOthersChanges)
{
    ScopedHome home;
    TempFolder lib, samples;
    writeInstrument (lib / "One.vtn", rampInstrument ("One"));

    {
        auto first = std::make_unique<CVTR>();
        // Both instances exist at once and read the same settings file.
        auto second = std::make_unique<CVTR>();

        // One instance remembers an instrument folder, the other a sample folder; each
        // then goes away with whatever it had read before the other's change.
        first->scanInstrumentFolder (lib.path());
        second->settings->setValue (PluginSettings::missingFolderKey, samples.path());
        first->settings->setValue (PluginSettings::loadInstrumentKey, lib.path());
        EXPECT_TRUE (waitForLoads (*first));

        // Each instance sees the other's write without being told, so the values come from the
        // shared file rather than a copy read at construction.
        EXPECT_EQ (first->settings->getValue (PluginSettings::missingFolderKey), samples.path());
        EXPECT_EQ (second->settings->getValue (CVTR::instrumentFolderKey()), lib.path());

        // The instance made last goes first, so each destructor runs holding settings read before
        // the other's change.
        second.reset();
        first.reset();
    }

    // Opened only after both instances are gone: all three keys must survive, so neither
    // instance's teardown wiped what the other wrote.
    auto settings = PluginSettings::open();
    EXPECT_EQ (settings->getValue (CVTR::instrumentFolderKey()), lib.path());
    EXPECT_EQ (settings->getValue (PluginSettings::missingFolderKey), samples.path());
    EXPECT_EQ (settings->getValue (PluginSettings::loadInstrumentKey), lib.path());
}

//==============================================================================
TEST (MissingSamples, WithoutADisplayTheLoadGoesOnAndWithOneANewerRequestWithdrawsTheQuestion)
{
    ScopedHome home;
    TempFolder lib;
    writeWave (lib / "present.wav", 500);
    // One path exists beside the instrument and one is an absolute path that does not.
    writeInstrument (lib / "1 Gaps.vtn", wavePathInstrument ("Gaps", { (lib / "present.wav").getFullPathName().toStdString(),
                                                                        "/nowhere/absent.wav" }));
    writeInstrument (lib / "2 Whole.vtn", rampInstrument ("Whole"));

    // The processor's own folder question, as a user meets it.
    CVTR p;
    // Scanning loads program 0, "1 Gaps", whose second sample cannot be found.
    p.scanInstrumentFolder (lib.path());

    if (! SampleLocator::isDisplayAvailable())
    {
        // Nobody to ask: the sample counts as not found and the load goes on.
        ASSERT_TRUE (waitForLoads (p));
        EXPECT_TRUE (p.lastLoadSucceeded());
        EXPECT_EQ (p.instrument.name, "Gaps");
        // Only the present sample becomes a zone; the absent one is dropped without failing the
        // load.
        EXPECT_EQ (p.instrument.getGroup (0)->getNumZones(), 1);
        // Without a display the test ends here; the chooser half needs one.
        return;
    }

    // A chooser is open and the load waits for it; a program change gets through.
    EXPECT_FALSE (waitForLoads (p, 500));
    // Program 1 is "2 Whole"; the newer request must not queue behind the waiting question.
    p.setCurrentProgram (1);
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.loadedInstrumentPath(), (lib / "2 Whole.vtn").getFullPathName());
    EXPECT_EQ (p.instrument.name, "Whole");

    // The chooser went with the withdrawn question (closed on the message thread).
    const auto visibleWindow = []
    {
        // Returns the first visible top-level window's name plus a space, so even a window with an
        // empty name gives a non-empty result.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (juce::TopLevelWindow::getTopLevelWindow (i)->isVisible())
                return juce::TopLevelWindow::getTopLevelWindow (i)->getName() + " ";

        return juce::String();
    };

    // pumpUntil runs the message loop, which the chooser needs in order to close on the message
    // thread; on failure the window's name is printed.
    EXPECT_TRUE (pumpUntil ([&] { return visibleWindow().isEmpty(); })) << visibleWindow();
}
