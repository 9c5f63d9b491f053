// The settings file (where it lives, its format, the instrument folder it keeps) and the
// search for samples that are missing while an instrument loads.
#include "InstrumentFixtures.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"

#include <cstring>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    /** Answers the processor's folder questions from a script, recording what it asked. */
    struct FolderAnswers
    {
        explicit FolderAnswers (CVTR& p)
        {
            p.sampleLocator().askForSampleFolder = [this] (const juce::String& title, const juce::File& start,
                                           std::function<void (const juce::File&)> onChosen)
            {
                titles.add (title);
                startFolders.add (start.getFullPathName());
                const auto answer = answers.isEmpty() ? juce::String() : answers[juce::jmin (asked++, answers.size() - 1)];
                onChosen (answer.isEmpty() ? juce::File() : juce::File (answer));
            };
        }

        juce::StringArray answers;     // folder per question (the last repeats); empty = cancel
        juce::StringArray titles, startFolders;
        int asked = 0;
    };

    int zonesOfFirstGroup (CVTR& p)
    {
        return p.instrument.getNumGroups() > 0 ? p.instrument.getGroup (0)->getNumZones() : -1;
    }

    /** A library of one instrument (lib/Kit/Kit.vtn) with WAVE samples at the stored
        paths, and a processor on an empty library: the test puts files and answers in
        place, then load() scans the library, which loads the instrument. */
    struct MissingSampleSetup
    {
        MissingSampleSetup (const std::vector<std::string>& samplePaths)
        {
            writeInstrument (lib / "Kit/Kit.vtn", wavePathInstrument ("Kit", samplePaths));
            processor = std::make_unique<CVTR>();
            answers = std::make_unique<FolderAnswers> (*processor);
        }

        bool load()
        {
            processor->scanInstrumentFolder (lib.path());
            return waitForLoads (*processor) && processor->lastLoadSucceeded();
        }

        TempFolder lib;
        std::unique_ptr<CVTR> processor;
        std::unique_ptr<FolderAnswers> answers;
    };
}

//==============================================================================
TEST (Settings, BinaryFileInTheConfigFolderKeepsTheScannedFolderUnderTheMakersKey)
{
    ScopedHome home;
    TempFolder lib;
    EXPECT_EQ (PluginSettings::location(), home.settingsFile());

    // Instruments by another author: the folder is still stored where start-up reads it.
    writeInstrument (lib / "Lead.vtn", rampInstrument ("Lead", 1000, "Someone Else"));

    {
        CVTR p;
        p.scanInstrumentFolder (lib.path());
        EXPECT_TRUE (waitForLoads (p));
        EXPECT_EQ (p.authorName(), "Someone Else");

        // Written at once, not 3 s later.
        ASSERT_TRUE (home.settingsFile().existsAsFile());
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (home.settingsFile().loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "PROP");   // uncompressed binary

    juce::PropertiesFile file (home.settingsFile(), PluginSettings::options());
    EXPECT_EQ (file.getAllProperties().size(), 1);
    EXPECT_EQ (file.getValue ("KORVANE:CALDERA VST.instruments"), lib.path());

    // The next instance starts from that folder.
    CVTR next;
    EXPECT_EQ (next.instrumentFolder(), lib.path());
    EXPECT_EQ (next.getNumPrograms(), 1);
    EXPECT_TRUE (waitForLoads (next));
}

TEST (Settings, StoredFolderIsUsedOnlyWhenItIsOneExistingFolder)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "a/One.vtn", rampInstrument ("One"));
    writeInstrument (lib / "b/Two.vtn", rampInstrument ("Two"));
    const auto defaultFolder = CVTR::defaultInstrumentFolderFor (CVTR::getModulePath());

    struct Case { juce::String stored; juce::String expected; };
    const Case cases[] = {
        { (lib / "a").getFullPathName(),                                   (lib / "a").getFullPathName() },
        { (lib / "a").getFullPathName() + ";" + (lib / "b").getFullPathName(), defaultFolder },
        { (lib / "gone").getFullPathName(),                                 defaultFolder },
        { (lib / "a/One.vtn").getFullPathName(),                            defaultFolder },
        { "relative",                                                       defaultFolder },
    };

    for (const auto& c : cases)
    {
        storeInstrumentFolder (c.stored);
        CVTR p;
        EXPECT_EQ (p.instrumentFolder(), c.expected) << c.stored;
        EXPECT_TRUE (waitForLoads (p));
    }

    // Keys are read without regard to letter case, as files written elsewhere may have them.
    {
        auto settings = PluginSettings::open();
        settings->clear();
        settings->setValue ("korvane:caldera vst.INSTRUMENTS", (lib / "b").getFullPathName());
        ASSERT_TRUE (settings->save());
    }

    CVTR p;
    EXPECT_EQ (p.instrumentFolder(), (lib / "b").getFullPathName());
    EXPECT_TRUE (waitForLoads (p));
}

