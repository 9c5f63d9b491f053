#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The settings file that every instance of both plug-in formats shares on a machine:
    "pluginsettings.dat" in the folder "Vantle Sampler Player" of the user's
    application-data folder (~/.config, or $XDG_CONFIG_HOME, on Linux; %APPDATA% on
    Windows), in the framework's binary property format. */
class PluginSettings
{
public:
    /** The folder last chosen in the missing-sample dialog. */
    static constexpr const char* missingFolderKey = "missing folder";

    /** The folder of the instrument file last opened by hand. */
    static constexpr const char* loadInstrumentKey = "load instrument";

    /** The key of the instrument folder list: maker + ":" + plug-in name + ".instruments". */
    static juce::String instrumentFolderKey (const juce::String& maker, const juce::String& pluginName);

    static juce::PropertiesFile::Options options();

    /** Where the file lives for the current user. */
    static juce::File location();

    /** Opens (reads) the settings file; a missing or unreadable file reads as empty. */
    static std::unique_ptr<juce::PropertiesFile> open();
};
