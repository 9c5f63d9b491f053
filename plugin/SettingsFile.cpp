#include "plugin/SettingsFile.h"

#include "plugin/PluginSettings.h"

SettingsFile::SettingsFile()
    : file (PluginSettings::open())
{
}

SettingsFile::~SettingsFile() = default;

juce::String SettingsFile::getValue (juce::StringRef key, const juce::String& defaultValue) const
{
    return file->getValue (key, defaultValue);
}

void SettingsFile::setValue (const juce::String& key, const juce::String& value)
{
    file->setValue (key, value);
}

void SettingsFile::saveIfNeeded()
{
    file->saveIfNeeded();
}
