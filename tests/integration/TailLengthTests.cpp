// The tail a host is told, through both built binaries: a delay at its longest time with
// its echoes fading ever more slowly must never reach the host as a short, negative or
// wrapped count, whatever the rate.
#include "support/Deliverables.h"
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"
#include "tools/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    using vtr::test::ScopedHome;

    constexpr float longestDelay = 8.0f;

    /** One instrument whose delay repeats every 8 s. */
    void writeLibrary (const ScopedHome& home)
    {
        vtr::test::VtnInstrument inst;
        inst.name = "Long Echo";
        inst.params.delayOn = 1;
        inst.params.delayTime = longestDelay;
        inst.params.delayFeedback = 0.5f;
        inst.params.delayMix = 0.5f;
        inst.groups = { vtr::test::VtnGroup { "Main", vtr::test::wholeRangeGroupParams(),
                                              { vtr::test::rampSample ("Echo.wav", 4000) } } };
        home.library().createDirectory();
        ASSERT_TRUE (vtr::test::writeFile (home.library().getChildFile ("Echo.vtn").getFullPathName().toStdString(),
                                           vtr::test::encodeVtn (inst)));
        home.storeLibrary();
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    /** Renders blocks until the instrument's delay shows in the tail. */
    bool waitForDelayTail (juce::AudioPluginInstance& plugin)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (std::chrono::steady_clock::now() < end)
        {
            vtr::host::PluginHost::render (plugin, {}, 512, 512);

            if (plugin.getTailLengthSeconds() > longestDelay)
                return true;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return false;
    }

    struct TailReading
    {
        double seconds = 0.0;
        juce::int64 vst2Count = 0;   // what effGetTailSize answers, VST2 only
    };

    TailReading readTail (juce::AudioPluginInstance& plugin, bool isVst2)
    {
        constexpr int effGetTailSize = 52;
        TailReading reading { plugin.getTailLengthSeconds() };

        // The interface's answer is an int32 widened to the pointer's size.
        if (isVst2)
            reading.vst2Count = (juce::int64) juce::VSTPluginFormat::dispatcher (&plugin, effGetTailSize, 0, 0, nullptr, 0.0f);

        return reading;
    }
}

TEST (HostTailLength, ALongDelayTailNeverWrapsShrinksOrTurnsNegative)
{
    const ScopedHome home;
    writeLibrary (home);
    vtr::host::PluginHost host;
    const float feedbacks[] = { 0.5f, 0.998f, 0.999f, 0.9995f, 1.0f };

    for (const auto& deliverable : vtr::test::deliverables())
    {
        const bool isVst2 = juce::String (deliverable.label) == "VST2";

        for (const double rate : { 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (deliverable.label) + " at " + juce::String (rate));
            juce::String error;
            auto plugin = host.load (deliverable.binary, rate, 512, error);
            ASSERT_NE (plugin, nullptr) << error;
            ASSERT_TRUE (waitForDelayTail (*plugin));
            auto* feedback = parameterNamed (*plugin, "Delay Feedback");
            ASSERT_NE (feedback, nullptr);

            TailReading previous;

            for (const auto value : feedbacks)
            {
                SCOPED_TRACE ("feedback " + juce::String (value, 4));
                feedback->setValue (value);
                // Parameters reach the processor with the next block.
                vtr::host::PluginHost::render (*plugin, {}, 512, 512);
                const auto tail = readTail (*plugin, isVst2);

                EXPECT_GT (tail.seconds, longestDelay);
                EXPECT_GE (tail.seconds, previous.seconds);

                if (isVst2)
                {
                    EXPECT_GT (tail.vst2Count, (juce::int64) (longestDelay * rate));
                    EXPECT_GE (tail.vst2Count, previous.vst2Count);
                }

                previous = tail;
            }

            // Echoes that never fade: infinite, which VST2 counts as the largest int32.
            EXPECT_EQ (previous.seconds, std::numeric_limits<double>::infinity());

            if (isVst2)
                EXPECT_EQ (previous.vst2Count, (juce::int64) std::numeric_limits<juce::int32>::max());

            plugin->releaseResources();
        }
    }
}

// A VST2 host sets its rate with effSetSampleRate while the plug-in is suspended, and may
// ask for the tail before it resumes it: the wrapper then counts at a rate the processor,
// still prepared at the old one, has not heard of. The count must hold at any rate up to
// 768 kHz.
TEST (HostTailLength, AVst2RateSetWhileSuspendedNeverWrapsTheCount)
{
    constexpr int effSetSampleRate = 10, effMainsChanged = 12;
    const ScopedHome home;
    writeLibrary (home);
    vtr::host::PluginHost host;
    const auto vst2 = vtr::test::deliverables()[1];
    ASSERT_EQ (juce::String (vst2.label), "VST2");

    constexpr double preparedRate = 48000.0;
    juce::String error;
    auto plugin = host.load (vst2.binary, preparedRate, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (waitForDelayTail (*plugin));
    auto* feedback = parameterNamed (*plugin, "Delay Feedback");
    ASSERT_NE (feedback, nullptr);

    // Around the feedbacks whose 8 s echoes fall 60 dB in 2^31 samples at 768 kHz (0.98)
    // and at 384 kHz (0.99).
    const float feedbacks[] = { 0.5f, 0.98f, 0.985f, 0.99f, 0.995f, 1.0f };
    const float rates[] = { 8000.0f, 44100.0f, 192000.0f, 384000.0f, 705600.0f, 768000.0f };
    juce::int64 previous[std::size (rates)] = {};
    const auto dispatch = [&] (int opcode, juce::pointer_sized_int value, float opt)
    {
        return (juce::int64) juce::VSTPluginFormat::dispatcher (plugin.get(), opcode, 0, value, nullptr, opt);
    };

    for (const auto value : feedbacks)
    {
        feedback->setValue (value);
        vtr::host::PluginHost::render (*plugin, {}, 512, 512);
        dispatch (effMainsChanged, 0, 0.0f);

        for (size_t r = 0; r < std::size (rates); ++r)
        {
            SCOPED_TRACE ("feedback " + juce::String (value, 4) + " at " + juce::String (rates[r]));
            dispatch (effSetSampleRate, 0, rates[r]);
            const auto count = readTail (*plugin, true).vst2Count;

            EXPECT_GT (count, (juce::int64) (longestDelay * rates[r]));
            EXPECT_GE (count, previous[r]);
            previous[r] = count;
        }

        dispatch (effSetSampleRate, 0, (float) preparedRate);
        dispatch (effMainsChanged, 1, 0.0f);
    }

    for (const auto count : previous)
        EXPECT_EQ (count, (juce::int64) std::numeric_limits<juce::int32>::max());

    plugin->releaseResources();
}
