#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** One processor's handle on the settings file that every instance of both plug-in
    formats shares (see PluginSettings for where it lives and its format).

    Threads: the message thread (and the processor's constructor and destructor). The
    handle keeps its own copy of the values; getValue and setValue go to that copy. */
class SettingsFile
{
public:
    /** Opens (reads) the file; a missing or unreadable file reads as empty. */
    SettingsFile();
    ~SettingsFile();

    juce::String getValue (juce::StringRef key, const juce::String& defaultValue = {}) const;
    void setValue (const juce::String& key, const juce::String& value);

    /** Writes the file now if something changed since it was last written. */
    void saveIfNeeded();

private:
    std::unique_ptr<juce::PropertiesFile> file;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
