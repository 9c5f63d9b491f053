// The processor's host parameters: what the host sees (IDs, names, ranges, defaults,
// labels, groups and order), what each writes into the engine, group parameters against
// instruments of other sizes, writes that meet a load, and writes from several threads
// while blocks render.
#include "StateFixtures.h"
#include "plugin/CVTRParameter.h"
#include "support/AllocationCounter.h"

#include <thread>

using namespace vtr::plugintest;
using vtr::InstrumentParams;

namespace
{
    // One row per non-group parameter, in the order the host lists them.
    struct Expected
    {
        const char* id;
        const char* name;
        bool isBool;
        // For bool parameters only defaultValue is checked; the range fields are not.
        float minimum, maximum, defaultValue, skew;
        const char* label;
        const char* groupPath;   // IDs of the enclosing groups, outermost first
    };

    // The order differs from ID order ("2", "3", "1", "10", ...): the host sees this order, and
    // the IDs stay as they are; the 23 rows are the first 23 parameters.
    const Expected instrumentAndEffects[] = {
        { "2", "Gain", false, -60, 6, 0, 1, "dB", "instrument" },
        { "3", "Pan", false, -1, 1, 0, 1, "", "instrument" },
        { "1", "Glide Time", false, 0, 1, 0, 0.2f, "s", "instrument" },
        { "10", "Filter Cutoff Frequency", false, 0, 1, 1, 0.2f, "", "instrument" },
        { "4", "LFO Rate", false, 0.001f, 20, 1, 1, "hz", "instrument" },
        { "5", "LFO Depth", false, 0, 1, 1, 1, "", "instrument" },
        { "200", "Distortion Enable", true, 0, 1, 0, 1, "", "fxs/dist" },
        { "400", "Distortion Drive", false, 0, 1, 0, 1, "", "fxs/dist" },
        { "401", "Distortion Gain", false, 0, 1, 0, 1, "", "fxs/dist" },
        { "402", "Distortion Mix", false, 0, 1, 0, 1, "", "fxs/dist" },
        { "201", "Delay Enable", true, 0, 1, 0, 1, "", "fxs/delay" },
        { "405", "Delay Time", false, 0, 8, 0, 1, "s", "fxs/delay" },
        { "406", "Delay Feedback", false, 0, 1, 0, 1, "", "fxs/delay" },
        { "407", "Delay Mix", false, 0, 1, 0, 1, "", "fxs/delay" },
        { "202", "Chorus Enable", true, 0, 1, 0, 1, "", "fxs/chorus" },
        { "409", "Chorus Mod", false, 0, 1, 0, 1, "", "fxs/chorus" },
        { "408", "Chorus Frequency", false, 0, 1, 0, 1, "", "fxs/chorus" },
        { "410", "Chorus Mix", false, 0, 1, 0, 1, "", "fxs/chorus" },
        { "203", "Reverb Enable", true, 0, 1, 0, 1, "", "fxs/reverb" },
        { "411", "Reverb Size", false, 0, 1, 0, 1, "", "fxs/reverb" },
        { "412", "Reverb Damping", false, 0, 1, 0, 1, "", "fxs/reverb" },
        { "413", "Reverb Width", false, 0, 1, 0, 1, "", "fxs/reverb" },
        { "414", "Reverb Mix", false, 0, 1, 0, 1, "", "fxs/reverb" },
    };

    // A group parameter's ID is its zero-based group index, a space and this code; its name is
    // "Group N " followed by the word.
    struct ExpectedGroupWord
    {
        int code;
        const char* word;
        float minimum, maximum, defaultValue;
        const char* label;
    };

    // Seven words for each of ten groups make 70 group parameters, and with the 23 above, the 93
    // the first test expects.
    const ExpectedGroupWord groupWords[] = {
        { 100, "Gain", -60, 6, 0, "dB" },
        { 106, "Pan", -1, 1, 0, "" },
        { 107, "Tune", -12, 12, 0, "semitone" },
        { 101, "Attack", 0, 2, 1, "" },
        { 102, "Decay", 0, 2, 1, "" },
        { 103, "Sustain", 0, 2, 1, "" },
        { 104, "Release", 0, 2, 1, "" },
    };

