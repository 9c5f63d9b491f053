#pragma once

#include "engine/InstrumentParams.h"

namespace vtr
{

/** The effects of output pair 1: distortion, cabinet, delay, chorus and reverb. */
class VEffectsChain
{
public:
    VEffectsChain();
    ~VEffectsChain();

    void setSampleRate (float rate);
    void setTempo (float bpm, int denominator) noexcept;
    void applyParameters (const InstrumentParams& params);

    /** One stereo sample, in place. */
    void processSample (float& left, float& right) noexcept;

private:
    float sampleRate = 44100.0f;
    float tempoBpm = 120.0f;
    int timeSigDenominator = 4;
};

} // namespace vtr
