#pragma once

#include <cstdint>

namespace vtr
{

// Stored as int32 in the parameter records. Readers never reject values outside these
// ranges; each switch says what it does with them.

enum PlayMode : int32_t             { playModePoly = 0, playModeMono = 1, playModeLegato = 2 };
enum VelocityCurve : int32_t        { velocityCurveNormal = 0, velocityCurveWeak = 1, velocityCurveStrong = 2 };
enum InterpolationQuality : int32_t { interpolationLow = 0, interpolationMid = 1, interpolationHigh = 2 };
enum LfoShape : int32_t             { lfoTriangle = 0, lfoSin = 1, lfoSaw = 2, lfoSquare = 3, lfoExponent = 4 };
enum LfoTarget : int32_t            { lfoTargetNone = 0, lfoTargetPitch = 1, lfoTargetExpression = 2, lfoTargetPan = 3 };
enum LfoDepthSource : int32_t       { lfoDepthNone = 0, lfoDepthModWheel = 1, lfoDepthAfterTouch = 2, lfoDepthVelocity = 3 };
enum FilterType : int32_t           { filterNone = 0, filterLowPass = 1, filterHighPass = 2 };
enum GroupTrigger : int32_t         { triggerAlways = 0, triggerChannel = 1, triggerNote = 2,
                                      triggerController = 3, triggerProgram = 4, triggerManual = 5 };
enum ZoneSelection : int32_t        { selectStack = 0, selectRoundRobin = 1, selectRandomRobin = 2, selectTotalRandom = 3 };

} // namespace vtr
