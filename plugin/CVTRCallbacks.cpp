// What the processor answers to the engine and to its loader: progress, change reports
// and missing samples from the engine; the start, the end and the locked steps of jobs
// from the loader.
#include "plugin/CVTR.h"

#include "editor/CVTRGUI.h"

namespace
{
    juce::String zonesLeftOutMessage (const juce::String& path, int zonesLeftOut)
    {
        return "This instrument loaded without " + juce::String (zonesLeftOut)
             + " of its zones, which did not fit in the memory an instrument may use: " + path;
    }
}

//==============================================================================
bool CVTR::loadProgress (float fraction, const std::string&, const std::string&)
{
    // A newer request, or the processor going away, cancels the load.
    if (! loads.shouldContinueLoading())
        return false;

    editorLink.postProgress (fraction);
    return true;
}

void CVTR::activeGroupsChanged()
{
    editorLink.requestRefresh();
}

void CVTR::parametersChanged()
{
    editorLink.requestRefresh();
}

void CVTR::locateMissingSample (const std::string& samplePath, char answer[512])
{
    locator.locate (samplePath, answer, [this] { return loads.shouldContinueLoading(); });
}

void CVTR::resolveMissingSample (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved)
{
    locator.resolve (samplePath, std::move (onResolved));
}

juce::String CVTR::findFileInFolders (const juce::String& folderList, const juce::String& fileName)
{
    return SampleLocator::findFileInFolders (folderList, fileName);
}

//==============================================================================
void CVTR::loadRequested (juce::uint32 themeColour)
{
    editorLink.withEditor ([themeColour] (CVTRGUI& editor)
    {
        editor.setLoadingColour (themeColour);
        editor.showLoadingOverlay (1000);
    });
}

void CVTR::loadSuperseded()
{
    locator.withdraw();
}

void CVTR::applyStateWhileLocked (const juce::MemoryBlock& state)
{
    applyState (state);
}

void CVTR::jobEndingWhileLocked()
{
    // Host calls that met the job parked what they asked for; it takes effect now, before
    // the next block.
    applyParkedEngineChanges();
    parameterWrites.applyWhileLocked();
}

void CVTR::loadEnded (const juce::String& path, bool succeeded, bool chosen)
{
    // A choice (a program, the editor's menus and buttons) replaces a restore that is
    // kept, also when it names the instrument already playing: the host shows that one,
    // so a save must name it too. A restore's own load is no choice.
    if (succeeded && chosen)
        pendingRestore.loadMovedOn (path, requestedInstrumentPath());

    // Read here, on the loader thread, before another job can load: the count belongs to
    // this load.
    const int zonesLeftOut = succeeded ? instrument.getZonesLeftOutByLastLoad() : 0;

    // Posted, never waited for: an offline block on the message thread may be waiting for
    // a job queued behind this one.
    messageLink->post ([this, path, succeeded, zonesLeftOut] { loadFinishedCallback (path, succeeded, zonesLeftOut); });
}

void CVTR::loadFinishedCallback (const juce::String& path, bool succeeded, int zonesLeftOut)
{
    if (auto* editor = editorLink.getLiveEditor())
    {
        // This end may reach the message thread after a newer load began: the overlay is
        // that load's then.
        if (! isLoadRunning())
            editor->hideLoadingOverlay();

        // After a failure the engine may hold the instrument requested before this one
        // again, so the face follows in both cases.
        editorLink.rebuildSkinWhenEngineFree();

        if (! succeeded)
            editor->showMessage (pluginName, "Unable to load this instrument: " + path);
        else if (zonesLeftOut > 0)
            editor->showMessage (pluginName, zonesLeftOutMessage (path, zonesLeftOut));
    }

    // The host learns what plays, also when a request failed and the program it was
    // shown while loading is not the one playing.
    updateHostDisplay();
}
