#include "dsp/VDelayLine.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

void VDelayLine::resize (int32_t n)
{
    data.reset();
    length = 0;

    if (n > 0)
    {
        data.reset (new float[(size_t) n]());
        length = n;
    }
}

void VDelayLine::clear() noexcept
{
    if (length > 0)
        std::fill (data.get(), data.get() + length, 0.0f);
}

void VDelayLine::release() noexcept
{
    data.reset();
    length = 0;
}

float VDelayLine::readFractional (float d) const noexcept
{
    if (length < 1)
        return 0.0f;

    if (! std::isfinite (d))
        d = 0.0f;

    const float size = (float) length;
    float p = (float) writePos - d;

    // One wrap covers every delay shorter than the line; fmod takes any longer one in one step
    // instead of looping (a huge delay minus the length would round back to itself).
    if (p >= size)
    {
        p -= size;
        if (p >= size)
            p = std::fmod (p, size);
    }

    if (p < 0.0f)
    {
        p += size;
        if (p < 0.0f)
        {
            p = std::fmod (p, size) + size;
            if (p < 0.0f || p >= size)
                p = 0.0f;
        }
    }

    const int32_t i = std::clamp ((int32_t) p, (int32_t) 0, length - 1);
    const float f = p - (float) i;

    if (f == 0.0f || std::abs (f) < 1.0f / 8388608.0f)
        return data[i];

    const float next = i + 1 < length ? data[i + 1] : data[0];
    return data[i] + (next - data[i]) * f;
}

} // namespace vtr
