/*
 * Unit tests for the CVTR processor and its CLookAndFeel, each driving a fresh processor through
 * host-style calls and checking the result. The tests cover bus layouts, tempo taken from a play
 * head, MIDI handling, peak meters, the default instrument folder, look-and-feel ownership and
 * editor lifetime. FakePlayHead stands in for the host's transport, and renderOneBlock pushes one
 * 64-sample block through processBlock. measurePeaks feeds a buffer's per-channel magnitudes into
 * the processor's peakLevels the same way rendering does. The last two tests write a small
 * instrument to a temporary file, load it, and compare rendered samples against the known ramp
 * values.
 */
#include "editor/CVTRGUI.h"
#include "plugin/CVTR.h"
#include "engine/StreamingService.h"
#include "plugin/PeakLevels.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

namespace
{
    // Play head whose answer each test sets: with hasPosition false it reports no position at all.
    // A bpm of zero or less leaves the tempo unset, and a denominator of zero or less leaves the
    // time signature unset; the numerator is always 4.
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};

            PositionInfo info;

            if (bpm > 0.0)
                info.setBpm (bpm);

            if (denominator > 0)
                info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, denominator });

            return info;
        }

        bool hasPosition = true;
        double bpm = 120.0;
        int denominator = 4;
    };

    // Renders one 64-sample block. The default of 32 channels matches the 16 stereo outputs.
    void renderOneBlock (CVTR& processor, juce::MidiBuffer& midi, int channels = 32)
    {
        juce::AudioBuffer<float> buffer (channels, 64);
        processor.processBlock (buffer, midi);
    }
}

TEST (Processor, IdentityBusesAndMidi)
{
    CVTR processor;

    EXPECT_EQ (processor.getName(), "CALDERA VST");
    EXPECT_EQ (processor.authorName(), "KORVANE");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getBusCount (true), 0);
    // ASSERT rather than EXPECT, so the loop below never asks for a bus that does not exist.
    ASSERT_EQ (processor.getBusCount (false), 16);

    for (int i = 0; i < 16; ++i)
    {
        auto* bus = processor.getBus (false, i);
        EXPECT_EQ (bus->getName(), "Output " + juce::String (i + 1));
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabled());
    }

    EXPECT_EQ (processor.getTotalNumOutputChannels(), 32);
    EXPECT_EQ (processor.currentInstrumentIndex(), -1);
    EXPECT_FALSE (processor.loading());
    EXPECT_TRUE (processor.lastLoadSucceeded());

    // The engine behind it is the default playable instrument.
    EXPECT_EQ (processor.instrument.getNumGroups(), 1);
}

TEST (Processor, OnlyAStereoMainOutputIsSupported)
{
    CVTR processor;
    auto layout = processor.getBusesLayout();
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout));

    // A mono main output is rejected, but turning off one of the other outputs (bus 3 here) is
    // still accepted.
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));

    layout.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();
    layout.getChannelSet (false, 3) = juce::AudioChannelSet::disabled();
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout));
}

TEST (Processor, TempoFollowsTheHostBeyondATenthOfABeat)
{
    CVTR processor;
    FakePlayHead head;
    processor.setPlayHead (&head);
    juce::MidiBuffer midi;

    // Each step sets the host's bpm and denominator, renders a block, and gives the tempo and
    // denominator the instrument should then hold.
    struct Step { double bpm; int denominator; float expectedTempo; int expectedDenominator; };
    const Step steps[] = {
        { 120.0,  4, 120.0f,  4 },
        { 120.05, 4, 120.0f,  4 },   // within 0.1: ignored
        { 120.2,  4, 120.2f,  4 },
        { 120.2,  8, 120.2f,  8 },   // denominator alone counts
        { 90.0,   8, 90.0f,   8 },
    };

    for (const auto& s : steps)
    {
        head.bpm = s.bpm;
        head.denominator = s.denominator;
        renderOneBlock (processor, midi);
        EXPECT_FLOAT_EQ (processor.instrument.getTempo(), s.expectedTempo) << s.bpm;
        EXPECT_EQ (processor.instrument.getTimeSigDenominator(), s.expectedDenominator) << s.bpm;
    }

    // No position, or no play head: nothing changes.
    head.hasPosition = false;
    // This tempo would change the instrument if it were applied, so the check that 90 remains
    // shows it was ignored.
    head.bpm = 60.0;
    renderOneBlock (processor, midi);
    processor.setPlayHead (nullptr);
    renderOneBlock (processor, midi);
    EXPECT_FLOAT_EQ (processor.instrument.getTempo(), 90.0f);
}

