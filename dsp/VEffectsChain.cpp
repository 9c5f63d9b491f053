#include "dsp/VEffectsChain.h"

namespace vtr
{

VEffectsChain::VEffectsChain() = default;
VEffectsChain::~VEffectsChain() = default;

void VEffectsChain::setSampleRate (float rate)
{
    sampleRate = rate;
}

void VEffectsChain::setTempo (float bpm, int denominator) noexcept
{
    tempoBpm = bpm;
    timeSigDenominator = denominator;
}

void VEffectsChain::applyParameters (const InstrumentParams&) {}

void VEffectsChain::processSample (float&, float&) noexcept {}

} // namespace vtr
