// vtr_bounce: an offline bounce through a built plug-in binary, the way a host renders a
// project faster than real time, started as soon as the plug-in exists. The instrument
// streams one long WAVE file from disk; the tool counts the blocks that come back silent
// or differ from the file.
//   vtr_bounce <VST3 bundle or VST2 library> [seconds=20] [speed=100] [partFrames=1024]
// speed is the multiple of real time the blocks are handed over at (0: as fast as possible).
#include "tests/support/MonoWave.h"
#include "tests/support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace
{
    // The sample the bounce expects at a frame, compared exactly against channel 0. Frame 1 gives
    // 37 - 10000 = -9963, about -0.304; frames 20000 apart give the same value.
    float fileValue (int frame) { return (float) (int16_t) ((frame * 37) % 20000 - 10000) / 32768.0f; }

    // Writes long.wav and a Streamed.vtn that refers to it by path rather than embedding it.
    // Streaming is on, with parts of `partFrames` frames. Returns false if either file cannot be
    // written.
    bool writeLibrary (const juce::File& folder, int frames, int partFrames)
    {
        folder.createDirectory();
        const auto bytes = vtr::test::mono16Wave (frames, vtr::test::streamPattern);

        const auto wave = folder.getChildFile ("long.wav");

        if (! wave.replaceWithData (bytes.getData(), bytes.getSize()))
            return false;

        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;

        vtr::test::VtnSample sample;
        sample.path = wave.getFullPathName().toStdString();
        // One zone on key 60 spans every frame of the file; the note-on in the first block plays
        // key 60.
        sample.zone = vtr::test::plainZone (60, (uint64_t) frames);

        vtr::test::VtnInstrument inst;
        inst.name = "Streamed";
        inst.author = "Bounce";
        inst.embedded = false;
        inst.params.streaming = inst.params.storedStreaming = 1;
        inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = partFrames;
        inst.groups = { vtr::test::VtnGroup { "Main", params, { sample } } };
        return vtr::test::writeFile (folder.getChildFile ("Streamed.vtn").getFullPathName().toStdString(), vtr::test::encodeVtn (inst));
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vtr_bounce <plug-in> [seconds] [speed] [partFrames]\n";
        return 2;
    }

    // A relative argument is resolved against the working directory.
    const juce::File binary (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double seconds = argc > 2 ? std::atof (argv[2]) : 20.0;
    const double speed = argc > 3 ? std::atof (argv[3]) : 100.0;
    const int partFrames = argc > 4 ? std::atoi (argv[4]) : 1024;
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    // Frames to render; the default of 20 s at 44100 Hz is 882000.
    const int total = (int) (seconds * rate);

    // A home of its own: the settings file names the instrument folder.
    const auto home = juce::File::createTempFile ("vtrbounce");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    // HOME and XDG_CONFIG_HOME are changed before JUCE starts and before the plug-in loads, so
    // they see only the temporary home.
    juce::ScopedJuceInitialiser_GUI juce;

    // The file is 8192 frames longer than the render, so every checked frame has data on disk.
    if (! writeLibrary (home.getChildFile ("Instruments"), total + 8192, partFrames))
    {
        std::cerr << "cannot write the instrument\n";
        return 1;
    }

    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsBinary;
        options.ignoreCaseOfKeyNames = true;
        // The settings are written before loading, so the plug-in can find the instrument folder
        // from its first start.
        juce::PropertiesFile settings (home.getChildFile (".config/Vantle Sampler Player/pluginsettings.dat"), options);
        settings.setValue ("KORVANE:CALDERA VST.instruments", home.getChildFile ("Instruments").getFullPathName());
        settings.save();
    }

    vtr::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (binary, rate, block, error);

    if (plugin == nullptr)
    {
        std::cerr << error << "\n";
        home.deleteRecursively();
        return 1;
    }

    plugin->setNonRealtime (true);

    const auto channels = plugin->getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    int silentBlocks = 0, wrongBlocks = 0, blocks = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int start = 0; start < total; start += block, ++blocks)
    {
        // Block handover is paced against the start time; at speed 100 the block starting at frame
        // 44100 waits until 0.01 s after start.
        if (speed > 0.0)
            std::this_thread::sleep_until (started + std::chrono::duration<double> (start / rate / speed));

        buffer.clear();
        midi.clear();

        // A single note-on with no note-off, so the note is held for the whole render.
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        {
            const juce::ScopedLock lock (plugin->getCallbackLock());
            plugin->processBlock (buffer, midi);
        }

        bool silent = true, wrong = false;

        // A block is silent only if every sample on channel 0 is exactly zero. It is wrong if any
        // sample differs from `fileValue`, so a silent block usually counts in both totals.
        for (int s = 0; s < block; ++s)
        {
            silent = silent && buffer.getSample (0, s) == 0.0f;
            wrong = wrong || buffer.getSample (0, s) != fileValue (start + s);
        }

        silentBlocks += silent ? 1 : 0;
        wrongBlocks += wrong ? 1 : 0;
    }

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::cout << binary.getFileName() << ": " << blocks << " blocks of " << block << " in " << elapsed << " s ("
              << seconds / elapsed << "x real time), " << silentBlocks << " silent, " << wrongBlocks
              << " not as on disk (parts of " << partFrames << " frames)\n";

    // The plug-in is released before its temporary home is deleted.
    plugin.reset();
    home.deleteRecursively();
    return 0;
}
