// The built VST3 and VST2 binaries driven the ways hosts drive them: an offline bounce
// straight after start-up, streamed from disk faster than real time; outputs switched off;
// blocks longer than the host announced; a missing sample with or without a display; and
// the host thread's floating-point mode across construction.
#include "support/Deliverables.h"
#include "support/MonoWave.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined (__SSE__) || defined (__x86_64__)
 #include <xmmintrin.h>
 #define VTR_TEST_MXCSR 1
#endif

namespace
{
    using vtr::test::Deliverable;
    using vtr::test::deliverables;

    using vtr::test::ScopedHome;
    using vtr::test::writeInstrument;

    /** One active group on output pair `pair` playing `sample` over all keys. */
    vtr::test::VtnInstrument oneGroup (const std::string& name, vtr::test::VtnSample sample, int pair = 0)
    {
        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;
        params.outputPair = pair;

        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.author = "Tester";
        inst.groups = { vtr::test::VtnGroup { "Main", params, { std::move (sample) } } };
        return inst;
    }

    constexpr int rampStep = 1;
    float rampValue (int first, int frame) { return (float) (first + rampStep * frame) / 32768.0f; }

    vtr::test::VtnInstrument rampInstrument (const std::string& name, int first, int pair = 0, int frames = 12000)
    {
        return oneGroup (name, vtr::test::rampSample (name + ".wav", frames, (int16_t) first, rampStep), pair);
    }

    /** The value frame n of the streamed WAVE holds. */
    float streamValue (int frame) { return (float) (int16_t) ((frame * 37) % 20000 - 10000) / 32768.0f; }

    /** An instrument streaming one long 16-bit WAVE from disk in parts of 512 frames. */
    void writeStreamedInstrument (const juce::File& folder, int frames)
    {
        const auto wave = folder.getChildFile ("long.wav");
        folder.createDirectory();
        const auto bytes = vtr::test::mono16Wave (frames, vtr::test::streamPattern);
        ASSERT_TRUE (wave.replaceWithData (bytes.getData(), bytes.getSize()));

        vtr::test::VtnSample sample;
        sample.path = wave.getFullPathName().toStdString();
        sample.zone = vtr::test::plainZone (60, (uint64_t) frames);
        auto inst = oneGroup ("Streamed", sample);
        inst.embedded = false;
        inst.params.streaming = inst.params.storedStreaming = 1;
        inst.params.streamBufferFrames = inst.params.storedStreamBufferFrames = 512;
        writeInstrument (folder.getChildFile ("Streamed.vtn"), inst);
    }

    /** Renders a note at 0 once a second until the plug-in plays it (loads run on the
        loader thread), releasing it in between. */
    bool waitUntilPlaying (juce::AudioPluginInstance& plugin, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (std::chrono::steady_clock::now() < end)
        {
            const auto audio = vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 64, 64);
            vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 2048, 64);

            if (audio.getMagnitude (0, audio.getNumSamples()) > 0.0f)
                return true;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return false;
    }

    class HostBoundary : public testing::TestWithParam<int>
    {
    protected:
        Deliverable deliverable() const { return deliverables()[(size_t) GetParam()]; }
        bool isVst3() const             { return GetParam() == 0; }

        std::unique_ptr<juce::AudioPluginInstance> load (double rate, int blockSize)
        {
            juce::String error;
            auto plugin = host.load (deliverable().binary, rate, blockSize, error);
            EXPECT_NE (plugin, nullptr) << error;
            return plugin;
        }

        ScopedHome home;
        vtr::host::PluginHost host;
    };
}

//==============================================================================
TEST_P (HostBoundary, AnOfflineBounceStraightAfterStartUpPlaysEveryStreamedFrame)
{
    constexpr int seconds = 3, block = 512, total = seconds * 44100;
    writeStreamedInstrument (home.library(), total + 4096);
    home.storeLibrary();

    // No waiting for the load: the bounce starts as soon as the plug-in exists.
    auto plugin = load (44100.0, block);
    ASSERT_NE (plugin, nullptr);
    plugin->setNonRealtime (true);

    const auto audio = vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } },
                                                      total, block);
    int wrongBlocks = 0, silentBlocks = 0;

    for (int start = 0; start < total; start += block)
    {
        bool wrong = false, silent = true;

        for (int s = start; s < juce::jmin (start + block, total); ++s)
        {
            wrong = wrong || audio.getSample (0, s) != streamValue (s);
            silent = silent && audio.getSample (0, s) == 0.0f;
        }

        wrongBlocks += wrong ? 1 : 0;
        silentBlocks += silent ? 1 : 0;
    }

    EXPECT_EQ (silentBlocks, 0);
    EXPECT_EQ (wrongBlocks, 0);
}

