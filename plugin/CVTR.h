#pragma once

#include "editor/CLookAndFeel.h"
#include "editor/PlayerHost.h"
#include "engine/VInstrument.h"
#include "plugin/AudioThreadRequests.h"
#include "plugin/CarriedMidi.h"
#include "plugin/EditorLink.h"
#include "plugin/HostParameterWrites.h"
#include "plugin/InstrumentLibrary.h"
#include "plugin/LoadController.h"
#include "plugin/MessageThreadLink.h"
#include "plugin/OutputRouter.h"
#include "plugin/ProcessorState.h"
#include "plugin/SampleLocator.h"
#include "plugin/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CVTRGUI;

/** The audio processor the host talks to: one per plug-in instance. It owns the sound
    engine by value and the parts that serve it, each with one job and its own threading
    contract (see their headers):
    - InstrumentLibrary: the instrument files found, programs and list rows;
    - LoadController: the loader thread, its load and apply jobs;
    - SampleLocator: samples missing during a load, and the folder question;
    - EditorLink: the way to the open editor;
    - SettingsFile: the settings file shared with every other instance.
    The processor itself keeps the audio path and the host's operations, and answers the
    engine's callbacks by handing them to those parts.

    Threads: the message thread constructs and destroys it, scans the library and answers
    the loader's questions; instruments are read on the loader thread while it holds
    engineEditLock and instrumentLock; the host's audio thread renders, try-locking
    instrumentLock (silence while a job holds it; offline renders wait for it). Other
    threads edit the engine under engineEditLock, which the audio thread never waits for. */
