/*
 * Loads plug-in binaries through a format manager that holds a VST3 and a VST2 format, and drives
 * them offline. `describe` gathers the descriptions that each format finds in a file. `load`
 * instantiates the first of them and prepares it. `render` feeds it fixed-size blocks, moving
 * timed MIDI into each block at block-relative offsets, and joins the output channels into one
 * buffer.
 */
#include "tools/PluginHost.h"

namespace vtr::host
{

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());
}

juce::OwnedArray<juce::PluginDescription> PluginHost::describe (const juce::File& binary)
{
    juce::OwnedArray<juce::PluginDescription> found;

    // Each format that claims the path appends its types, VST3 first, so a file accepted by both
    // formats yields descriptions from both.
    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType (binary.getFullPathName()))
            format->findAllTypesForFile (found, binary.getFullPathName());

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& binary, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    const auto found = describe (binary);

    if (found.isEmpty())
    {
        error = "no plug-in found in " + binary.getFullPathName();
        return {};
    }

    // Only the first description is instantiated; on failure the format manager fills `error` and
    // the result is null.
    auto instance = formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);

    if (instance != nullptr)
    {
        // Buses are enabled before preparing so the channel totals read later by `render` include
        // every bus.
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
    }

    return instance;
}

juce::AudioBuffer<float> PluginHost::render (juce::AudioPluginInstance& plugin, const std::vector<TimedMidi>& midi,
                                             int numSamples, int blockSize)
{
    // `processBlock` reads and writes one buffer, so it needs the larger of the input and output
    // counts; only output channels go into `result`.
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> result (plugin.getTotalNumOutputChannels(), numSamples);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer events;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The final block may be short, e.g. 1000 samples in blocks of 512 gives lengths 512 and
        // 488; resizing keeps the allocation.
        block.setSize (channels, length, false, false, true);
        block.clear();
        events.clear();

        // Events outside [0, numSamples) are dropped; position 600 with start 512 goes in at
        // offset 88.
        for (const auto& m : midi)
            if (m.samplePosition >= start && m.samplePosition < start + length)
                events.addEvent (m.message, m.samplePosition - start);

        {
            const juce::ScopedLock lock (plugin.getCallbackLock());
            plugin.processBlock (block, events);
        }

        for (int c = 0; c < result.getNumChannels(); ++c)
            result.copyFrom (c, start, block, c, 0, length);
    }

    return result;
}

juce::File vst3BundleOf (const juce::File& moduleFile)
{
    // Climbs from the module file through the architecture and Contents folders to the bundle.
    return moduleFile.getParentDirectory().getParentDirectory().getParentDirectory();
}

} // namespace vtr::host
