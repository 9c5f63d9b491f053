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

/** The sample rate a tail is counted at when a host may be told it: the highest rate
    hosts run at, and the effects chain takes (768 kHz), or the given one where that is
    higher (see `countableTailSeconds`). */
inline constexpr double highestCountedRate = 768000.0;

/** `tailSeconds` as a host can be told it. Hosts take a tail as a signed 32-bit count of
    samples, converted by the plug-in wrappers at their own rate, which a VST2 host may
    change before the processor hears of it; a longer tail wraps there into a short, a
    negative or an infinite one. So a tail that the count cannot hold at
    max (`sampleRate`, `highestCountedRate`), some 46 minutes at most rates, is reported
    as infinite: it only grows with the effects' settings, and no longer one is ever
    reported shorter. */
double countableTailSeconds (double tailSeconds, double sampleRate) noexcept;

} // namespace vtr
