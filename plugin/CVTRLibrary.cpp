// The processor's instrument library, programs, instrument loading and its answers to
// the engine's callbacks.
#include "plugin/CVTR.h"

#include "editor/CVTRGUI.h"
#include "plugin/FolderSearch.h"
#include "plugin/InstrumentScan.h"
#include "plugin/PluginSettings.h"

#include <cstring>

namespace
{
    // Splits at the last forward slash or backslash. For example, "C:\lib\a.wav" has its last
    // backslash at index 6, so the result is "a.wav". With no separator at all, -1 + 1 gives 0 and
    // the whole path comes back.
    juce::String fileNameOf (const juce::String& path)
    {
        // Sample paths written on Windows keep their backslashes.
        return path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    }
}

//==============================================================================
void CVTR::scanInstrumentFolder (juce::String folderList)
{
    // The scan runs without libraryLock, so readers of the library are held up only for the swap
    // below.
    auto found = InstrumentScan::scan (folderList);

    {
        const juce::ScopedLock library (libraryLock);
        // After the swap, found.paths holds the old list. Names are rebuilt and keyed by full
        // path, on the rule that found.names runs parallel to found.paths.
        instrumentPaths.swapWith (found.paths);
        instrumentNames.clear();

        for (int i = 0; i < instrumentPaths.size(); ++i)
            instrumentNames.set (instrumentPaths.getReference (i).getFullPathName(), found.names[i]);

        // No program counts as current until a load sets the index.
        currentInstrumentIndex = -1;
        instrumentFolder = folderList;

        if (found.author.isNotEmpty())
            authorName = found.author;
    }

    // An empty scan loads nothing and does not store the folder in the settings, though
    // instrumentFolder above has already taken the new list.
    if (instrumentPaths.isEmpty())
        return;

    // An empty path makes loadInstrument resolve index 0 to the first file of the new list.
    loadInstrument (0, {}, {}, false);

    if (settings != nullptr)
    {
        settings->setValue (instrumentFolderKey(), folderList);
        settings->saveIfNeeded();
    }
}

//==============================================================================
int CVTR::getNumPrograms()
{
    const juce::ScopedLock library (libraryLock);
    return instrumentPaths.size();
}

int CVTR::getCurrentProgram()
{
    // The loaded path is read before libraryLock is taken. An exact string match gives the
    // program; when nothing matches, program 0 is reported.
    const auto loaded = loadedInstrumentPath.get();
    const juce::ScopedLock library (libraryLock);

    for (int i = 0; i < instrumentPaths.size(); ++i)
        if (instrumentPaths.getReference (i).getFullPathName() == loaded)
            return i;

    return 0;
}

void CVTR::setCurrentProgram (int index)
{
    loadInstrument (index, {}, {}, false);
}

const juce::String CVTR::getProgramName (int index)
{
    const juce::ScopedLock library (libraryLock);

    if (! juce::isPositiveAndBelow (index, instrumentPaths.size()))
        return {};

    // An index in range whose name is missing from the map gives an empty name.
    return instrumentNames[instrumentPaths.getReference (index).getFullPathName()];
}

int CVTR::getNumRows()
{
    return getNumPrograms();
}

void CVTR::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // Even rows are white and odd rows tinted, so neighbouring rows stay apart.
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff3875d7));
    else
        g.fillAll (juce::Colour (row % 2 == 0 ? 0xffffffffu : 0xffedf3feu));

    g.setColour (juce::Colour (rowIsSelected ? 0xffffffffu : 0xff000000u));
    g.drawText (getProgramName (row), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void CVTR::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    loadInstrument (row, {}, {}, false);
}

