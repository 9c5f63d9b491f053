// The editor window on a real processor: its states (empty library, face, loading), the
// meters fed from the processor's peaks, the loading overlay, MIDI handed over from the
// audio thread, and several editors at once.
#include "InstrumentFixtures.h"
#include "SkinFixtures.h"
#include "editor/CVTRGUI.h"

#include <thread>

using namespace vtr::plugintest;
using namespace vtr::skintest;

namespace
{
    /** Holds the first missing-sample question of a processor, so that its load runs on. */
    struct HeldLoad
    {
        // The first missing-sample question keeps its callback, so that load stays waiting for an
        // answer; any later question is answered at once with an empty File, so further loads
        // never stall.
        explicit HeldLoad (CVTR& p)
        {
            p.sampleLocator().askForSampleFolder = [this] (const juce::String&, const juce::File&,
                                                           std::function<void (const juce::File&)> onChosen)
            {
                if (held == nullptr)
                    held = std::move (onChosen);
                else
                    onChosen ({});
            };
        }

        void release()
        {
            // std::exchange clears the stored callback before it runs, so the answer is given once
            // and a second release does nothing.
            if (auto answer = std::exchange (held, nullptr))
                answer ({});
        }

        std::function<void (const juce::File&)> held;
    };

    std::unique_ptr<CVTRGUI> openEditor (CVTR& p)
    {
        // The editor is cast to CVTRGUI and owned by the test; a different editor type fails the
        // expectation and returns null.
        std::unique_ptr<CVTRGUI> editor (dynamic_cast<CVTRGUI*> (p.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);

        // Made visible because some behaviour depends on it: a hidden editor, for one, is not fed
        // MIDI.
        if (editor != nullptr)
            editor->setVisible (true);

        return editor;
    }

    juce::Image knobStrip (int frames, int side)
    {
        // Frames are stacked vertically, each side by side pixels, in a transparent ARGB image;
        // frames must be at least 2 or the angle step divides by zero.
        juce::Image strip (juce::Image::ARGB, side, side * frames, true);
        juce::Graphics g (strip);

        for (int i = 0; i < frames; ++i)
        {
            const auto c = juce::Rectangle<float> (0.0f, (float) (i * side), (float) side, (float) side).reduced (3.0f);
            g.setColour (juce::Colour (0xff20242a));
            g.fillEllipse (c);
            g.setColour (juce::Colour (0xff56c2ff));
            g.drawEllipse (c, 2.0f);
            // The pointer sweeps from -135 to +135 degrees: with 32 frames, frame 0 is at -135,
            // frame 31 at +135 and frame 16 at about 4.35.
            const auto a = juce::degreesToRadians (-135.0f + 270.0f * (float) i / (float) (frames - 1));
            const auto centre = c.getCentre();
            // Sine for x and minus cosine for y, since screen y grows downward, so angle 0 points
            // straight up.
            g.drawLine (centre.x, centre.y, centre.x + std::sin (a) * side * 0.35f, centre.y - std::cos (a) * side * 0.35f, 3.0f);
        }

        return strip;
    }

    juce::Image backgroundPicture (int w, int h)
    {
        // Opaque vertical gradient from the top colour to the bottom one, used as a face
        // background.
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3d2f5a), 0, 0, juce::Colour (0xff101826), 0, (float) h, false));
        g.fillAll();
        return image;
    }

    /** An instrument whose face is a layout of its own, with its own pictures. */
    vtr::test::VtnInstrument customFaceInstrument()
    {
        auto inst = rampInstrument ("Custom Face");
        inst.params.themeColour = 0xff203040u;
        // The picture is made the same 420 by 220 as the layout's Player element.
        const auto picture = pngOf (backgroundPicture (420, 220));
        inst.image.assign ((const uint8_t*) picture.getData(), (const uint8_t*) picture.getData() + picture.getSize());

        // 32 frames of 48 pixels give a 48 by 1536 strip, which the test later reads back as a
        // knob with frameCount 32.
        const auto strip = pngOf (knobStrip (32, 48));
        // Nine widget elements follow the images (a label, two knobs, a fader, two meters, a
        // combo, a button and a keyboard), which is the widget count the tests expect; the website
        // attribute is read back from the skin.
        inst.layout = ("<?xml version=\"1.0\"?>\n<Player width=\"420\" height=\"220\" website=\"https://example.invalid\">"
                       "<Images>" + imageElement (1, strip) + "</Images>"
                       "<Label x=\"20\" y=\"12\" width=\"300\" height=\"24\" 8=\"Custom Face\" 7=\"20\" 16777957=\"ffe8f0ff\"/>"
                       "<knob x=\"20\" y=\"50\" 1=\"1\" 2=\"2\"/><knob x=\"80\" y=\"50\" 1=\"1\" 2=\"3\"/>"
                       "<fader x=\"150\" y=\"40\" width=\"31\" height=\"90\" 2=\"101\"/>"
                       "<vu x=\"200\" y=\"40\" width=\"100\" height=\"100\" 2=\"33\"/><vu x=\"305\" y=\"40\" width=\"100\" height=\"100\" 2=\"34\"/>"
                       "<Combo x=\"20\" y=\"110\" width=\"110\" height=\"22\" 2=\"3\"/>"
                       "<Button x=\"20\" y=\"140\" width=\"110\" height=\"24\" 8=\"Panic\" 2=\"9\"/>"
                       "<keyboard x=\"10\" y=\"170\" width=\"400\" height=\"45\" 4=\"48,84\" 3=\"1\"/>"
                       "</Player>").toStdString();
        return inst;
    }
}

