// The processor as its editor sees it: each operation of PlayerHost forwarded to the part
// of the processor that does it.
#include "plugin/CVTR.h"

#include "plugin/PluginSettings.h"

// The editor and the processor index the same meter array, so the two counts must agree at compile
// time; otherwise an index that is valid on one side could fall outside the other.
static_assert (PlayerHost::numPeakLevels == CVTR::numPeakLevels);

juce::AudioProcessor& CVTR::asAudioProcessor() noexcept                          { return *this; }
vtr::VInstrument& CVTR::playerEngine() noexcept                                  { return instrument; }
juce::CriticalSection& CVTR::editLock() noexcept                                 { return engineEditLock; }
bool CVTR::isLoadRunning() const noexcept                                        { return loading(); }
bool CVTR::didLastLoadSucceed() const noexcept                                   { return lastLoadSucceeded(); }
juce::String CVTR::currentInstrumentPath() const                                 { return loadedInstrumentPath(); }
int CVTR::currentLibraryIndex() const noexcept                                   { return currentInstrumentIndex(); }
const juce::Array<juce::File>& CVTR::libraryFiles() const noexcept               { return instrumentPaths(); }
const juce::HashMap<juce::String, juce::String>& CVTR::libraryNames() const noexcept { return instrumentNames(); }
// Reads a meter entry and sets it to zero in one step, so each peak is reported once; an index
// outside the array gives 0.
float CVTR::takePeak (int index) noexcept                                        { return takePeakLevel (index); }
void CVTR::registerEditor (CVTRGUI* editor) noexcept                             { setLiveEditor (editor); }

void CVTR::requestLoad (int index, const juce::String& path)
{
    // With an empty path the index picks the file. A request for the path already requested starts
    // no job, because no state is passed and the state is not applied again.
    loadInstrument (index, path, {}, false);
}

void CVTR::rescanLibrary (const juce::String& folder)
{
    scanInstrumentFolder (folder);
}

juce::String CVTR::lastOpenedFolder() const
{
    // Without a settings store, no folder is remembered, and an empty string comes back.
    return settings != nullptr ? settings->getValue (PluginSettings::loadInstrumentKey, {}) : juce::String();
}

void CVTR::rememberOpenedFolder (const juce::String& folder)
{
    if (settings != nullptr)
        settings->setValue (PluginSettings::loadInstrumentKey, folder);
}
