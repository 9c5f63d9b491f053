// The MIDI paths of the face: note buttons and the on-screen keyboard play notes (and
// end the ones still held when the face goes), and incoming MIDI moves the widgets that
// follow it.
#include "editor/CEditorControls.h"

#include "engine/VInstrument.h"

void CEditorControls::buttonStateChanged (juce::Button& button,
                                          const std::function<void (const juce::MidiMessage&)>& feedKeyboard,
                                          const std::function<void (const juce::MidiMessage&)>& post)
{
    // Only buttons whose code is 10 are note buttons; any other button returns here untouched.
    if (codeOf (button) != juce::var (10))
        return;

    const int note = (int) button.getProperties()["10"];

    // A note of 0 or above 127 plays nothing, nor does a toggling button; the name "reflecting" is
    // set by reflectMidi while it moves the button, so a state shown from incoming MIDI is never
    // sent back to the engine.
    if (note < 1 || note > 127 || button.getClickingTogglesState() || button.getName() == "reflecting")
        return;

    auto& properties = button.getProperties();
    // "wasDown" holds the last state sent, so a change that is neither a press nor the release of
    // a pressed button (say normal to hover) sends nothing.
    const bool wasDown = (bool) properties["wasDown"];
    const bool isDown = button.getState() == juce::Button::buttonDown;

    if (! isDown && ! wasDown)
        return;

    // Button notes always use MIDI channel 1 at velocity 100, which is engine channel 0 in
    // playNote below.
    const auto message = isDown ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                : juce::MidiMessage::noteOff (1, note, (juce::uint8) 0);

    playNote (isDown, 0, note, isDown ? 100 : 0);

    if (feedKeyboard)
    {
        // The keyboards show the key; the note has reached the engine already.
        const DisplayOnlyFeed displayOnly (*this);
        feedKeyboard (message);
    }

    // Recorded so the next state change of this button knows whether a release is owed.
    properties.set ("wasDown", isDown);

    if (post)
        post (message);
}

void CEditorControls::keyboardNoteOn (int midiChannel, int note, float velocity)
{
    // Keyboard callbacks may arrive on other threads; those, and notes fed while a DisplayOnlyFeed
    // is alive, never reach the engine.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || displayOnlyDepth > 0)
        return;

    // Velocity 0..1 is scaled and truncated: 0.5 gives 63 (63.5 cut down), and jlimit clamps
    // anything outside 0..127.
    const auto velocityByte = (int) (velocity * 127.0f);
    // Channels 1..16 become 0..15; the mask keeps any value in range, so channel 17 wraps to 0,
    // and the note mask keeps it within 0..127.
    playNote (true, (midiChannel - 1) & 0x0f, note & 0x7f, juce::jlimit (0, 127, velocityByte));
}

void CEditorControls::keyboardNoteOff (int midiChannel, int note)
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || displayOnlyDepth > 0)
        return;

    playNote (false, (midiChannel - 1) & 0x0f, note & 0x7f, 0);
}

void CEditorControls::playNote (bool on, int channel, int note, int velocity)
{
    host.playerEngine().pushEvent (on ? 0x90 : 0x80, (uint8_t) channel, (uint8_t) note, (uint8_t) velocity, -1);
    // heldNotes mirrors what the face has sent, so releaseHeldNotes knows which notes still sound;
    // channel must be 0..15 and note 0..127, as every caller masks or checks.
    heldNotes[(size_t) channel].set ((size_t) note, on);
}

void CEditorControls::releaseHeldNotes (const std::function<void (int, int)>& hideNote)
{
    // All 16 by 128 notes are scanned; playNote clears each bit as it sends the note-off, and
    // hideNote runs under DisplayOnlyFeed so the keyboard's own note-off callback sends no second
    // one.
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (! heldNotes[(size_t) channel][(size_t) note])
                continue;

            playNote (false, channel, note, 0);

            if (hideNote)
            {
                const DisplayOnlyFeed displayOnly (*this);
                hideNote (channel + 1, note);
            }
        }
    }
}

void CEditorControls::reflectMidi (const juce::MidiMessage& message,
                                   const juce::OwnedArray<juce::Button>& buttons,
                                   const juce::OwnedArray<juce::Slider>& sliders)
{
    // An empty message has no status byte to read.
    if (message.getRawDataSize() < 1)
        return;

    const auto* raw = message.getRawData();
    // The kind is the status byte's upper nibble; data bytes missing from a short message read as
    // 0.
    const int kind = raw[0] & 0xf0;
    const int d1 = message.getRawDataSize() > 1 ? raw[1] : 0;
    const int d2 = message.getRawDataSize() > 2 ? raw[2] : 0;

    if (kind == 0x80 || kind == 0x90)
    {
        for (auto* button : buttons)
        {
            if (codeOf (*button) != juce::var (10) || (int) button->getProperties()["10"] != d1)
                continue;

            // The name keeps buttonStateChanged from playing the reflected state.
            button->setName ("reflecting");
            // A note-on with velocity 0 counts as a release, as MIDI defines.
            button->setState (kind == 0x90 && d2 != 0 ? juce::Button::buttonDown : juce::Button::buttonNormal);
            button->setName ({});
        }
    }

    for (auto* slider : sliders)
    {
        const auto code = codeOf (*slider);
        const int c = (int) code;

        // Codes above 199 are controller knobs: code 200 + n follows controller n, so code 207
        // follows controller 7, and value 127 shows as 1.0.
        if (c > 199 && kind == 0xb0)
        {
            if (c == d1 + 200)
                slider->setValue (d2 / 127.0, juce::dontSendNotification);
        }
        else if (kind == 0xe0 && code == juce::var (9))
        {
            // Pitch bend joins the low byte d1 and high byte d2 into 14 bits: centre d1 = 0, d2 =
            // 64 gives 8192 / 16383, about 0.5.
            slider->setValue ((double) ((float) ((d2 << 7) | d1) / 16383.0f), juce::dontSendNotification);
        }
    }
}