TEST (Editor, EmptyLibraryOffersToChooseAFolder)
{
    ScopedHome home;
    TempFolder empty;
    auto p = processorFor (empty.path());
    auto editor = openEditor (*p);

    // Without instruments the editor takes its fallback size, hides the face and runs no meter
    // timer.
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 250);
    auto* overlay = editor->getNoInstrumentsOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_FALSE (editor->getSkin()->isVisible());
    EXPECT_FALSE (editor->isTimerRunning (CVTRGUI::meterTimer));

    auto* label = dynamic_cast<juce::Label*> (overlay->getChildComponent (0));
    auto* button = dynamic_cast<juce::TextButton*> (overlay->getChildComponent (1));
    ASSERT_NE (label, nullptr);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (label->getText(), "Cannot find any instruments.");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 600, 190));
    EXPECT_EQ (button->getButtonText(), "Choose folder...");
    // The button is centred across the width: (600 - 150) / 2 gives x = 225.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (225, 110, 150, 30));
    saveScreenshot (*editor, "empty-library");
}

TEST (Editor, ShowsTheInstrumentsFaceAtItsSizeAndCannotBeResized)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Custom.vtn", customFaceInstrument());
    auto p = processorFor (lib.path());
    ASSERT_TRUE (p->lastLoadSucceeded());

    auto editor = openEditor (*p);
    auto* skin = editor->getSkin();
    EXPECT_EQ (editor->getNoInstrumentsOverlay(), nullptr);
    EXPECT_EQ (editor->getWidth(), 420);
    EXPECT_EQ (editor->getHeight(), 220);
    EXPECT_EQ (skin->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (editor->isTimerRunning (CVTRGUI::meterTimer));
    EXPECT_EQ (skin->website, "https://example.invalid");
    EXPECT_EQ (skin->widgets.size(), 9);
    EXPECT_TRUE (skin->background.isValid());
    // The knob uses the 32-frame strip built by customFaceInstrument.
    EXPECT_EQ (dynamic_cast<CKnob*> (skin->sliders[0])->frameCount, 32);

    // Knob, meter and a held note are set only so the screenshot shows a face away from rest; the
    // note is released afterwards so no key stays down.
    skin->sliders[0]->setValue (0.7, juce::dontSendNotification);
    skin->meters[0]->levelDb = -6.0f;
    skin->keyboardState.noteOn (1, 60, 1.0f);
    saveScreenshot (*editor, "custom-face");
    skin->keyboardState.allNotesOff (1);
}

