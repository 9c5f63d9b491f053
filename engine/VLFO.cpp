#include "engine/VLFO.h"

namespace vtr
{

VLFO::VLFO() = default;

void VLFO::setSampleRate (float rate) noexcept
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
}

} // namespace vtr
