#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Where the engine's 16 output pairs go in the buffer a host hands over.

    The engine always renders all 16 pairs, into a 32-channel scratch buffer allocated
    once; each enabled output bus then gets its own pair, wherever the host's buffer puts
    that bus, so a bus keeps its sound when others are disabled.

    Threads: setLayout runs when the host changes the bus layout or prepares, never
    during a block (the host's contract; each entry is atomic all the same). The other
    operations run on the audio thread and neither allocate nor wait. */
class OutputRouter
{
public:
    static constexpr int numPairs = 16;

    /** Frames the scratch buffer holds: blocks are rendered in chunks of at most this. */
    static constexpr int chunkCapacity = 1024;

    OutputRouter();

    /** Bus b's first channel in the host's buffer (-1 when the bus is disabled), from
        the processor's current layout. */
    void setLayout (const juce::AudioProcessor& processor);

    /** The scratch channels the engine renders into (32 of them). */
    float* const* scratchChannels() noexcept { return scratch.getArrayOfWritePointers(); }

    /** Clears frames [0, numFrames) of every scratch channel. */
    void clearScratch (int numFrames) noexcept;

    /** Copies frames [0, numFrames) of each enabled bus's pair to frames
        [start, start + numFrames) of its channels in the host's buffer, writing nothing
        at or beyond writableEnd. Channels of the buffer that belong to no bus are left
        alone. */
    void copyToHost (juce::AudioBuffer<float>& buffer, int start, int numFrames, int writableEnd) const noexcept;

    /** The host buffer's first channel of bus b, or -1. */
    int hostChannelOfBus (int bus) const noexcept;

    /** Largest magnitude of scratch channel c over frames [0, numFrames). */
    float magnitude (int channel, int numFrames) const noexcept;

private:
    juce::AudioBuffer<float> scratch;
    std::array<std::atomic<int>, numPairs> busChannel;
};
