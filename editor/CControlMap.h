#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace vtr
{
class VInstrument;
class InstrumentGroup;
}

/** The player face's control-code vocabulary, bound to one engine.

    A widget's control code (its component property "2") names the engine field it shows
    and edits; group-level widgets also carry a group mask (property "9"). This class maps
    codes to fields both ways, with the conversions, item lists and double-click defaults
    of each widget kind, and resolves group masks to the groups a widget edits.

    Every method runs on the message thread. The caller makes sure no load is replacing
    the engine's groups or records meanwhile (see CVTRGUI). Writes of fields that the
    audio thread reads are single whole-value stores; nothing here notifies the host.
*/
class CControlMap
{
public:
    explicit CControlMap (vtr::VInstrument& engine);

    using GroupList = juce::Array<vtr::InstrumentGroup*>;

    //==============================================================================
    // Knobs, sliders and faders (values 0..1).

    /** The widget value of the code's field; group codes read `group` (0 when null),
        codes without a field read 0. */
    double getControlValue (const vtr::InstrumentGroup* group, const juce::var& code) const;

    /** The value a double-click restores, or -1 when a double-click does nothing. */
    static double getControlDefault (const juce::var& code);

    /** Writes a widget value into the code's field (group codes: every group of the
        list, in order) and runs the engine refresh that the field needs. The controller
        codes queue a controller event instead. */
    void applyControlValue (const GroupList& groups, const juce::var& code, double x);

    /** Whether knobs, sliders and faders with this code show a value; widgets with
        other codes are left alone by refreshes. */
    static bool isSliderCode (const juce::var& code);

    /** Codes whose knobs get the skew of their host parameters (glide and cutoff). */
    static bool isSkewedCode (const juce::var& code);

    /** The skew factor of those knobs. */
    static double skewFactor() noexcept;

    //==============================================================================
    // Combo boxes: the items, ids 1..n, and the 0-based item index held by the field.

    /** The items of a combo box with this code, which the face fills it with when it is
        built; empty for codes without items. */
    static juce::StringArray getComboItems (const juce::var& code);

    /** The field's item index; nothing for codes without items, and for group codes
        when `group` is null. */
    std::optional<int> getComboIndex (const vtr::InstrumentGroup* group, const juce::var& code) const;

    /** Writes a chosen item index; a negative index (no item chosen) writes nothing. */
    void applyComboIndex (const GroupList& groups, const juce::var& code, int index);

    //==============================================================================
    // Toggle buttons that mirror a field.

    static bool isToggleFieldCode (const juce::var& code);

    /** Whether the field is on; nothing for other codes, and for group codes when
        `group` is null. */
    std::optional<bool> getToggleState (const vtr::InstrumentGroup* group, const juce::var& code) const;

    /** Writes a toggle state (group codes: every group of the list, in order). */
    void applyToggleState (const GroupList& groups, const juce::var& code, bool on);

    //==============================================================================
    /** A label's text: 1 the instrument name, 2 the selected group's name (selecting the
        first group when none is selected), 3 the active groups' names in group order,
        each followed by a blank. Nothing for other codes, or when there is no group to
        name for code 2. */
    std::optional<juce::String> getLabelText (const juce::var& code);

    //==============================================================================
    // Group targeting and selection.

    /** The groups a widget with this mask edits: the groups whose bits are set (bit i is
        group i; bits beyond the group list are ignored), else the selected group. */
    GroupList getTargetGroups (const juce::String& mask) const;
    vtr::InstrumentGroup* getTargetGroup (const juce::String& mask) const;

    /** Masks longer than this many characters (for the given group count) are refused
        and read as no mask: no meaningful mask needs more digits than the group count
        asks for, and the conversion costs grow with the square of the length. */
    static int maxMaskLength (int numGroups) noexcept;

    /** Makes group `index` the selected group and the only active one; an index outside
        the group list changes nothing. */
    void selectGroup (int index);

    //==============================================================================
    static float normalisedToDb (float x, float minDb, float maxDb) noexcept;
    static float dbToNormalised (float db, float minDb, float maxDb) noexcept;

    /** The code as an integer when it equals one by the framework's var equality (so the
        text "12" is 12, the text "012" is none). */
    static std::optional<int> codeNumber (const juce::var& code);

    /** What runs after a group field that zones derive from is written. By default the
        group's zone coefficients are recomputed at once; the editor coalesces them. */
    std::function<void (vtr::InstrumentGroup&)> onGroupChanged;

    vtr::VInstrument& getEngine() const noexcept { return engine; }

private:
    void groupChanged (vtr::InstrumentGroup& group);
    bool isActive (const vtr::InstrumentGroup& group) const;

    vtr::VInstrument& engine;
};
