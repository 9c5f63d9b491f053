#include "editor/CEditorControls.h"

#include "editor/CInstrumentMenu.h"
#include "editor/CWebLauncher.h"
#include "editor/LayoutReading.h"
#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <utility>

namespace
{
    bool codeIs (const juce::var& code, int value)  { return code == juce::var (value); }

    /** A name from the instrument file, cut to the room the face set aside for it (to the
        longest text of a label, for one the face didn't build). */
    void showName (juce::Label& label, const juce::String& name)
    {
        const auto room = (int) label.getProperties().getWithDefault (vtr::layout::nameTextRoomProperty,
                                                                       vtr::layout::maxWidgetTextChars);
        label.setText (name.substring (0, std::max (0, room)), juce::dontSendNotification);
    }

    juce::File pluginFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory();
    }

    constexpr int openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    /** A field's widget value as a widget may take it: inside 0..1 and finite. Fields come
        from instrument files and host state blocks; a slider given a NaN never compares
        equal to it and keeps posting updates to itself, which hangs the message thread. */
    double toWidgetValue (double value, double fallback) noexcept
    {
        if (std::isnan (value))
            value = fallback;

        return juce::jlimit (0.0, 1.0, value);
    }

    double widgetValueOf (const CControlMap& map, const juce::Component& widget, const juce::var& code)
    {
        const auto d = CControlMap::getControlDefault (code);
        return toWidgetValue (map.getControlValue (map.getTargetGroup (CEditorControls::maskOf (widget)), code),
                              d >= 0.0 ? d : 0.0);
    }
}

//==============================================================================
CEditorControls::EngineAccess::EngineAccess (PlayerHost& h)
    : lock (h.editLock())
{
    // The lock first: a job started after this can't replace the groups while we hold
    // it, and one already queued or running is seen by the flag. The audio thread never
    // takes this lock, so holding it costs the audio nothing.
    granted = lock.isLocked() && ! h.isLoadRunning();
}

//==============================================================================
CEditorControls::CEditorControls (PlayerHost& h)
    : host (h), map (h.playerEngine()), dialogs (std::make_unique<CEditorDialogs>())
{
    map.onGroupChanged = [this] (vtr::InstrumentGroup& group) { deferGroupUpdate (group); };
}

CEditorControls::~CEditorControls()
{
    releaseHeldNotes ({});
    cancelPendingUpdate();
    flushGroupUpdates();
}

void CEditorControls::setDialogs (std::unique_ptr<CEditorDialogs> newDialogs)
{
    dialogs = newDialogs != nullptr ? std::move (newDialogs) : std::make_unique<CEditorDialogs>();
}

//==============================================================================
void CEditorControls::refreshSliders (const juce::OwnedArray<juce::Slider>& sliders)
{
    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return;
    }

    for (auto* slider : sliders)
    {
        const auto code = codeOf (*slider);

        if (! CControlMap::isSliderCode (code))
            continue;

        if (CControlMap::isSkewedCode (code))
            slider->setSkewFactor (CControlMap::skewFactor(), false);

        slider->setValue (widgetValueOf (map, *slider, code), juce::dontSendNotification);

        const auto d = CControlMap::getControlDefault (code);
        slider->setDoubleClickReturnValue (d >= 0.0, d >= 0.0 ? d : 0.0, juce::ModifierKeys::altModifier);
    }
}

std::optional<float> CEditorControls::getFaderValue (const juce::Component& fader)
{
    const auto code = codeOf (fader);

    if (! CControlMap::isSliderCode (code))
        return std::nullopt;

    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return std::nullopt;
    }

    return (float) widgetValueOf (map, fader, code);
}

void CEditorControls::refreshCombos (const juce::OwnedArray<juce::ComboBox>& combos)
{
    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return;
    }

    for (auto* combo : combos)
    {
        const auto code = codeOf (*combo);

        if (auto index = map.getComboIndex (map.getTargetGroup (maskOf (*combo)), code))
            combo->setSelectedItemIndex (*index, juce::dontSendNotification);
    }
}

void CEditorControls::refreshButtons (const juce::OwnedArray<juce::Button>& buttons)
{
    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return;
    }

    for (auto* button : buttons)
    {
        const auto code = codeOf (*button);

        if (! CControlMap::isToggleFieldCode (code))
            continue;

        if (auto on = map.getToggleState (map.getTargetGroup (maskOf (*button)), code))
            button->setToggleState (*on, juce::dontSendNotification);
    }
}

void CEditorControls::refreshNameLabels (const juce::OwnedArray<juce::Label>& labels)
{
    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return;
    }

    for (auto* label : labels)
        if (codeIs (codeOf (*label), 1))
            if (auto text = map.getLabelText (1))
                showName (*label, *text);
}