TEST_P (HostBoundary, ABlockLongerThanPreparedStaysInsideTheBuffersAndKeepsTime)
{
    writeInstrument (home.library().getChildFile ("Ramp.vtn"), rampInstrument ("Ramp", 1000));
    home.storeLibrary();

    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (waitUntilPlaying (*plugin));

    // Prepared for 512, handed 4097; then blocks of the announced size again.
    const auto longBlock = vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } },
                                                          4097, 4097);
    const auto next = vtr::host::PluginHost::render (*plugin, {}, 512, 512);

    // The VST3 wrapper renders into scratch sized at prepare time: the plug-in fills what
    // fits. The VST2 wrapper hands over the host's own buffers: the whole block plays.
    const int written = isVst3() ? 512 : 4097;

    for (int s = 0; s < written; ++s)
        ASSERT_FLOAT_EQ (longBlock.getSample (0, s), rampValue (1000, s)) << s;

    for (int s = 0; s < 512; ++s)
        ASSERT_FLOAT_EQ (next.getSample (0, s), rampValue (1000, 4097 + s)) << s;

    // The heap is intact (glibc's checks abort here otherwise).
    std::vector<std::unique_ptr<char[]>> blocks;

    for (int i = 0; i < 1000; ++i)
        blocks.emplace_back (new char[(size_t) (16 + i * 64)]);

    plugin.reset();
}

TEST_P (HostBoundary, AMissingSampleNeverStopsALoadForGood)
{
    const auto library = home.library();
    writeInstrument (library.getChildFile ("2 Whole.vtn"), rampInstrument ("Whole", 2000, 1));
    auto gaps = rampInstrument ("Gaps", 1000);
    gaps.embedded = false;
    gaps.groups[0].samples[0].path = library.getChildFile ("absent.wav").getFullPathName().toStdString();
    writeInstrument (library.getChildFile ("1 Gaps.vtn"), gaps);
    home.storeLibrary();

    // Without a display nobody can be asked: the load goes on without the sample. With
    // one, a folder chooser waits for the user, and a program change withdraws it.
    auto plugin = load (44100.0, 64);
    ASSERT_NE (plugin, nullptr);

    // (Asked of the environment: creating the framework's desktop here would start a
    // child process in this test's own copy of the framework.)
    const bool display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    plugin->setCurrentProgram (1);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    bool playsSecond = false;

    while (! playsSecond && std::chrono::steady_clock::now() < end)
    {
        const auto audio = vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 64, 64);
        vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 2048, 64);
        playsSecond = audio.getMagnitude (2, 0, 64) > 0.0f;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_TRUE (playsSecond) << (display ? "with a display" : "without a display");
    plugin.reset();
}

TEST_P (HostBoundary, LoadingThePluginLeavesTheHostThreadsFloatingPointMode)
{
   #if VTR_TEST_MXCSR
    // Flush-to-zero and denormals-are-zero; the other bits hold sticky exception flags.
    constexpr unsigned int denormalModes = 0x8040u;
    const auto saved = _mm_getcsr();
    _mm_setcsr (saved & ~denormalModes);

    auto plugin = load (44100.0, 64);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (_mm_getcsr() & denormalModes, 0u);
    plugin.reset();
    _mm_setcsr (saved);
   #else
    GTEST_SKIP() << "no MXCSR on this processor";
   #endif
}

INSTANTIATE_TEST_SUITE_P (Deliverables, HostBoundary, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return deliverables()[(size_t) info.param].label; });

//==============================================================================
TEST (HostLayouts, OutputsOneAndFiveKeepTheirOwnSoundAndAMonoOutputIsRefused)
{
    ScopedHome home;
    writeInstrument (home.library().getChildFile ("Fifth.vtn"), rampInstrument ("Fifth", 2000, 4));
    home.storeLibrary();

    vtr::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (deliverables()[0].binary, 44100.0, 64, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->releaseResources();

    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (false, 3) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->setBusesLayout (layout));

    for (int b = 1; b < 16; ++b)
        layout.getChannelSet (false, b) = b == 4 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

    ASSERT_TRUE (plugin->setBusesLayout (layout));
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 4);
    plugin->prepareToPlay (44100.0, 64);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    juce::AudioBuffer<float> audio;

    do
    {
        audio = vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 64, 64);
        vtr::host::PluginHost::render (*plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 2048, 64);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    while (audio.getMagnitude (0, 64) == 0.0f && std::chrono::steady_clock::now() < end);

    ASSERT_EQ (audio.getNumChannels(), 4);

    for (int s = 0; s < 64; ++s)
    {
        ASSERT_EQ (audio.getSample (0, s), 0.0f) << s;
        ASSERT_EQ (audio.getSample (1, s), 0.0f) << s;
        ASSERT_FLOAT_EQ (audio.getSample (2, s), rampValue (2000, s)) << s;
        ASSERT_FLOAT_EQ (audio.getSample (3, s), rampValue (2000, s)) << s;
    }

    plugin.reset();
}
