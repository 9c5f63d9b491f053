// Saving and restoring the processor's state: the block's layout, round trips into a new
// processor, what comes from the file rather than the state, other group counts, long
// paths, saves while a restore is still loading or could not load, and blocks that do
// not hold a whole state.
#include <cstring>
#include "StateFixtures.h"
#include "plugin/ProcessorState.h"

using namespace vtr::plugintest;
using vtr::GroupParams;
using vtr::InstrumentParams;

namespace
{
    // Returns whatever getStateInformation writes into a fresh block.
    juce::MemoryBlock saveState (CVTR& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // memcpy reads a 4-byte int in host byte order at any offset, aligned or not. An offset whose
    // four bytes pass the end of the block returns 0 instead.
    int32_t intAt (const juce::MemoryBlock& block, size_t offset)
    {
        int32_t value = 0;
        if (offset + 4 <= block.getSize())
            std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, 4);
        return value;
    }

    /** The bytes of the block's state part (after the path's zero byte). */
    const uint8_t* statePart (const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        // Precondition: the block starts with a zero-terminated path, since strlen looks for that
        // zero byte.
        return bytes + std::strlen (reinterpret_cast<const char*> (bytes)) + 1;
    }

    /** A copy of the block's settings record, which need not sit aligned in the block. */
    InstrumentParams recordIn (const juce::MemoryBlock& block)
    {
        InstrumentParams record;
        // Copies sizeof (InstrumentParams) bytes, so the block must hold at least that many after
        // the path.
        std::memcpy (&record, statePart (block), sizeof (record));
        return record;
    }

    juce::MidiBuffer chord()
    {
        juce::MidiBuffer midi;
        // Two notes at sample offsets 3 and 17 of the first block.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 17);
        return midi;
    }

    /** Lets gain and pitch settle, then renders the chord and a tail. */
    juce::AudioBuffer<float> playChord (CVTR& p)
    {
        p.instrument.stopAllVoices();

        // Forty empty blocks let gain and pitch settle, so both processors start the chord from
        // the same state.
        for (int i = 0; i < 40; ++i)
            renderBlock (p, {});

        // 32 channels by 8 blocks of 64 samples, 512 samples in all. Only the first block gets the
        // chord; the rest is its tail.
        juce::AudioBuffer<float> out (32, 512);

        for (int b = 0; b < 8; ++b)
        {
            const auto block = renderBlock (p, b == 0 ? chord() : juce::MidiBuffer());

            for (int c = 0; c < 32; ++c)
                out.copyFrom (c, b * 64, block, c, 0, 64);
        }

        return out;
    }

    /** A processor restored from `state`, its library being `lib`'s folder (so it starts
        with that library's first instrument). */
    std::unique_ptr<CVTR> restoredFrom (const Library& lib, const juce::MemoryBlock& state)
    {
        // The constructor's own scan loads the library's first instrument. Waiting for that load
        // first keeps the restore apart from it, and preparing at 44100 gives both processors the
        // same rate.
        auto p = std::make_unique<CVTR>();
        EXPECT_TRUE (waitForLoads (*p));
        p->prepareToPlay (44100.0, 64);
        p->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (waitForLoads (*p));
        return p;
    }
}

//==============================================================================
TEST (ProcessorState, AThreeGroupInstrumentSavesItsPathSettingsAndEveryGroup)
{
    Library lib ({ groupsInstrument ("Three", 3) });
    auto& p = *lib.processor;
    p.instrument.selectGroup (1);

    const auto block = saveState (p);
    const auto path = lib.paths[0];
    const auto L = (size_t) path.getNumBytesAsUTF8();
    // Layout: L path bytes, a zero byte, a 592-byte settings record, then the group count and
    // selected index as two int32s (600 bytes from the record's start), then 580 bytes per group.
    // For 3 groups that is L + 601 + 1740.
    ASSERT_EQ (block.getSize(), L + 601 + 1740);

    EXPECT_EQ (std::memcmp (block.getData(), path.toRawUTF8(), L + 1), 0);   // terminator included
    EXPECT_EQ (std::memcmp (statePart (block), &p.instrument.params, 592), 0);
    // The count and the selected index follow the record at L + 1 + 592 = L + 593 and at L + 597.
    EXPECT_EQ (intAt (block, L + 593), 3);
    EXPECT_EQ (intAt (block, L + 597), 1);

    // Group g starts 600 + 580 g bytes into the state part, e.g. 1760 for g = 2.
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ (std::memcmp (statePart (block) + 600 + 580 * g, &p.instrument.getGroup (g)->params, 580), 0) << g;
}

