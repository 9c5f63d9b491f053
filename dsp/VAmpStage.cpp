#include "dsp/VAmpStage.h"

#include "dsp/VResponseResampler.h"
#include "engine/Interpolation.h"
#include "resources/CabinetImpulse.h"
#include "resources/SaturationCurve.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

namespace
{
    constexpr int rampSteps = 441;
    constexpr float clipLimit = 4.5f;

    // The built-in cabinet response was recorded at this rate.
    constexpr double recordedCabinetRate = 44100.0;
}

VAmpStage::VAmpStage()
{
    driveRamp.reset (rampSteps);
    driveRamp.setCurrentAndTargetValue (0.0f);
    currentDrive = 0.99f;
    setDrive (0.9f, 44100.0);

    gainRamp.reset (rampSteps);
    gainRamp.setCurrentAndTargetValue (0.0f);
    gainRamp.setTargetValue (1.0f);
    mixRamp.reset (rampSteps);
    mixRamp.setCurrentAndTargetValue (0.0f);
    mixRamp.setTargetValue (1.0f);

    decimator.design (22050.0f, 352800.0f);
    clearState();
    loadCabinetImpulse();
}

void VAmpStage::loadCabinetImpulse()
{
    impulse.reset (new float[resources::cabinetImpulseSize]);
    impulseLength = (size_t) resources::cabinetImpulseSize;
    std::copy (resources::cabinetImpulse, resources::cabinetImpulse + resources::cabinetImpulseSize, impulse.get());
    cabinetRate = recordedCabinetRate;

    // The response's silent end is trimmed by the convolver: a 128-sample head over the first
    // 4096 taps and a first tail over the rest, no long tail.
    cabinetConvolver.init (128, impulse.get(), impulseLength);
}

void VAmpStage::setCabinetRate (double sampleRate)
{
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)) || sampleRate == cabinetRate)
        return;

    if (sampleRate == recordedCabinetRate)
    {
        loadCabinetImpulse();
        return;
    }

    const auto response = resampleResponse (resources::cabinetImpulse, (size_t) resources::cabinetImpulseSize,
                                            recordedCabinetRate, sampleRate);
    impulse.reset (new float[response.size()]);
    impulseLength = response.size();
    std::copy (response.begin(), response.end(), impulse.get());
    cabinetRate = sampleRate;

    // Longer responses at higher rates get the convolver's further tails.
    cabinetConvolver.init (128, impulse.get(), impulseLength);
}

void VAmpStage::processCabinet (float& sample) noexcept
{
    // The convolver keeps its input history for ever: a non-finite sample must not enter it.
    float x = std::isfinite (sample) ? sample * 0.02f : 0.0f;
    cabinetConvolver.process (&x, &x);
    sample = x * 2.7f;
}

void VAmpStage::setDrive (float drive, double sampleRate) noexcept
{
    if (std::isnan (drive) || ! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return;

    // Beyond 1 the network's R1 would turn negative and the stage unstable.
    drive = std::clamp (drive, 0.0f, 1.0f);

    driveRamp.setTargetValue (drive);
    const float ramped = driveRamp.getNextValue();

    if (ramped == currentDrive)
        return;

    designSampleRate = (float) sampleRate;
    currentDrive = ramped;
    designOpAmp (drive, sampleRate);
}

void VAmpStage::setSampleRate (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return;

    // Once the drive ramp has arrived setDrive no longer redesigns, so the new rate has to
    // reach the design here.
    designSampleRate = (float) sampleRate;
    designOpAmp (designDrive, sampleRate);
    reset();
}

void VAmpStage::designOpAmp (float drive, double sampleRate) noexcept
{
    designDrive = drive;
    const double C1 = 0.047e-6, C2 = 10.0e-12, R2 = 1.0e6;
    const double R1 = (double) ((1.0f - drive) * 1.0e6f + 4700.0f);
    const double c = 2.0 / (1.0 / (oversampling * sampleRate));

    const double N = C1 * R2 + C1 * R1 + C2 * R2;
    const double D = C1 * R1 + C2 * R2;
    const double P = C1 * C2 * R1 * R2;

    opB0 = (float) (1.0 + c * N + c * c * P);
    opB1 = (float) (2.0 - 2.0 * c * c * P);
    opB2 = (float) (1.0 - c * N + c * c * P);
    opA0 = (float) (1.0 + c * D + c * c * P);
    opA1 = (float) (2.0 - 2.0 * c * c * P);
    opA2 = (float) (1.0 - c * D + c * c * P);
}

void VAmpStage::setGain (float gain) noexcept
{
    if (! std::isnan (gain))
        gainRamp.setTargetValue (std::clamp (gain, 0.0f, 1.0f));
}

void VAmpStage::setMix (float mix) noexcept
{
    if (! std::isnan (mix))
        mixRamp.setTargetValue (std::clamp (mix, 0.0f, 1.0f));
}

void VAmpStage::reset() noexcept
{
    decimator.design (designSampleRate * 0.5f, (float) oversampling * designSampleRate);
    clearState();
}

void VAmpStage::clearState() noexcept
{
    opX1 = opX2 = opY1 = opY2 = 0.0f;
}

void VAmpStage::clearDistortion() noexcept
{
    clearState();
    previousInput = 0.0f;
    decimator.x1 = decimator.y1 = 0.0f;
}

void VAmpStage::clearCabinet() noexcept
{
    cabinetConvolver.clear();
}

float VAmpStage::saturate (float y) noexcept
{
    // Written so that not-a-number falls to the middle of the table, never outside it.
    float clamped = 0.0f;
    if (y >= -clipLimit && y <= clipLimit)
        clamped = y;
    else if (y > clipLimit)
        clamped = clipLimit;
    else if (y < -clipLimit)
        clamped = -clipLimit;

    const float p = clamped * 1000.0f + 5000.0f;
    const float index = std::floor (p);
    const float f = p - index;
    const int i = (int) index;
    const float* curve = resources::saturationCurve;

    if (f == 0.0f)
        return curve[i];

    return interpolateSample (f, curve[i - 1], curve[i], curve[i + 1], curve[i + 2], 2);
}

void VAmpStage::processDistortion (float& sample) noexcept
{
    // A non-finite input is taken as silence so that it can't reach the stage's memory.
    const float in = std::isfinite (sample) ? sample : 0.0f;
    const float step = (in - previousInput) / (float) oversampling;
    subSamples.fill (0.0f);

    for (int j = 1; j <= oversampling; ++j)
    {
        const float u = previousInput + (float) j * step;
        const float v = gainRamp.getNextValue() * 1.5f * u;

        float y = (opB0 * v + opB1 * opX1 + opB2 * opX2 - opA1 * opY1 - opA2 * opY2) / opA0;

        // A huge input can still overflow the op-amp; start it afresh rather than keep inf.
        if (! std::isfinite (y))
        {
            clearState();
            y = 0.0f;
        }

        opX2 = opX1;
        opX1 = v;
        opY2 = opY1;
        opY1 = y;

        subSamples[(size_t) j - 1] = decimator.process (saturate (y));
    }

    previousInput = in;

    const float m = mixRamp.getNextValue();
    sample = (1.0f - m) * in + m * (subSamples[oversampling - 1] * outputGain) * 0.38f;
}

} // namespace vtr