TEST (Editor, MetersFollowTheirChannelsPeaks)
{
    ScopedHome home;
    TempFolder lib;
    auto inst = rampInstrument ("Meters");
    // Seven meters: two on channel 1, one on 34, and four whose channel is 0, 35, not a number or
    // missing.
    inst.layout = "<player><meter 2=\"1\"/><meter 2=\"1\"/><meter 2=\"34\"/><meter 2=\"0\"/><meter 2=\"35\"/><meter 2=\"abc\"/><meter/></player>";
    writeInstrument (lib / "Meters.vtn", inst);
    auto p = processorFor (lib.path());
    auto editor = openEditor (*p);
    auto& meters = editor->getSkin()->meters;
    ASSERT_EQ (meters.size(), 7);

    for (auto* m : meters)
        m->levelDb = -120.0f;

    // Every peak is 0.5 (about -6 dB), so any meter showing that would be reading a channel it
    // should not.
    for (int i = 0; i < CVTR::numPeakLevels; ++i)
        p->peakLevels[i] = 0.5f;

    p->peakLevels[0] = 1.0f;
    // Channel 1 reads index 0 and channel 34 reads index 33: a peak of 1.0 gives 0 dB and 0.1
    // gives 20 log10 0.1 = -20 dB.
    p->peakLevels[33] = 0.1f;
    editor->updateMeters();

    EXPECT_FLOAT_EQ (meters[0]->levelDb, 0.0f);
    EXPECT_FLOAT_EQ (meters[1]->levelDb, 0.0f);    // two meters on one channel both rise
    EXPECT_FLOAT_EQ (meters[2]->levelDb, -20.0f);
    EXPECT_FLOAT_EQ (meters[3]->levelDb, -100.0f); // channels outside 1..34 are fed silence
    EXPECT_FLOAT_EQ (meters[4]->levelDb, -100.0f);
    EXPECT_FLOAT_EQ (meters[5]->levelDb, -100.0f);
    EXPECT_FLOAT_EQ (meters[6]->levelDb, -100.0f);

    // Reading the peaks resets them, so every slot is zero after updateMeters.
    for (int i = 0; i < CVTR::numPeakLevels; ++i)
        EXPECT_EQ (p->getPeakLevel (i), 0.0f) << i;
}

TEST (Editor, LoadsShowTheOverlayAndRebuildTheFace)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "1 Custom.vtn", customFaceInstrument());
    // The second instrument names a sample that does not exist, so its load asks for a sample
    // folder, which HeldLoad keeps unanswered.
    writeInstrument (lib / "2 Hold.vtn", wavePathInstrument ("Hold", { "hold.wav" }));
    auto p = processorFor (lib.path());
    HeldLoad held (*p);

    auto editor = openEditor (*p);
    ASSERT_EQ (editor->getWidth(), 420);
    auto* overlay = editor->getLoadingOverlay();
    EXPECT_EQ (overlay->getParentComponent(), nullptr);

    // A load that lasts: the overlay appears after a second, tinted, and shows progress.
    p->setCurrentProgram (1);
    // The load is now held on that question, so it stays in progress for as long as the test
    // needs.
    ASSERT_TRUE (pumpUntil ([&] { return held.held != nullptr; }));
    EXPECT_TRUE (editor->isTimerRunning (CVTRGUI::overlayDelayTimer));
    // Pumped for up to three seconds since the overlay waits for its delay timer, which stops once
    // the overlay is shown.
    ASSERT_TRUE (pumpUntil ([&] { return overlay->isVisible() && overlay->getParentComponent() == editor.get(); }, 3000));
    EXPECT_EQ (overlay->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->isTimerRunning (CVTRGUI::overlayDelayTimer));

    // An editor opened meanwhile shows the overlay at once, over a face not yet built.
    {
        // The first editor is closed while the load is still held, so the second one opens
        // mid-load.
        editor.reset();
        auto second = openEditor (*p);
        EXPECT_TRUE (second->getLoadingOverlay()->isVisible());
        EXPECT_EQ (second->getLoadingOverlay()->getBounds(), second->getLocalBounds());
        EXPECT_TRUE (second->getSkin()->widgets.isEmpty());
        second->postLoadingProgress (0.25f);
        second->postLoadingProgress (0.5f);
        // Progress is posted to the message thread, so it arrives only after pumping; the later of
        // the two posts is what remains.
        ASSERT_TRUE (pumpUntil ([&] { return second->getLoadingOverlay()->progress == 0.5; }, 2000));

        // Posted just before the editor closes: dropped.
        second->postLoadingProgress (0.75f);
    }

    // A fresh editor, then the held question is answered with an empty File, letting the load
    // finish with the sample still missing.
    editor = openEditor (*p);
    held.release();
    ASSERT_TRUE (waitForLoads (*p));
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->getLoadingOverlay()->isVisible(); }, 3000));

    // The load succeeded with a sample missing: the face is rebuilt from its layout (the
    // test instrument's small default layout).
    EXPECT_EQ (p->instrument.name, "Hold");
    EXPECT_EQ (editor->getWidth(), 10);
    EXPECT_TRUE (editor->getSkin()->isVisible());

    // A failed load keeps the face.
    const auto broken = lib / "Broken.vtn";
    broken.replaceWithText ("no instrument");
    p->loadInstrument (-1, broken.getFullPathName(), {}, false);
    ASSERT_TRUE (waitForLoads (*p));
    // Pumped so anything the failed load posts has arrived before the width is checked.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (editor->getWidth(), 10);

    auto& modal = *juce::ModalComponentManager::getInstance();

    // Alert windows left modal are dismissed so none outlives the test.
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            alert->exitModalState (0);
}

