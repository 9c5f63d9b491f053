#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** One processor's handle on the settings file that every instance of both plug-in
    formats shares (see PluginSettings for where it lives and its format).

    Several instances, in this process or others, may change the file at the same time:
    every read takes the file as it is on disk now, and every change re-reads the file,
    changes its one key and writes the file back at once, all under an advisory lock on
    the settings folder. So one instance's change never undoes another's.

    Threads: the message thread (and the processor's constructor and destructor). */
class SettingsFile
{
public:
    /** Opens (reads) the file; a missing or unreadable file reads as empty. */
    SettingsFile();
    ~SettingsFile();

    juce::String getValue (juce::StringRef key, const juce::String& defaultValue = {}) const;
    void setValue (const juce::String& key, const juce::String& value);

    /** Writes the file now if a change could not be written when it was made. */
    void saveIfNeeded();

private:
    std::unique_ptr<juce::PropertiesFile> file;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