    // Joins the IDs of the groups holding the parameter, outermost first, such as "fxs/dist"; a
    // parameter at the tree's top level gives an empty string.
    juce::String groupPathOf (const juce::AudioProcessorParameterGroup& tree, juce::AudioProcessorParameter* parameter)
    {
        juce::StringArray ids;

        for (auto* group : tree.getGroupsForParameter (parameter))
            ids.add (group->getID());

        return ids.joinIntoString ("/");
    }
}

//==============================================================================
TEST (HostParameters, TheHostSeesEveryParameterInOrderWithItsRangeDefaultAndLabel)
{
    ScopedHome home;
    CVTR p;
    // The result is ignored; the call only lets the construction-time load finish before anything
    // is read.
    waitForLoads (p);

    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), 93);

    // Making the parameters wrote nothing: the engine keeps its own values.
    EXPECT_EQ (p.instrument.params.distortionDrive, 1.0f);
    // Both differ from the defaults in the table (0 for "400", 1 for "4"), so a write by parameter
    // construction would show.
    EXPECT_EQ (p.instrument.params.lfoRateHz, 3.0f);

    const auto check = [&] (int index, const juce::String& id, const juce::String& name, bool isBool, float minimum,
                            float maximum, float defaultValue, float skew, const juce::String& label,
                            const juce::String& groupPath)
    {
        SCOPED_TRACE ("parameter " + juce::String (index + 1) + " " + name);
        // An ASSERT inside the lambda returns from the lambda only, so one bad parameter does not
        // stop the checks of the rest.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), id);
        // A limit of 100 characters returns the full name untruncated.
        EXPECT_EQ (parameter->getName (100), name);
        EXPECT_EQ (parameter->getLabel(), label);
        EXPECT_EQ (groupPathOf (p.getParameterTree(), parameter), groupPath);
        EXPECT_TRUE (parameter->isAutomatable());

        // Bool parameters are checked for their type and default, then the range checks are
        // skipped.
        if (isBool)
        {
            EXPECT_NE (dynamic_cast<CVTRBoolParameter*> (parameter), nullptr);
            EXPECT_EQ (parameter->getDefaultValue(), defaultValue);
            return;
        }

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, minimum);
        EXPECT_FLOAT_EQ (range.end, maximum);
        // An interval of zero means the range is continuous, not stepped.
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FLOAT_EQ (range.skew, skew);
        // The default is held normalised; converting it back compares it in real units, such as 0
        // dB for gain.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), defaultValue);
    };

    for (int i = 0; i < 23; ++i)
    {
        const auto& e = instrumentAndEffects[i];
        check (i, e.id, e.name, e.isBool, e.minimum, e.maximum, e.defaultValue, e.skew, e.label, e.groupPath);
        EXPECT_EQ (dynamic_cast<CVTRGroupParameter*> (parameters[i]), nullptr);
    }

    for (int g = 0; g < 10; ++g)
    {
        for (int w = 0; w < 7; ++w)
        {
            const auto& e = groupWords[w];
            // Group g's word w sits at 23 + 7g + w; the third group's Tune is 23 + 14 + 2 = 39,
            // with ID "2 107".
            const auto index = 23 + 7 * g + w;
            // The trailing space stays in both the name ("Group 3 Tune") and the subgroup ID
            // ("groups/Group 3 ").
            const auto subGroup = "Group " + juce::String (g + 1) + " ";
            check (index, juce::String (g) + " " + juce::String (e.code), subGroup + e.word, false, e.minimum, e.maximum,
                   e.defaultValue, 1.0f, e.label, "groups/" + subGroup);

            auto* groupParameter = dynamic_cast<CVTRGroupParameter*> (parameters[index]);
            ASSERT_NE (groupParameter, nullptr);
            // groupIndex is zero-based, the same number that starts the ID.
            EXPECT_EQ (groupParameter->groupIndex, g);
        }
    }

    // The groups as the host lists them.
    juce::StringArray top, names;

    // Only nodes that are groups are collected; top-level parameters are passed over.
    for (auto* node : p.getParameterTree())
        if (auto* group = node->getGroup())
            top.add (group->getID()), names.add (group->getName() + "|" + group->getSeparator());

    EXPECT_EQ (top.joinIntoString (","), "instrument,fxs,groups");
    EXPECT_EQ (names.joinIntoString (","), "Instrument Parameters|-,Effect Parameters|-,Group Parameters|-");

    juce::StringArray effectGroups, groupGroups;

    // getSubgroups (false) lists direct children only, so [1] is the effects group and [2] the
    // group-parameters group, in the order checked above.
    for (auto* node : *p.getParameterTree().getSubgroups (false)[1])
        effectGroups.add (node->getGroup()->getID() + "=" + node->getGroup()->getName());

    for (auto* node : *p.getParameterTree().getSubgroups (false)[2])
        groupGroups.add (node->getGroup()->getID() + "=" + node->getGroup()->getName());

    EXPECT_EQ (effectGroups.joinIntoString (","), "dist=Distortion Parameters,delay=Delay Parameters,"
                                                  "chorus=Chorus Parameters,reverb=Reverb Parameters");
    ASSERT_EQ (groupGroups.size(), 10);
    // The double space comes from the subgroup ID's trailing space followed by " Parameters".
    EXPECT_EQ (groupGroups[0], "Group 1 =Group 1  Parameters");
    EXPECT_EQ (groupGroups[9], "Group 10 =Group 10  Parameters");
}

