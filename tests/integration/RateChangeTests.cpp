// A host that changes its sample rate after an instrument has loaded: the delay's time, the
// LFO's rate and the filter's cutoff must stay what they are in seconds and hertz, through
// both built binaries.
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
    using vtr::test::ScopedHome;

    /** One active group looping (or playing once) the given frames at full level. */
    vtr::test::VtnInstrument instrumentOf (const std::string& name, std::vector<int16_t> frames, bool loop)
    {
        auto params = vtr::test::wholeRangeGroupParams();
        params.triggerController = 1;

        vtr::test::VtnSample sample;
        sample.path = name + ".wav";
        // Places the sample on key 60, the key that selectAndWait and playNote play.
        sample.zone = vtr::test::plainZone (60, frames.size());
        // A looping instrument uses play mode 2, one that plays once uses 1, and the loop spans
        // every frame.
        sample.zone.playMode = loop ? 2 : 1;
        sample.zone.loopStart = 0;
        sample.zone.loopEnd = frames.size();
        sample.int16Data = std::move (frames);

        vtr::test::VtnInstrument inst;
        inst.name = name;
        inst.author = "Tester";
        inst.params.interpolation = 2;
        inst.params.hardClip = 0;
        inst.groups = { vtr::test::VtnGroup { "Main", params, { sample } } };
        return inst;
    }

    // At 96 kHz these give an echo at 0.25 × 96000 = 24000 samples and an LFO period of 96000 / 4
    // = 24000 samples.
    constexpr float delaySeconds = 0.25f, lfoHz = 4.0f, cutoffHz = 1000.0f, toneHz = 3000.0f;

    void writeLibrary (const ScopedHome& home)
    {
        const auto folder = home.library();
        // The folder has to exist before the .vtn files are written into it.
        folder.createDirectory();

        // A click through a delay without feedback: one echo, delaySeconds later.
        auto echo = instrumentOf ("Echo", [] { std::vector<int16_t> f (64, 0); f[0] = 30000; return f; }(), false);
        echo.params.delayOn = 1;
        echo.params.delayTime = delaySeconds;
        echo.params.delayFeedback = 0.0f;
        echo.params.delayMix = 0.5f;

        // A steady level whose loudness the LFO moves lfoHz times a second.
        auto wobble = instrumentOf ("Wobble", std::vector<int16_t> (2000, 10000), true);
        wobble.params.lfoShape = 1;
        wobble.params.lfoTarget = 2;
        wobble.params.lfoDepthSource = 0;
        wobble.params.lfoRateHz = lfoHz;
        wobble.params.lfoDepth = 1.0f;

        // A tone above a low-pass filter's cutoff.
        auto dull = instrumentOf ("Dull", [] {
            // At 44100 / 3000 = 14.7 samples per period, 147 frames hold exactly ten periods, so
            // the loop joins without a break.
            std::vector<int16_t> f (147);   // ten periods of 3 kHz at 44.1 kHz
            for (size_t i = 0; i < f.size(); ++i)
                f[i] = (int16_t) std::lround (16000.0 * std::sin (6.283185307179586 * toneHz * (double) i / 44100.0));
            return f;
        }(), true);
        dull.params.filterType = 1;
        // Turns cutoffHz into a fraction of a linear range from 20 Hz to 20000 Hz: (1000 − 20) /
        // 19980 ≈ 0.049.
        dull.params.filterCutoff = (cutoffHz - 20.0f) / 19980.0f;

        // The number prefixes give "1 Echo", "2 Wobble" and "3 Dull"; the test uses programs 0, 1
        // and 2 as these instruments in this order.
        int n = 1;

        for (const auto* inst : { &echo, &wobble, &dull })
            ASSERT_TRUE (vtr::test::writeFile (folder.getChildFile (juce::String (n++) + " " + inst->name + ".vtn").getFullPathName().toStdString(),
                                               vtr::test::encodeVtn (*inst)));

        // Stored only after all three files have been written.
        home.storeLibrary();
    }

    void prepare (juce::AudioPluginInstance& plugin, double rate)
    {
        // Releases first, then sets the rate and a fixed 512-sample block, then prepares, as a
        // host does when it changes rate.
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails (rate, 512);
        plugin.prepareToPlay (rate, 512);
    }

    /** Selects a program at 44.1 kHz and waits until a note plays it. */
    bool selectAndWait (juce::AudioPluginInstance& plugin, int program)
    {
        // Always selects at 44.1 kHz, so the later prepare at 96 kHz is a rate change after the
        // load.
        prepare (plugin, 44100.0);
        plugin.setCurrentProgram (program);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < end)
        {
            // Runs the message loop for 20 ms so that queued work can run, and renders only once
            // the plug-in reports the requested program.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            if (plugin.getCurrentProgram() != program)
                continue;

            const auto audio = vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } }, 512, 512);
            // Ends the test note and renders 4096 more samples so that the next note starts
            // without one still sounding.
            vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::allNotesOff (1), 0 } }, 4096, 512);

            // Any sound in the first block means the program plays; otherwise the loop tries again
            // until the 10-second limit and then returns false.
            if (audio.getMagnitude (0, 0, 512) > 0.0f)
                return true;
        }

        return false;
    }

    juce::AudioBuffer<float> playNote (juce::AudioPluginInstance& plugin, double seconds, double rate)
    {
        // The length in samples is seconds × rate, for example 0.5 × 96000 = 48000.
        return vtr::host::PluginHost::render (plugin, { { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0 } },
                                              (int) (seconds * rate), 512);
    }

    double rms (const juce::AudioBuffer<float>& audio, int from)
    {
        // RMS of channel 0 from sample `from` to the end; `from` must be less than the buffer
        // length.
        return audio.getRMSLevel (0, from, audio.getNumSamples() - from);
    }

    class RateChange : public testing::TestWithParam<int>
    {
    protected:
        juce::File binary() const
        {
            // Parameter 0 means the VST3 bundle, any other value the VST2 library.
            return GetParam() == 0 ? vtr::host::vst3BundleOf (juce::File (VTR_VST3_MODULE_FILE)) : juce::File (VTR_VST2_MODULE_FILE);
        }
    };
}

