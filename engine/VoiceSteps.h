#pragma once

// The steps of a voice's frame, shared by its loop and its span mixers: the two must give
// the same bits, so each step is written once, here.

#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "engine/VVoice.h"

#include <algorithm>
#include <cmath>

namespace vtr::voicesteps
{

// The attack aims above 1 and the release below 0, so both end after about one time
// constant, close to the zone's attack and release times.
constexpr float attackAim = 1.5873016f;
constexpr float releaseAim = 0.5873016f;

// The smallest step a single-precision coefficient 1 - exp(-x) can take; a release
// never fades slower than this, so it always ends.
constexpr float slowestReleaseCoef = 5.9604645e-8f;

// Positions beyond this (2^53) no longer hold a fraction; they only occur with
// broken frame points and read the zone's last frame.
constexpr double maxPosition = 9007199254740992.0;

/** One step of the gain ramp (the engine's smoothing step per frame, as a double). */
inline double approach (double gain, double target, double step) noexcept
{
    if (std::abs (gain - target) < step)
        return target;

    return target > gain ? gain + step : gain - step;
}

/** The zone's envelope settings, read once per run (or per frame sample by sample). */
struct EnvelopeCoefs
{
    float attack, decay, sustain, release;
    float fastRelease;   // the engine's fast fade at its rate

    EnvelopeCoefs (const SampleZone& zone, float fastReleaseCoef) noexcept
        : attack (loadRelaxed (zone.attackCoef)), decay (loadRelaxed (zone.decayCoef)),
          sustain (loadRelaxed (zone.sustainLevel)), release (loadRelaxed (zone.releaseCoef)),
          fastRelease (fastReleaseCoef)
    {
    }
};

/** One envelope step: attack toward 1, decay toward the sustain level, release toward
    0 (fast for a stolen or fast-released voice). False when the release ended. */
[[gnu::always_inline]] inline bool stepLevel (float& level, bool& attacking, bool releasing, bool fast,
                                              const EnvelopeCoefs& c) noexcept
{
    if (releasing)
    {
        float coef;

        if (! (c.release > 0.0f))
        {
            // No release time: the voice stops on this step, fast or not.
            level = 0.0f;
            coef = fast ? c.fastRelease : 0.0f;
        }
        else
        {
            coef = fast ? c.fastRelease : std::max (c.release, slowestReleaseCoef);
        }

        level -= (level + releaseAim) * coef;
        return level > 0.0f;
    }

    if (attacking)
    {
        level += (attackAim - level) * c.attack;

        if (! (level <= 1.0f))
        {
            level = 1.0f;
            attacking = false;
        }
    }
    else if (c.decay != 0.0f)
    {
        level += (c.sustain - level) * c.decay;
    }

    return true;
}

/** True when an envelope step leaves the level where it is (the attack over and no
    release). */
[[gnu::always_inline]] inline bool levelHolds (float level, const EnvelopeCoefs& c) noexcept
{
    float next = level;

    if (c.decay != 0.0f)
        next += (c.sustain - level) * c.decay;

    return next == level;
}

/** A frame as read, times the envelope level and the voice's gains (the products in
    double precision, rounded back to float): the same roundings on every path. */
[[gnu::always_inline]] inline void scaleFrame (float& left, float& right, float level, double gainL, double gainR) noexcept
{
    left *= level;
    right *= level;
    left = (float) (left * gainL);
    right = (float) (right * gainR);
}

/** The glide ratio one frame on toward its target. */
[[gnu::always_inline]] inline void stepGlide (float& ratio, float target, float step) noexcept
{
    if (std::abs (step) > std::abs (target - ratio))
        ratio = target;
    else
        ratio += step;
}

/** Where a position that one loop length did not bring back below the loop end lies in
    the loop: a step longer than the loop, or a position that started past the loop's end.
    Kept out of line: the common wrap never comes here. */
[[gnu::noinline]] inline double wrapIntoLoop (double next, double loopStart, double loopEnd) noexcept
{
    const double length = loopEnd - loopStart;
    const double inLoop = loopStart + std::fmod (next - loopStart, length);

    // fmod is exact, the sum may round up onto the loop end; NaN (broken points) as well.
    return inLoop >= loopStart && inLoop < loopEnd ? inLoop : loopStart;
}

/** The position one frame on. Crossing the loop end takes one loop length off, which is
    all it ever needs while a step is shorter than the loop; when the position is still
    at or past the loop end after that, it goes to its place in the loop, so a voice stays
    in its loop whatever its step. `wrapped` becomes true when the position goes back into
    the loop (it is never cleared here). */
[[gnu::always_inline]] inline double nextPosition (double position, double increment, bool looping,
                                                   double loopStart, double loopEnd, bool& wrapped) noexcept
{
    double next = position + increment;

    if (looping && next >= loopEnd)
    {
        next = loopStart + (next - loopEnd);

        if (__builtin_expect (next >= loopEnd, 0))
            next = wrapIntoLoop (next, loopStart, loopEnd);

        wrapped = true;
    }

    return next;
}

/** A read position bounded to where it still holds a fraction. */
[[gnu::always_inline]] inline double boundedPosition (double x) noexcept
{
    if (! (x >= 0.0))
        return 0.0;

    return x > maxPosition ? maxPosition : x;
}

/** Where a read position falls: the frame before it and the fraction past that frame. */
struct ReadPoint
{
    int64_t whole;
    float t;
};

[[gnu::always_inline]] inline ReadPoint readPointAt (double position) noexcept
{
    // Bounded, the position is not negative: truncation is the floor.
    const double x = boundedPosition (position);
    const auto whole = (int64_t) x;
    return { whole, (float) (x - (double) whole) };
}


/** base ratio x pitch bend x glide (x LFO pitch), bounded; lfoIn tells whether an LFO
    term went in. */
inline double pitchIncrement (double baseRatio, float pitch, float glideRatio, float lfoValue, float lfoDepth,
                              int32_t lfoTarget, bool& lfoIn) noexcept
{
    float factor = pitch * glideRatio;
    lfoIn = false;

    if (lfoTarget == lfoTargetPitch)
    {
        const float modulation = lfoValue * lfoDepth;

        if (modulation != 0.0f)
        {
            factor *= semitonesToRatio (modulation);
            lfoIn = true;
        }
    }

    double next = (double) ((float) baseRatio * factor);

    // A bend, glide or LFO value that gives no usable ratio leaves the note at its own
    // pitch; the rest is bounded so the position always moves and stays finite.
    if (std::isnan (next))
        next = (double) (float) baseRatio;

    return std::clamp (next, VVoice::minIncrement, VVoice::maxIncrement);
}

} // namespace vtr::voicesteps
