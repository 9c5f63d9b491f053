// The processor's programs, instrument list model, library scan and load requests: the
// host's and the editor's views of the instrument library, each ending in a load request.
#include "plugin/CVTR.h"

#include "plugin/PluginSettings.h"

void CVTR::scanInstrumentFolder (juce::String folderList)
{
    const auto found = library.rescan (folderList);
    loads.forgetCurrentIndex();

    if (found == 0)
        return;

    loadInstrument (0, {}, {}, false);

    settings->setValue (instrumentFolderKey(), folderList);
    settings->saveIfNeeded();
}

void CVTR::loadInstrument (int index, juce::String path, juce::MemoryBlock state, bool applyStateIfSame)
{
    const bool programChosen = path.isEmpty() && ! applyStateIfSame;

    // (A restore holds its block anew before it asks, so only a finished one is dropped.)
    pendingRestore.forgetIfApplied();

    if (path.isEmpty())
    {
        path = library.pathAt (index);
    }
    else
    {
        const auto found = library.indexOfIgnoringCase (path);

        if (found >= 0)
            index = found;
    }

    // Choosing the program that plays, with no load pending, starts no job; it is a choice
    // all the same, and replaces a restore kept because its instrument could not load: the
    // host shows what plays, so a save names it too. (The editor asking again for the
    // instrument it shows after a failure names a path, and is no choice.)
    const bool choosingWhatPlays = programChosen && path.isNotEmpty() && ! loads.isLoading()
                                && path == loads.requestedPath() && path == loads.loadedPath();

    loads.request (index, path, std::move (state), applyStateIfSame);

    if (choosingWhatPlays)
        pendingRestore.loadMovedOn (path, path);
}

//==============================================================================
int CVTR::getNumPrograms()
{
    return library.size();
}

int CVTR::getCurrentProgram()
{
    // While a program change is pending the host is shown the program it asked for: the
    // framework's VST3 program parameter skips a change to the program it believes is
    // current, so a change back to the playing program during a load would be lost. A
    // change made inside the audio callback is pending until the loader has it.
    if (const auto posted = hostRequests.pendingProgram(); posted >= 0 && posted < library.size())
        return posted;

    if (loads.isLoading())
    {
        const auto requested = library.indexOf (loads.requestedPath());

        if (requested >= 0)
            return requested;
    }

    return juce::jmax (0, library.indexOf (loads.loadedPath()));
}

void CVTR::setCurrentProgram (int index)
{
    if (hostRequests.isInsideCallback())
    {
        hostRequests.postProgram (index);
        return;
    }

    // A request made earlier inside the audio callback goes first.
    hostRequests.takeNow();
    loadInstrument (index, {}, {}, false);
}

void CVTR::handleAudioThreadRequest (const AudioThreadRequests::Request& request)
{
    for (int i = 0; i < request.numEarlier; ++i)
        loadInstrument (request.earlierPrograms[i], {}, {}, false);

    if (request.kind == AudioThreadRequests::Request::Kind::program)
        loadInstrument (request.program, {}, {}, false);
    else
        restoreState (request.data(), (int) request.size);
}

const juce::String CVTR::getProgramName (int index)
{
    return library.nameAt (index);
}

int CVTR::getNumRows()
{
    return library.size();
}

void CVTR::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    library.paintRow (row, g, width, height, rowIsSelected);
}

void CVTR::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    loadInstrument (row, {}, {}, false);
}