TEST (Editor, QuickLoadsNeverShowTheOverlay)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "1 A.vtn", rampInstrument ("A"));
    writeInstrument (lib / "2 B.vtn", rampInstrument ("B"));
    auto p = processorFor (lib.path());
    auto editor = openEditor (*p);

    p->setCurrentProgram (1);
    ASSERT_TRUE (waitForLoads (*p));
    // Pumped past the overlay's one-second delay: a load that finished before it never attaches
    // the overlay.
    pumpUntil ([] { return false; }, 1300);
    EXPECT_EQ (editor->getLoadingOverlay()->getParentComponent(), nullptr);
    EXPECT_EQ (p->instrument.name, "B");

    // Refresh requests while loading do nothing; the show request without delay needs a load.
    editor->showLoadingOverlay (0);
    EXPECT_EQ (editor->getLoadingOverlay()->getParentComponent(), nullptr);
}

TEST (Editor, MidiFromTheAudioThreadReachesTheKeyboardOnTheMessageThread)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "A.vtn", rampInstrument ("A"));
    auto p = processorFor (lib.path());
    auto editor = openEditor (*p);
    auto& state = editor->getSkin()->keyboardState;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The audio thread plays while the message thread rebuilds the face over and over:
    // it never waits for the editor, and the keyboard follows once the inbox is drained.
    std::thread audio ([&]
    {
        // 32 channels of 64 samples per block; the buffer is reused and only the MIDI changes.
        juce::AudioBuffer<float> buffer (32, 64);
        juce::MidiBuffer midi;

        while (running)
        {
            midi.clear();
            const auto n = blocks.fetch_add (1);
            // Blocks alternate: an even block n turns on note 40 + n % 40 and the next block turns
            // the same note off, e.g. block 0 on 40, block 1 off 40, block 2 on 42.
            midi.addEvent (n % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + n % 40, (juce::uint8) 90)
                                      : juce::MidiMessage::noteOff (1, 40 + (n - 1) % 40), 0);
            p->processBlock (buffer, midi);
        }
    });

    // The message thread rebuilds the face twenty times while blocks keep arriving, draining the
    // inbox between rebuilds.
    for (int i = 0; i < 20; ++i)
    {
        editor->rebuildSkin();
        editor->drainMidiInbox();
        pumpUntil ([] { return false; }, 2);
    }

    running = false;
    audio.join();
    editor->drainMidiInbox();
    // More than twenty blocks shows the audio thread kept processing during the rebuilds.
    EXPECT_GT (blocks.load(), 20);

    // One last note from the host, held: shown on the keyboard, not played again.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 90), 0);
    juce::AudioBuffer<float> buffer (32, 64);
    p->processBlock (buffer, midi);
    // processBlock only queues the note for the editor; the keyboard changes when the inbox is
    // drained.
    EXPECT_FALSE (state.isNoteOn (1, 100));
    const auto pendingBefore = p->instrument.getNumPendingEvents();
    editor->drainMidiInbox();
    EXPECT_TRUE (state.isNoteOn (1, 100));
    // An unchanged pending-event count shows that the drained note is not sent back to the
    // instrument.
    EXPECT_EQ (p->instrument.getNumPendingEvents(), pendingBefore);

    // A hidden editor is not fed.
    editor->setVisible (false);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 101, (juce::uint8) 90), 0);
    p->processBlock (buffer, midi);
    editor->drainMidiInbox();
    EXPECT_FALSE (state.isNoteOn (1, 101));
}

