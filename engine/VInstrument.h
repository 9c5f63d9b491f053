#pragma once

#include "dsp/VEffectsChain.h"
#include "dsp/VFilterSection.h"
#include "engine/EngineMidiEvent.h"
#include "engine/InstrumentParams.h"
#include "engine/VLFO.h"
#include "engine/VTNDelegate.h"
#include "engine/VTNThreadClient.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <memory>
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

    void deleteAllGroups();
    void clearInstrument();

    //==============================================================================
    // Voice pool
    void buildVoicePool();
    void deleteVoices();
    int getNumVoices() const noexcept { return (int) voiceSlots.size(); }
    VVoice* getVoice (int index) const noexcept;

    //==============================================================================
    // Events, rendering and parameters
    void pushEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time);
    void pushMidiBytes (uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time);
    void renderBlock (float* const* channels, int32_t numChannels, int32_t numSamples) noexcept;
    void updateParameters();
    void setSampleRate (float rate);
    void setTempo (float bpm, int32_t denominator);
    void releaseVoices (bool onlySustained, bool fast) noexcept;

    int32_t getEngineVersion() const noexcept { return 293; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getTempo() const noexcept { return tempoBpm; }
    int32_t getTimeSigDenominator() const noexcept { return timeSigDenominator; }
    int32_t getLastNote() const noexcept { return lastNote; }
    bool isPitchMoving() const noexcept { return pitchMoving; }
    float getCurrentPitch() const noexcept { return currentPitch; }
    const VLFO& getLfo() const noexcept { return lfo; }
    VLFO& getLfo() noexcept { return lfo; }
    bool isSuspended() const noexcept { return suspended; }

    /** Number of events waiting for the next block (for tests and diagnostics). */
    int getNumPendingEvents();

    //==============================================================================
    // The streaming thread's pass over this instrument.
    void serviceStreams() override;

    //==============================================================================
    InstrumentParams params;
    std::string name;
    std::string author;
    int32_t imageSize = 0;
    std::unique_ptr<uint8_t[]> imageData;
    std::string info;
    std::string layoutXml;

private:
    void applyPanGains (float pan) noexcept;

    std::vector<std::unique_ptr<InstrumentGroup>> groups;
    std::vector<std::unique_ptr<VVoice>> voices;
    std::vector<EngineMidiEvent> pendingEvents;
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
    platform::Mutex eventMutex;
    VTNDelegate* delegate = nullptr;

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

    VInstrument (const VInstrument&) = delete;
    VInstrument& operator= (const VInstrument&) = delete;
};

} // namespace vtr