TEST (HostParameters, EachWritesItsOwnFieldInTheEnginesUnits)
{
    ScopedHome home;
    CVTR p;
    waitForLoads (p);

    struct Case
    {
        const char* id;
        float normalised;
        size_t offset;      // of the one field written
        bool isInt;
        float expected;
    };

    const Case cases[] = {
        { "2", 0.5f, offsetof (InstrumentParams, gainDb), false, -27.0f },
        { "2", 60.0f / 66.0f, offsetof (InstrumentParams, gainDb), false, 0.0f },
        { "3", 0.25f, offsetof (InstrumentParams, pan), false, -0.5f },
        { "1", 1.0f, offsetof (InstrumentParams, glideMs), false, 1000.0f },
        { "1", 0.5f, offsetof (InstrumentParams, glideMs), false, 31.25f },
        { "10", 0.5f, offsetof (InstrumentParams, filterCutoff), false, 0.03125f },
        { "10", 1.0f, offsetof (InstrumentParams, filterCutoff), false, 1.0f },
        { "4", 0.0f, offsetof (InstrumentParams, lfoRateHz), false, 0.001f },
        { "4", (1.0f - 0.001f) / (20.0f - 0.001f), offsetof (InstrumentParams, lfoRateHz), false, 1.0f },
        { "5", 0.3f, offsetof (InstrumentParams, lfoDepth), false, 0.3f },
        { "200", 1.0f, offsetof (InstrumentParams, distortionOn), true, 1 },
        { "400", 0.2f, offsetof (InstrumentParams, distortionDrive), false, 0.2f },
        { "401", 0.3f, offsetof (InstrumentParams, distortionGain), false, 0.3f },
        { "402", 0.4f, offsetof (InstrumentParams, distortionMix), false, 0.4f },
        { "201", 1.0f, offsetof (InstrumentParams, delayOn), true, 1 },
        { "405", 0.5f, offsetof (InstrumentParams, delayTime), false, 4.0f },
        { "406", 0.6f, offsetof (InstrumentParams, delayFeedback), false, 0.6f },
        { "407", 0.7f, offsetof (InstrumentParams, delayMix), false, 0.7f },
        { "202", 1.0f, offsetof (InstrumentParams, chorusOn), true, 1 },
        { "202", 0.0f, offsetof (InstrumentParams, chorusOn), true, 0 },
        { "409", 0.1f, offsetof (InstrumentParams, chorusDepth), false, 0.1f },
        { "408", 0.2f, offsetof (InstrumentParams, chorusRate), false, 0.2f },
        { "410", 0.3f, offsetof (InstrumentParams, chorusMix), false, 0.3f },
        { "203", 1.0f, offsetof (InstrumentParams, reverbOn), true, 1 },
        { "411", 0.4f, offsetof (InstrumentParams, reverbSize), false, 0.4f },
        { "412", 0.5f, offsetof (InstrumentParams, reverbDamping), false, 0.5f },
        { "413", 0.6f, offsetof (InstrumentParams, reverbWidth), false, 0.6f },
        { "414", 0.7f, offsetof (InstrumentParams, reverbMix), false, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        auto* parameter = parameterWithId (p, c.id);
        ASSERT_NE (parameter, nullptr);

        // Start each field away from the value expected, so the write shows.
        auto* field = reinterpret_cast<uint8_t*> (&p.instrument.params) + c.offset;
        // 12345 and 77 lie outside every range, so no write can leave the field at its starting
        // value by chance.
        const float away = 12345.0f;
        const int32_t awayInt = 77;
        // Every field in the table is four bytes, either an int32 or a float.
        std::memcpy (field, c.isInt ? (const void*) &awayInt : (const void*) &away, 4);

        const auto before = bytesOf (&p.instrument.params, sizeof (InstrumentParams));
        parameter->setValue (c.normalised);
        const auto after = bytesOf (&p.instrument.params, sizeof (InstrumentParams));

        if (c.isInt)
        {
            int32_t value;
            std::memcpy (&value, field, 4);
            EXPECT_EQ (value, (int32_t) c.expected);
        }
        else
        {
            float value;
            std::memcpy (&value, field, 4);
            // The relative 1e-5 tolerance suits large values; the extra 1e-6 keeps expected zeros
            // like 0 dB from needing an exact match.
            EXPECT_NEAR (value, c.expected, std::abs (c.expected) * 1.0e-5f + 1.0e-6f);
        }

        // Every byte outside the written field must be unchanged, so a write touches exactly one
        // field.
        for (size_t i = 0; i < before.size(); ++i)
            if (i < c.offset || i >= c.offset + 4)
                ASSERT_EQ (before[i], after[i]) << "byte " << i << " changed too";
    }
}

TEST (HostParameters, GroupParametersWriteTheGroupAtTheirIndexIfItExists)
{
    // The processor starts on the first instrument, three groups.
    Library lib ({ groupsInstrument ("Three", 3), groupsInstrument ("Two", 2), groupsInstrument ("Twelve", 12) });
    auto& p = *lib.processor;

    // "2 107" is the third group's tune.
    auto untouched0 = groupBytes (p, 0), untouched1 = groupBytes (p, 1);
    // hostSet takes engine units: 12 semitones is the top of Tune's -12..12 range.
    hostSet (p, "2 107", 12.0f);
    EXPECT_EQ (p.instrument.getGroup (2)->params.tuneSemitones, 12.0f);
    EXPECT_EQ (groupBytes (p, 0), untouched0);
    EXPECT_EQ (groupBytes (p, 1), untouched1);

    // A group's gain reaches its zones: the next block plays group 2 (pair 1) 6 dB down.
    hostSet (p, "1 100", -6.0f);
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    const auto block = renderBlock (p, note);
    EXPECT_NEAR (block.getSample (0, 10), rampValue (1000, 10), 1.0e-6f);
    // -6 dB multiplies by 10^(-6/20), about 0.501, while group 1 on channel 0 plays at full level.
    EXPECT_NEAR (block.getSample (2, 10), rampValue (2000, 10) * std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);

    // With two groups the third group's parameter writes nothing.
    ASSERT_TRUE (lib.load (1));
    untouched0 = groupBytes (p, 0);
    untouched1 = groupBytes (p, 1);
    hostSet (p, "2 107", -3.0f);
    // "9 104" is the tenth group's release, also beyond the two groups loaded.
    hostSet (p, "9 104", 2.0f);
    EXPECT_EQ (groupBytes (p, 0), untouched0);
    EXPECT_EQ (groupBytes (p, 1), untouched1);

    // Twelve groups: every group parameter at a value of its own reaches the first ten,
    // and groups 11 and 12 have none.
    ASSERT_TRUE (lib.load (2));
    const auto eleventh = groupBytes (p, 10), twelfth = groupBytes (p, 11);

    for (int g = 0; g < 10; ++g)
    {
        for (const auto& word : { 100, 106, 107, 101, 102, 103, 104 })
        {
            auto* parameter = parameterWithId (p, juce::String (g) + " " + juce::String (word));
            ASSERT_NE (parameter, nullptr);
            // g = 0 writes 0.05 to every word, giving gain -56.7 dB, release 0.1 and tune -10.8; g
            // = 9 writes 0.5, giving -27 dB, 1 and 0.
            parameter->setValue (0.05f * (float) (g + 1));
        }

        const auto& written = p.instrument.getGroup (g)->params;
        EXPECT_FLOAT_EQ (written.gainDb, -60.0f + 66.0f * 0.05f * (float) (g + 1)) << g;
        EXPECT_FLOAT_EQ (written.releaseScale, 2.0f * 0.05f * (float) (g + 1)) << g;
        EXPECT_FLOAT_EQ (written.tuneSemitones, -12.0f + 24.0f * 0.05f * (float) (g + 1)) << g;
    }

    // Groups 11 and 12 have no parameters, so their bytes stay as loaded.
    EXPECT_EQ (groupBytes (p, 10), eleventh);
    EXPECT_EQ (groupBytes (p, 11), twelfth);
}

TEST (HostParameters, ALoadReplacesTheEngineValueButNotTheHostsUntilTheHostWritesAgain)
{
    auto quiet = groupsInstrument ("Quiet", 1);
    quiet.params.gainDb = -10.0f;
    Library lib ({ groupsInstrument ("First", 1), quiet });
    auto& p = *lib.processor;

    hostSet (p, "2", 3.0f);
    auto* gain = parameterWithId (p, "2");
    // The host's normalised value is kept to show the load leaves it alone.
    const auto hostValue = gain->getValue();

    ASSERT_TRUE (lib.load (1));
    // The load puts the instrument's own -10 dB into the engine although the host parameter still
    // says 3 dB.
    EXPECT_EQ (p.instrument.params.gainDb, -10.0f);
    EXPECT_EQ (gain->getValue(), hostValue);

    hostSet (p, "2", 0.0f);
    // The next host write reaches the engine again.
    EXPECT_EQ (p.instrument.params.gainDb, 0.0f);
}

TEST (HostParameters, WritesMadeWhileALoadHoldsTheInstrumentLandWhenItHasFinished)
{
    // The second instrument's sample is missing: its load waits, holding the instrument,
    // until the question about the sample is answered.
    Library lib ({ groupsInstrument ("First", 2), wavePathInstrument ("Waiting", { "nowhere/missing.wav" }) });
    auto& p = *lib.processor;

    std::function<void (const juce::File&)> heldAnswer;
    // Replacing the folder question with a callback that only stores the answer stops the load
    // until the test calls it.
    p.sampleLocator().askForSampleFolder = [&] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> answer)
    {
        heldAnswer = std::move (answer);
    };

    p.loadInstrument (1, {}, {}, false);
    // Once the answer is held, the load is waiting and holds the instrument.
    ASSERT_TRUE (pumpUntil ([&] { return heldAnswer != nullptr; }));

    // From another thread too, as hosts do; neither may wait for the load.
    std::thread other ([&] { hostSet (p, "405", 2.0f); hostSet (p, "0 100", -20.0f); });
    // The join returns, so the writes from another thread did not wait for the held load either.
    other.join();
    hostSet (p, "2", -12.0f);
    hostSet (p, "1 101", 0.5f);   // a group the new instrument won't have

    // An empty folder answers the question with nothing found, and the load carries on.
    heldAnswer ({});
    ASSERT_TRUE (waitForLoads (p));
    ASSERT_EQ (p.loadedInstrumentPath(), lib.paths[1]);

    EXPECT_EQ (p.instrument.params.gainDb, -12.0f);
    EXPECT_EQ (p.instrument.params.delayTime, 2.0f);
    // The new instrument has one group, so the write to the second group ("1 101") is dropped
    // while the one to group 0 lands.
    ASSERT_EQ (p.instrument.getNumGroups(), 1);
    EXPECT_EQ (p.instrument.getGroup (0)->params.gainDb, -20.0f);
}

