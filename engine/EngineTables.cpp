/*
 * Tables of transposition ratios and dB gains, with converters that read a table inside its range
 * and call powf outside it. buildEngineTables must run before any in-range lookup, because the
 * arrays read zero until then.
 */
#include "engine/EngineTables.h"

#include "resources/VelocityCurves.h"

#include <cmath>
#include <mutex>

namespace vtr
{

float pitchTable[pitchTableSize];
float gainTable[gainTableSize];

void buildEngineTables() noexcept
{
    static std::once_flag built;

    std::call_once (built, []
    {
        for (int i = -2400; i <= 2400; ++i)
            pitchTable[i + 2400] = powf (2.0f, (float) i / 1200.0f);

        for (int j = -6000; j <= 0; ++j)
            gainTable[j + 6000] = powf (10.0f, (float) j / 2000.0f);
    });
}

float semitonesToRatio (float semitones) noexcept
{
    if (semitones >= -24.0f && semitones <= 24.0f)
        return pitchTable[2400 + (int) (100.0f * semitones)];

    return powf (2.0f, semitones / 12.0f);
}

float dbToGain (float db) noexcept
{
    if (db >= -60.0f && db <= 0.0f)
        return gainTable[6000 + (int) (100.0f * db)];

    return powf (10.0f, db / 20.0f);
}

float velocityCurveValue (int32_t curve, uint8_t velocity) noexcept
{
    // The mask keeps the index within the curves' 128 entries.
    const auto v = velocity & 0x7f;

    switch (curve)
    {
        case 0:  return resources::velocityCurveNormal[v];
        case 2:  return resources::velocityCurveStrong[v];
        default: return resources::velocityCurveWeak[v];
    }
}

} // namespace vtr