TEST (ProcessorState, ARestoredProcessorPlaysLikeTheOneSaved)
{
    // The library's first instrument is another one, so the restore must load.
    Library lib ({ groupsInstrument ("Other", 1), groupsInstrument ("Three", 3, { 2 }) });
    // Switches to the second instrument before any setting changes, so the state names
    // lib.paths[1].
    ASSERT_TRUE (lib.load (1));
    auto& saved = *lib.processor;

    // Settings from the host, from the player face (written directly) and the group set.
    hostSet (saved, "2", -4.0f);
    // Settings changed through the host parameters, a direct field write and group activation, so
    // the state must carry all three kinds.
    hostSet (saved, "3", 0.3f);
    hostSet (saved, "1 100", -9.0f);
    hostSet (saved, "0 107", 2.0f);
    hostSet (saved, "202", 1.0f);
    hostSet (saved, "410", 0.4f);
    saved.instrument.params.velocityCurve = 2;
    // Group 1 is switched off and group 2 on, so the restore is expected to show groups 0 and 2
    // active and group 1 not.
    saved.instrument.deactivateGroup (saved.instrument.getGroup (1));
    saved.instrument.activateGroup (saved.instrument.getGroup (2));
    saved.instrument.selectGroup (2);

    const auto state = saveState (saved);
    const auto savedGroup = groupBytes (saved, 1);
    const auto expected = playChord (saved);   // notes may switch groups on by their triggers

    auto restored = restoredFrom (lib, state);
    auto& p = *restored;
    // A restored processor starts on the library's instrument 0, so reaching path 1 shows the
    // restore loaded the saved file.
    ASSERT_EQ (p.loadedInstrumentPath(), lib.paths[1]);

    EXPECT_EQ (p.instrument.params.gainDb, -4.0f);
    EXPECT_EQ (p.instrument.params.velocityCurve, 2);
    EXPECT_EQ (p.instrument.params.chorusOn, 1);
    EXPECT_EQ (groupBytes (p, 1), savedGroup);
    EXPECT_EQ (p.instrument.getNumActiveGroups(), 2);
    EXPECT_TRUE (p.instrument.isGroupActive (p.instrument.getGroup (0)));
    EXPECT_FALSE (p.instrument.isGroupActive (p.instrument.getGroup (1)));
    EXPECT_TRUE (p.instrument.isGroupActive (p.instrument.getGroup (2)));
    EXPECT_EQ (p.instrument.getSelectedGroupIndex(), 2);

    // The restored processor saves what it was given.
    EXPECT_EQ (saveState (p), state);

    const auto actual = playChord (p);
    // Checks that the saved processor made sound; otherwise two silent outputs would match and
    // prove nothing.
    ASSERT_GT (expected.getMagnitude (0, 0, 512), 0.0f);

    // All 32 channels must match within 1e-6 for all 512 samples.
    for (int c = 0; c < 32; ++c)
        for (int s = 0; s < 512; ++s)
            ASSERT_NEAR (actual.getSample (c, s), expected.getSample (c, s), 1.0e-6f) << "channel " << c << " sample " << s;
}

TEST (ProcessorState, VoiceSettingsThemeAndHardClipComeFromTheFile)
{
    auto file = groupsInstrument ("Three", 3);
    // The file sets voice count, theme colour and hard clip, and the saved state below overwrites
    // them with other values. The restored processor must keep the file's values but take gainDb
    // from the state.
    file.params.voiceCount = file.params.storedVoiceCount = 8;
    file.params.themeColour = 0xff112233u;
    file.params.hardClip = 1;
    Library lib ({ groupsInstrument ("Other", 1), file });
    ASSERT_TRUE (lib.load (1));

    auto state = saveState (*lib.processor);
    // The record sits at whatever offset the block gives it: edit a copy, write it back.
    auto* recordBytes = const_cast<uint8_t*> (statePart (state));
    InstrumentParams record;
    std::memcpy (&record, recordBytes, sizeof (record));
    record.voiceCount = record.storedVoiceCount = 64;
    record.themeColour = 0xffffffffu;
    record.hardClip = 0;
    record.gainDb = -2.0f;
    std::memcpy (recordBytes, &record, sizeof (record));

    auto restored = restoredFrom (lib, state);
    EXPECT_EQ (restored->instrument.params.voiceCount, 8);
    EXPECT_EQ (restored->instrument.getNumVoices(), 8);
    EXPECT_EQ (restored->instrument.params.themeColour, 0xff112233u);
    EXPECT_EQ (restored->instrument.params.hardClip, 1);
    EXPECT_EQ (restored->instrument.params.gainDb, -2.0f);
}

