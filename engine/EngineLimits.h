#pragma once

#include "engine/InstrumentParams.h"
#include "engine/RelaxedAccess.h"

#include <algorithm>
#include <cstdint>

namespace vtr
{

/*  Files and saved states can hold any value in the voice settings. The record keeps the
    raw bytes; code that sizes buffers from them uses these bounded values instead. */
constexpr int32_t maxVoiceCount = 256;
constexpr int32_t maxStreamBufferFrames = 1 << 19;   // about 12 s at 44.1 kHz per half
constexpr int32_t numOutputPairs = 16;

inline int32_t effectiveVoiceCount (const InstrumentParams& p) noexcept
{
    return std::clamp (loadRelaxed (p.voiceCount), (int32_t) 1, maxVoiceCount);
}

inline int32_t effectiveStreamBufferFrames (const InstrumentParams& p) noexcept
{
    return std::clamp (loadRelaxed (p.streamBufferFrames), (int32_t) 1, maxStreamBufferFrames);
}

/** A group's output pair as an index 0..15; anything else plays on the first pair. */
inline int32_t effectiveOutputPair (int32_t storedPair) noexcept
{
    return (storedPair >= 0 && storedPair < numOutputPairs) ? storedPair : 0;
}

} // namespace vtr
