#pragma once

#include "editor/CControlMap.h"
#include "editor/CEditorDialogs.h"
#include "editor/PlayerHost.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <vector>

/** What the editor's widgets do: the refresh of every widget kind from the engine, the
    listeners that write the engine, the MIDI paths of note buttons and the on-screen
    keyboard, and the menus and file choosers. The editor owns one and forwards its
    widget callbacks to it.

    Engine edits never reach a group that a load is replacing: while the processor is
    loading, edits are dropped (the load replaces the records and the skin is refreshed
    from the new ones). The edit lock is only ever tried here, never waited for, and the
    audio thread never takes it, so an edit never silences a block. An edit or a refresh
    that meets the lock held by someone else (a state being applied, a host parameter
    write) is kept and tried again by retryRefused, which the editor's timer calls.

    Message thread only. */
class CEditorControls : private juce::AsyncUpdater
{
public:
    explicit CEditorControls (PlayerHost& host);
    ~CEditorControls() override;

    PlayerHost& getHost() const noexcept { return host; }
    CControlMap& getMap() noexcept { return map; }

    /** Held around every engine read or write of the editor: granted when no load runs
        or is queued and no job holds the engine. */
    class EngineAccess
    {
    public:
        explicit EngineAccess (PlayerHost& host);
        bool isGranted() const noexcept { return granted; }

    private:
        juce::ScopedTryLock lock;
        bool granted = false;
    };

    //==============================================================================
    // Refresh: widget values from the engine, without notifications.
    void refreshSliders (const juce::OwnedArray<juce::Slider>& sliders);
    void refreshCombos (const juce::OwnedArray<juce::ComboBox>& combos);
    void refreshButtons (const juce::OwnedArray<juce::Button>& buttons);
    void refreshNameLabels (const juce::OwnedArray<juce::Label>& labels);
    void refreshGroupLabels (const juce::OwnedArray<juce::Label>& labels);

    /** The value a fader of this binding should show, or nothing while the engine can't
        be read (a refresh is then owed). */
    std::optional<float> getFaderValue (const juce::Component& fader);

    /** Applies the edits and the refresh that met a busy engine since the last call; a
        widget deleted meanwhile drops its edit. True when a refresh is owed: the caller
        refreshes every widget. */
    bool retryRefused();

    //==============================================================================
    // Listeners.
    void sliderValueChanged (juce::Slider& slider);
    void faderValueChanged (const juce::Component& fader, double value);
    void comboBoxChanged (juce::ComboBox& combo);
    void buttonClicked (juce::Button& button, const juce::String& website);

    /** A non-toggling note button went down or up. `feedKeyboard` shows the note on the
        on-screen keyboards; `post` reflects it into every note button of that note. */
    void buttonStateChanged (juce::Button& button,
                             const std::function<void (const juce::MidiMessage&)>& feedKeyboard,
                             const std::function<void (const juce::MidiMessage&)>& post);

    /** The on-screen keyboard: notes played by the user reach the engine. Calls on other
        threads than the message thread, and calls made while the keyboard only shows
        notes that reached the engine another way (see DisplayOnlyFeed), do nothing. */
    void keyboardNoteOn (int midiChannel, int note, float velocity);
    void keyboardNoteOff (int midiChannel, int note);

    /** Ends every note the user still holds on the face, from a key of the on-screen
        keyboard or a note button (held down or toggled on): the engine gets its note-off
        and `hideNote` (midi channel 1..16, note) takes it off the face's keyboards without
        playing it again. For a face about to be rebuilt or closed, whose widgets will never
        send the note-off themselves. */
    void releaseHeldNotes (const std::function<void (int midiChannel, int note)>& hideNote);

    /** Marks a stretch of code that feeds the keyboard state with notes the engine has
        already received (host MIDI, note buttons), so that they are not played twice. */
    class DisplayOnlyFeed
    {
    public:
        explicit DisplayOnlyFeed (CEditorControls& c) : controls (c) { ++controls.displayOnlyDepth; }
        ~DisplayOnlyFeed() { --controls.displayOnlyDepth; }

    private:
        CEditorControls& controls;
    };

    /** Incoming MIDI shown on the skin: note buttons go down and up, the pitch knob and
        controller knobs move. Nothing is written back. */
    static void reflectMidi (const juce::MidiMessage& message,
                             const juce::OwnedArray<juce::Button>& buttons,
                             const juce::OwnedArray<juce::Slider>& sliders);

    //==============================================================================
    // Menus and choosers (asynchronous; safe when the editor closes meanwhile).
    void showInstrumentMenu (juce::Component* target);
    void showGroupMenu (juce::Component* target);

    /** "Open Instrument": starts in the folder of the last file opened this way. */
    void openInstrumentFile();

    /** "Load Instrument" (button code 3): starts in the plug-in's folder. */
    void loadInstrumentFile();

    /** "Locate instrument folder": rescans the library from the folder chosen. */
    void locateInstrumentFolder();

    /** Mouse handlers of the skin's labels: code 1 opens the instrument menu (a double
        click the "Open Instrument" chooser), code 2 the group menu. */
    void labelMouseDown (juce::Component& label, juce::Component* menuTarget);
    void labelDoubleClick (juce::Component& label);

    void setDialogs (std::unique_ptr<CEditorDialogs> newDialogs);
    CEditorDialogs& getDialogs() noexcept { return *dialogs; }

    /** Selects a group from the editor (the only active one afterwards). */
    void selectGroup (int index);

    /** Recomputes the zones of the groups edited since the last call. Group edits defer
        this to the next turn of the message loop, so a knob drag over a large instrument
        recomputes each group once per turn rather than once per mouse event. */
    void flushGroupUpdates();

    /** The id of the instrument menu's "Open Instrument..." entry. */
    static constexpr int openInstrumentItemId = -1;

    static juce::var codeOf (const juce::Component& c)        { return c.getProperties()["2"]; }
    static juce::String maskOf (const juce::Component& c)     { return c.getProperties()["9"].toString(); }

private:
    void handleAsyncUpdate() override;
    void deferGroupUpdate (vtr::InstrumentGroup& group);
    void chooseAndLoad (const juce::String& title, const juce::File& start, bool rememberFolder);

    /** Runs an edit of the engine now when it may be touched, else keeps it (the latest
        per key) for retryRefused; dropped while a load replaces what it would edit. A
        `widget` given ties the edit to that widget's life. */
    void edit (const void* key, const juce::Component* widget, std::function<void()> apply);

    struct RefusedEdit
    {
        const void* key;
        bool tiedToWidget;
        juce::Component::SafePointer<juce::Component> widget;
        std::function<void()> apply;
    };

    /** Queues a note for the engine and keeps track of what the face holds. */
    void playNote (bool on, int channel, int note, int velocity);

    PlayerHost& host;
    CControlMap map;
    std::unique_ptr<CEditorDialogs> dialogs;
    juce::Array<vtr::InstrumentGroup*> pendingGroups;
    int displayOnlyDepth = 0;
    std::array<std::bitset<128>, 16> heldNotes;   // by engine channel 0..15
    std::vector<RefusedEdit> refusedEdits;
    bool refreshOwed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CEditorControls)
    JUCE_DECLARE_NON_COPYABLE (CEditorControls)
};
