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
      editorLink (messageLink, [this] { return loads.isLoading(); }),
      loads (instrument, instrumentLock, *this)
{
    resetPeakLevels();

    vtr::platform::disableDenormalsOnThisThread();

    auto folder = defaultInstrumentFolderFor (getModulePath());
    const auto stored = readStoredInstrumentFolder();

    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        folder = stored;

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    instrument.setDelegate (this);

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
void CVTR::prepareToPlay (double sampleRate, int)
{
    pendingSampleRate.store ((float) sampleRate);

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
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CVTR::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const juce::ScopedTryLock engine (instrumentLock);

    if (! engine.isLocked())
    {
        // A job is rebuilding the engine: silence, and the block's MIDI is dropped.
        buffer.clear();
        midi.clear();
        return;
    }

    // Host parameter writes that could not reach the engine yet.
    parameterWrites.beginBlock();

    const bool realtime = ! isNonRealtime();

    {
        const EditorLink::AudioThreadAccess editorAccess (editorLink);
        auto* editor = realtime ? editorAccess.editor() : nullptr;

        for (const auto metadata : midi)
        {
            if (metadata.numBytes > 3 || metadata.numBytes < 1)
                continue;

            const auto* bytes = metadata.data;

            if (editor != nullptr)
            {
                const auto kind = bytes[0] & 0xf0;

                if (kind == 0x80 || kind == 0x90 || kind == 0xb0 || kind == 0xe0)
                    editor->feedMidiFromAudioThread (metadata.getMessage(), metadata.samplePosition);
            }

            instrument.pushEvent ((uint8_t) (bytes[0] & 0xf0), (uint8_t) (bytes[0] & 0x0f),
                                  metadata.numBytes > 1 ? bytes[1] : 0,
                                  metadata.numBytes > 2 ? bytes[2] : 0,
                                  metadata.samplePosition);
        }
    }

    midi.clear();

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const auto bpm = position->getBpm();
            const auto signature = position->getTimeSignature();

            if (bpm.hasValue() || signature.hasValue())
                instrument.setTempo (bpm.hasValue() ? (float) *bpm : instrument.getTempo(),
                                     signature.hasValue() ? signature->denominator : instrument.getTimeSigDenominator());
        }
    }

    buffer.setNotClear();
    instrument.renderBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());

    if (realtime)
        measurePeaks (buffer);
}

void CVTR::measurePeaks (const juce::AudioBuffer<float>& buffer) noexcept
{
    float evenMax = 0.0f, oddMax = 0.0f;

    for (int i = 0; i < buffer.getNumChannels(); ++i)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (i), buffer.getNumSamples());
        const auto magnitude = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));

        auto& parityMax = (i % 2 == 0) ? evenMax : oddMax;
        parityMax = juce::jmax (parityMax, magnitude);

        if (i < 32 && magnitude > peakLevels[i].load (std::memory_order_relaxed))
            peakLevels[i].store (magnitude, std::memory_order_relaxed);
    }

    if (evenMax > peakLevels[32].load (std::memory_order_relaxed))
        peakLevels[32].store (evenMax, std::memory_order_relaxed);

    if (oddMax > peakLevels[33].load (std::memory_order_relaxed))
        peakLevels[33].store (oddMax, std::memory_order_relaxed);
}

void CVTR::resetPeakLevels() noexcept
{
    for (auto& peak : peakLevels)
        peak.store (0.0f, std::memory_order_relaxed);
}

float CVTR::getPeakLevel (int index) const noexcept
{
    return (index >= 0 && index < numPeakLevels) ? peakLevels[index].load (std::memory_order_relaxed) : 0.0f;
}

float CVTR::takePeakLevel (int index) noexcept
{
    return (index >= 0 && index < numPeakLevels) ? peakLevels[index].exchange (0.0f, std::memory_order_relaxed) : 0.0f;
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