//==============================================================================
void CVTR::loadInstrument (int index, juce::String path, juce::MemoryBlock state, bool applyStateIfSame)
{
    // Once shutdown has begun, no new job is queued.
    if (shuttingDown)
        return;

    {
        const juce::ScopedLock library (libraryLock);

        // An empty path with an index in range takes that file. A given path looks up its index
        // without regard to case; if the path is not in the list, the index stays as passed.
        if (path.isEmpty() && juce::isPositiveAndBelow (index, instrumentPaths.size()))
        {
            path = instrumentPaths.getReference (index).getFullPathName();
        }
        else if (path.isNotEmpty())
        {
            for (int i = 0; i < instrumentPaths.size(); ++i)
            {
                if (instrumentPaths.getReference (i).getFullPathName().compareIgnoreCase (path) == 0)
                {
                    index = i;
                    break;
                }
            }
        }
    }

    std::string ignored;
    // The header colour is read before loadRequestLock is taken; an empty path gives 0.
    const auto colour = path.isNotEmpty() ? vtr::VInstrument::readFileHeader (toStdString (path), ignored, true) : 0u;

    const juce::ScopedLock request (loadRequestLock);

    // The compare is exact. An empty path here means the index was out of range and no path was
    // given, so nothing is loaded.
    if (path.isEmpty() || path == requestedInstrumentPath.get())
    {
        // Already requested: only the state travels, behind the load of that path if it
        // is still queued or running.
        if (applyStateIfSame && state.getSize() > 0)
        {
            // The state job takes its own generation, so the earlier load's finishJob no longer
            // clears `loading`.
            const auto generation = ++loadGeneration;
            loading = true;
            loadPool.addJob ([this, state = std::move (state), generation] { runApplyStateJob (state, generation); });
        }

        return;
    }

    const auto generation = ++loadGeneration;
    loading = true;
    // The path counts as requested from now on, so a second request for it before the job runs is
    // treated as a duplicate.
    requestedInstrumentPath = path;

    const auto showOverlay = [colour] (CVTRGUI& editor)
    {
        editor.setLoadingColour (colour);
        editor.showLoadingOverlay (1000);
    };

    // On the message thread the overlay is shown at once. Elsewhere it is posted, and the editor
    // is looked up again when the post runs, since it may have closed by then.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (auto* editor = getLiveEditor())
            showOverlay (*editor);
    }
    else if (getLiveEditor() != nullptr)
    {
        messageLink->post ([this, showOverlay]
        {
            if (auto* editor = getLiveEditor())
                showOverlay (*editor);
        });
    }

    // Queued jobs are dropped; a running one finishes first. The caller never waits for it.
    loadPool.removeAllJobs (false, 0);
    loadPool.addJob ([this, job = LoadJob { path, index, std::move (state), generation }] { runLoadJob (job); });
}

void CVTR::runLoadJob (const LoadJob& job)
{
    if (shuttingDown)
        return;

    juce::MessageManager::callAsync ([] { juce::MouseCursor::showWaitCursor(); });
    suspendProcessing (true);

    bool succeeded = false;

    {
        // While the engine loads under instrumentLock, real-time blocks fail tryEnter and stay
        // silent.
        const juce::ScopedLock engine (instrumentLock);
        succeeded = instrument.loadFromFile (toStdString (job.path));

        if (succeeded)
        {
            loadedInstrumentPath = job.path;
            currentInstrumentIndex = job.index;
            // State is applied only to an instrument that loaded; after a failure
            // loadedInstrumentPath keeps its old value.
            applyState (job.state);
        }

        // Inside the lock, a pending rate reaches the engine before processing resumes.
        applyPendingSampleRate();
    }

    // A rate that arrived while the lock was held: prepareToPlay could not take it then.
    applyPendingSampleRate();

    lastLoadSucceeded = succeeded;
    suspendProcessing (false);
    juce::MessageManager::callAsync ([] { juce::MouseCursor::hideWaitCursor(); });

    if (! succeeded)
    {
        // Asking for the same file again tries again.
        const juce::ScopedLock request (loadRequestLock);

        // The request is cleared only if it still names this path, so a newer request is not
        // erased.
        if (requestedInstrumentPath == job.path)
            requestedInstrumentPath = juce::String();
    }

    finishJob (job.generation);

    if (! shuttingDown && getLiveEditor() != nullptr)
    {
        // The loader thread waits for the reply, so the editor has been updated before this job
        // returns.
        messageLink->ask ([this, path = job.path, succeeded] (const MessageThreadLink::ReplyPtr& reply)
        {
            loadFinishedCallback (path, succeeded);
            reply->send ({});
        });
    }
}

void CVTR::runApplyStateJob (const juce::MemoryBlock& state, juce::uint64 generation)
{
    if (! shuttingDown)
    {
        suspendProcessing (true);

        {
            const juce::ScopedLock engine (instrumentLock);
            applyState (state);
        }

        suspendProcessing (false);
    }

    finishJob (generation);
}

void CVTR::finishJob (juce::uint64 generation)
{
    // `loading` stays set until the last job requested has ended.
    const juce::ScopedLock request (loadRequestLock);

    // For example, a load with generation 5 followed by a state job with generation 6:
    // finishJob(5) sees 5 ≠ 6 and leaves `loading` set, and only finishJob(6) clears it.
    if (generation == loadGeneration)
        loading = false;
}

