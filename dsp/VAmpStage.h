#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/VOnePole.h"
#include "dsp/convolution/ImprovConv.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vtr
{

/** One channel of an overdrive stage with a speaker cabinet.

    Distortion: the input is interpolated to eight sub-samples, each passes a pre-gain, an
    op-amp gain stage (the bilinear transform of its RC network, drive setting the gain), a
    diode-pair clipper read from a table and a one-pole decimation low-pass; the last
    sub-sample, made up to unity and mixed with the dry input, is the output.

    Cabinet: a fixed input trim, convolution with the built-in cabinet response and a
    make-up gain. */
class VAmpStage
{
public:
    static constexpr int32_t oversampling = 8;

    VAmpStage();

    /** Distortion of one input sample, in place. */
    void processDistortion (float& sample) noexcept;

    /** Cabinet of one input sample, in place. */
    void processCabinet (float& sample) noexcept;

    /** New drive target (kept within 0..1; not a number, or a rate that isn't positive, is
        ignored). Each call takes one step of the drive ramp and, when the ramped value moved,
        redesigns the op-amp stage for the given drive and rate. */
    void setDrive (float drive, double sampleRate) noexcept;

    /** New ramp targets, kept within 0..1; not a number is ignored. */
    void setGain (float gain) noexcept;
    void setMix (float mix) noexcept;

    /** Redesigns the decimator at the stage's design rate and clears the op-amp state. */
    void reset() noexcept;

    /** Takes a new input rate: the op-amp stage is redesigned at it for the drive of its last
        design, the decimator follows, and the op-amp state is cleared. A rate that isn't
        positive and finite is ignored. */
    void setSampleRate (double sampleRate) noexcept;

    /** Clears the op-amp state. */
    void clearState() noexcept;

    /** Clears all the distortion's memory: the op-amp and decimator state and the previous
        input (no allocation). */
    void clearDistortion() noexcept;

    /** Empties the cabinet convolver's history (no allocation). */
    void clearCabinet() noexcept;

    /** Copies the built-in cabinet response and prepares the convolver for it (allocates). */
    void loadCabinetImpulse();

    /** The built-in response is recorded at 44100 Hz: for another rate it is resampled to
        that rate, so the cabinet sounds the same there, and the convolver is prepared for it
        (its history starts empty). At 44100 Hz the response is the built-in one itself.
        Nothing happens when the rate is the one the response already has, or isn't positive
        and finite. Allocates: only while audio is stopped. */
    void setCabinetRate (double sampleRate);

    double getCabinetRate() const noexcept { return cabinetRate; }
    size_t getCabinetLength() const noexcept { return impulseLength; }

    struct OpAmpCoefficients { float b0, b1, b2, a0, a1, a2; };
    OpAmpCoefficients getOpAmpCoefficients() const noexcept { return { opB0, opB1, opB2, opA0, opA1, opA2 }; }
    float getCurrentDrive() const noexcept { return currentDrive; }
    float getDesignSampleRate() const noexcept { return designSampleRate; }
    const VOnePole& getDecimator() const noexcept { return decimator; }

    /** The clipper: the saturation curve at an op-amp output, clamped to +-4.5 (not a number
        reads as 0). */
    static float saturate (float opAmpOutput) noexcept;

    /** Output gain that brings the curve's end value (at +5) to 1. */
    static constexpr float outputGain = 6.2215986f;

private:
    void designOpAmp (float drive, double sampleRate) noexcept;

    float previousInput = 0.0f;
    float opA0 = 0.0f, opA1 = 0.0f, opA2 = 0.0f, opB0 = 0.0f, opB1 = 0.0f, opB2 = 0.0f;
    float opX1 = 0.0f, opX2 = 0.0f, opY1 = 0.0f, opY2 = 0.0f;
    VOnePole decimator;
    std::array<float, oversampling> subSamples {};
    float currentDrive = 0.99f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    float designSampleRate = 44100.0f;
    float designDrive = 0.9f;      // the drive the op-amp stage was last designed for
    fftconvolver::ImprovConv cabinetConvolver;
    std::unique_ptr<float[]> impulse;
    size_t impulseLength = 0;
    double cabinetRate = 44100.0;      // the rate the cabinet response is made for
};

} // namespace vtr
