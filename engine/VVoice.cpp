#include "engine/VVoice.h"

namespace vtr
{

VVoice::VVoice (VInstrument& owner) : instrument (owner) {}

void VVoice::finish() noexcept
{
    active.store (false, std::memory_order_release);
    zone = nullptr;
}

void VVoice::clearDeferred() noexcept {}

bool VVoice::renderFrame (float& left, float& right) noexcept
{
    left = right = 0.0f;
    return false;
}

} // namespace vtr