void CVTR::loadFinishedCallback (const juce::String& path, bool succeeded)
{
    if (auto* editor = getLiveEditor())
    {
        // The overlay is hidden on both outcomes. The skin is rebuilt and the host told only after
        // success; a failure opens an asynchronous native message box.
        editor->hideLoadingOverlay();

        if (succeeded)
            editor->rebuildSkin();
    }

    if (succeeded)
        updateHostDisplay();
    else
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, pluginName,
                                                     "Unable to load this instrument: " + path);
}

//==============================================================================
bool CVTR::loadProgress (float fraction, const std::string&, const std::string&)
{
    // Only a processor being destroyed cancels a load.
    if (shuttingDown)
        return false;

    loadingProgress = fraction;

    // Only one post is outstanding at a time, and it reads the latest fraction when it runs, so a
    // burst of progress calls becomes one update.
    if (getLiveEditor() != nullptr && ! progressPostPending.exchange (true))
    {
        messageLink->post ([this]
        {
            // The flag is cleared before the value is read, so a fraction stored after this point
            // posts again.
            progressPostPending = false;

            if (auto* editor = getLiveEditor())
                editor->setLoadingProgress (loadingProgress.load());
        });
    }

    return true;
}

void CVTR::activeGroupsChanged()
{
    // This only marks a refresh as due; nothing more is done on the calling thread.
    editorRefreshPending = true;
}

void CVTR::parametersChanged()
{
    editorRefreshPending = true;
}

void CVTR::locateMissingSample (const std::string& samplePath, char answer[512])
{
    // The answer is emptied first, so any outcome without a usable path leaves the engine no
    // sample.
    answer[0] = 0;

    const auto path = juce::String::fromUTF8 (samplePath.data(), (int) samplePath.size());
    // ask blocks the loader until the reply is sent, which may happen later from the folder
    // chooser's callback.
    const auto found = messageLink->ask ([this, path] (const MessageThreadLink::ReplyPtr& reply)
    {
        resolveMissingSample (path, [reply] (const juce::String& file) { reply->send (file); });
    });

    // A path that does not fit the engine's buffer is no answer.
    const auto bytes = found.getNumBytesAsUTF8();

    // A path of 511 bytes fits with its terminator at index 511; one of 512 bytes is dropped.
    if (bytes > 0 && bytes < 512)
    {
        std::memcpy (answer, found.toRawUTF8(), bytes);
        answer[bytes] = 0;
    }
}

//==============================================================================
juce::String CVTR::findFileInFolders (const juce::String& folderList, const juce::String& fileName)
{
    return FolderSearch::findFileByName (FolderSearch::splitFolderList (folderList), fileName);
}

void CVTR::resolveMissingSample (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved)
{
    const auto fileName = fileNameOf (samplePath);

    // A path that ends in a separator has no file name to search for, and the answer is empty.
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
    auto missingFolder = settings != nullptr ? settings->getValue (PluginSettings::missingFolderKey) : juce::String();

    if (missingFolder.isEmpty())
        missingFolder = instrumentFolder;

    const auto found = findFileInFolders (missingFolder, fileName);

    if (found.isNotEmpty())
    {
        onResolved (found);
        return;
    }

    // 3. Ask. The loader waits; the message thread does not.
    auto start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The chooser opens at the first entry of the list that is an absolute path to an existing
    // folder, and otherwise at the home folder.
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
        // A default File means the user cancelled; a closed link also answers empty.
        if (link->isClosed() || chosen == juce::File())
        {
            onResolved ({});
            return;
        }

        const auto folder = chosen.getFullPathName();

        // The chosen folder becomes step 2's folder for the next missing sample.
        if (settings != nullptr)
            settings->setValue (PluginSettings::missingFolderKey, folder);

        // A folder without the file still answers, with an empty path.
        onResolved (FolderSearch::findFileByName (juce::StringArray (folder), fileName));
    });
}

void CVTR::askWithNativeChooser (const juce::String& title, const juce::File& startFolder,
                                 std::function<void (const juce::File&)> onChosen)
{
    // The chooser is kept in a member so that it outlives this call; a new request replaces the
    // previous one. The last argument asks for the operating system's own dialog.
    sampleFolderChooser = std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), true);
    sampleFolderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                      [onChosen] (const juce::FileChooser& chooser) { onChosen (chooser.getResult()); });
}