void CEditorControls::refreshGroupLabels (const juce::OwnedArray<juce::Label>& labels)
{
    const EngineAccess access (host);

    if (! access.isGranted())
    {
        refreshOwed = true;
        return;
    }

    for (auto* label : labels)
    {
        const auto code = codeOf (*label);

        if (codeIs (code, 2) || codeIs (code, 3))
            if (auto text = map.getLabelText (code))
                showName (*label, *text);
    }
}

//==============================================================================
void CEditorControls::sliderValueChanged (juce::Slider& slider)
{
    faderValueChanged (slider, slider.getValue());
}

void CEditorControls::faderValueChanged (const juce::Component& widget, double value)
{
    edit (&widget, &widget, [this, code = codeOf (widget), mask = maskOf (widget), value]
    {
        map.applyControlValue (map.getTargetGroups (mask), code, value);
    });
}

void CEditorControls::comboBoxChanged (juce::ComboBox& combo)
{
    edit (&combo, &combo, [this, code = codeOf (combo), mask = maskOf (combo), index = combo.getSelectedItemIndex()]
    {
        map.applyComboIndex (map.getTargetGroups (mask), code, index);
    });
}

void CEditorControls::edit (const void* key, const juce::Component* widget, std::function<void()> apply)
{
    {
        const EngineAccess access (host);

        if (access.isGranted())
        {
            apply();
            return;
        }
    }

    // A load replaces the records this would write; the face is rebuilt from the new ones.
    if (host.isLoadRunning())
        return;

    RefusedEdit refused { key, widget != nullptr, juce::Component::SafePointer<juce::Component> (const_cast<juce::Component*> (widget)),
                          std::move (apply) };

    for (auto& kept : refusedEdits)
    {
        if (kept.key == key)
        {
            kept = std::move (refused);
            return;
        }
    }

    refusedEdits.push_back (std::move (refused));
}

bool CEditorControls::retryRefused()
{
    if (refusedEdits.empty() && ! refreshOwed)
        return false;

    const EngineAccess access (host);

    if (! access.isGranted())
    {
        // A load replaces what the edits would write and rebuilds the face when it ends;
        // a refresh stays owed until the engine can be read.
        if (host.isLoadRunning())
            refusedEdits.clear();

        return false;
    }

    auto edits = std::move (refusedEdits);
    refusedEdits.clear();

    for (auto& e : edits)
        if (! e.tiedToWidget || e.widget != nullptr)
            e.apply();

    return std::exchange (refreshOwed, false);
}

void CEditorControls::buttonClicked (juce::Button& button, const juce::String& website)
{
    const auto code = codeOf (button);

    if (code.isString())
    {
        // A text code is a web address.
        CWebLauncher::open (code.toString());
        return;
    }

    const auto n = CControlMap::codeNumber (code);

    if (! n)
        return;

    const bool toggled = button.getToggleState();
    // Menus attach to the editor: a skin rebuilt meanwhile doesn't close them.
    juce::Component* menuTarget = button.findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (menuTarget == nullptr)
        menuTarget = &button;

    switch (*n)
    {
        case 1:  showInstrumentMenu (menuTarget); return;
        case 2:  showGroupMenu (menuTarget); return;
        case 3:  loadInstrumentFile(); return;
        case 4:  host.requestLoad (host.currentLibraryIndex() - 1, {}); return;
        case 5:  host.requestLoad (host.currentLibraryIndex() + 1, {}); return;
        case 6:
        case 7:
            // The group list is read under the same hold as the selection: a load may
            // be rebuilding it. With no group selected, "next" selects the first.
            edit (&button, &button, [this, step = *n == 6 ? -1 : 1]
            {
                map.selectGroup (host.playerEngine().getSelectedGroupIndex() + step);
            });
            return;

        case 9:
            // Every voice, sustained ones too, fades out with the fast release; the engine
            // hands the request to the audio thread's next block.
            if (! host.playerEngine().isBeingDestroyed())
                host.playerEngine().releaseVoices (false, true);
            return;

        case 10:
        {
            if (! button.getClickingTogglesState())
                return;

            const int note = (int) button.getProperties()["10"];

            if (note < 1 || note > 127)
                return;

            playNote (toggled, 0, note, toggled ? 100 : 0);
            return;
        }

        case 11:
            if (website.isNotEmpty())
                CWebLauncher::open (website);
            return;

        case 100:
        case 101:
        case 102:
            edit (&button, &button, [this, mask = maskOf (button), code = *n, toggled]
            {
                map.applyToggleState (map.getTargetGroups (mask), code, toggled);
            });
            return;

        default:
            break;
    }

    // The effect switches follow only buttons that hold a toggle state.
    if (*n >= 200 && *n <= 204 && button.isToggleable())
        edit (&button, &button, [this, code = *n, toggled] { map.applyToggleState ({}, code, toggled); });
}

