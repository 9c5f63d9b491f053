#include "plugin/CVTR.h"

#include "editor/CVTRGUI.h"
#include "platform/System.h"
#include "plugin/PluginSettings.h"
#include "dsp/EffectsTail.h"
#include "engine/EngineLimits.h"
#include "engine/VDSVoice.h"

#include <chrono>
#include <thread>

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
void CVTR::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto writable = writableFrames (numSamples);
    const bool realtime = ! isNonRealtime();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c), writable);

    // Realtime: a job rebuilding the engine means silence, and the block's MIDI is
    // dropped. Offline: the block waits for the job instead.
    const bool locked = realtime ? lockEngineForRealtimeBlock() : lockEngineForOfflineBlock();

    if (! locked)
    {
        midi.clear();
        return;
    }

    const juce::ScopeGuard unlock { [this] { instrumentLock.exit(); } };
    const auto refillDeadline = juce::Time::getMillisecondCounterHiRes() + offlineRefillWaitMs;

    // Host parameter writes that could not reach the engine yet.
    parameterWrites.beginBlock();

    if (realtime)
        feedEditor (midi);

    followHostTempo();

    const auto chunk = realtime ? OutputRouter::chunkCapacity : offlineChunkLength();
    auto nextEvent = midi.cbegin();

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = juce::jmin (chunk, numSamples - start);
        pushMidiForChunk (midi, nextEvent, start, length, numSamples);

        if (! realtime)
            waitForStreamRefills (refillDeadline);

        router.clearScratch (length);
        instrument.renderBlock (router.scratchChannels(), 2 * OutputRouter::numPairs, length);
        router.copyToHost (buffer, start, length, writable);

        if (realtime)
            raisePeaks (length);
    }

    midi.clear();
}

int CVTR::writableFrames (int numSamples) const noexcept
{
    // The VST3 wrapper hands the processor channels of its own scratch buffer, allocated
    // for the block size it prepared: a longer block would run past it.
    const auto prepared = preparedBlockSize.load();

    if (wrapperType == wrapperType_VST3 && prepared > 0)
        return juce::jmin (numSamples, prepared);

    return numSamples;
}

void CVTR::pushMidiForChunk (const juce::MidiBuffer& midi, juce::MidiBufferIterator& next,
                             int start, int length, int blockLength) noexcept
{
    const auto end = start + length;
    const bool lastChunk = end >= blockLength;

    for (; next != midi.cend(); ++next)
    {
        const auto metadata = *next;
        const auto position = juce::jlimit (0, blockLength - 1, metadata.samplePosition);

        if (position >= end && ! lastChunk)
            break;

        if (metadata.numBytes > 3 || metadata.numBytes < 1)
            continue;

        const auto* bytes = metadata.data;
        instrument.pushEvent ((uint8_t) (bytes[0] & 0xf0), (uint8_t) (bytes[0] & 0x0f),
                              metadata.numBytes > 1 ? bytes[1] : 0,
                              metadata.numBytes > 2 ? bytes[2] : 0,
                              juce::jlimit (0, length - 1, position - start));
    }
}

void CVTR::feedEditor (const juce::MidiBuffer& midi) noexcept
{
    const EditorLink::AudioThreadAccess access (editorLink);
    auto* editor = access.editor();

    if (editor == nullptr)
        return;

    for (const auto metadata : midi)
    {
        if (metadata.numBytes > 3 || metadata.numBytes < 1)
            continue;

        const auto kind = metadata.data[0] & 0xf0;

        if (kind == 0x80 || kind == 0x90 || kind == 0xb0 || kind == 0xe0)
            editor->feedMidiFromAudioThread (metadata.getMessage(), metadata.samplePosition);
    }
}

void CVTR::followHostTempo() noexcept
{
    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position)
        return;

    const auto bpm = position->getBpm();
    const auto signature = position->getTimeSignature();

    if (bpm.hasValue())
        hostTempo = (float) *bpm;

    if (signature.hasValue())
        hostDenominator = signature->denominator;

    if (bpm.hasValue() || signature.hasValue())
        instrument.setTempo (bpm.hasValue() ? (float) *bpm : instrument.getTempo(),
                             signature.hasValue() ? signature->denominator : instrument.getTimeSigDenominator());
}

void CVTR::raisePeaks (int numFrames) noexcept
{
    // Meters follow the real outputs: entry 2b and 2b+1 are output b's pair, measured
    // only while that output is enabled.
    float evenMax = 0.0f, oddMax = 0.0f;

    for (int b = 0; b < OutputRouter::numPairs; ++b)
    {
        if (router.hostChannelOfBus (b) < 0)
            continue;

        for (int side = 0; side < 2; ++side)
        {
            const auto i = 2 * b + side;
            const auto magnitude = router.magnitude (i, numFrames);
            auto& parityMax = side == 0 ? evenMax : oddMax;
            parityMax = juce::jmax (parityMax, magnitude);

            if (magnitude > peakLevels[i].load (std::memory_order_relaxed))
                peakLevels[i].store (magnitude, std::memory_order_relaxed);
        }
    }

    if (evenMax > peakLevels[32].load (std::memory_order_relaxed))
        peakLevels[32].store (evenMax, std::memory_order_relaxed);

    if (oddMax > peakLevels[33].load (std::memory_order_relaxed))
        peakLevels[33].store (oddMax, std::memory_order_relaxed);
}

//==============================================================================
bool CVTR::lockEngineForRealtimeBlock() noexcept
{
    // Only jobs rebuilding the engine, rate changes and resets hold it; edits from other
    // threads use engineEditLock, so a real-time block never has a reason to wait.
    return instrumentLock.tryEnter();
}

bool CVTR::lockEngineForOfflineBlock()
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineLoadWaitMs;

    // A render on the message thread must not wait while the loader waits for that
    // thread (a missing sample): that load would only end when the wait gives up.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto mayWait = [&]
    {
        return juce::Time::getMillisecondCounterHiRes() < deadline
               && ! (onMessageThread && locator.isWaitingForAnswer());
    };

    while (loads.isLoading() && mayWait())
        juce::Thread::sleep (1);

    for (;;)
    {
        if (instrumentLock.tryEnter())
            return true;

        if (! mayWait())
            return false;

        juce::Thread::sleep (1);
    }
}

void CVTR::waitForStreamRefills (double deadlineMs) const
{
    const auto anyPending = [this]
    {
        for (int i = 0; i < instrument.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<const vtr::VDSVoice*> (instrument.getVoice (i)))
                if (voice->hasPendingRefill())
                    return true;

        return false;
    };

    for (int spins = 0; anyPending() && juce::Time::getMillisecondCounterHiRes() < deadlineMs; ++spins)
    {
        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

int CVTR::offlineChunkLength() const noexcept
{
    // Pitch can make a voice read several frames per output frame: an eighth of a refill
    // part keeps it within one part per chunk up to three octaves up.
    const auto part = vtr::effectiveStreamBufferFrames (instrument.params);
    return juce::jlimit (16, OutputRouter::chunkCapacity, part / 8);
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

double CVTR::getTailLengthSeconds() const
{
    return vtr::effectsTailSeconds (instrument.params, hostTempo.load(), hostDenominator.load());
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