TEST (Settings, XdgConfigHomeMustBeAbsolute)
{
    ScopedHome home;
    const auto byDefault = home.home / ".config/Vantle Sampler Player/pluginsettings.dat";

    ::setenv ("XDG_CONFIG_HOME", (home.home / "elsewhere").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (PluginSettings::location(), home.home / "elsewhere/Vantle Sampler Player/pluginsettings.dat");

    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (PluginSettings::location(), byDefault);

    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (PluginSettings::location(), byDefault);
}

//==============================================================================
TEST (MissingSamples, FoundBelowTheirOwnFolderOrTheMissingFolderWithoutAsking)
{
    ScopedHome home;

    struct Case { const char* where; bool setMissingFolder; };
    const Case cases[] = {
        { "Kit/Samples/Drums/kick.wav",  false },   // below the folder it was meant to be in
        { "Elsewhere/kick.wav",          false },   // no missing folder yet: the instrument folder
        { "Elsewhere/deep/kick.wav",     true },    // below the missing folder
        { "Kit/Samples/KICK.WAV",        false },   // letter case ignored
    };

    for (const auto& c : cases)
    {
        MissingSampleSetup setup ({ "Samples/kick.wav" });
        TempFolder other;

        if (c.setMissingFolder)
        {
            // Outside the library, where the user pointed before.
            writeWave (other / c.where);
            setup.processor->settings->setValue (PluginSettings::missingFolderKey, other.path());
        }
        else
        {
            writeWave (setup.lib / c.where);
        }

        ASSERT_TRUE (setup.load()) << c.where;
        EXPECT_EQ (zonesOfFirstGroup (*setup.processor), 1) << c.where;
        EXPECT_EQ (setup.answers->asked, 0) << c.where;
    }
}

TEST (MissingSamples, TheUserIsAskedForAFolderWhichIsRemembered)
{
    ScopedHome home;
    MissingSampleSetup setup ({ "Samples/snare.wav" });
    TempFolder chosen;
    writeWave (chosen / "sub/snare.wav", 250);
    setup.answers->answers = { chosen.path() };

    ASSERT_TRUE (setup.load());
    ASSERT_EQ (setup.answers->titles, juce::StringArray ("Locate Sample Folder for snare.wav"));
    EXPECT_EQ (setup.answers->startFolders[0], setup.lib.path());   // the library, until a folder is chosen
    ASSERT_EQ (zonesOfFirstGroup (*setup.processor), 1);
    EXPECT_EQ (setup.processor->instrument.getGroup (0)->getZone (0)->getNumFrames(), 250u);
    EXPECT_EQ (setup.processor->settings->getValue (PluginSettings::missingFolderKey), chosen.path());

    // Kept for the next instance.
    setup.processor.reset();
    EXPECT_EQ (PluginSettings::open()->getValue (PluginSettings::missingFolderKey), chosen.path());
}

TEST (MissingSamples, ThreeFailedPromptsEndTheQuestionsForThatLoad)
{
    ScopedHome home;
    TempFolder wrong;
    writeWave (wrong / "unrelated.wav");

    // Cancelled, and a folder without the file (still remembered): both count as failed.
    for (const auto& answers : { juce::StringArray(), juce::StringArray (wrong.path()) })
    {
        MissingSampleSetup setup ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" });
        setup.answers->answers = answers;

        ASSERT_TRUE (setup.load());
        EXPECT_EQ (setup.answers->titles, juce::StringArray ({ "Locate Sample Folder for a.wav",
                                                               "Locate Sample Folder for b.wav",
                                                               "Locate Sample Folder for c.wav" }));
        EXPECT_EQ (zonesOfFirstGroup (*setup.processor), 0);
        EXPECT_EQ (setup.processor->settings->getValue (PluginSettings::missingFolderKey), answers.joinIntoString (""));
    }
}

TEST (MissingSamples, AFoundPathMustFitTheEnginesAnswer)
{
    ScopedHome home;
    TempFolder lib;
    CVTR p;
    FolderAnswers answers (p);

    // Full paths of exactly 511 and 512 bytes: the engine's buffer holds 511 and a zero;
    // a longer path is no answer, and nothing is written past the buffer.
    for (const int length : { 511, 512 })
    {
        auto folder = lib / juce::String (length);
        const auto missing = folder.getChildFile ("x.wav").getFullPathName();
        auto remaining = length - missing.length();

        while (remaining > 0)
        {
            auto part = juce::jmin (200, remaining - 1);

            if (remaining - (part + 1) == 1)
                --part;

            ASSERT_GT (part, 0);
            folder = folder.getChildFile (juce::String::repeatedString ("d", part));
            remaining -= part + 1;
        }

        const auto wave = writeWave (folder.getChildFile ("x.wav"));
        ASSERT_EQ (wave.getFullPathName().getNumBytesAsUTF8(), (size_t) length);

        char buffer[600];
        std::memset (buffer, 'Z', sizeof (buffer));
        std::atomic<bool> done { false };

        std::thread loader ([&]
        {
            p.locateMissingSample (missing.toStdString(), buffer);
            done = true;
        });

        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
        loader.join();

        EXPECT_EQ (juce::String (buffer), length == 511 ? wave.getFullPathName() : juce::String()) << length;
        EXPECT_EQ (answers.asked, 0);

        for (size_t i = 512; i < sizeof (buffer); ++i)
            ASSERT_EQ (buffer[i], 'Z') << i;
    }
}

TEST (MissingSamples, FileNamesAreTakenLiterally)
{
    TempFolder lib;
    writeWave (lib / "one/kick.wav");
    writeWave (lib / "two/Snare.WAV");

    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        { "kick.wav",  "one/kick.wav" },
        { "KICK.wav",  "one/kick.wav" },
        { "snare.wav", "two/Snare.WAV" },
        { "k?ck.wav",  nullptr },
        { "*.wav",     nullptr },
        { "",          nullptr },
    };

    const auto list = (lib / "one").getFullPathName() + ";" + (lib / "two").getFullPathName();

    for (const auto& c : cases)
        EXPECT_EQ (CVTR::findFileInFolders (list, c.name),
                   c.expected != nullptr ? (lib / c.expected).getFullPathName() : juce::String()) << c.name;
}