TEST_P (RateChange, AfterALoadDelayLfoAndFilterKeepTheirTimesAndFrequencies)
{
    const ScopedHome home;
    writeLibrary (home);

    vtr::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (binary(), 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    // The three programs are the three files that writeLibrary wrote.
    ASSERT_EQ (plugin->getNumPrograms(), 3);
    constexpr double rate = 96000.0;

    {
        SCOPED_TRACE ("delay");
        ASSERT_TRUE (selectAndWait (*plugin, 0));
        prepare (*plugin, rate);
        const auto audio = playNote (*plugin, 0.5, rate);

        // The echo is the loudest moment well after the click.
        const int from = (int) (0.1 * rate);
        int loudest = from;

        // The strict > keeps the earliest sample when several share the peak level.
        for (int s = from; s < audio.getNumSamples(); ++s)
            if (std::abs (audio.getSample (0, s)) > std::abs (audio.getSample (0, loudest)))
                loudest = s;

        EXPECT_NEAR (loudest, delaySeconds * rate, 0.002 * rate);
    }

    {
        SCOPED_TRACE ("LFO");
        ASSERT_TRUE (selectAndWait (*plugin, 1));
        prepare (*plugin, rate);
        const auto audio = playNote (*plugin, 1.6, rate);

        // Rising crossings of the middle of the level's swing after the first tenth, each
        // counted once the level has been well below the middle again.
        const int from = (int) (0.1 * rate);
        const auto range = audio.findMinMax (0, from, audio.getNumSamples() - from);
        const auto middle = 0.5f * (range.getStart() + range.getEnd());
        // The low mark sits 20% of the swing below the middle; a crossing counts only after the
        // level has dipped below it, so noise near the middle is not counted twice.
        const auto low = middle - 0.2f * (range.getEnd() - range.getStart());
        std::vector<int> rising;
        bool armed = false;

        for (int s = from; s < audio.getNumSamples(); ++s)
        {
            const auto level = audio.getSample (0, s);
            armed = armed || level < low;

            if (armed && level >= middle)
            {
                rising.push_back (s);
                armed = false;
            }
        }

        ASSERT_GE (rising.size(), 3u);
        // Mean spacing between the first and last crossing; from 9600 to 153600 samples there are
        // about six periods of 24000, and the tolerance is 2%, or 480 samples.
        const auto period = (double) (rising.back() - rising.front()) / (double) (rising.size() - 1);
        EXPECT_NEAR (period, rate / lfoHz, 0.02 * rate / lfoHz);
    }

    {
        SCOPED_TRACE ("filter");
        ASSERT_TRUE (selectAndWait (*plugin, 2));
        // At 44.1 kHz, 0.3 s is 13230 samples, of which the first 4410 (0.1 s) are skipped.
        const auto atFirstRate = rms (playNote (*plugin, 0.3, 44100.0), 4410);
        prepare (*plugin, rate);
        // At 96 kHz, 0.3 s is 28800 samples, of which the first 9600 are skipped.
        const auto atSecondRate = rms (playNote (*plugin, 0.3, rate), (int) (0.1 * rate));

        // A zero level here would make the ratio below meaningless.
        ASSERT_GT (atFirstRate, 0.0);
        // The filtered tone must have the same level at both rates, within 1 dB, which holds only
        // if the cutoff stays at 1000 Hz after the rate change.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (atSecondRate / atFirstRate), 0.0, 1.0);
    }

    // Destroys the instance explicitly before the host and the home directory go out of scope.
    plugin.reset();
}

INSTANTIATE_TEST_SUITE_P (Deliverables, RateChange, testing::Values (0, 1),
                          [] (const testing::TestParamInfo<int>& info) { return info.param == 0 ? "VST3" : "VST2"; });
