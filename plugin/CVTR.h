#pragma once

#include "editor/CLookAndFeel.h"
#include "engine/VInstrument.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <string>

class CVTRGUI;

/** The audio processor the host talks to: one per plug-in instance. It owns the sound
    engine by value, its look-and-feel, the loader thread and the settings file, and it
    answers the engine's callbacks. */
class CVTR : public juce::AudioProcessor,
             public juce::ListBoxModel,
             public vtr::VTNDelegate
{
public:
    static constexpr int numPeakLevels = 34;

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
        the audio callback never feeds an editor that is being destroyed. */
    void setLiveEditor (CVTRGUI* editor) noexcept;

    //==============================================================================
    vtr::VInstrument instrument;
    juce::String authorName;
    juce::String pluginName;
    juce::Array<juce::File> instrumentPaths;
    juce::HashMap<juce::String, juce::String> instrumentNames { 101 };
    juce::String loadedInstrumentPath;
    int currentInstrumentIndex = -1;
    juce::String requestedInstrumentPath;
    std::atomic<bool> loading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    juce::String missingSampleReply;
    std::unique_ptr<juce::PropertiesFile> settings;
    CLookAndFeel lookAndFeel;
    juce::String instrumentFolder;
    std::atomic<float> peakLevels[numPeakLevels];
    juce::ThreadPool loadPool { 1 };

private:
    static BusesProperties makeBuses();
    void createSettingsFile();
    juce::String readStoredInstrumentFolder() const;
    void scanInstrumentFolder (const juce::String& folderList);
    void createParameters();

    juce::SpinLock liveEditorLock;
    CVTRGUI* liveEditor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTR)
};
