// The bytes of a plain 16-bit mono WAVE file at 44.1 kHz, for fixtures that need a real
// sample file on disk.
#pragma once

#include <juce_core/juce_core.h>

namespace vtr::test
{

/** A 16-bit mono 44.1 kHz WAVE file of `frames` frames whose frame i holds valueOf (i). */
template <typename ValueOf>
juce::MemoryBlock mono16Wave (int frames, ValueOf valueOf)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) frames * 2;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) valueOf (i));

    return out.getMemoryBlock();
}

/** A long-period pattern for streamed files: every frame differs from its neighbours, so a
    dropped, repeated or misplaced part shows. */
inline short streamPattern (int frame) { return (short) ((frame * 37) % 20000 - 10000); }

} // namespace vtr::test
