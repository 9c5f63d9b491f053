#pragma once

#include <algorithm>
#include <atomic>

/** Raises the output meters' peak values from one rendered block.

    peaks holds one entry per channel 0..31, then the largest value of the even (left) and
    of the odd (right) channels. magnitudeOf (channel) gives the block's largest magnitude
    on a channel, or a negative value for a channel that is not measured. Entries are only
    ever raised here; the editor's meter timer reads them and sets them back to zero. */
template <typename MagnitudeOf>
void raisePeakLevels (std::atomic<float> (&peaks)[34], int numChannels, MagnitudeOf&& magnitudeOf) noexcept
{
    const auto raise = [&peaks] (int index, float value)
    {
        if (value > peaks[index].load (std::memory_order_relaxed))
            peaks[index].store (value, std::memory_order_relaxed);
    };

    float evenMax = 0.0f, oddMax = 0.0f;

    for (int i = 0; i < numChannels; ++i)
    {
        const auto magnitude = magnitudeOf (i);

        if (magnitude < 0.0f)
            continue;

        auto& parityMax = (i % 2 == 0) ? evenMax : oddMax;
        parityMax = std::max (parityMax, magnitude);

        if (i < 32)
            raise (i, magnitude);
    }

    raise (32, evenMax);
    raise (33, oddMax);
}