TEST (Editor, InboxDropsWhatDoesNotFitWithoutWaiting)
{
    MidiInbox inbox;
    const juce::uint8 note[] = { 0x90, 60, 100 };

    int accepted = 0;
    // Ten more 3-byte note-ons than the capacity: the excess is refused at once instead of
    // blocking.
    for (int i = 0; i < MidiInbox::capacity + 10; ++i)
        accepted += inbox.push (note, 3) ? 1 : 0;

    EXPECT_LT (accepted, MidiInbox::capacity + 10);
    // The lower bound allows for one slot fewer than the capacity being usable.
    EXPECT_GE (accepted, MidiInbox::capacity - 1);
    EXPECT_FALSE (inbox.push (note, 4));

    int delivered = 0;
    // Each delivered message is checked to be the same note-on, and their number must equal the
    // accepted pushes.
    inbox.drain ([&] (const juce::MidiMessage& m) { delivered += m.isNoteOn() && m.getNoteNumber() == 60 ? 1 : 0; });
    EXPECT_EQ (delivered, accepted);
    // After draining there is room again.
    EXPECT_TRUE (inbox.push (note, 3));
}

TEST (Editor, TwoInstancesWithTwoEditorsAtOnce)
{
    ScopedHome home;
    TempFolder lib;
    writeInstrument (lib / "Custom.vtn", customFaceInstrument());
    auto first = processorFor (lib.path());
    // Two processors on the same library, each with its own editor and its own peak levels.
    auto second = processorFor (lib.path());

    auto a = openEditor (*first);
    auto b = openEditor (*second);
    EXPECT_EQ (a->getWidth(), 420);
    EXPECT_EQ (b->getWidth(), 420);

    // Both face builds and both meter feeds work side by side, and each editor closes alone.
    first->peakLevels[32] = 1.0f;
    a->getSkin()->meters[0]->levelDb = -50.0f;
    b->getSkin()->meters[0]->levelDb = -50.0f;
    a->updateMeters();
    b->updateMeters();
    EXPECT_FLOAT_EQ (a->getSkin()->meters[0]->levelDb, 0.0f);
    EXPECT_FLOAT_EQ (b->getSkin()->meters[0]->levelDb, -50.0f);

    // Editor a is rebuilt and closed before b rebuilds, so b's face is built with the other editor
    // gone.
    a->rebuildSkin();
    a.reset();
    b->rebuildSkin();
    EXPECT_EQ (b->getSkin()->widgets.size(), 9);
    b.reset();
}

TEST (Editor, AnUnreadableLayoutIsReportedAfterTheEditorIsBuilt)
{
    ScopedHome home;
    TempFolder lib;
    auto inst = rampInstrument ("Broken Face");
    // Text that cannot be parsed as a layout.
    inst.layout = "this is no layout";
    writeInstrument (lib / "Broken.vtn", inst);
    auto p = processorFor (lib.path());

    // The box is posted: nothing opens while the host is still building the editor.
    auto editor = openEditor (*p);
    EXPECT_EQ (openAlertWindow(), nullptr);
    // The unreadable layout leaves the fallback size, with an empty face that still covers the
    // editor.
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 250);
    EXPECT_EQ (editor->getSkin()->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (editor->getSkin()->widgets.isEmpty());

    // The alert only appears once the message loop runs; up to ten seconds are allowed.
    ASSERT_TRUE (pumpUntil ([&] { return openAlertWindow() != nullptr; }, 10000));
    EXPECT_EQ (openAlertWindow()->getName(), "Layout XML Format Error");

    // Not modal (a wrapper that finds something modal when the host closes the editor
    // defers deleting it past its host window), and closed with the editor.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    editor.reset();
    EXPECT_EQ (openAlertWindow(), nullptr);

    // Its button closes it.
    editor = openEditor (*p);
    // Each new editor posts the report again.
    ASSERT_TRUE (pumpUntil ([&] { return openAlertWindow() != nullptr; }, 10000));
    dismiss (*openAlertWindow());
    EXPECT_TRUE (pumpUntil ([&] { return openAlertWindow() == nullptr; }, 10000));
}
