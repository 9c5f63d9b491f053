#pragma once

#include "dsp/VAmpStage.h"
#include "dsp/VChorus.h"
#include "dsp/VParameterHandOver.h"
#include "dsp/VStageSwitch.h"
#include "dsp/VStereoDelay.h"
#include "engine/InstrumentParams.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace vtr
{

/** The effects of output pair 1, run per stereo sample in a fixed order, each only while
    switched on: distortion, cabinet, stereo delay, chorus, reverb.

    Switching a stage fades it in or out over a few milliseconds (its input and its share of
    the output ramp together), so a switch never clicks; once faded out the stage is frozen.
    A stage switched on again starts from empty lines and memories, so it never replays what
    it held when it stopped. A delay time that moves cross-fades the echo from the old
    length to the new one.

    Threads: processSample runs on the audio thread; applyParameters may run on any thread
    at the same time. It reads the instrument's effect fields once and publishes them as one
    settings set, which the audio thread takes at the start of its next sample, so every
    stage changes whole (a reverb or a delay never runs with half of an update). setSampleRate
    runs only while audio is stopped; it is the only call that allocates after construction. */
class VEffectsChain
{
public:
    /** Divisor of a whole note for each delay division index; index 0 means "use the time". */
    static const float delayDivisionTable[14];
    /** The rates the chain runs at: others are held within these. */
    static constexpr double lowestRate = 8000.0, highestRate = 768000.0;

    VEffectsChain();
    ~VEffectsChain();

    /** Takes a new rate and clears the stages' memories. Everything derived from the rate
        follows at once: delay lengths (from the present delay times), the chorus LFOs' steps
        (at their present frequencies), the distortion's design, the cabinet's response
        (resampled from the 44.1 kHz recording), the delay's tone filters and mix ramp, and
        the reverb. A rate that is not positive and finite is taken as
        44100 Hz; others are kept within 8 kHz..768 kHz. Allocates: only while audio is
        stopped. */
    void setSampleRate (double rate);

    /** Stores the tempo for the next applyParameters; the delay follows only then. */
    void setTempo (float bpm, int32_t denominator) noexcept;

    /** Any thread: snapshot of the effect fields for the audio thread. */
    void applyParameters (const InstrumentParams& params) noexcept;

    /** One stereo sample, in place. */
    void processSample (float& left, float& right) noexcept;

    /** Applies published settings now (audio thread, or while it is stopped). processSample
        and setSampleRate do this themselves. */
    void takePendingParameters() noexcept;

    /** Seconds of a delay division at a tempo: 1..13 with a positive tempo select a note
        length, anything else the fixed time. */
    static float divisionTime (int32_t division, float fixedTime, float tempoBpm, int32_t denominator) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    bool isDistortionOn() const noexcept { return distortionOn; }
    bool isCabinetOn() const noexcept { return cabinetOn; }
    bool isDelayOn() const noexcept { return delayOn; }
    bool isChorusOn() const noexcept { return chorusOn; }
    bool isReverbOn() const noexcept { return reverbOn; }
    const VStereoDelay& getDelay() const noexcept { return delay; }
    const VChorus& getChorus() const noexcept { return chorus; }
    const juce::Reverb& getReverb() const noexcept { return reverb; }
    const VAmpStage& getDistortionStage (int side) const noexcept { return distortion[side]; }
    const VAmpStage& getCabinetStage (int side) const noexcept { return cabinet[side]; }

private:
    /** The effect fields as read at one moment, delay times already resolved. */
    struct Settings
    {
        bool distortionOn, cabinetOn, delayOn, chorusOn, reverbOn;
        float distortionDrive, distortionGain, distortionMix;
        float delayTimeLeft, delayTimeRight, delayFeedback, delayMix;
        float chorusRate, chorusDepth, chorusMix;
        float reverbSize, reverbDamping, reverbWidth, reverbMix;
    };

    void applySettings (const Settings& settings) noexcept;
    void prepareRamps (double rate) noexcept;

    enum Stage { distortionStage, cabinetStage, delayStage, chorusStage, reverbStage, stageCount };

    /** Keeps the two masks below in step with one stage's switch. */
    void updateStageMasks (int stage) noexcept
    {
        const uint32_t bit = 1u << stage;
        settledStages = switches[stage].isSettled() ? (settledStages | bit) : (settledStages & ~bit);
        runningStages = switches[stage].isRunning() ? (runningStages | bit) : (runningStages & ~bit);
    }

    template <bool fading>
    void processStages (float& left, float& right) noexcept;

    /** One stage under its switch: as it is when fully on, faded in or out otherwise (only
        when some switch is fading). */
    template <bool fading, typename Process>
    void runStage (int stage, float& left, float& right, Process&& process) noexcept
    {
        const uint32_t bit = 1u << stage;

        if ((settledStages & bit) != 0)
        {
            process (left, right);
            return;
        }

        if (! fading || (runningStages & bit) == 0)
            return;

        const float share = switches[stage].next();
        updateStageMasks (stage);

        float l = left * share, r = right * share;
        process (l, r);
        left = (1.0f - share) * left + share * l;
        right = (1.0f - share) * right + share * r;
    }

    juce::Reverb reverb;
    VStereoDelay delay;
    VAmpStage distortion[2];
    VAmpStage cabinet[2];
    VChorus chorus;
    double sampleRate = 48000.0;
    bool distortionOn = false;
    bool delayOn = false;
    bool chorusOn = false;
    bool reverbOn = false;
    bool cabinetOn = false;
    VStageSwitch switches[stageCount];
    uint32_t settledStages = 0;      // bit per stage: fully on
    uint32_t runningStages = 0;      // bit per stage: on, or still fading out
    std::atomic<float> tempoBpm { 120.0f };
    std::atomic<int32_t> timeSigDenominator { 4 };
    VParameterHandOver<Settings> pendingSettings;
};

} // namespace vtr