TEST (ProcessorState, AStateFromAnotherGroupCountRestoresOnlyTheInstrumentSettings)
{
    Library lib ({ groupsInstrument ("Other", 1), groupsInstrument ("Five", 5, { 4 }) });
    ASSERT_TRUE (lib.load (1));
    auto& p = *lib.processor;

    // A state saved when the file had four groups, all switched off, the first selected.
    juce::MemoryBlock state;
    // Built by hand: path, settings record, count 4 and selected index 0, then four group records,
    // for a file that now has five groups.
    ProcessorState::appendPath (state, lib.paths[1]);
    InstrumentParams settings = p.instrument.params;
    settings.gainDb = -7.0f;
    state.append (&settings, sizeof (settings));
    const int32_t counts[] = { 4, 0 };
    state.append (counts, sizeof (counts));

    for (int g = 0; g < 4; ++g)
    {
        GroupParams group = p.instrument.getGroup (g)->params;
        group.active = 0;
        group.gainDb = -20.0f;
        state.append (&group, sizeof (group));
    }

    // Group records taken before the restore. With the count mismatched, they must come back
    // unchanged byte for byte.
    std::vector<std::vector<uint8_t>> before;

    for (int g = 0; g < 5; ++g)
        before.push_back (groupBytes (p, g));

    const auto selectedBefore = p.instrument.getSelectedGroupIndex();
    auto restored = restoredFrom (lib, state);

    EXPECT_EQ (restored->instrument.params.gainDb, -7.0f);
    ASSERT_EQ (restored->instrument.getNumGroups(), 5);

    for (int g = 0; g < 5; ++g)
        EXPECT_EQ (groupBytes (*restored, g), before[(size_t) g]) << g;

    // Four active groups and the old selection show the group part was skipped, not applied to the
    // first four groups, since those records had every group switched off.
    EXPECT_EQ (restored->instrument.getNumActiveGroups(), 4);
    EXPECT_EQ (restored->instrument.getSelectedGroupIndex(), selectedBefore);
}

TEST (ProcessorState, LongPathsAreCutAtAWholeCharacterWithinTheLimit)
{
    struct Case { juce::String path; size_t savedBytes; };

    // 4999 'a's after '/' make 5000 bytes; the twoByte path is 1 + 3000 × 2 = 6001 bytes.
    const auto ascii = "/" + juce::String::repeatedString ("a", 4999);
    const auto twoByte = "/" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 3000);   // 6001 bytes

    // Each case saves at most 4095 bytes plus a zero byte. For two-byte text, 1 + 2 × 2047 = 4095
    // fits exactly; a 2048th character would need 4097 bytes, so it is dropped rather than split.
    // The 4095-byte path is kept whole, and an empty path saves only the zero byte.
    const Case cases[] = {
        { ascii, 4095 },
        { twoByte, 4095 },   // "/" and 2047 two-byte characters
        { "/" + juce::String::repeatedString ("b", 4094), 4095 },
        { {}, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        ProcessorState::appendPath (block, c.path);
        ASSERT_EQ (block.getSize(), c.savedBytes + 1);
        EXPECT_EQ (static_cast<const char*> (block.getData())[c.savedBytes], 0);
        // The saved text must be a prefix of the path, so no character was damaged by the cut.
        EXPECT_TRUE (c.path.startsWith (juce::String::fromUTF8 (static_cast<const char*> (block.getData()))));
    }

    // Restoring a saved long path asks for it as saved; the file doesn't exist, so the
    // restore keeps its block and the next save returns the path as it came.
    ScopedHome home;
    CVTR p;
    waitForLoads (p);
    juce::MemoryBlock saved;
    ProcessorState::appendPath (saved, ascii);
    // Zeroed bytes for the settings part and one group record make the block long enough to be
    // read as a state.
    saved.setSize (saved.getSize() + 600 + 580, true);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    waitForLoads (p);

    juce::MemoryBlock again;
    p.getStateInformation (again);
    // The next save returns the path as restored, the first 4095 bytes of the original.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (again.getData())), ascii.substring (0, 4095));
}

