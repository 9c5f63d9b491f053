#pragma once

namespace vtr::resources
{

constexpr int saturationCurveSize = 10001;

/** The diode-pair clipper's static curve: entry i is the output for the input
    (i - 5000) / 1000, so inputs -5..5 in steps of 0.001. Odd and increasing, ending at
    0.16073039 at +5. */
extern const float saturationCurve[saturationCurveSize];

} // namespace vtr::resources