TEST (HostParameters, AWriteOnTheAudioThreadAllocatesNothing)
{
    Library lib ({ groupsInstrument ("Three", 3) });
    auto& p = *lib.processor;
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;
    // Reserving MIDI storage up front keeps the empty buffer from allocating later.
    midi.ensureSize (64);

    std::thread audio ([&]
    {
        const juce::ScopedLock callback (p.getCallbackLock());
        p.processBlock (buffer, midi);   // this thread is now the audio thread

        // The counter starts after the first processBlock, so one-time allocations of that call
        // are not counted.
        vtr::test::ScopedAllocationCounter counter;

        for (int round = 0; round < 3; ++round)
        {
            for (auto* parameter : p.getParameters())
                parameter->setValue (0.1f * (float) (round + 1));

            p.processBlock (buffer, midi);
        }

        EXPECT_EQ (counter.getCount(), 0u);
    });

    audio.join();
    // The last round writes 0.3; the decay scale spans 0..2, so 0.6.
    EXPECT_FLOAT_EQ (p.instrument.getGroup (2)->params.decayScale, 0.6f);
}

TEST (HostParameters, WritesFromSeveralThreadsWhileBlocksRenderAndLoadsReplaceTheGroups)
{
    Library lib ({ groupsInstrument ("Three", 3), groupsInstrument ("Twelve", 12), groupsInstrument ("One", 1) });
    auto& p = *lib.processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        // The same note-on is sent with every block the thread renders.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        while (! stop)
        {
            const auto block = renderBlock (p, midi);
            // A finite magnitude means no NaN or infinity reached the output while writes and
            // loads ran.
            EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 64)));
            ++blocks;
            std::this_thread::yield();
        }
    });

    std::vector<std::thread> writers;

    for (int t = 0; t < 3; ++t)
    {
        writers.emplace_back ([&, t]
        {
            // Seeding with t + 1 gives each writer its own sequence, repeated identically from run
            // to run.
            juce::Random random (t + 1);
            const auto& parameters = p.getParameters();

            while (! stop)
                parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
        });
    }

    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE (lib.load (i % 3));

    // On a loaded machine the loads may all end before the audio thread was first
    // scheduled: it renders at least one block before it stops.
    while (blocks.load() == 0)
        std::this_thread::yield();

    stop = true;
    audio.join();

    for (auto& writer : writers)
        writer.join();

    // At least one block rendered, so the writes and loads met real rendering.
    EXPECT_GT (blocks.load(), 0);

    // Once the threads are gone, a write lands as usual.
    hostSet (p, "2", -30.0f);
    hostSet (p, "0 100", -3.0f);
    // Both the instrument's and group 0's writes land, showing the threads and loads left the
    // parameter path working.
    EXPECT_EQ (p.instrument.params.gainDb, -30.0f);
    EXPECT_EQ (p.instrument.getGroup (0)->params.gainDb, -3.0f);
}
