#pragma once

namespace vtr::platform
{

/** The module's own pseudo-random generator with rand/srand semantics: values 0..32767
    from a linear congruential sequence. It never touches the host's global generator,
    so a host (or another plug-in) seeding or drawing from rand() does not change ours,
    and tests can seed it for repeatable sequences. */
constexpr int randomMaximum = 32767;

void seedRandom (unsigned int seed) noexcept;
int nextRandom() noexcept;

} // namespace vtr::platform
