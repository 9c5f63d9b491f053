#pragma once

#include "dsp/VEffectsChain.h"
#include "dsp/VFilterSection.h"
#include "engine/EngineLimits.h"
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

/*  Threads and what each may do
    =============================

    An instrument meets five kinds of threads:

    - the owner's thread (the processor's: construction and destruction);
    - the audio thread: renderBlock and setTempo, one block at a time, never waiting for
      another thread (no lock it can't give up on, no allocation, no disk);
    - the loading thread: loadFromFile, resetToDefault, clearInstrument, deleteAllGroups,
      addGroup, buildVoicePool, deleteVoices, applyStoredSettings and setDefaultParams;
    - the streaming thread: serviceStreams;
    - any other thread (the message thread with the editor, host parameter threads).

    Rules, which the code follows:

    1. Rebuilding (the loading-thread operations above) and setSampleRate replace groups,
       zones, voices, texts and whole records. The owner runs them while renderBlock
       cannot run (the host's processing is suspended for a load) and never two at once.
       Group pointers and indices that other threads hold are valid until the next
       rebuild; the owner tells them when one ends. The streaming thread is kept away by
       the rebuild lock, which its pass only tries and skips when held (a load may wait
       for the message thread, and no other instrument's refills may wait for that).
    2. Events (pushEvent, pushMidiBytes, resetControllers) and releaseVoices may come from
       any thread, also during a rebuild. They travel through a preallocated queue that
       the audio thread takes at the start of each block without waiting; time -1 means
       the start of the next block. A release asked for on another thread takes effect at
       the next block: voices belong to the audio thread, and a load may be replacing them.
    3. Group activation (activateGroup, deactivateGroup, refreshGroupActivation and the
       active-set queries) may come from any thread but the audio thread, under the
       groups lock; the audio thread applies events only when it gets that lock at once,
       and otherwise applies them at a later sample or at the start of the next block.
       VTNDelegate::activeGroupsChanged is called with that lock held, on the thread that
       made the change: it only takes note (the processor flags a refresh).
    4. Single fields of the records (InstrumentParams, GroupParams) may be written by any
       thread, each as one whole value (storeRelaxed), and read the same way; after
       writing, updateParameters (any thread) has the audio thread derive gains, pan, LFO,
       filter and effect settings from them before the next event it applies. Controllers
       derive them at once on the audio thread. Whole records are copied only while
       rebuilding or restoring a state, with rendering suspended.
    5. Everything else the audio thread keeps (smoothing, voices, the LFO, block events)
       is its own. Fields other threads read or write are whole-value atomics: the bend
       (setPitchBend, any thread, and bend events), the bend range, the current pitch,
       controller values, program, the selected group, the sample rate, and whether the
       instrument is being destroyed.
    6. The texts, image and layout (name, author, info, imageData, layoutXml) are written
       only while rebuilding; other threads read them when a rebuild has ended, before the
       next one starts (the owner orders the two).

    Locks: the groups lock (group list and active set; the audio thread only tries it),
    the rebuild lock (rebuilding against the streaming pass, which only tries it), and in
    the streaming service its registry lock, held only to change the registry. The audio
    thread takes none it would wait for, and nothing waits for the audio thread.
*/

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
    InstrumentGroup* getSelectedGroup() const noexcept { return selectedGroup.load (std::memory_order_relaxed); }
    int getSelectedGroupIndex() const noexcept;
    InstrumentGroup* getGroup (int index) const noexcept;
    int getNumGroups() const noexcept { return (int) groups.size(); }

    void activateGroup (InstrumentGroup* group);
    void deactivateGroup (InstrumentGroup* group);
    void deactivateAllGroups() noexcept;

    /** The active set as seen from other threads than the audio thread (they take the
        groups lock). */
    bool isGroupActive (const InstrumentGroup* group) const noexcept;
    int getNumActiveGroups() const noexcept;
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

    /** The zones that the last load left out because they did not fit its allowance (see
        ZoneFrameCache): the load succeeds with the rest, and the owner tells the user.
        Missing samples are not counted. Any thread, once the load has ended. */
    int getZonesLeftOutByLastLoad() const noexcept { return zonesLeftOut.load (std::memory_order_relaxed); }

    /** The theme colour of an instrument file, with its author or name in `out`; 0 with
        `out` unchanged when the file can't be opened or is not an instrument. */
    static uint32_t readFileHeader (const std::string& path, std::string& out, bool wantAuthor);

    /** The stored voice settings of the record become the current ones. */
    void applyStoredSettings();

    //==============================================================================
    // Events, rendering and parameters

    /** Queues one MIDI event for the next block, at sample offset `time` (-1: the block's
        start). Any thread; never waits. When the queue is nearly full only events that
        end sound are kept, and if even those don't fit every voice fades out fast at the
        next block. */
    void pushEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time);
    void pushMidiBytes (uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time);

    /** Audio thread. */
    void renderBlock (float* const* channels, int32_t numChannels, int32_t numSamples) noexcept;

    /** Renders sample by sample, every voice one frame at a time, instead of in runs
        between events. The output is the same; tests compare the two. */
    void setSampleBySampleRendering (bool shouldRenderSampleBySample) noexcept { sampleBySample = shouldRenderSampleBySample; }
    /** After record fields were written: the audio thread derives its values from them
        before its next event. Any thread; tells the delegate on the calling thread. */
    void updateParameters();

    /** The owner's thread, while renderBlock can't run: everything derived from the rate
        (effects, LFO increment, filter, envelopes, per-sample steps) follows at once, and
        voices set up for another rate stop. */
    void setSampleRate (float rate);

    /** The longest block renderBlock will be given. Streams are made at least this long
        (see effectiveStreamBufferFrames); it applies to the instruments loaded afterwards,
        so the owner sets it before loading, while renderBlock can't run. */
    void setLongestBlock (int32_t frames) noexcept { storeRelaxed (longestBlock, std::max (frames, (int32_t) 1)); }

    /** The stream length of this instrument's zones and streaming voices. */
    int32_t getStreamLength() const noexcept { return effectiveStreamBufferFrames (params, loadRelaxed (longestBlock)); }

    /** Audio thread (the processor passes the host's tempo with each block). */
    void setTempo (float bpm, int32_t denominator);

    /** Moves every sounding voice (or only those the pedal holds) into its release, fast
        or not, at the start of the next block. Any thread. */
    void releaseVoices (bool onlySustained, bool fast) noexcept;

    /** Stops every voice at once. Audio thread, or while rendering can't run. */
    void stopAllVoices() noexcept;

    /** Queues a reset of every controller but the ones that hold settings, taking effect
        at the start of the next block (a load's resets). Any thread. */
    void resetControllers();

    /** Applies the due events of the block before sample sampleIndex (audio thread). */
    void dispatchEvents (int32_t sampleIndex, bool isLastSample) noexcept;

    void updateGroupActivation (const EngineMidiEvent& event) noexcept;
    void refreshGroupActivation (InstrumentGroup* group) noexcept;
    /** Starts the note of `event` on the group's zones; releaseTriggered for the note a
        release-triggered group plays on a note-off. */
    void startNote (InstrumentGroup* group, const EngineMidiEvent& event, bool releaseTriggered = false) noexcept;
    void chokeExclusiveGroup (int32_t id) noexcept;
    VVoice* allocateVoice() noexcept;
    VVoice* findVoiceForNoteOff (uint8_t key, uint8_t channelTag) noexcept;

    // The audio thread's own state, for the audio thread (and tests between blocks); the
    // bend, bend range, current pitch, controllers and program may be read anywhere.
    float getLfoModulation() const noexcept;
    bool isPitchMoving() const noexcept { return pitchMoving; }
    float getPitchBend() const noexcept { return loadRelaxed (pitchBend); }
    float getCurrentPitch() const noexcept { return loadRelaxed (currentPitch); }
    float getTargetPitch() const noexcept { return loadRelaxed (targetPitch); }
    float getCurrentGain() const noexcept { return currentGain; }
    float getTargetGain() const noexcept { return targetGain; }
    float getPanGainLeft() const noexcept { return panGainL; }
    float getPanGainRight() const noexcept { return panGainR; }
    int32_t getPitchBendRange() const noexcept { return loadRelaxed (pitchBendRange); }
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    uint8_t getControllerValue (int number) const noexcept { return loadRelaxed (controllerValues[number & 0x7f]); }
    uint8_t getProgramNumber() const noexcept { return loadRelaxed (programNumber); }

    /** The pitch wheel, -1..1: the bend and its target ratio. Any thread. */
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
    float getSampleRate() const noexcept { return loadRelaxed (sampleRate); }
    float getTempo() const noexcept { return tempoBpm; }
    int32_t getTimeSigDenominator() const noexcept { return timeSigDenominator; }
    int32_t getLastNote() const noexcept { return lastNote; }
    VLFO& getLfo() noexcept { return lfo; }

    /** True from the start of destruction: rendering is silent, streaming, voice releases
        and coefficient updates are skipped. */
    bool isBeingDestroyed() const noexcept { return beingDestroyed.load (std::memory_order_relaxed); }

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
    bool isActiveWhileLocked (const InstrumentGroup* group) const noexcept;
    void activateGroupWhileLocked (InstrumentGroup* group);
    void deactivateGroupWhileLocked (InstrumentGroup* group);
    void deactivateAllGroupsWhileLocked() noexcept;
    void compactActiveSet() noexcept;
    void refreshGroupActivationWhileLocked (InstrumentGroup* group) noexcept;
    void queueEvent (const EngineMidiEvent& event, bool endsSoundOrReleases) noexcept;
    void takeEventQueue() noexcept;
    void applyEvent (const EngineMidiEvent& event) noexcept;
    void applyCommand (const EngineMidiEvent& command) noexcept;
    void releaseVoicesNow (bool onlySustained, bool fast) noexcept;
    void applyController (uint8_t number, uint8_t value) noexcept;
    /** Controller 121: the resets of resetControllers, applied now (audio thread). */
    void resetControllersNow() noexcept;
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

    // While the audio thread's pass over the groups runs (groups lock held), groups leaving
    // the active set keep their place until the pass ends (see deactivateGroupWhileLocked).
    bool activeSetRemovalsDeferred = false;
    bool activeSetNeedsCompaction = false;
    std::vector<VVoice*> voiceSlots;

    uint8_t lastVelocity[128];
    double noteOnTimeMs[128];
    uint8_t controllerValues[128];
    uint8_t programNumber = 0;
    int32_t blockEventIndex = 0;
    std::atomic<InstrumentGroup*> selectedGroup { nullptr };
    std::atomic<bool> beingDestroyed { false };
    bool sustainPedal = false;
    bool controllersAtReset = false;   // no event since the last reset of all controllers
    double blockStartMs = 0;
    int32_t lastNote = 60;
    VTNDelegate* delegate = nullptr;

    // Held while groups, zones and voices are rebuilt or deleted (a load takes it once and
    // the operations it calls take it again); the streaming thread only try-locks it and
    // skips the instrument while it is held instead of waiting for the load to finish.
    std::recursive_mutex rebuildLock;

    // Guards the group list and the active set against other threads (see getGroupsLock).
    mutable platform::Mutex groupsLock;

    // Set by updateParameters on any thread; the audio thread derives the values it plays
    // with (gains, LFO, filter, effects) from the record, so they always arrive whole.
    std::atomic<bool> parametersDirty { true };
    std::atomic<bool> releaseAllAfterOverflow { false };
    std::atomic<int> zonesLeftOut { 0 };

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
    int32_t longestBlock = 1;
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