TEST (ProcessorState, ASaveWhileTheRestoreIsLoadingReturnsTheStateBeingRestored)
{
    // The restored instrument's sample is missing: its load waits for an answer.
    Library lib ({ groupsInstrument ("First", 2), wavePathInstrument ("Waiting", { "nowhere/missing.wav" }) });
    auto& p = *lib.processor;
    std::function<void (const juce::File&)> heldAnswer;
    // Keeps the answer instead of replying, so the restore's load waits until heldAnswer is
    // called.
    p.sampleLocator().askForSampleFolder = [&] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> answer)
    {
        heldAnswer = std::move (answer);
    };

    juce::MemoryBlock state;
    ProcessorState::appendPath (state, lib.paths[1]);
    InstrumentParams settings = p.instrument.params;
    settings.reverbMix = 0.125f;
    settings.gainDb = -5.0f;
    state.append (&settings, sizeof (settings));
    // Count 1 and selected index 0, then one default group record switched on with -1.5 dB gain.
    const int32_t counts[] = { 1, 0 };
    state.append (counts, sizeof (counts));
    GroupParams group = vtr::makeDefaultGroupParams();
    group.active = 1;
    group.gainDb = -1.5f;
    state.append (&group, sizeof (group));

    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return heldAnswer != nullptr; }));

    // While the load waits, a save returns the exact bytes given to the restore.
    EXPECT_EQ (saveState (p), state);

    // Answers with no folder. The test expects the load to finish and the state to be applied even
    // so.
    heldAnswer ({});
    ASSERT_TRUE (waitForLoads (p));
    ASSERT_EQ (p.loadedInstrumentPath(), lib.paths[1]);

    // Loaded and applied: the save reads the engine, which now holds the restored values.
    const auto after = saveState (p);
    // Same size as the restored block, so the loaded instrument saves one group record as that
    // block did.
    EXPECT_EQ (after.getSize(), state.getSize());
    EXPECT_EQ (recordIn (after).reverbMix, 0.125f);
    EXPECT_EQ (p.instrument.getGroup (0)->params.gainDb, -1.5f);

    // A later edit shows in the next save.
    hostSet (p, "2", -8.0f);
    EXPECT_EQ (recordIn (saveState (p)).gainDb, -8.0f);
}

TEST (ProcessorState, AStateWhoseInstrumentIsMissingIsKeptForTheNextSave)
{
    Library lib ({ groupsInstrument ("First", 2), groupsInstrument ("Second", 1) });
    auto& p = *lib.processor;
    const auto gone = (lib.lib / "Gone.vtn").getFullPathName();

    juce::MemoryBlock state;
    ProcessorState::appendPath (state, gone);
    state.append (&p.instrument.params, sizeof (InstrumentParams));
    // Zero groups and selected -1, so the block holds only the path, the record and these two
    // ints.
    const int32_t counts[] = { 0, -1 };
    state.append (counts, sizeof (counts));

    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_FALSE (p.lastLoadSucceeded());
    // The file does not exist, so the load fails. The restored block is kept, and later saves
    // return it byte for byte.
    EXPECT_EQ (saveState (p), state);

    // A load that fails as well leaves it, and so does asking again for the instrument
    // that plays; choosing another one replaces it.
    p.loadInstrument (-1, lib.paths[0] + "x", {}, false);
    waitForLoads (p);
    EXPECT_EQ (saveState (p), state);
    // lib.paths[0] is the instrument that plays, so asking for it again does not count as choosing
    // another.
    p.loadInstrument (-1, lib.paths[0], {}, false);
    waitForLoads (p);
    EXPECT_EQ (saveState (p), state);
    ASSERT_TRUE (lib.load (1));
    // Only a successful switch to another instrument replaces the kept block; the save then starts
    // with that instrument's path.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (saveState (p).getData())), lib.paths[1]);
}

TEST (ProcessorState, WithNoInstrumentLoadedTheDefaultInstrumentIsSavedAndRestoresNothing)
{
    ScopedHome home;
    CVTR p;
    waitForLoads (p);

    const auto block = saveState (p);
    // An empty path is a lone zero byte, followed by 600 bytes of settings and counts and one
    // 580-byte group record.
    ASSERT_EQ (block.getSize(), 1u + 600u + 580u);
    EXPECT_EQ (static_cast<const char*> (block.getData())[0], 0);
    // With L = 0, the group count 1 and selected index 0 sit at offsets 593 and 597.
    EXPECT_EQ (intAt (block, 593), 1);
    EXPECT_EQ (intAt (block, 597), 0);

    p.instrument.params.gainDb = -3.0f;
    // An empty path names no instrument, so the restore starts no load and leaves the gain set
    // above.
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (p.loading());
    EXPECT_EQ (p.instrument.params.gainDb, -3.0f);
}

