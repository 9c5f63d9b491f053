#include "plugin/CVTR.h"

#include "editor/CVTRGUI.h"
#include "platform/System.h"
#include "plugin/PluginSettings.h"

//==============================================================================
juce::AudioProcessor::BusesProperties CVTR::makeBuses()
{
    BusesProperties buses;

    for (int i = 1; i <= 16; ++i)
        buses.addBus (false, "Output " + juce::String (i), juce::AudioChannelSet::stereo(), true);

    return buses;
}

CVTR::CVTR()
    : juce::AudioProcessor (makeBuses()),
      locator (messageLink, *settings, [this] { return library.folderList(); }),
      editorLink (messageLink, [this] { return loads.isLoading(); }, engineEditLock),
      loads (instrument, instrumentLock, engineEditLock, *this)
{
    // Flush-to-zero is set only around each block (processBlock), never on the host's
    // thread that constructs the processor.
    resetPeakLevels();

    auto folder = defaultInstrumentFolderFor (getModulePath());
    const auto stored = readStoredInstrumentFolder();

    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        folder = stored;

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    instrument.setDelegate (this);
    router.setLayout (*this);

    // The engine never renders more than one chunk at once, whatever the host's block;
    // its streams are made a few chunks long before anything loads. (The host's block
    // size comes with prepareToPlay, which many hosts call after restoring a state.)
    instrument.setLongestBlock (OutputRouter::chunkCapacity);

    {
        // The scan queues the first load, which starts on the loader thread at once: it
        // waits for this lock until the processor is complete.
        const juce::ScopedLock constructing (instrumentLock);
        scanInstrumentFolder (folder);
        createParameters();
    }
}

CVTR::~CVTR()
{
    // The loader goes first. Questions it waits for on the message thread are answered
    // "not found", a load in progress gives up at its next sample, and nothing posted
    // for this processor runs any more; then its thread is idle and ends by itself.
    messageLink->close();
    editorLink.close();
    locator.closeChooser();
    loads.shutDown();

    settings->saveIfNeeded();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    instrument.setDelegate (nullptr);
}

//==============================================================================
juce::String CVTR::instrumentFolderKey()
{
    // Always the maker's name: a key formed from whatever author the instruments carry
    // would store a chosen folder where the next start-up never looks.
    return PluginSettings::instrumentFolderKey (manufacturerName, "CALDERA VST");
}

juce::String CVTR::readStoredInstrumentFolder() const
{
    return settings->getValue (instrumentFolderKey(), {});
}

//==============================================================================
juce::String CVTR::getModulePath()
{
    extern juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
    const juce::String path (vtr::platform::pathOfModuleContaining (reinterpret_cast<const void*> (&createPluginFilter)));

    if (path.isEmpty())
        return {};

    // A VST3 module lives inside its bundle (X.vst3/Contents/<arch>/X.so): the bundle is
    // the plug-in file a user sees and installs, so it stands for the module.
    const juce::File file (path);
    const auto bundle = file.getParentDirectory().getParentDirectory().getParentDirectory();

    if (file.getParentDirectory().getParentDirectory().getFileName() == "Contents"
        && bundle.getFileExtension().equalsIgnoreCase (".vst3"))
        return bundle.getFullPathName();

    return file.getFullPathName();
}

juce::String CVTR::defaultInstrumentFolderFor (const juce::String& modulePath)
{
    const auto separator = juce::jmax (modulePath.lastIndexOfChar ('/'), modulePath.lastIndexOfChar ('\\'));
    const auto fileName = modulePath.substring (separator + 1);
    const auto parent = separator >= 0 ? modulePath.substring (0, separator) : juce::String();
    const auto dot = fileName.lastIndexOfChar ('.');
    const auto baseName = dot > 0 ? fileName.substring (0, dot) : fileName;

    return parent + juce::File::getSeparatorString() + baseName + ".instruments";
}

std::string CVTR::toStdString (const juce::String& text)
{
    return text.toStdString();
}

//==============================================================================
void CVTR::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    router.setLayout (*this);
    pendingSampleRate.store ((float) sampleRate);
    preparedSampleRate.store (sampleRate);

    // A job holding the engine applies the rate before it lets go of it; otherwise the
    // lock is free or held by a block being rendered, which is short.
    for (;;)
    {
        const juce::ScopedTryLock engine (instrumentLock);

        if (engine.isLocked())
        {
            applyParkedEngineChanges();
            return;
        }

        if (loads.isJobHoldingEngine())
            return;

        juce::Thread::yield();
    }
}

void CVTR::reset()
{
    pendingReset = true;

    const juce::ScopedTryLock engine (instrumentLock);

    if (engine.isLocked())
        applyParkedEngineChanges();
}

void CVTR::applyParkedEngineChanges()
{
    const auto rate = pendingSampleRate.exchange (0.0f);

    if (rate > 0.0f)
        instrument.setSampleRate (rate);

    if (pendingReset.exchange (false))
        instrument.releaseVoices (false, false);
}

bool CVTR::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (const auto& set : layouts.inputBuses)
        if (! set.isDisabled())
            return false;

    // Each output carries one stereo pair of the engine; a bus can only be switched off.
    for (const auto& set : layouts.outputBuses)
        if (set != juce::AudioChannelSet::stereo() && ! set.isDisabled())
            return false;

    return true;
}

void CVTR::processorLayoutsChanged()
{
    router.setLayout (*this);
}

//==============================================================================
juce::AudioProcessorEditor* CVTR::createEditor()
{
    return new CVTRGUI (*this);
}

void CVTR::setLiveEditor (CVTRGUI* editor) noexcept
{
    editorLink.setLiveEditor (editor);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Every disk-streamed sample keeps its file open.
    vtr::platform::raiseOpenFileLimit (2048);
    return new CVTR();
}
