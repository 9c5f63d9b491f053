#pragma once

#include "editor/CEditorControls.h"
#include "editor/CLoadingComponent.h"
#include "editor/CPlayerGUI.h"
#include "editor/MessageBoxes.h"
#include "editor/MidiInbox.h"
#include "editor/PlayerHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The editor window: the player face (CPlayerGUI) built from the instrument's layout,
    a no-instruments overlay when the library is empty, the loading overlay while an
    instrument loads, and the level meters fed from the processor's peaks every 50 ms.
    It listens to every widget of the face, and reaches its processor only through
    PlayerHost.

    Threads: everything runs on the message thread except feedMidiFromAudioThread (the
    audio callback, under the processor's editor lock) and postLoadingProgress (any
    thread). The processor reaches the editor only through its own editor pointer, which
    the editor clears first thing in its destructor. */
class CVTRGUI : public juce::AudioProcessorEditor,
                public juce::MidiKeyboardState::Listener,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener,
                public juce::AsyncUpdater,
                public RFaderDelegate,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    enum TimerIds
    {
        meterTimer = 1,         // 50 ms: meters from the processor's peaks
        overlayDelayTimer = 2,  // once: shows the loading overlay for loads that last
        midiInboxTimer = 3      // drains the MIDI handed over by the audio callback and
                                // retries edits and refreshes that met the engine busy
    };

    explicit CVTRGUI (PlayerHost& host);
    ~CVTRGUI() override;

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentSizeChanged() override;

    //==============================================================================
    // What the processor's instrument loading asks of the editor (message thread).

    /** Tints the loading overlay with the loading instrument's theme colour. */
    void setLoadingColour (juce::uint32 argb);
    /** Above 0: shows the overlay after delayMs if the load still runs. 0: shows it now
        if the processor is loading. */
    void showLoadingOverlay (int delayMs);
    void hideLoadingOverlay();

    /** Shows a message in a box that belongs to this editor and closes with it. Any
        thread but the audio thread; the box opens later, on the message thread. */
    void showMessage (const juce::String& title, const juce::String& message) { messageBoxes.show (title, message); }

    /** Rebuilds the face from the engine's current layout and takes its size. */
    void rebuildSkin();
    /** Progress of the running load, 0 to 1. */
    void setLoadingProgress (float fraction);
    /** From any thread: posts the progress; dropped when the editor has closed by then. */
    void postLoadingProgress (float fraction);
    /** The engine's parameters or active groups changed; does nothing while loading. */
    void refreshFromEngine();

    //==============================================================================
    // The audio callback's MIDI (audio thread, under the processor's editor lock).

    /** Whether the audio callback should feed this editor: its visibility as last seen
        on the message thread. */
    bool isShownForMidi() const noexcept { return shownForMidi.load (std::memory_order_acquire); }

    /** Hands a note, controller or pitch-bend message to the editor. Never blocks or
        allocates: the message waits in a fixed-size inbox that the message thread drains,
        feeding the face's keyboard state and the widgets that follow MIDI. */
    void feedMidiFromAudioThread (const juce::MidiMessage& message, int samplePosition) noexcept;

    /** Message thread: delivers what waits in the inbox now (the timer does this too). */
    void drainMidiInbox();

    /** True while the inbox's messages are fed to the keyboard state: the keyboard
        listener then sees notes the engine has already played. */
    bool isFeedingHostMidi() const noexcept { return feedingHostMidi; }

    //==============================================================================
    void updateMeters();

    /** Every widget from the engine: sliders and faders, combo boxes, buttons, name
        labels and group labels, in that order, when a face exists. */
    void refreshAll();
    void refreshSliders();
    void refreshCombos();
    void refreshButtons();
    void refreshNameLabels();
    void refreshGroupLabels();

    /** Reflects one incoming MIDI message on note buttons, the pitch knob and controller
        knobs, without writing anything back. */
    void reflectMidi (const juce::MidiMessage& message);

    /** Posts a message for the note buttons and knobs to reflect. Any thread. */
    void postNoteButtonMessage (const juce::MidiMessage& message);

    /** The "Choose folder..." action of the no-instruments overlay. */
    void locateInstrumentFolder();

    //==============================================================================
    // The control codes of the face's widgets (see CControlMap), on this editor's engine.
    double getControlValue (vtr::InstrumentGroup* group, const juce::var& code);
    static double getControlDefault (const juce::var& code);
    /** Dropped while a load may replace the engine's groups. */
    void applyControlValue (juce::Array<vtr::InstrumentGroup*> groups, const juce::var& code, double x);
    juce::Array<vtr::InstrumentGroup*> getTargetGroups (const juce::String& mask);
    vtr::InstrumentGroup* getTargetGroup (const juce::String& mask);
    void selectGroup (int index);
    static float normalisedToDb (float x, float minDb, float maxDb) noexcept;
    static float dbToNormalised (float db, float minDb, float maxDb) noexcept;

    /** The library menu (loads the instrument chosen) and the group menu (selects the
        group chosen); both asynchronous. */
    void showInstrumentMenu();
    void showGroupMenu();

    /** What the widgets do; tests replace its dialogs. */
    CEditorControls& getControls() noexcept { return controls; }

    CPlayerGUI* getSkin() const noexcept { return skin; }
    CLoadingComponent* getLoadingOverlay() const noexcept { return loadingOverlay.get(); }
    juce::Component* getNoInstrumentsOverlay() const noexcept { return noInstrumentsOverlay; }
    PlayerHost& getHost() const noexcept { return *owner; }

    //==============================================================================
    // Listener callbacks of the face's widgets.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void faderValueChanged (RFader*, bool byClick) override;
    void handleMessage (const juce::Message&) override;
    void handleAsyncUpdate() override;
    void timerCallback (int timerId) override;

private:
    void buildNoInstrumentsOverlay();
    /** Takes the face's size, and sees that the plug-in's window follows it. */
    void takeFaceSize (int width, int height);
    /** Note-offs for what the user holds on the face, before the face goes. */
    void releaseHeldNotes();

    PlayerHost* owner = nullptr;
    CEditorControls controls { *owner };
    CPlayerGUI* skin = nullptr;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    juce::Component* noInstrumentsOverlay = nullptr;

    std::atomic<bool> shownForMidi { false };
    bool feedingHostMidi = false;
    MidiInbox midiInbox;
    MessageBoxes messageBoxes;   // a layout's problems; closed with the editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVTRGUI)
};
