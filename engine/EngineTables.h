#pragma once

#include <cstdint>

namespace vtr
{

constexpr int pitchTableSize = 4801;   // 1-cent steps from -24 to +24 semitones
constexpr int gainTableSize = 6001;    // 0.01 dB steps from -60 dB to 0 dB

extern float pitchTable[pitchTableSize];
extern float gainTable[gainTableSize];

/** Fills both tables; the first call does the work, later calls return at once. */
void buildEngineTables() noexcept;

/** Frequency ratio of a transposition (table lookup within +/-24 semitones). */
float semitonesToRatio (float semitones) noexcept;

/** Linear gain of a level in dB (table lookup within -60..0 dB). */
float dbToGain (float db) noexcept;

/** Value 0..1 of a velocity on a velocity curve; every curve but Normal (0) and
    Strong (2) reads as Weak. */
float velocityCurveValue (int32_t curve, uint8_t velocity) noexcept;

} // namespace vtr