TEST (ProcessorState, BlocksThatHoldNoWholeStateRestoreWhatIsSafe)
{
    Library lib ({ groupsInstrument ("Three", 3) });
    auto& p = *lib.processor;
    p.instrument.selectGroup (1);
    const auto good = saveState (p);
    const auto L = (size_t) lib.paths[0].getNumBytesAsUTF8();

    enum Outcome { nothing, settingsOnly, everything };

    // Each helper returns a changed copy, so good stays whole for later cases.
    const auto withInt = [&] (size_t offset, int32_t value)
    {
        auto block = good;
        std::memcpy (static_cast<char*> (block.getData()) + offset, &value, 4);
        return block;
    };

    const auto withFloat = [&] (juce::MemoryBlock block, size_t offset, float value)
    {
        std::memcpy (static_cast<char*> (block.getData()) + offset, &value, 4);
        return block;
    };

    const auto cut = [&] (size_t size)
    {
        auto block = good;
        block.setSize (size);
        return block;
    };

    // The path bytes alone, with no zero byte and nothing after them.
    auto noTerminator = juce::MemoryBlock (lib.paths[0].toRawUTF8(), L);
    auto longPath = juce::MemoryBlock();
    // A 4096-byte path, one byte over the 4095 limit, followed by good's zero byte and state part.
    longPath.append (("/" + juce::String::repeatedString ("c", 4095)).toRawUTF8(), 4096);
    longPath.append (statePart (good) - 1, good.getSize() - L);
    auto badUtf8 = good;
    // A two-byte lead byte followed by a byte that cannot continue it makes the path invalid
    // UTF-8.
    static_cast<char*> (badUtf8.getData())[1] = (char) 0xc3;
    static_cast<char*> (badUtf8.getData())[2] = (char) 0x28;
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        Outcome outcome;
        int selected = 1;   // the selected group afterwards
    };

    // Whether the path part is good decides if anything is read at all. With 600 state bytes the
    // settings are taken, and groups only when the count is sane and every record fits. An
    // out-of-range selection restores as -1. For the wrapping case, 0x80000003 × 580 in 32 bits is
    // 1740, the size of the three real records, yet only the settings are expected to be taken.
    const Case cases[] = {
        { "no zero byte", noTerminator, nothing },
        { "empty path", juce::MemoryBlock (statePart (good) - 1, good.getSize() - L), nothing },
        { "path over the limit", longPath, nothing },
        { "path not UTF-8", badUtf8, nothing },
        { "path only", cut (L + 1), nothing },
        { "599 state bytes", cut (L + 1 + 599), nothing },
        { "600 state bytes", cut (L + 1 + 600), settingsOnly },
        { "last group cut short", cut (good.getSize() - 1), settingsOnly },
        { "negative group count", withInt (L + 593, -1), settingsOnly },
        { "huge group count", withInt (L + 593, 0x7fffffff), settingsOnly },
        { "group count times record size wraps", withInt (L + 593, (int32_t) 0x80000003), settingsOnly },
        { "selected beyond the groups", withInt (L + 597, 3), everything, -1 },
        { "selected negative", withInt (L + 597, -7), everything, -1 },
        { "selected none", withInt (L + 597, -1), everything, -1 },
        { "NaN and infinite settings", withFloat (withFloat (withFloat (good, L + 1 + 48, nan), L + 1 + 52, inf),
                                                   L + 1 + 96, -inf), everything },
        { "NaN group gain and infinite scales", withFloat (withFloat (good, L + 1 + 600 + 72, nan),
                                                           L + 1 + 600 + 32, inf), everything },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Marks that a restore of any part would overwrite.
        p.instrument.params.reverbWidth = 0.321f;
        // Set again on every pass because an earlier case's restore may have overwritten them.
        // Group 2 is the last of three, so its record is read only when every record is.
        p.instrument.getGroup (2)->params.pan = 0.123f;
        p.instrument.selectGroup (1);

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        ASSERT_TRUE (waitForLoads (p));

        // reverbWidth survives only when nothing is read; group 2's pan survives unless the groups
        // are read too.
        EXPECT_EQ (p.instrument.params.reverbWidth == 0.321f, c.outcome == nothing);
        EXPECT_EQ (p.instrument.getGroup (2)->params.pan == 0.123f, c.outcome != everything);
        EXPECT_EQ (p.instrument.getSelectedGroupIndex(), c.outcome == everything ? c.selected : 1);

        // Whatever it held, the instrument plays finite samples.
        const auto block = renderBlock (p, chord(), 256);

        // Every sample of the 256-sample block must be finite, including after NaN or infinite
        // values were restored.
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int s = 0; s < block.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, s)));

        // Stops the chord so the next case starts from silence.
        p.instrument.stopAllVoices();
    }
}
