// A home folder of a test's own, for the plug-ins installed into it, their instruments and
// their settings file, plus the helpers that fill it.
#pragma once

#include "support/VtnWriter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vtr::test
{

/** Points HOME and XDG_CONFIG_HOME (where the plug-ins keep their settings file) at a new
    temporary folder for its lifetime, then restores both and deletes the folder. */
struct ScopedHome
{
    ScopedHome()
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    /** The plug-ins' settings file below this home. */
    juce::File settingsFile() const { return folder.getChildFile (".config/Vantle Sampler Player/pluginsettings.dat"); }

    juce::File library() const { return folder.getChildFile ("Instruments"); }

    /** Makes the library the instrument folder the plug-ins start from. */
    void storeLibrary() const;

    juce::String previousHome { std::getenv ("HOME") }, previousConfig { std::getenv ("XDG_CONFIG_HOME") };
    juce::File folder { juce::File::createTempFile ("vtrhome") };
};

inline juce::PropertiesFile::Options pluginSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    options.ignoreCaseOfKeyNames = true;
    return options;
}

/** Stores `instruments` as the instrument folder in the settings file `settingsFile`. */
inline void storeInstrumentFolder (const juce::File& settingsFile, const juce::File& instruments)
{
    juce::PropertiesFile settings (settingsFile, pluginSettingsOptions());
    settings.setValue ("KORVANE:CALDERA VST.instruments", instruments.getFullPathName());
    ASSERT_TRUE (settings.save());
}

/** The instrument folder the settings file `settingsFile` holds. */
inline juce::String storedInstrumentFolder (const juce::File& settingsFile)
{
    return juce::PropertiesFile (settingsFile, pluginSettingsOptions()).getValue ("KORVANE:CALDERA VST.instruments");
}

inline void ScopedHome::storeLibrary() const { storeInstrumentFolder (settingsFile(), library()); }

/** Writes `inst` to `file`, creating its folder. */
inline void writeInstrument (const juce::File& file, const VtnInstrument& inst)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeFile (file.getFullPathName().toStdString(), encodeVtn (inst)));
}

} // namespace vtr::test