TEST (Processor, MidiIsConsumedAndBlocksComeBackSilentForAnEmptyInstrument)
{
    CVTR processor;
    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (processor.instrument.getSampleRate(), 48000.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    // The program change and the sysex message are included so the check below shows every kind of
    // event is removed, not only notes.
    midi.addEvent (juce::MidiMessage::programChange (3, 7), 5);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x00, 0x06, 0x01, 0xf7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 6);

    juce::AudioBuffer<float> buffer (32, 64);
    buffer.clear();
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty());   // the plug-in sends no MIDI to the host
    // This overload measures all 32 channels over the 64 samples, so one check covers every
    // output.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

namespace
{
    /** Raises the processor's meters from a buffer, as the audio callback does from its
        rendered outputs. */
    void measurePeaks (CVTR& processor, const juce::AudioBuffer<float>& buffer)
    {
        // Only increases a stored level; it never lowers one, as the quieter second block in the
        // peak test shows.
        raisePeakLevels (processor.peakLevels, buffer.getNumChannels(),
                         [&] (int c) { return buffer.getMagnitude (c, 0, buffer.getNumSamples()); });
    }
}

TEST (Processor, PeakLevelsPerChannelAndPerSide)
{
    CVTR processor;
    juce::AudioBuffer<float> buffer (32, 16);
    buffer.clear();
    buffer.setSample (0, 3, -1.5f);
    buffer.setSample (5, 0, 0.25f);
    buffer.setSample (31, 9, 0.5f);

    measurePeaks (processor, buffer);
    EXPECT_EQ (processor.getPeakLevel (0), 1.5f);
    EXPECT_EQ (processor.getPeakLevel (5), 0.25f);
    EXPECT_EQ (processor.getPeakLevel (31), 0.5f);
    // Entry 32 is the maximum over the left (even) channels: 1.5 from channel 0. Entry 33 is the
    // maximum over the odd channels 5 and 31, which gives 0.5.
    EXPECT_EQ (processor.getPeakLevel (32), 1.5f);   // loudest left channel
    EXPECT_EQ (processor.getPeakLevel (33), 0.5f);   // loudest right channel
    EXPECT_EQ (processor.getPeakLevel (34), 0.0f);
    EXPECT_EQ (processor.getPeakLevel (-1), 0.0f);

    // Quieter blocks don't lower what the meter has not read yet; reading zeroes it.
    buffer.clear();
    buffer.setSample (0, 0, 0.1f);
    measurePeaks (processor, buffer);
    // Gives 1.5, not 0.1, because the meter kept the earlier peak. takePeakLevel then sets the
    // entry back to zero.
    EXPECT_EQ (processor.takePeakLevel (0), 1.5f);
    EXPECT_EQ (processor.getPeakLevel (0), 0.0f);

    // A two-channel block moves only entries 0, 1, 32 and 33.
    processor.resetPeakLevels();
    juce::AudioBuffer<float> stereo (2, 8);
    stereo.clear();
    stereo.setSample (1, 2, 0.75f);
    measurePeaks (processor, stereo);
    EXPECT_EQ (processor.getPeakLevel (1), 0.75f);
    EXPECT_EQ (processor.getPeakLevel (33), 0.75f);

    for (int i = 2; i < 32; ++i)
        EXPECT_EQ (processor.getPeakLevel (i), 0.0f);
}

TEST (Processor, OfflineRenderingLeavesPeaksAlone)
{
    CVTR processor;
    // With offline rendering switched on, processBlock leaves every meter entry at zero.
    processor.setNonRealtime (true);
    juce::MidiBuffer midi;
    renderOneBlock (processor, midi);

    for (int i = 0; i < CVTR::numPeakLevels; ++i)
        EXPECT_EQ (processor.getPeakLevel (i), 0.0f);
}

