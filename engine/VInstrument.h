#pragma once

#include "dsp/VEffectsChain.h"
#include "dsp/VFilterSection.h"
#include "engine/EngineMidiEvent.h"
#include "engine/EventQueue.h"
#include "engine/InstrumentParams.h"
#include "engine/RelaxedAccess.h"
#include "engine/VLFO.h"
#include "engine/VTNDelegate.h"
#include "engine/VTNThreadClient.h"
#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vtr
{

class InstrumentGroup;
class VVoice;

/** One loaded instrument and its playback engine: the instrument's settings, texts,
    image and layout, its groups of sample zones, the voice pool, the MIDI event queue,
    the LFO, the engine filter and the effects chain of output pair 1.

    An instrument is always playable: from construction on it has one active group,
    "Default Group", a full voice pool and default settings.
*/
class VInstrument : public VTNThreadClient
{
public:
    VInstrument();
    ~VInstrument() override;

    //==============================================================================
    // Lifecycle and defaults
    void setDelegate (VTNDelegate* newDelegate) noexcept { delegate = newDelegate; }
    VTNDelegate* getDelegate() const noexcept { return delegate; }
    void setDefaultParams();
    void resetToDefault();

    //==============================================================================
    // Groups
    InstrumentGroup* addGroup (const std::string& groupName);
    void selectGroup (int index) noexcept;
    InstrumentGroup* getSelectedGroup() const noexcept { return selectedGroup; }
    int getSelectedGroupIndex() const noexcept;
    InstrumentGroup* getGroup (int index) const noexcept;
    int getNumGroups() const noexcept { return (int) groups.size(); }

    void activateGroup (InstrumentGroup* group);
    void deactivateGroup (InstrumentGroup* group);
    bool isGroupActive (const InstrumentGroup* group) const noexcept;
    void deactivateAllGroups() noexcept;
    int getNumActiveGroups() const noexcept { return (int) activeGroups.size(); }
    InstrumentGroup* getActiveGroup (int index) const noexcept;

    /** Deletes every group with its zones. Voices playing them are stopped first; the
        caller makes sure the audio thread is not rendering (loads and resets run with
        the host's processing suspended). */
    void deleteAllGroups();

    /** Deletes the groups (and with them every zone), the image and the info text, and
        closes the instrument file that embedded samples were read from. */
    void clearInstrument();

    //==============================================================================
    // Voice pool
    void buildVoicePool();
    void deleteVoices();
    int getNumVoices() const noexcept { return (int) voiceSlots.size(); }
    VVoice* getVoice (int index) const noexcept;

    //==============================================================================
    // Instrument files
    /** Replaces the instrument by the one in the file; false when the file can't be
        opened, is not an instrument (nothing changes then), or the load was cancelled
        (the groups read so far stay, and the instrument stays playable). */
    bool loadFromFile (const std::string& path);

    /** The theme colour of an instrument file, with its author or name in `out`; 0 with
        `out` unchanged when the file can't be opened or is not an instrument. */
    static uint32_t readFileHeader (const std::string& path, std::string& out, bool wantAuthor);

    /** The stored voice settings of the record become the current ones. */
    void applyStoredSettings();

    //==============================================================================
    // Events, rendering and parameters
    void pushEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time);
    void pushMidiBytes (uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time);
    void renderBlock (float* const* channels, int32_t numChannels, int32_t numSamples) noexcept;

    /** Renders sample by sample, every voice one frame at a time, instead of in runs
        between events. The output is the same; tests compare the two. */
    void setSampleBySampleRendering (bool shouldRenderSampleBySample) noexcept { sampleBySample = shouldRenderSampleBySample; }
    void updateParameters();
    void setSampleRate (float rate);
    void setTempo (float bpm, int32_t denominator);
    void releaseVoices (bool onlySustained, bool fast) noexcept;
    void stopAllVoices() noexcept;

    /** Queues a reset of every controller but the ones that hold settings. */
    void resetControllers();

    /** Applies the due events of the block before sample sampleIndex (audio thread). */
    void dispatchEvents (int32_t sampleIndex, bool isLastSample) noexcept;

    void updateGroupActivation (const EngineMidiEvent& event) noexcept;
    void refreshGroupActivation (InstrumentGroup* group) noexcept;
    void startNote (InstrumentGroup* group, const EngineMidiEvent& event) noexcept;
    void chokeExclusiveGroup (int32_t id) noexcept;
    VVoice* allocateVoice() noexcept;
    VVoice* findVoiceForNoteOff (uint8_t key, uint8_t channelTag) noexcept;

    float getLfoModulation() const noexcept;
    bool isPitchMoving() const noexcept { return pitchMoving; }
    float getPitchBend() const noexcept { return loadRelaxed (pitchBend); }
    float getCurrentPitch() const noexcept { return currentPitch; }
    float getTargetPitch() const noexcept { return loadRelaxed (targetPitch); }
    float getCurrentGain() const noexcept { return currentGain; }
    float getTargetGain() const noexcept { return targetGain; }
    float getPanGainLeft() const noexcept { return panGainL; }
    float getPanGainRight() const noexcept { return panGainR; }
    int32_t getPitchBendRange() const noexcept { return loadRelaxed (pitchBendRange); }
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    uint8_t getControllerValue (int number) const noexcept { return controllerValues[number & 0x7f]; }
    uint8_t getProgramNumber() const noexcept { return programNumber; }
    void setPitchBend (float bend) noexcept;
    const VLFO& getLfo() const noexcept { return lfo; }

    /** Takes the group-list lock: other threads hold it while they change the groups or
        the active set, so that the audio thread never walks a list being changed. */
    platform::Mutex& getGroupsLock() noexcept { return groupsLock; }

    /** Per-sample steps scaled so that their times at 44.1 kHz hold at the engine's rate
        (the same values at 44.1 kHz): the pitch and gain smoothing step, and the fade
        coefficient of a fast release or a steal. */
    float getSmoothingStep() const noexcept { return loadRelaxed (smoothingStep); }
    float getFastReleaseCoef() const noexcept { return loadRelaxed (fastReleaseCoef); }

    int32_t getEngineVersion() const noexcept { return 293; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getTempo() const noexcept { return tempoBpm; }
    int32_t getTimeSigDenominator() const noexcept { return timeSigDenominator; }
    int32_t getLastNote() const noexcept { return lastNote; }
    VLFO& getLfo() noexcept { return lfo; }
    bool isSuspended() const noexcept { return suspended; }

    /** Number of events waiting for the next block (for tests and diagnostics). */
    int getNumPendingEvents();

    //==============================================================================
    // The streaming thread's pass over this instrument.
    void serviceStreams() override;

    /** Audio thread: a voice asked for refills. While the voices render a run the streaming
        thread is woken once, when the run is done, however many voices asked. */
    void requestStreaming() noexcept;

    //==============================================================================
    InstrumentParams params;
    std::string name;
    std::string author;
    int32_t imageSize = 0;
    std::unique_ptr<uint8_t[]> imageData;
    std::string info;
    std::string layoutXml;

private:
    // Audio thread: requests made while the voices render a run wait for its end.
    bool collectStreamRequests = false;
    bool streamRequestCollected = false;

    struct FileCloser { void operator() (FILE* f) const noexcept { if (f != nullptr) std::fclose (f); } };

    void applyPanGains (float pan) noexcept;
    void activateGroupWhileLocked (InstrumentGroup* group);
    void deactivateGroupWhileLocked (InstrumentGroup* group);
    void deactivateAllGroupsWhileLocked() noexcept;
    void refreshGroupActivationWhileLocked (InstrumentGroup* group) noexcept;
    void queueEvent (const EngineMidiEvent& event, bool endsSoundOrReleases) noexcept;
    void takeEventQueue() noexcept;
    void applyEvent (const EngineMidiEvent& event) noexcept;
    void applyCommand (const EngineMidiEvent& command) noexcept;
    void releaseVoicesNow (bool onlySustained, bool fast) noexcept;
    void applyController (uint8_t number, uint8_t value) noexcept;
    uint8_t releaseVelocity (const InstrumentGroup* group, uint8_t key) const noexcept;
    void applyDerivedParameters() noexcept;
    void applyRateDerivedParameters() noexcept;
    void applyPendingParameters() noexcept;
    void updateParametersNow() noexcept;
    void renderSample (float* const* channels, int32_t numChannels, int32_t sampleIndex) noexcept;
    int32_t nextDispatchSample (int32_t sampleIndex, int32_t numSamples) const noexcept;
    int32_t renderRun (float* const* channels, int32_t numChannels, int32_t start, int32_t end) noexcept;
    void stepMasterState (int32_t lfoTarget, float lfoDepth) noexcept;

    // The last this many places of the event queue are kept for events that end sound.
    static constexpr size_t releaseHeadroom = 512;
    static constexpr size_t eventQueueCapacity = 4096;

    std::vector<std::unique_ptr<InstrumentGroup>> groups;
    std::vector<std::unique_ptr<VVoice>> voices;
    EventQueue eventQueue { eventQueueCapacity };
    std::vector<EngineMidiEvent> blockEvents;
    std::vector<InstrumentGroup*> activeGroups;
    std::vector<VVoice*> voiceSlots;

    uint8_t lastVelocity[128];
    double noteOnTimeMs[128];
    uint8_t controllerValues[128];
    uint8_t programNumber = 0;
    int32_t blockEventIndex = 0;
    InstrumentGroup* selectedGroup = nullptr;
    bool suspended = false;
    bool sustainPedal = false;
    double blockStartMs = 0;
    int32_t lastNote = 60;
    VTNDelegate* delegate = nullptr;

    // Held while groups, zones and voices are rebuilt or deleted (a load takes it once and
    // the operations it calls take it again); the streaming thread only try-locks it and
    // skips the instrument while it is held instead of waiting for the load to finish.
    std::recursive_mutex rebuildLock;

    // Guards the group list and the active set against other threads (see getGroupsLock).
    platform::Mutex groupsLock;

    // Set by updateParameters on any thread; the audio thread derives the values it plays
    // with (gains, LFO, filter, effects) from the record, so they always arrive whole.
    std::atomic<bool> parametersDirty { true };
    std::atomic<bool> releaseAllAfterOverflow { false };

    // The instrument file that embedded zones read their blocks from; open while any
    // zone may read from it.
    std::unique_ptr<FILE, FileCloser> embeddedFile;

    VLFO lfo;
    VFilterSection filterL, filterR;
    VEffectsChain effects;

    float tempoBpm = 120.0f;
    int32_t timeSigDenominator = 4;
    float currentPitch = 1.0f, targetPitch = 1.0f;
    bool pitchMoving = false;
    float pitchBend = 0.0f;
    int32_t pitchBendRange = 2;
    float panGainL = 1.0f, panGainR = 1.0f;
    float currentGain = 1.0f, targetGain = 1.0f;
    float sampleRate = 44100.0f;
    float smoothingStep = 0.01f;
    float fastReleaseCoef = 0.02242f;

    // Per-sample master state of the run being rendered (see renderRun).
    static constexpr int32_t maxRunLength = 256;
    float runPitch[maxRunLength];
    uint8_t runPitchMoving[maxRunLength];
    float runLfoValue[maxRunLength];
    float runGainL[maxRunLength], runGainR[maxRunLength];
    bool sampleBySample = false;

    VInstrument (const VInstrument&) = delete;
    VInstrument& operator= (const VInstrument&) = delete;
};

} // namespace vtr
