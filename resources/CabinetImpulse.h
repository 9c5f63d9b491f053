#pragma once

namespace vtr::resources
{

constexpr int cabinetImpulseSize = 4352;

/** A speaker cabinet's impulse response at 44100 Hz: tap k is the response k samples after
    the impulse. Every value is a 16-bit integer over 32768; the peak is tap 16 and taps
    4274 onwards are silent. */
extern const float cabinetImpulse[cabinetImpulseSize];

} // namespace vtr::resources