TEST (Processor, DefaultInstrumentFolderBesideThePluginFile)
{
    const auto sep = juce::File::getSeparatorString();

    struct Case { const char* module; juce::String expected; };
    // Each case drops the module file's extension and puts "<name>.instruments" in the module's
    // parent folder. A name that starts with a dot is kept whole, and backslash paths split the
    // same way on every platform.
    const Case cases[] = {
        { "/home/u/.vst3/VTRWin.vst3",      juce::String ("/home/u/.vst3") + sep + "VTRWin.instruments" },
        { "/home/u/.vst/VTRWin.so",         juce::String ("/home/u/.vst") + sep + "VTRWin.instruments" },
        { "/opt/plugins/Player",            juce::String ("/opt/plugins") + sep + "Player.instruments" },
        { "/opt/plugins/.vst3",             juce::String ("/opt/plugins") + sep + ".vst3.instruments" },
        { "C:\\Plugins\\VTRWin.vst3",       juce::String ("C:\\Plugins") + sep + "VTRWin.instruments" },
        { "",                               sep + ".instruments" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CVTR::defaultInstrumentFolderFor (c.module), c.expected) << c.module;
}

TEST (Processor, LastConstructedProcessorOwnsTheDefaultLookAndFeel)
{
    auto first = std::make_unique<CVTR>();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->lookAndFeel);

    {
        CVTR second;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second.lookAndFeel);
    }

    // Destroying the owner returns the module to the framework's own default.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->lookAndFeel);
    EXPECT_EQ (dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// A second thread renders blocks without stopping, with a note-on in each, while the editor is
// created and destroyed 20 times on this thread.
TEST (Processor, EditorCanBeOpenedAndClosedWhileBlocksRender)
{
    CVTR processor;
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (32, 64);

        while (running)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
            processor.processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        // The editor is owned by the unique_ptr here. getEditor must follow it while it exists and
        // must return null once it is reset.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<CVTRGUI*> (editor.get()), nullptr);
        editor->setVisible (true);
        EXPECT_EQ (processor.getEditor(), editor.get());
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_EQ (processor.getEditor(), nullptr);
}

TEST (LookAndFeel, ColoursAndMenuFont)
{
    CLookAndFeel lnf;
    EXPECT_EQ (lnf.findColour (juce::TextButton::buttonColourId).getARGB(), 0xfffffafau);
    EXPECT_EQ (lnf.findColour (juce::ScrollBar::thumbColourId).getARGB(), 0xffd3d3d3u);
    EXPECT_EQ (lnf.findColour (juce::ProgressBar::backgroundColourId).getARGB(), 0xff00ffffu);
    EXPECT_EQ (lnf.findColour (juce::ProgressBar::foregroundColourId).getARGB(), 0xff87ceebu);
    EXPECT_EQ (lnf.getPopupMenuFont().getHeight(), 15.0f);

    const juce::Colour base (0xff4080c0);
    // The saturation factors depend on which of the three flags is set: 1.3 for the first, 0.9 for
    // the second, and 0.9 followed by contrasting (0.2) for the third.
    EXPECT_EQ (CLookAndFeel::shadeColour (base, true, false, false), base.withMultipliedSaturation (1.3f));
    EXPECT_EQ (CLookAndFeel::shadeColour (base, false, true, false), base.withMultipliedSaturation (0.9f));
    EXPECT_EQ (CLookAndFeel::shadeColour (base, false, false, true), base.withMultipliedSaturation (0.9f).contrasting (0.2f));
}

TEST (LookAndFeel, ComboBoxWithTransparentButtonDrawsNoButton)
{
    CLookAndFeel lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setSize (80, 20);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);

    // Everything except the button colour is black, so any brightness at the sampled pixel can
    // only come from the button.
    const auto render = [&] (juce::Colour buttonColour)
    {
        box.setColour (juce::ComboBox::buttonColourId, buttonColour);
        juce::Image image (juce::Image::ARGB, 80, 20, true);
        juce::Graphics g (image);
        // The button is drawn at x 60, 20 by 20, so pixel (63, 10) lies inside it.
        lnf.drawComboBox (g, 80, 20, false, 60, 0, 20, 20, box);
        return image;
    };

    // The button area, away from the arrows: white only where a glass button is drawn.
    const auto withButton = render (juce::Colours::white);
    const auto without = render (juce::Colours::transparentWhite);
    EXPECT_GT (withButton.getPixelAt (63, 10).getBrightness(), 0.5f);
    EXPECT_LT (without.getPixelAt (63, 10).getBrightness(), 0.1f);

    box.setLookAndFeel (nullptr);
}

