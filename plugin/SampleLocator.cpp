#include "plugin/SampleLocator.h"

#include "plugin/FolderSearch.h"
#include "plugin/PluginSettings.h"
#include "plugin/SettingsFile.h"

#include <cstring>

namespace
{
    juce::String fileNameOf (const juce::String& path)
    {
        // Sample paths written on Windows keep their backslashes.
        return path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    }
}

SampleLocator::SampleLocator (std::shared_ptr<MessageThreadLink> link, SettingsFile& settingsFile,
                              std::function<juce::String()> folder)
    : messageLink (std::move (link)), settings (settingsFile), instrumentFolder (std::move (folder))
{
    askForSampleFolder = [this] (const juce::String& title, const juce::File& start,
                                 std::function<void (const juce::File&)> onChosen)
    {
        askWithChooser (title, start, std::move (onChosen));
    };
}

SampleLocator::~SampleLocator()
{
    chooser.reset();
}

//==============================================================================
void SampleLocator::locate (const std::string& samplePath, char answer[512], const std::function<bool()>& stillWanted)
{
    answer[0] = 0;

    const auto path = juce::String::fromUTF8 (samplePath.data(), (int) samplePath.size());
    ++questionsWaiting;
    const juce::ScopeGuard answered { [this] { --questionsWaiting; } };
    const auto found = messageLink->ask ([this, path] (const MessageThreadLink::ReplyPtr& reply)
    {
        resolve (path, [reply] (const juce::String& file) { reply->send (file); });
    }, stillWanted);

    // A path that does not fit the engine's buffer is no answer.
    const auto bytes = found.getNumBytesAsUTF8();

    if (bytes > 0 && bytes < 512)
    {
        std::memcpy (answer, found.toRawUTF8(), bytes);
        answer[bytes] = 0;
    }
}

void SampleLocator::withdraw()
{
    messageLink->answerWaiting();

    if (juce::MessageManager::existsAndIsCurrentThread())
        closeChooser();
    else
        messageLink->post ([this] { closeChooser(); });
}

void SampleLocator::closeChooser()
{
    chooser.reset();
}

//==============================================================================
juce::String SampleLocator::findFileInFolders (const juce::String& folderList, const juce::String& fileName)
{
    return FolderSearch::findFileByName (FolderSearch::splitFolderList (folderList), fileName);
}

void SampleLocator::resolve (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved)
{
    const auto fileName = fileNameOf (samplePath);

    if (fileName.isEmpty())
    {
        onResolved ({});
        return;
    }

    // 1. Where it was meant to be, all subfolders included.
    if (juce::File::isAbsolutePath (samplePath) && samplePath.startsWithChar ('/'))
    {
        const auto ownFolder = juce::File (samplePath).getParentDirectory().getFullPathName();
        const auto found = FolderSearch::findFileByName (juce::StringArray (ownFolder), fileName);

        if (found.isNotEmpty())
        {
            onResolved (found);
            return;
        }
    }

    // 2. The folder the user last pointed to; until there is one, the instrument folder.
    auto missingFolder = settings.getValue (PluginSettings::missingFolderKey);

    if (missingFolder.isEmpty())
        missingFolder = instrumentFolder();

    const auto found = findFileInFolders (missingFolder, fileName);

    if (found.isNotEmpty())
    {
        onResolved (found);
        return;
    }

    // 3. Ask. The loader waits; the message thread does not.
    auto start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (const auto& folder : FolderSearch::splitFolderList (missingFolder))
    {
        if (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
        {
            start = juce::File (folder);
            break;
        }
    }

    askForSampleFolder ("Locate Sample Folder for " + fileName, start,
                        [this, link = messageLink, fileName, onResolved] (const juce::File& chosen)
    {
        if (link->isClosed() || chosen == juce::File())
        {
            onResolved ({});
            return;
        }

        const auto folder = chosen.getFullPathName();
        settings.setValue (PluginSettings::missingFolderKey, folder);
        onResolved (FolderSearch::findFileByName (juce::StringArray (folder), fileName));
    });
}

bool SampleLocator::isDisplayAvailable()
{
   #if JUCE_LINUX || JUCE_BSD
    // Without an X server the framework has no display, and a dialog would dereference
    // the missing one while it places itself.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
   #else
    return true;
   #endif
}

void SampleLocator::askWithChooser (const juce::String& title, const juce::File& startFolder,
                                    std::function<void (const juce::File&)> onChosen)
{
    // Hosts also run plug-ins with no display at all (command-line renderers, render
    // servers, plug-in scanners): there is nobody to ask, so the sample is not found.
    if (! isDisplayAvailable())
    {
        onChosen ({});
        return;
    }

    chooser = std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
}
