#pragma once

#include <algorithm>
#include <cstdint>

namespace vtr
{

/** The on/off switch of one effect stage, ramped so that switching never clicks.

    Switched on, the stage's share of the output rises from 0 to 1 over the ramp, linearly;
    switched off, it falls back, and the stage stops (stands still, its memory frozen) only
    once it has reached 0. Fully on, the stage plays exactly as it would without a switch.
    A switch reversed half-way turns back from where it stands. */
class VStageSwitch
{
public:
    /** Ramp length in samples (at least 1); the switch stands at its end, no ramp running. */
    void prepare (int32_t steps) noexcept
    {
        rampSteps = std::max<int32_t> (1, steps);
        position = on ? rampSteps : 0;
    }

    /** Returns true when a stage that had stopped starts again: its memory is stale then,
        and the caller clears it. */
    bool set (bool shouldBeOn) noexcept
    {
        const bool restarting = shouldBeOn && ! on && position == 0;
        on = shouldBeOn;
        return restarting;
    }

    bool isOn() const noexcept { return on; }

    /** Fully on, no ramp running. */
    bool isSettled() const noexcept { return on && position == rampSteps; }

    /** On, or still ramping down. */
    bool isRunning() const noexcept { return on || position > 0; }

    /** One step of the ramp toward the switch's state; returns the stage's new share. */
    float next() noexcept
    {
        position = on ? std::min (position + 1, rampSteps) : std::max (position - 1, 0);
        return (float) position / (float) rampSteps;
    }

private:
    int32_t rampSteps = 1;
    int32_t position = 0;
    bool on = false;
};

} // namespace vtr