TEST (Processor, HostMidiPlaysTheLoadedInstrument)
{
    vtr::test::VtnInstrument description;
    vtr::test::VtnGroup group;
    group.params.active = 1;
    // Output pair 1 is the second stereo output. The ramp has 2000 frames, starts at 1000 and
    // rises by 10 per frame.
    group.params.outputPair = 1;
    group.samples.push_back (vtr::test::rampSample ("ramp.wav", 2000, 1000, 10));
    description.groups = { group };

    const auto path = juce::File::createTempFile (".vtn");
    ASSERT_TRUE (vtr::test::writeFile (path.getFullPathName().toStdString(), vtr::test::encodeVtn (description)));

    CVTR processor;
    ASSERT_TRUE (processor.instrument.loadFromFile (CVTR::toStdString (path.getFullPathName())));
    processor.prepareToPlay (44100.0, 64);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 5);
    juce::AudioBuffer<float> buffer (32, 64);
    processor.processBlock (buffer, midi);

    // The group plays on output 2 (channels 2 and 3), from the note's sample position on.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (buffer.getSample (2, 4), 0.0f);
    // The first frame of the ramp, 1000, scaled by 32768. It appears at sample 5 because the
    // note-on was placed there.
    EXPECT_FLOAT_EQ (buffer.getSample (2, 5), 1000.0f / 32768.0f);
    // Sample 63 is 58 frames after the note starts, so the value is 1000 + 58 × 10 = 1580, scaled
    // by 32768.
    EXPECT_FLOAT_EQ (buffer.getSample (3, 63), (1000.0f + 580.0f) / 32768.0f);
    EXPECT_FLOAT_EQ (processor.getPeakLevel (2), (1000.0f + 580.0f) / 32768.0f);
    // Channel 2 is a left channel, and the only one playing, so the left-side entry 32 matches it.
    EXPECT_FLOAT_EQ (processor.getPeakLevel (32), processor.getPeakLevel (2));

    path.deleteFile();
}

TEST (Processor, AStreamShorterThanTheHostsBlockPlaysWithoutAGap)
{
    // An instrument that asks for 256-frame streams, in 512-sample blocks, the streams
    // serviced between blocks (the streaming thread held off): every frame of the ramp
    // plays in order.
    constexpr int frames = 3000, block = 512, first = 1000, step = 10;
    vtr::test::VtnInstrument description;
    // The working and stored settings are both set, so the loaded instrument streams in 256-frame
    // buffers, which is less than the 512-sample block.
    description.params.streaming = description.params.storedStreaming = 1;
    description.params.streamBufferFrames = description.params.storedStreamBufferFrames = 256;
    vtr::test::VtnGroup group;
    group.params.active = 1;
    group.samples.push_back (vtr::test::rampSample ("ramp.wav", frames, first, step));
    description.groups = { group };

    const auto path = juce::File::createTempFile (".vtn");
    ASSERT_TRUE (vtr::test::writeFile (path.getFullPathName().toStdString(), vtr::test::encodeVtn (description)));

    struct StreamingPaused
    {
        // Constructed before the processor, so it is destroyed after it. Streaming resumes only
        // once the processor has gone, and it resumes even when an ASSERT returns early.
        StreamingPaused()  { vtr::setStreamingPaused (true); }
        ~StreamingPaused() { vtr::setStreamingPaused (false); }
    };

    {
        const StreamingPaused paused;
        CVTR processor;
        ASSERT_TRUE (processor.instrument.loadFromFile (CVTR::toStdString (path.getFullPathName())));
        processor.prepareToPlay (44100.0, block);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        juce::AudioBuffer<float> buffer (32, block);

        // With 3000 frames and 512-sample blocks this runs b from 0 to 4, which checks 2560 frames
        // without reading past the end of the ramp.
        for (int b = 0; b * block < frames - block; ++b)
        {
            processor.processBlock (buffer, midi);
            // Clearing the buffer means the note starts only in the first block.
            midi.clear();
            // Refills the streams by hand, because the streaming thread is held off.
            processor.instrument.serviceStreams();

            // For example, with b = 1 and i = 0 the expected value is 1000 + 10 × 512 = 6120,
            // scaled by 32768.
            for (int i = 0; i < block; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (0, i), (float) (first + step * (b * block + i)) / 32768.0f)
                    << "frame " << b * block + i;
        }
    }

    path.deleteFile();
}