class CVTR : public juce::AudioProcessor,
             public juce::ListBoxModel,
             public vtr::VTNDelegate,
             public PlayerHost,
             private LoadController::Client
{
public:
    static constexpr int numPeakLevels = 34;
    static constexpr const char* manufacturerName = "KORVANE";

    CVTR();
    ~CVTR() override;

    //==============================================================================
    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** Bypassed by the host: silent, but the block's MIDI still reaches the engine. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    /** The longest tail the effects switched on can add after the last note ends; infinite
        where a host's 32-bit sample count could not hold it. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    /** The program of the load pending, while one is; else the one playing. */
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Output 1 stereo; every other output stereo or disabled. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    //==============================================================================
    // The instrument list model (message thread).
    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    //==============================================================================
    // Engine callbacks.
    bool loadProgress (float fraction, const std::string& groupName, const std::string& samplePath) override;
    void activeGroupsChanged() override;
    void locateMissingSample (const std::string& samplePath, char answer[512]) override;
    void parametersChanged() override;

    //==============================================================================
    // The instrument library and loading.

    /** Rebuilds the library from the instrument files below the folders of folderList
        (';'-separated), requests the load of its first instrument and remembers the list
        in the settings file. An empty result requests and stores nothing. Message thread. */
    void scanInstrumentFolder (juce::String folderList);

    /** Starts loading an instrument on the loader thread: library entry `index` when path
        is empty, else the file at path (its library index is looked up, ignoring letter
        case). A request for the path already requested starts nothing; it only queues
        `state` to be applied when applyStateIfSame is set. `state` is a saved processor
        state without its path; it is applied once the instrument has loaded. A load
        still running is abandoned at its next step, and a question about a missing sample
        that it waits on is withdrawn. Any thread but the audio thread. */
    void loadInstrument (int index, juce::String path, juce::MemoryBlock state, bool applyStateIfSame);

    /** Overlays a saved state (without its path) on the instrument in memory. Runs on the
        loader thread with instrumentLock held. */
    void applyState (juce::MemoryBlock block);

    /** The settings key of the instrument folder list. */
    static juce::String instrumentFolderKey();

    // Library and load status. Any thread, except where noted.
    juce::String authorName() const                          { return library.authorName(); }
    juce::String instrumentFolder() const                    { return library.folderList(); }
    /** Message thread only (the scan replaces them there). */
    const juce::Array<juce::File>& instrumentPaths() const noexcept                   { return library.paths(); }
    const juce::HashMap<juce::String, juce::String>& instrumentNames() const noexcept { return library.names(); }
    juce::String loadedInstrumentPath() const                { return loads.loadedPath(); }
    juce::String requestedInstrumentPath() const             { return loads.requestedPath(); }
    int currentInstrumentIndex() const noexcept              { return loads.currentIndex(); }
    bool loading() const noexcept                            { return loads.isLoading() || hostRequests.isPending(); }
    bool lastLoadSucceeded() const noexcept                  { return loads.lastLoadSucceeded(); }
    juce::ThreadPool& loadPool() noexcept                    { return loads.pool(); }

    //==============================================================================
    // Missing samples.

    /** Looks for a file named like the missing sample in its own folder and then in the
        "missing folder" (by default the instrument folder), else asks the user for a
        folder and looks there. onResolved gets the full path found, or an empty string.
        Message thread. */
    void resolveMissingSample (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved);

    /** The first file named fileName (letter case ignored) below the folders of the list. */
    static juce::String findFileInFolders (const juce::String& folderList, const juce::String& fileName);

    /** The missing-sample search, with its folder question (tests replace the question). */
    SampleLocator& sampleLocator() noexcept                  { return locator; }

    //==============================================================================
    static juce::String getModulePath();
    static juce::String defaultInstrumentFolderFor (const juce::String& modulePath);
    static std::string toStdString (const juce::String& text);

    void resetPeakLevels() noexcept;
    float getPeakLevel (int index) const noexcept;
    /** Reads a peak and sets it back to zero (the editor's meter timer). */
    float takePeakLevel (int index) noexcept;

    /** The open editor, if any. Only for the message thread. */
    juce::AudioProcessorEditor* getEditor() const { return getActiveEditor(); }

    /** The editor registers itself here and withdraws first thing in its destructor, so
        the audio callback never feeds an editor that is being destroyed. Register before
        reading loading(): a load that ends after registration tells the editor. */
    void setLiveEditor (CVTRGUI* editor) noexcept;

    //==============================================================================
    vtr::VInstrument instrument;
    const juce::String pluginName { "CALDERA VST" };
    CLookAndFeel lookAndFeel;
    std::atomic<float> peakLevels[numPeakLevels];

    /** The settings file (message thread). */
    std::unique_ptr<SettingsFile> settings = std::make_unique<SettingsFile>();

    /** Held by the loader thread while it rebuilds the engine or applies a state, by the
        audio thread while it renders a block, and by sample-rate changes and resets. The
        audio thread only tries it (offline renders wait for a job within a bound): a
        real-time block meets it held only while a job rebuilds the engine. */
    juce::CriticalSection instrumentLock;

    /** Held by every job before instrumentLock, and by whatever edits the engine from
        other threads while the audio thread plays: host parameter writes, state reads,
        editor edits. The audio thread never waits for it (it only tries it to apply
        parameter writes parked for it), so an edit never costs a block. Nobody waits for
        it while a job may hold it: the loader may be waiting on the message thread. */
    juce::CriticalSection engineEditLock;

    /** Where host parameter writes wait until the engine may take them. */
    HostParameterWrites parameterWrites { instrument, engineEditLock };

    //==============================================================================
    // PlayerHost: what the editor may ask (CVTREditorHost.cpp).
    juce::AudioProcessor& asAudioProcessor() noexcept override;
    vtr::VInstrument& playerEngine() noexcept override;
    juce::CriticalSection& editLock() noexcept override;
    bool isLoadRunning() const noexcept override;
    bool didLastLoadSucceed() const noexcept override;
    juce::String currentInstrumentPath() const override;
    int currentLibraryIndex() const noexcept override;
    const juce::Array<juce::File>& libraryFiles() const noexcept override;
    const juce::HashMap<juce::String, juce::String>& libraryNames() const noexcept override;
    void requestLoad (int index, const juce::String& path) override;
    void rescanLibrary (const juce::String& folder) override;
    juce::String lastOpenedFolder() const override;
    void rememberOpenedFolder (const juce::String& folder) override;
    float takePeak (int index) noexcept override;
    void registerEditor (CVTRGUI* editor) noexcept override;

private:
    static BusesProperties makeBuses();
    juce::String readStoredInstrumentFolder() const;
    void createParameters();

    // LoadController::Client
    void loadRequested (juce::uint32 themeColour) override;
    void loadSuperseded() override;
    void applyStateWhileLocked (const juce::MemoryBlock& state) override;
    void jobEndingWhileLocked() override;
    void loadEnded (const juce::String& path, bool succeeded, bool chosen) override;

    /** The message-thread end of a load, posted by the loader (which does not wait).
        zonesLeftOut: the zones a successful load left out (see
        VInstrument::getZonesLeftOutByLastLoad), which the user is told of. */
    void loadFinishedCallback (const juce::String& path, bool succeeded, int zonesLeftOut);

    /** setStateInformation's work, on any thread but the audio thread. */
    void restoreState (const void* data, int sizeInBytes);

    /** A request the host made on its audio thread, handed on from another thread. */
    void handleAudioThreadRequest (const AudioThreadRequests::Request& request);

    /** Applies a parked sample rate and reset; the caller holds instrumentLock. */
    void applyParkedEngineChanges();

    /** Real-time rendering: takes instrumentLock when it is free, without waiting. */
    bool lockEngineForRealtimeBlock() noexcept;

    /** Offline rendering: waits, within a bound, for the loads requested so far and then
        for instrumentLock, which it takes. False when the lock could not be had. */
    bool lockEngineForOfflineBlock();

    /** Offline rendering: waits, within the bound left, until no streamed voice waits for
        its next part from disk. */
    void waitForStreamRefills (double deadlineMs) const;

    /** Frames per chunk of an offline render: short enough that no streamed voice runs
        through more than one of its refill parts within a chunk. */
    int offlineChunkLength() const noexcept;

    /** How many frames of a block of numSamples can be written: a wrapper that renders
        into its own scratch sized at prepare time holds no more than that. */
    int writableFrames (int numSamples) const noexcept;

    void pushMidiForChunk (const juce::MidiBuffer& midi, juce::MidiBufferIterator& next,
                           int start, int length, int blockLength) noexcept;
    void feedEditor (const juce::MidiBuffer& midi) noexcept;
    void followHostTempo() noexcept;
    void raisePeaks (int numFrames) noexcept;

    std::shared_ptr<MessageThreadLink> messageLink = MessageThreadLink::create();
    InstrumentLibrary library { manufacturerName };
    SampleLocator locator;
    EditorLink editorLink;
    LoadController loads;

    // How long an offline block waits at most for a load, and for disk refills.
    static constexpr double offlineLoadWaitMs = 30000.0;
    static constexpr double offlineRefillWaitMs = 2000.0;

    std::atomic<float> pendingSampleRate { 0.0f };
    std::atomic<bool> pendingReset { false };
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<double> preparedSampleRate { 0.0 };   // for the tail's sample count, read on any thread

    // The host's tempo as last reported, for the delay's share of the tail length.
    std::atomic<float> hostTempo { 120.0f };
    std::atomic<int> hostDenominator { 4 };

    OutputRouter router;

    PendingRestore pendingRestore;   // a restore until its state is in the engine and its job has ended
    CarriedMidi carriedMidi;         // MIDI of blocks the engine could not render (audio thread)
    mutable std::atomic<double> lastTailSeconds { 0.0 };

    // Last, so that its courier thread ends before anything it calls goes away.
    AudioThreadRequests hostRequests { [this] (const AudioThreadRequests::Request& r) { handleAudioThreadRequest (r); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTR)
};
