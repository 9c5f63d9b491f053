// The audio path: blocks from the host into the engine and back, the MIDI they carry
// (kept for later when the engine cannot take a block), the editor's MIDI feed, the
// host's tempo, the output meters and the tail length.
#include "plugin/CVTR.h"

#include "editor/CVTRGUI.h"

#include "dsp/EffectsTail.h"
#include "engine/EngineLimits.h"
#include "engine/RelaxedAccess.h"
#include "engine/VDSVoice.h"
#include "plugin/PeakLevels.h"

#include <chrono>
#include <thread>

//==============================================================================
void CVTR::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const AudioThreadRequests::CallbackScope inCallback (hostRequests);

    const auto numSamples = buffer.getNumSamples();
    const auto writable = writableFrames (numSamples);
    const bool realtime = ! isNonRealtime();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (c), writable);

    if (realtime)
        feedEditor (midi);

    // A block of no samples, or a real-time block that meets a job rebuilding the engine,
    // is silent; its MIDI waits for the next block the engine renders. Offline, the block
    // waits for the job instead.
    const bool locked = numSamples > 0 && (realtime ? lockEngineForRealtimeBlock() : lockEngineForOfflineBlock());

    if (! locked)
    {
        carriedMidi.keep (midi);
        midi.clear();
        return;
    }

    const juce::ScopeGuard unlock { [this] { instrumentLock.exit(); } };
    const auto refillDeadline = juce::Time::getMillisecondCounterHiRes() + offlineRefillWaitMs;

    // Host parameter writes that could not reach the engine yet.
    parameterWrites.beginBlock();
    followHostTempo();
    carriedMidi.deliver (instrument);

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
void CVTR::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The engine goes on rendering and is only not heard: a note-off or a pedal lifted
    // while the host bypasses the plug-in must reach it, or the note sounds again, held
    // for ever, once the host brings the plug-in back.
    processBlock (buffer, midi);
    buffer.clear();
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
    raisePeakLevels (peakLevels, 2 * OutputRouter::numPairs, [this, numFrames] (int channel)
    {
        return router.hostChannelOfBus (channel / 2) < 0 ? -1.0f : router.magnitude (channel, numFrames);
    });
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
    auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineLoadWaitMs;
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // A load that waits for the user's answer about a missing sample is waited for as
    // long as the question is open: a bounce must not go on without the instrument. A
    // render on the message thread keeps the question from ever being shown, so there
    // the question is withdrawn and the load goes on without the sample.
    const auto mayWait = [&]
    {
        if (locator.isWaitingForAnswer())
        {
            if (onMessageThread)
                locator.withdraw();
            else
                deadline = juce::Time::getMillisecondCounterHiRes() + offlineLoadWaitMs;
        }

        return juce::Time::getMillisecondCounterHiRes() < deadline;
    };

    // Requests made inside an earlier callback (see AudioThreadRequests) count as loads.
    while ((hostRequests.isPending() || loads.isLoading()) && mayWait())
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
    const auto part = instrument.getStreamLength();
    return juce::jlimit (16, OutputRouter::chunkCapacity, part / 8);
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
    // The settings are read whole, with the edit lock held so that no load replaces them
    // half-way; the audio thread's single-field changes are read as whole words. When the
    // lock is busy, the length found last time is the answer.
    const juce::ScopedTryLock edits (engineEditLock);

    if (edits.isLocked())
    {
        vtr::InstrumentParams settings;
        auto* to = reinterpret_cast<uint32_t*> (&settings);
        const auto* from = reinterpret_cast<const uint32_t*> (&instrument.params);

        for (size_t i = 0; i < sizeof (settings) / 4; ++i)
            to[i] = vtr::loadRelaxed (from[i]);

        lastTailSeconds = vtr::effectsTailSeconds (settings, hostTempo.load(), hostDenominator.load());
    }

    return vtr::countableTailSeconds (lastTailSeconds.load(), preparedSampleRate.load());
}
