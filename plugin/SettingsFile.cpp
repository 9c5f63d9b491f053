#include "plugin/SettingsFile.h"

#include "plugin/PluginSettings.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace
{
    /** An exclusive advisory lock on the folder that holds the settings file, for one
        read-change-write. Taken through a descriptor of its own, so it also keeps apart
        two instances in one process. A lock that can't be had within two seconds (a
        stuck process, a file system without locks) is done without rather than hang. */
    class ScopedFolderLock
    {
    public:
        ScopedFolderLock (const juce::File& settingsFile, bool forWriting)
        {
           #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
            const auto folder = settingsFile.getParentDirectory();

            // A reader needs no lock where there is no file yet; a writer makes the folder.
            if (forWriting ? ! folder.createDirectory().wasOk() : ! folder.isDirectory())
                return;

            descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

            if (descriptor < 0)
                return;

            for (int attempt = 0; attempt < 400; ++attempt)
            {
                if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
                    return;

                if (errno != EWOULDBLOCK && errno != EINTR)
                    break;

                juce::Thread::sleep (5);
            }

            ::close (descriptor);
            descriptor = -1;
           #else
            juce::ignoreUnused (settingsFile, forWriting);
           #endif
        }

        ~ScopedFolderLock()
        {
           #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
            if (descriptor >= 0)
            {
                ::flock (descriptor, LOCK_UN);
                ::close (descriptor);
            }
           #endif
        }

    private:
        int descriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (ScopedFolderLock)
    };
}

SettingsFile::SettingsFile()
{
    const ScopedFolderLock lock (PluginSettings::location(), false);
    file = PluginSettings::open();
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

juce::String SettingsFile::getValue (juce::StringRef key, const juce::String& defaultValue) const
{
    const ScopedFolderLock lock (file->getFile(), false);
    file->reload();
    return file->getValue (key, defaultValue);
}

void SettingsFile::setValue (const juce::String& key, const juce::String& value)
{
    const ScopedFolderLock lock (file->getFile(), true);
    file->reload();
    file->setValue (key, value);
    file->save();
}

void SettingsFile::saveIfNeeded()
{
    if (! file->needsToBeSaved())
        return;

    const ScopedFolderLock lock (file->getFile(), true);
    file->save();
}
