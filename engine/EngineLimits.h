#pragma once

#include "engine/InstrumentParams.h"
#include "engine/RelaxedAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vtr
{

/*  Files and saved states can hold any value in the voice settings. The record keeps the
    raw bytes; code that sizes buffers from them uses these bounded values instead. */
constexpr int32_t maxVoiceCount = 256;
constexpr int32_t maxStreamBufferFrames = 1 << 19;   // about 12 s at 44.1 kHz per half

// All streaming voices together hold at most this many frames per half (128 MB of float
// stereo halves), so a few bytes of a file can't ask for gigabytes.
constexpr int64_t maxVoicePoolFrames = (int64_t) 1 << 23;
constexpr int32_t numOutputPairs = 16;

inline int32_t effectiveVoiceCount (const InstrumentParams& p) noexcept
{
    return std::clamp (loadRelaxed (p.voiceCount), (int32_t) 1, maxVoiceCount);
}

/** How many of the longest blocks a stream holds at least: a voice consumes its step times
    the block's frames each block, so notes up to two octaves above their root keep up. */
constexpr int64_t minStreamBlocks = 4;

/** The stream length streaming voices and zones use: the stored one, but at least
    minStreamBlocks times longestBlock frames (a block must never need more of a stream
    than the half being played and the next: with a shorter stream a voice outruns its
    refills every block), within the voice pool's bound. */
inline int32_t effectiveStreamBufferFrames (const InstrumentParams& p, int32_t longestBlock = 1) noexcept
{
    const auto poolLimit = std::min<int64_t> (maxStreamBufferFrames, maxVoicePoolFrames / effectiveVoiceCount (p));
    // An owner that declared no block (1) keeps the stored length, however short.
    const auto fromBlocks = longestBlock > 1 ? minStreamBlocks * longestBlock : (int64_t) 1;
    const auto wanted = std::max<int64_t> (loadRelaxed (p.streamBufferFrames), fromBlocks);
    return (int32_t) std::clamp<int64_t> (wanted, 1, poolLimit);
}

/** A group's output pair as an index 0..15; anything else plays on the first pair. */
inline int32_t effectiveOutputPair (int32_t storedPair) noexcept
{
    return (storedPair >= 0 && storedPair < numOutputPairs) ? storedPair : 0;
}

/** The LFO depth as the render uses it: a stored NaN or infinity would turn every sample it
    modulates into NaN, so it counts as no depth; finite values are held to +-1000. */
inline float effectiveLfoDepth (const InstrumentParams& p) noexcept
{
    const auto depth = loadRelaxed (p.lfoDepth);
    return std::isfinite (depth) ? std::clamp (depth, -1000.0f, 1000.0f) : 0.0f;
}

} // namespace vtr
