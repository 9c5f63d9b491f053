#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vtr { class VInstrument; }

class CVTRGUI;

/** Everything the editor asks of the processor that owns it, and nothing more: the
    editor includes this, never the processor's own header.

    Threads: message thread, except where noted. The engine's records and groups are read
    and written only while holding editLock() (tried, never waited for: a loader job may
    hold it while it waits on the message thread) and while no load runs; events (note,
    controller) and voice releases may be sent to the engine at any time. */
class PlayerHost
{
public:
    /** Peak values the audio callback keeps: one per output channel 1 to 32, then the
        largest of the left and of the right channels. */
    static constexpr int numPeakLevels = 34;

    virtual ~PlayerHost() = default;

    /** The processor as the framework knows it, for the editor's framework base. */
    virtual juce::AudioProcessor& asAudioProcessor() noexcept = 0;

    //==============================================================================
    // The engine.

    /** The sound engine the face shows and edits (see the threading note above). */
    virtual vtr::VInstrument& playerEngine() noexcept = 0;

    /** Held around every engine edit made from outside the loader; the audio thread never
        waits for it, so holding it briefly costs no audio. */
    virtual juce::CriticalSection& editLock() noexcept = 0;

    //==============================================================================
    // Loads and the instrument library.

    /** True from a load request until the last job requested has ended. Any thread. */
    virtual bool isLoadRunning() const noexcept = 0;
    virtual bool didLastLoadSucceed() const noexcept = 0;
    virtual juce::String currentInstrumentPath() const = 0;
    virtual int currentLibraryIndex() const noexcept = 0;

    virtual const juce::Array<juce::File>& libraryFiles() const noexcept = 0;
    /** Library file path -> the name shown for it. */
    virtual const juce::HashMap<juce::String, juce::String>& libraryNames() const noexcept = 0;

    /** Loads library entry `index` when path is empty, else the file at path. A request
        for what is already requested starts nothing. */
    virtual void requestLoad (int index, const juce::String& path) = 0;

    /** Rebuilds the library from the folder (remembered for next time) and loads its first
        instrument. */
    virtual void rescanLibrary (const juce::String& folder) = 0;

    /** The folder of the last instrument file opened from the editor; empty at first. */
    virtual juce::String lastOpenedFolder() const = 0;
    virtual void rememberOpenedFolder (const juce::String& folder) = 0;

    //==============================================================================
    /** Reads a peak value (index 0..numPeakLevels - 1) and sets it back to zero. */
    virtual float takePeak (int index) noexcept = 0;

    /** The editor registers itself when built and withdraws (null) first thing in its
        destructor; from then on neither the audio callback nor a load reaches it.
        Register before reading isLoadRunning(): a load that ends afterwards tells it. */
    virtual void registerEditor (CVTRGUI* editor) noexcept = 0;
};
