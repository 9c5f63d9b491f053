/*
 * Routes the 16 stereo pairs that the engine renders into a 32-channel, 1024-frame scratch buffer
 * onto the host's buffer. setLayout records the first host channel of each bus (or -1), and
 * copyToHost and hostChannelOfBus read those atomic entries. clearScratch and magnitude work only
 * on the scratch buffer, with every frame count clamped to chunkCapacity.
 */
#include "plugin/OutputRouter.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The scratch buffer is allocated only here, and until setLayout runs bus b maps to host channel
// 2b.
OutputRouter::OutputRouter()
    : scratch (2 * numPairs, chunkCapacity)
{
    scratch.clear();

    for (int b = 0; b < numPairs; ++b)
        busChannel[(size_t) b] = 2 * b;
}

void OutputRouter::setLayout (const juce::AudioProcessor& processor)
{
    for (int b = 0; b < numPairs; ++b)
    {
        const auto* bus = processor.getBus (false, b);
        // Only enabled stereo buses are routed; a mono or disabled bus gets -1, and its pair is
        // dropped in copyToHost.
        const bool usable = bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() == 2;
        busChannel[(size_t) b] = usable ? processor.getChannelIndexInProcessBlockBuffer (false, b, 0) : -1;
    }
}

void OutputRouter::clearScratch (int numFrames) noexcept
{
    for (int c = 0; c < scratch.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (scratch.getWritePointer (c), juce::jmin (numFrames, chunkCapacity));
}

void OutputRouter::copyToHost (juce::AudioBuffer<float>& buffer, int start, int numFrames, int writableEnd) const noexcept
{
    // Example: numFrames 512, start 800, writableEnd 1024 gives min(512, 224, 1024) = 224 frames
    // copied.
    const auto frames = juce::jmin (numFrames, writableEnd - start, chunkCapacity);

    if (frames <= 0)
        return;

    for (int b = 0; b < numPairs; ++b)
    {
        const auto first = busChannel[(size_t) b].load (std::memory_order_relaxed);

        if (first < 0)
            continue;

        for (int side = 0; side < 2; ++side)
            if (first + side < buffer.getNumChannels())
                juce::FloatVectorOperations::copy (buffer.getWritePointer (first + side, start),
                                                   scratch.getReadPointer (2 * b + side), frames);
    }
}

int OutputRouter::hostChannelOfBus (int bus) const noexcept
{
    return juce::isPositiveAndBelow (bus, numPairs) ? busChannel[(size_t) bus].load (std::memory_order_relaxed) : -1;
}

float OutputRouter::magnitude (int channel, int numFrames) const noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (scratch.getReadPointer (channel), juce::jmin (numFrames, chunkCapacity));
    // Example: a minimum of -0.8 and a maximum of 0.5 give 0.8.
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}
