#include "plugin/PluginSettings.h"

#include <cstdlib>

juce::String PluginSettings::instrumentFolderKey (const juce::String& maker, const juce::String& pluginName)
{
    return maker + ":" + pluginName + ".instruments";
}

juce::PropertiesFile::Options PluginSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "pluginsettings";
    o.filenameSuffix = "dat";
    o.folderName = "Vantle Sampler Player";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = true;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsBinary;
    o.processLock = nullptr;
    return o;
}

juce::File PluginSettings::location()
{
    const auto o = options();
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_LINUX || JUCE_BSD
    // The framework puts Linux settings straight into the home folder and only reads
    // XDG_CONFIG_HOME from user-dirs.dirs; the XDG rule is the environment variable when
    // it holds an absolute path, else ~/.config.
    if (const char* configHome = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (configHome);

        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            folder = juce::File (path);
    }
   #endif

    return folder.getChildFile (o.folderName).getChildFile (o.applicationName + "." + o.filenameSuffix);
}

std::unique_ptr<juce::PropertiesFile> PluginSettings::open()
{
    return std::make_unique<juce::PropertiesFile> (location(), options());
}
