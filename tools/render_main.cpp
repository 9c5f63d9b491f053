// vtr_render: renders a note through a built plug-in binary into a WAVE file.
//   vtr_render <VST3 bundle or VST2 library> <output.wav> [note=60] [seconds=2]
#include "tools/PluginHost.h"

#include <iostream>

int main (int argc, char** argv)
{
    // Fewer than two arguments leaves no plug-in or output path; exit code 2 marks a usage error,
    // apart from the load and write failures that return 1.
    if (argc < 3)
    {
        std::cerr << "usage: vtr_render <plug-in> <output.wav> [note] [seconds]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    // Relative paths resolve against the working directory.
    const juce::File binary (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // atoi and atof give 0 for text that is not a number, so a bad note becomes note 0 and bad
    // seconds render no samples.
    const int note = argc > 3 ? std::atoi (argv[3]) : 60;
    const double seconds = argc > 4 ? std::atof (argv[4]) : 2.0;
    const double rate = 44100.0;
    // Truncated to whole samples: 2 seconds gives 88200, so the note-off lands at sample 44100,
    // halfway through.
    const int total = (int) (seconds * rate);

    vtr::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (binary, rate, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    const auto audio = vtr::host::PluginHost::render (*plugin,
        { { juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0 },
          { juce::MidiMessage::noteOff (1, note), total / 2 } },
        total, 512);

    plugin->releaseResources();
    // JUCE file output streams append to an existing file, so the old WAVE is removed first.
    output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (output.createOutputStream().release(),
                                                                         rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Peak magnitude over every channel and sample of the rendered buffer.
    std::cout << "peak " << audio.getMagnitude (0, audio.getNumSamples()) << "\n";
    return 0;
}
