#pragma once

#include "engine/VInstrument.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** MIDI of blocks the engine could not render (a block of no samples, or one that met a
    job holding the engine), kept for the start of the next block it renders.

    The store is preallocated: keeping and handing over neither allocate nor lock. Only
    when it is full are events dropped; every voice is then released once the kept events
    have reached the engine, so a lost note-off never leaves a note hanging (the engine
    does the same when its own queue overflows). Audio thread only. */
class CarriedMidi
{
public:
    static constexpr int capacity = 1024;

    /** Keeps the block's short messages, in order. */
    void keep (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto metadata : midi)
        {
            if (metadata.numBytes > 3 || metadata.numBytes < 1)
                continue;

            if (count == capacity)
            {
                overflowed = true;
                return;
            }

            const auto* bytes = metadata.data;
            events[(size_t) count++] = { bytes[0],
                                         metadata.numBytes > 1 ? bytes[1] : (uint8_t) 0,
                                         metadata.numBytes > 2 ? bytes[2] : (uint8_t) 0 };
        }
    }

    /** Hands what was kept to the engine at the block's first frame. */
    void deliver (vtr::VInstrument& instrument) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& e = events[(size_t) i];
            instrument.pushEvent ((uint8_t) (e.status & 0xf0), (uint8_t) (e.status & 0x0f), e.data1, e.data2, 0);
        }

        if (overflowed)
            instrument.releaseVoices (false, true);

        count = 0;
        overflowed = false;
    }

    bool isEmpty() const noexcept { return count == 0 && ! overflowed; }

private:
    struct Event
    {
        uint8_t status, data1, data2;
    };

    std::array<Event, capacity> events {};
    int count = 0;
    bool overflowed = false;
};
