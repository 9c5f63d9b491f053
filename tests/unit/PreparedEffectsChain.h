// An effects chain set up the way the processor sets one up, for the chain's tests.
#pragma once

#include "dsp/VEffectsChain.h"

#include <memory>

namespace vtr::test
{

/** A chain at `rate` with `params` already taken over. The chain is large (two 6 MB delay
    lines): it lives on the heap. */
inline std::unique_ptr<VEffectsChain> preparedChain (double rate, const InstrumentParams& params)
{
    auto chain = std::make_unique<VEffectsChain>();
    chain->setSampleRate (rate);
    chain->applyParameters (params);
    chain->takePendingParameters();
    return chain;
}

} // namespace vtr::test
