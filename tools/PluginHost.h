#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vtr::host
{

/** One MIDI message at an absolute sample position of a render. */
struct TimedMidi
{
    juce::MidiMessage message;
    int samplePosition = 0;
};

/** Loads plug-in binaries through JUCE's hosting classes, as a host does, and renders
    them. Use on the message thread. */
class PluginHost
{
public:
    PluginHost();

    /** The descriptions the binary offers (a VST3 bundle path or a VST2 library path). */
    juce::OwnedArray<juce::PluginDescription> describe (const juce::File& binary);

    /** Creates and prepares the first plug-in of the binary; null with a message on failure. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& binary, double sampleRate,
                                                     int blockSize, juce::String& error);

    /** Renders numSamples samples in blocks of blockSize, delivering each message in the
        block that holds its position. Returns every output channel of the plug-in. */
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin,
                                            const std::vector<TimedMidi>& midi,
                                            int numSamples, int blockSize);

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formats; }

private:
    juce::AudioPluginFormatManager formats;
};

/** The bundle folder of a VST3 module file (X.vst3/Contents/<arch>/X.so -> X.vst3). */
juce::File vst3BundleOf (const juce::File& moduleFile);

} // namespace vtr::host
