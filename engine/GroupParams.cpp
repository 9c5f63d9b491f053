/*
 * Builds a new group's record: memset zeroes all 580 bytes, reserved ones included, and then the
 * nonzero defaults are set.
 */
#include "engine/GroupParams.h"

#include <cstring>

namespace vtr
{

GroupParams makeDefaultGroupParams() noexcept
{
    GroupParams p;
    std::memset (&p, 0, sizeof (p));
    p.triggerController = 1;
    p.attackScale = 1.0f;
    p.decayScale = 1.0f;
    p.sustainScale = 1.0f;
    p.releaseScale = 1.0f;
    p.keyLow = 0;
    p.keyHigh = 127;
    p.velocityHigh = 127;
    p.velocityLow = 0;
    return p;
}

} // namespace vtr
