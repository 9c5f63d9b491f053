#pragma once

#include <cstddef>
#include <cstdint>

namespace vtr
{

/** One queued MIDI event: status nibble OR channel, two 7-bit data bytes, and the sample
    offset within the block at which it applies. */
struct EngineMidiEvent
{
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    int32_t time;
};

static_assert (sizeof (EngineMidiEvent) == 8);
static_assert (offsetof (EngineMidiEvent, time) == 4);

} // namespace vtr
