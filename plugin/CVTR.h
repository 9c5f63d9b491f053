#pragma once

#include "editor/CLookAndFeel.h"
#include "engine/VInstrument.h"
#include "plugin/HostParameterWrites.h"
#include "plugin/MessageThreadLink.h"
#include "plugin/ProcessorState.h"
#include "plugin/SharedString.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CVTRGUI;

/** The audio processor the host talks to: one per plug-in instance. It owns the sound
    engine by value, its look-and-feel, the loader thread and the settings file, and it
    answers the engine's callbacks.

    Threads: the message thread constructs and destroys it, scans the library and answers
    the loader's questions; instruments are read on the one loader thread of loadPool
    while host processing is suspended; the host's audio thread renders. */
class CVTR : public juce::AudioProcessor,
             public juce::ListBoxModel,
             public vtr::VTNDelegate,
             private juce::Timer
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
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // The instrument list model.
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
        state without its path; it is applied once the instrument has loaded. Any thread
        but the audio thread. */
    void loadInstrument (int index, juce::String path, juce::MemoryBlock state, bool applyStateIfSame);

    /** Overlays a saved state (without its path) on the instrument in memory. Runs on the
        loader thread with processing suspended and instrumentLock held. */
    void applyState (juce::MemoryBlock block);

    /** The settings key of the instrument folder list. */
    static juce::String instrumentFolderKey();

    //==============================================================================
    // Missing samples (message thread).

    /** Looks for a file named like the missing sample in its own folder and then in the
        "missing folder" (by default the instrument folder), else asks the user for a
        folder and looks there. onResolved gets the full path found, or an empty string. */
    void resolveMissingSample (const juce::String& samplePath, std::function<void (const juce::String&)> onResolved);

    /** The first file named fileName (letter case ignored) below the folders of the list. */
    static juce::String findFileInFolders (const juce::String& folderList, const juce::String& fileName);

    /** How the user is asked for a sample folder: title, starting folder, and what to do
        with the folder chosen (an empty File when cancelled). By default an asynchronous
        native directory chooser. Message thread. */
    using FolderQuestion = std::function<void (const juce::String& title, const juce::File& startFolder,
                                               std::function<void (const juce::File&)> onChosen)>;
    FolderQuestion askForSampleFolder;

    //==============================================================================
    static juce::String getModulePath();
    static juce::String defaultInstrumentFolderFor (const juce::String& modulePath);
    static std::string toStdString (const juce::String& text);

    /** Raises the peak levels from a rendered block (the audio callback's last step). */
    void measurePeaks (const juce::AudioBuffer<float>& buffer) noexcept;
    void resetPeakLevels() noexcept;
    float getPeakLevel (int index) const noexcept;
    /** Reads a peak and sets it back to zero (the editor's meter timer). */
    float takePeakLevel (int index) noexcept;

    /** The open editor, if any. Only for the message thread. */
    juce::AudioProcessorEditor* getEditor() const { return getActiveEditor(); }

    /** The editor registers itself here and withdraws first thing in its destructor, so
        the audio callback never feeds an editor that is being destroyed. Register before
        reading `loading`: a load that ends after registration tells the editor. */
    void setLiveEditor (CVTRGUI* editor) noexcept;

    //==============================================================================
    vtr::VInstrument instrument;
    juce::String authorName;
    juce::String pluginName;
    juce::Array<juce::File> instrumentPaths;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    SharedString loadedInstrumentPath;              // the last load that succeeded, as requested
    std::atomic<int> currentInstrumentIndex { -1 }; // its library index (-1: none, or a new scan)
    SharedString requestedInstrumentPath;           // the last load started (cleared when it fails)
    std::atomic<bool> loading { false };            // a load or apply job is queued or running
    std::atomic<bool> lastLoadSucceeded { true };
    std::unique_ptr<juce::PropertiesFile> settings; // message thread only
    CLookAndFeel lookAndFeel;
    juce::String instrumentFolder;
    std::atomic<float> peakLevels[numPeakLevels];

    /** Held by the loader thread while it rebuilds the engine or applies a state (and by
        short engine updates such as a sample-rate change). The message thread and host
        threads only ever try it: the loader may be waiting on the message thread while it
        holds this lock (a missing sample). */
    juce::CriticalSection instrumentLock;

    juce::ThreadPool loadPool { 1 };

    /** Where host parameter writes wait until the engine may take them. */
    HostParameterWrites parameterWrites { instrument, instrumentLock };

private:
    struct LoadJob
    {
        juce::String path;
        int index = -1;
        juce::MemoryBlock state;
        juce::uint64 generation = 0;
    };

    static BusesProperties makeBuses();
    void createSettingsFile();
    juce::String readStoredInstrumentFolder() const;
    void createParameters();

    void runLoadJob (const LoadJob& job);
    void runApplyStateJob (const juce::MemoryBlock& state, juce::uint64 generation);
    void finishJob (juce::uint64 generation);
    void loadFinishedCallback (const juce::String& path, bool succeeded);
    void applyPendingSampleRate();
    void askWithNativeChooser (const juce::String& title, const juce::File& startFolder,
                               std::function<void (const juce::File&)> onChosen);

    CVTRGUI* getLiveEditor() const noexcept;
    void timerCallback() override;

    mutable juce::SpinLock liveEditorLock;
    CVTRGUI* liveEditor = nullptr;

    std::shared_ptr<MessageThreadLink> messageLink = MessageThreadLink::create();
    std::atomic<bool> shuttingDown { false };

    juce::CriticalSection libraryLock;       // instrumentPaths and instrumentNames against host threads
    juce::CriticalSection loadRequestLock;   // requestedInstrumentPath, loading and loadGeneration
    juce::uint64 loadGeneration = 0;

    std::atomic<float> pendingSampleRate { 0.0f };
    std::atomic<float> loadingProgress { 0.0f };
    std::atomic<bool> progressPostPending { false };
    std::atomic<bool> editorRefreshPending { false };

    std::unique_ptr<juce::FileChooser> sampleFolderChooser;

    PendingRestore pendingRestore;   // a restore until its state is in the engine

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTR)
};