//==============================================================================
void CEditorControls::showInstrumentMenu (juce::Component* target)
{
    auto menu = CInstrumentMenu::build (host.libraryFiles(), host.libraryNames(),
                                        host.currentInstrumentPath()).toPopupMenu();

    // The menu opens on the first click of a double-click and takes the second, so the
    // chooser that a double-click starts is offered here as well.
    if (menu.getNumItems() > 0)
        menu.addSeparator();

    menu.addItem (openInstrumentItemId, "Open Instrument...");

    juce::WeakReference<CEditorControls> weak (this);

    dialogs->showMenu (menu, target, [weak] (int result)
    {
        if (weak == nullptr || result == 0)
            return;

        if (result == openInstrumentItemId)
            weak->openInstrumentFile();
        else
            weak->host.requestLoad (result - 1, {});
    });
}

void CEditorControls::showGroupMenu (juce::Component* target)
{
    juce::PopupMenu menu;

    {
        const EngineAccess access (host);

        if (! access.isGranted())
            return;

        menu = CInstrumentMenu::buildGroupMenu (host.playerEngine());
    }

    if (menu.getNumItems() == 0)
        return;

    juce::WeakReference<CEditorControls> weak (this);

    dialogs->showMenu (menu, target, [weak] (int result)
    {
        if (weak != nullptr && result != 0)
            weak->selectGroup (result - 1);
    });
}

void CEditorControls::openInstrumentFile()
{
    const auto lastFolder = host.lastOpenedFolder();
    chooseAndLoad ("Open Instrument", lastFolder.isNotEmpty() ? juce::File (lastFolder) : pluginFolder(), true);
}

void CEditorControls::loadInstrumentFile()
{
    chooseAndLoad ("Load Instrument", pluginFolder(), false);
}

void CEditorControls::chooseAndLoad (const juce::String& title, const juce::File& start, bool rememberFolder)
{
    juce::WeakReference<CEditorControls> weak (this);

    dialogs->chooseFile ({ title, start, "*.vtn", openOneFile }, [weak, rememberFolder] (const juce::File& file)
    {
        if (weak == nullptr || file == juce::File())
            return;

        auto& h = weak->host;
        h.requestLoad (-1, file.getFullPathName());

        if (rememberFolder)
            h.rememberOpenedFolder (file.getParentDirectory().getFullPathName());
    });
}

void CEditorControls::locateInstrumentFolder()
{
    juce::WeakReference<CEditorControls> weak (this);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    dialogs->chooseFile ({ "Locate instrument folder", juce::File::getSpecialLocation (juce::File::userHomeDirectory), {}, flags },
                         [weak] (const juce::File& folder)
    {
        if (weak != nullptr && folder.getFullPathName().isNotEmpty() && folder.isDirectory())
            weak->host.rescanLibrary (folder.getFullPathName());
    });
}

void CEditorControls::labelMouseDown (juce::Component& label, juce::Component* menuTarget)
{
    const auto code = codeOf (label);

    if (codeIs (code, 1))
        showInstrumentMenu (menuTarget);
    else if (codeIs (code, 2))
        showGroupMenu (menuTarget);
}

void CEditorControls::labelDoubleClick (juce::Component& label)
{
    if (codeIs (codeOf (label), 1))
        openInstrumentFile();
}

void CEditorControls::selectGroup (int index)
{
    edit (&map, nullptr, [this, index] { map.selectGroup (index); });
}

//==============================================================================
void CEditorControls::deferGroupUpdate (vtr::InstrumentGroup& group)
{
    pendingGroups.addIfNotAlreadyThere (&group);
    triggerAsyncUpdate();
}

void CEditorControls::handleAsyncUpdate()
{
    flushGroupUpdates();
}

void CEditorControls::flushGroupUpdates()
{
    if (pendingGroups.isEmpty())
        return;

    const EngineAccess access (host);

    if (! access.isGranted())
    {
        // A load replaces the groups and computes its zones itself; anything else holds
        // the lock only briefly, so try again at the next turn.
        if (host.isLoadRunning())
            pendingGroups.clear();
        else
            triggerAsyncUpdate();

        return;
    }

    auto& engine = host.playerEngine();

    // Only groups still in the instrument are touched.
    for (int i = 0; i < engine.getNumGroups(); ++i)
        if (auto* group = engine.getGroup (i); group != nullptr && pendingGroups.contains (group))
            group->updateZoneCoefficients();

    pendingGroups.clear();
}
