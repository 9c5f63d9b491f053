#pragma once

namespace vtr::resources
{

// Built-in velocity curves (velocity 0..127 to 0..1, exactly 1 at 127).
extern const float velocityCurveNormal[128];
extern const float velocityCurveWeak[128];
extern const float velocityCurveStrong[128];

} // namespace vtr::resources
