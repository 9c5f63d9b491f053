#pragma once

#include "engine/InstrumentParams.h"

#include <cstdint>

namespace vtr
{

/** How long the effects switched on in `params` keep sounding after their input has
    fallen silent, in seconds, until they are 60 dB down: the stages run one after the
    other, so their tails add up. 0 with every effect off; infinity for a delay whose
    echoes never fade (feedback 1). Tempo-synchronised delay times are resolved with the
    given tempo and time-signature denominator. Any thread: the fields are read whole. */
double effectsTailSeconds (const InstrumentParams& params, float tempoBpm, int32_t denominator) noexcept;

} // namespace vtr
