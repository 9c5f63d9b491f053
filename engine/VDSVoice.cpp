#include "engine/VDSVoice.h"

#include <algorithm>
#include <new>

namespace vtr
{

VDSVoice::VDSVoice (VInstrument& owner, int frames, bool sample16Bit)
    : VVoice (owner), bufferFrames (std::max (1, frames)), int16Frames (sample16Bit)
{
    const auto bytes = (size_t) bufferFrames * 2 * (int16Frames ? sizeof (int16_t) : sizeof (float));

    for (auto& half : halves)
        half.reset (new uint8_t[bytes]());
}

VDSVoice::~VDSVoice() = default;

} // namespace vtr
