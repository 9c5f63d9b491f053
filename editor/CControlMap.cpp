/*
 * Translates numeric widget control codes into reads and writes of the engine's instrument and
 * group fields, converting between widget values in 0..1 and field units. It also supplies combo
 * items, toggle states, label texts and double-click defaults. Every public entry first turns the
 * code into an integer through codeNumber and then picks a branch by range or by one of the lookup
 * tables. Group codes act on each non-null group of the given list in order, while instrument
 * codes write engine.params and then usually call engine.updateParameters. All field access goes
 * through loadRelaxed and storeRelaxed. Group masks are decimal numbers whose set bits pick
 * groups, falling back to the selected group.
 */
#include "editor/CControlMap.h"

#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"
#include "engine/VInstrument.h"
#include "plugin/HostParameterTable.h"

#include <algorithm>
#include <mutex>
#include <cmath>

using vtr::GroupParams;
using vtr::InstrumentGroup;
using vtr::InstrumentParams;
using vtr::loadRelaxed;
using vtr::storeRelaxed;

namespace
{
    // Tells applyComboIndex whether engine.updateParameters must run after an instrument combo
    // field is written.
    enum class Refresh { nothing, parameters };

    // The plain effect settings: the widget value is the field value.
    struct EffectCode
    {
        int code;
        // Member pointer into engine.params; reads and writes use the stored float unchanged as
        // the widget value.
        float InstrumentParams::* field;
        // The value getControlDefault returns for this code.
        double defaultValue;
    };

    // The numbers 403 and 404 have no row, so isSliderCode reports them false and
    // getControlDefault gives -1 for them.
    constexpr EffectCode effectCodes[] =
    {
        { 400, &InstrumentParams::distortionDrive, 0.5 },
        { 401, &InstrumentParams::distortionGain,  0.5 },
        { 402, &InstrumentParams::distortionMix,   0.5 },
        { 405, &InstrumentParams::delayTime,       0.25 },
        { 406, &InstrumentParams::delayFeedback,   0.3 },
        { 407, &InstrumentParams::delayMix,        0.5 },
        { 408, &InstrumentParams::chorusRate,      0.5 },
        { 409, &InstrumentParams::chorusDepth,     0.5 },
        { 410, &InstrumentParams::chorusMix,       0.5 },
        { 411, &InstrumentParams::reverbSize,      0.5 },
        { 412, &InstrumentParams::reverbDamping,   0.5 },
        { 413, &InstrumentParams::reverbWidth,     0.5 },
        { 414, &InstrumentParams::reverbMix,       0.5 },
    };

    // Linear search of the thirteen rows; the returned pointer refers to the static table, and
    // unlisted codes give null.
    const EffectCode* findEffectCode (int code) noexcept
    {
        for (auto& e : effectCodes)
            if (e.code == code)
                return &e;

        return nullptr;
    }

    // The widget value of 0 dB on the -30..+6 dB scale used by codes 2 and 100: dbToNormalised(0,
    // -30, 6) = (0 - 6) / 36 + 1 = 0.8333.
    constexpr double zeroDbDefault = 1.0 - 6.0 / 36.0;

    // The range 200..399 is also used by the combo codes 200 and 201 and the switch codes
    // 200..204; which table applies depends on the kind of widget asking.
    bool isControllerCode (int code) noexcept   { return code >= 200 && code < 400; }

    // Combo boxes: the field of each code, and the refresh after a choice.
    struct ComboCode
    {
        int code;
        // In every row exactly one of the two member pointers is set; getComboIndex and
        // applyComboIndex branch on groupField being non-null.
        int32_t InstrumentParams::* instrumentField;
        int32_t GroupParams::* groupField;
        Refresh refresh;
    };

    // Rows 100..102 target groups, and their refresh is never used because group combos return
    // before the refresh check.
    constexpr ComboCode comboCodes[] =
    {
        { 1,   &InstrumentParams::interpolation,      nullptr, Refresh::nothing },
        { 2,   &InstrumentParams::velocityCurve,      nullptr, Refresh::nothing },
        { 3,   &InstrumentParams::playMode,           nullptr, Refresh::nothing },
        { 4,   &InstrumentParams::lfoShape,           nullptr, Refresh::parameters },
        { 5,   &InstrumentParams::lfoTarget,          nullptr, Refresh::nothing },
        { 6,   &InstrumentParams::lfoDepthSource,     nullptr, Refresh::nothing },
        { 7,   &InstrumentParams::filterType,         nullptr, Refresh::parameters },
        { 100, nullptr, &GroupParams::triggerMode,             Refresh::nothing },
        { 101, nullptr, &GroupParams::zoneSelection,           Refresh::nothing },
        { 102, nullptr, &GroupParams::outputPair,              Refresh::nothing },
        { 200, &InstrumentParams::delayDivisionLeft,  nullptr, Refresh::parameters },
        { 201, &InstrumentParams::delayDivisionRight, nullptr, Refresh::parameters },
    };

    // Takes the raw var, so any code that codeNumber rejects, such as an array or the text "012",
    // finds no row.
    const ComboCode* findComboCode (const juce::var& code) noexcept
    {
        if (auto n = CControlMap::codeNumber (code))
            for (auto& c : comboCodes)
                if (c.code == *n)
                    return &c;

        return nullptr;
    }

    // Toggle buttons of the effect switches.
    struct SwitchCode
    {
        int code;
        // Stored as 0 or 1 by applyToggleState, and read back as on for any non-zero value.
        int32_t InstrumentParams::* field;
    };

    constexpr SwitchCode switchCodes[] =
    {
        { 200, &InstrumentParams::distortionOn },
        { 201, &InstrumentParams::delayOn },
        { 202, &InstrumentParams::chorusOn },
        { 203, &InstrumentParams::reverbOn },
        { 204, &InstrumentParams::cabinetOn },
    };

    const SwitchCode* findSwitchCode (int code) noexcept
    {
        for (auto& s : switchCodes)
            if (s.code == code)
                return &s;

        return nullptr;
    }

    // Engine texts are narrow strings shown one character per byte.
    juce::String bytesToText (const std::string& bytes)
    {
        juce::String text;
        // Reserves two bytes per character plus a terminator, which covers every character below
        // U+0100 in the string's storage.
        text.preallocateBytes (bytes.size() * 2 + 1);

        // Each byte goes through unsigned char first, so byte 0xE9 becomes U+00E9 rather than a
        // negative value; no multi-byte decoding is done.
        for (auto c : bytes)
            text += (juce::juce_wchar) (unsigned char) c;

        return text;
    }

    juce::String groupName (const InstrumentGroup& group)
    {
        return bytesToText (group.getName());
    }
}

//==============================================================================
CControlMap::CControlMap (vtr::VInstrument& e)
    : engine (e)
{
}

// Non-scalar vars are refused before the int conversion. Scalars are accepted only if the
// converted int compares equal under var equality: 12.5 converts to 12 but differs from it, giving
// nothing.
std::optional<int> CControlMap::codeNumber (const juce::var& code)
{
    if (code.isVoid() || code.isUndefined() || code.isArray() || code.isObject() || code.isMethod() || code.isBinaryData())
        return std::nullopt;

    const int n = (int) code;

    if (code == juce::var (n))
        return n;

    return std::nullopt;
}

// The scale tops out at maxDb when it is positive, otherwise at 0, and spans |maxDb - minDb| dB
// below that. On -30..6, x = 1 gives 6 dB and x = 0 gives -30 dB. On -60..0, x = 0.5 gives -30 dB.
float CControlMap::normalisedToDb (float x, float minDb, float maxDb) noexcept
{
    const float m = maxDb > 0.0f ? maxDb : 0.0f;
    return (x - 1.0f) * std::abs (maxDb - minDb) + m;
}

// Exact inverse of normalisedToDb for the same range. For example, -30 dB on -30..6 gives (-30 -
// 6) / 36 + 1 = 0.
float CControlMap::dbToNormalised (float db, float minDb, float maxDb) noexcept
{
    const float m = maxDb > 0.0f ? maxDb : 0.0f;
    return (db - m) / std::abs (maxDb - minDb) + 1.0f;
}

bool CControlMap::isSliderCode (const juce::var& code)
{
    const auto n = codeNumber (code);
    // Controller codes 200..399 count as sliders even though getControlValue reads 0 for them and
    // getControlDefault gives -1.
    return n && ((*n >= 1 && *n <= 11) || (*n >= 100 && *n <= 107) || isControllerCode (*n)
                  || findEffectCode (*n) != nullptr);
}

bool CControlMap::isSkewedCode (const juce::var& code)
{
    const auto n = codeNumber (code);
    return n && HostParameterTable::isSkewedCode (*n);
}

double CControlMap::skewFactor() noexcept
{
    return HostParameterTable::skewedFactor;
}

//==============================================================================
double CControlMap::getControlValue (const InstrumentGroup* group, const juce::var& code) const
{
    // Each conversion here is the inverse of the matching write in applyControlValue.
    const auto n = codeNumber (code);

    if (! n)
        return 0.0;

    const auto& p = engine.params;

    // Group codes are answered from the given group only; applyControlValue writes them to every
    // listed group.
    if (*n >= 100 && *n <= 107)
    {
        if (group == nullptr)
            return 0.0;

        const auto& g = group->params;

        switch (*n)
        {
            case 100: return dbToNormalised (loadRelaxed (g.gainDb), -30.0f, 6.0f);
            // The envelope scales are stored as 0..2, so a stored scale of 1.0 reads as 0.5, which
            // is also their default.
            case 101: return loadRelaxed (g.attackScale) / 2.0f;
            case 102: return loadRelaxed (g.decayScale) / 2.0f;
            case 103: return loadRelaxed (g.sustainScale) / 2.0f;
            case 104: return loadRelaxed (g.releaseScale) / 2.0f;
            // Stored in milliseconds; 250 ms reads as 0.25, and values above 1000 ms read above 1.
            case 105: return loadRelaxed (g.releaseTriggerDecayMs) / 1000.0f;
            case 106: return (loadRelaxed (g.pan) + 1.0f) * 0.5f;
            // Tune spans -12..+12 semitones, so +6 reads as (6 + 12) / 24 = 0.75.
            case 107: return (loadRelaxed (g.tuneSemitones) + 12.0f) / 24.0f;
            default:  return 0.0;
        }
    }

    switch (*n)
    {
        // The inverse of the glide write, which multiplies by the same unit count.
        case 1:  return loadRelaxed (p.glideMs) / HostParameterTable::fieldUnitsPerValue (1);
        case 2:  return dbToNormalised (loadRelaxed (p.gainDb), -30.0f, 6.0f);
        case 3:  return (loadRelaxed (p.pan) + 1.0f) * 0.5f;
        case 4:  return loadRelaxed (p.lfoRateHz) / 20.0f;
        case 5:  return loadRelaxed (p.lfoDepth);
        case 6:  return loadRelaxed (p.reverbControllerLevel);
        // The floor is stored as whole dB, so the widget value moves in steps of 1/60.
        case 7:  return dbToNormalised ((float) loadRelaxed (p.velocityFloorDb), -60.0f, 0.0f);
        case 8:  return dbToNormalised ((float) loadRelaxed (p.velocityRangeOffsetDb), -30.0f, 0.0f);
        // Pitch bend is held by the engine in -1..1, not in engine.params.
        case 9:  return engine.getPitchBend() * 0.5f + 0.5f;
        case 10: return loadRelaxed (p.filterCutoff);
        case 11: return (float) loadRelaxed (p.fixedVelocity) / 127.0f;
        default: break;
    }

    // Anything past the fixed cases, including the controller codes 200..399, falls through here
    // and reads 0 unless it names an effect field.
    if (auto* e = findEffectCode (*n))
        return loadRelaxed (p.*(e->field));

    return 0.0;
}

// A result of -1 means no double-click default, as for code 11, the controller codes and unknown
// codes.
double CControlMap::getControlDefault (const juce::var& code)
{
    const auto n = codeNumber (code);

    if (! n)
        return -1.0;

    switch (*n)
    {
        case 1:   return 0.5;
        case 2:   return zeroDbDefault;
        case 3:   return 0.5;
        case 4:   return 0.0;
        case 5:   return 0.0;
        case 6:   return 0.0;
        case 7:   return 0.0;
        case 8:   return 1.0;
        case 9:   return 0.5;
        case 10:  return 1.0;
        case 100: return zeroDbDefault;
        case 101: case 102: case 103: case 104: return 0.5;
        case 105: return 0.0;
        case 106: return 0.5;
        case 107: return 0.5;
        default:  break;
    }

    if (auto* e = findEffectCode (*n))
        return e->defaultValue;

    return -1.0;
}

void CControlMap::applyControlValue (const GroupList& groups, const juce::var& code, double xValue)
{
    const auto n = codeNumber (code);

    if (! n)
        return;

    const auto x = (float) xValue;
    auto& p = engine.params;

    // Group codes come first so that code numbers 100..107 never reach the instrument switch.
    if (*n >= 100 && *n <= 107)
    {
        for (auto* group : groups)
        {
            if (group == nullptr)
                continue;

            auto& g = group->params;

            switch (*n)
            {
                case 100: storeRelaxed (g.gainDb, normalisedToDb (x, -30.0f, 6.0f)); break;
                case 101: storeRelaxed (g.attackScale, 2.0f * x); break;
                case 102: storeRelaxed (g.decayScale, 2.0f * x); break;
                case 103: storeRelaxed (g.sustainScale, 2.0f * x); break;
                case 104: storeRelaxed (g.releaseScale, 2.0f * x); break;
                case 105: storeRelaxed (g.releaseTriggerDecayMs, 1000.0f * x); break;
                case 106: storeRelaxed (g.pan, (x - 0.5f) * 2.0f); break;
                case 107: storeRelaxed (g.tuneSemitones, (x - 0.5f) * 24.0f); break;
                default: break;
            }

            // Every group code except tune goes through groupChanged. Tune is stored without any
            // zone update.
            if (*n != 107)
                groupChanged (*group);
        }

        return;
    }

    if (isControllerCode (*n))
    {
        // The engine keeps 128 controllers: the codes beyond 327 name none and send nothing.
        const int controller = *n - 200;

        if (controller > 127)
            return;

        // Clamped, scaled to 0..127 and rounded half away from zero: 0.5 gives round(63.5) = 64.
        // The status byte 0xb0 is a MIDI control change.
        const auto value = (int) std::round (std::clamp (xValue, 0.0, 1.0) * 127.0);
        engine.pushEvent (0xb0, 0, (uint8_t) controller, (uint8_t) value, -1);
        return;
    }

    // Most instrument writes need the engine to re-derive its parameters; the cases that set
    // nothing skip that call.
    auto refresh = Refresh::parameters;

    switch (*n)
    {
        // std::abs keeps a negative widget value from storing a negative glide time.
        case 1:  storeRelaxed (p.glideMs, std::abs (x) * HostParameterTable::fieldUnitsPerValue (1)); refresh = Refresh::nothing; break;
        case 2:  storeRelaxed (p.gainDb, normalisedToDb (x, -30.0f, 6.0f)); break;
        case 3:  storeRelaxed (p.pan, (x - 0.5f) * 2.0f); break;
        // The 0.001 offset keeps the rate above zero at the bottom: x = 0 stores 0.02 Hz and x = 1
        // stores 20.02 Hz.
        case 4:  storeRelaxed (p.lfoRateHz, std::abs (x + 0.001f) * 20.0f); break;
        case 5:  storeRelaxed (p.lfoDepth, std::abs (x)); refresh = Refresh::nothing; break;
        case 6:  storeRelaxed (p.reverbControllerLevel, std::abs (x)); refresh = Refresh::nothing; break;
        // The cast truncates toward zero: x = 0.51 gives -29.4 dB, stored as -29.
        case 7:  storeRelaxed (p.velocityFloorDb, (int32_t) normalisedToDb (x, -60.0f, 0.0f)); break;
        case 8:  storeRelaxed (p.velocityRangeOffsetDb, (int32_t) normalisedToDb (x, -30.0f, 0.0f)); break;
        case 9:  engine.setPitchBend ((x - 0.5f) * 2.0f); refresh = Refresh::nothing; break;
        case 10: storeRelaxed (p.filterCutoff, x); break;
        // Truncation means only x = 1 stores 127; x = 0.999 stores 126.
        case 11: storeRelaxed (p.fixedVelocity, (int32_t) (x * 127.0f)); refresh = Refresh::nothing; break;

        default:
            // An unknown code writes nothing and also skips the refresh.
            if (auto* e = findEffectCode (*n))
                storeRelaxed (p.*(e->field), x);
            else
                refresh = Refresh::nothing;
            break;
    }

    if (refresh == Refresh::parameters)
        engine.updateParameters();
}

bool CControlMap::isActive (const InstrumentGroup& group) const
{
    // The engine reads the active set under its groups lock, which the audio thread only
    // ever tries, so this never makes it wait.
    return engine.isGroupActive (&group);
}

// Without a handler the zone coefficients are recomputed immediately, on the calling thread.
void CControlMap::groupChanged (InstrumentGroup& group)
{
    if (onGroupChanged)
        onGroupChanged (group);
    else
        group.updateZoneCoefficients();
}

//==============================================================================
juce::StringArray CControlMap::getComboItems (const juce::var& code)
{
    auto* c = findComboCode (code);

    if (c == nullptr)
        return {};

    // The position of each item is the 0-based index that getComboIndex reads and applyComboIndex
    // stores.
    switch (c->code)
    {
        case 1:   return { "Low", "Mid", "High" };
        case 2:   return { "Normal", "Weak", "Strong" };
        case 3:   return { "Poly", "Mono", "Legato" };
        case 4:   return { "Triangle", "Sin", "Saw", "Square", "Exponent" };
        case 5:   return { "None", "Pitch", "Expression", "Pan" };
        case 6:   return { "None", "Mod Wheel", "After Touch", "Velocity" };
        case 7:   return { "None", "Low Pass", "High Pass" };
        case 100: return { "Always", "Channel", "Note", "Controller", "Program", "Manual" };
        case 101: return { "Stack", "Round Robin", "Random Robin", "Total Random" };

        case 102:
        {
            juce::StringArray pairs;

            // Sixteen output pairs, labelled 1..16 for stored indices 0..15.
            for (int i = 1; i <= 16; ++i)
                pairs.add (juce::String (i));

            return pairs;
        }

        case 200:
        case 201:
            return { "Use time", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64",
                     "1/2 Triplet (1/3)", "1/4 Triplet (1/6)", "1/8 Triplet (1/12)",
                     "1/16 Triplet (1/24)", "1/32 Triplet (1/48)", "1/64 Triplet (1/96)" };

        default:
            return {};
    }
}

// Returns the stored field value as is, without checking it against the number of items.
std::optional<int> CControlMap::getComboIndex (const InstrumentGroup* group, const juce::var& code) const
{
    auto* c = findComboCode (code);

    if (c == nullptr)
        return std::nullopt;

    if (c->groupField != nullptr)
    {
        if (group == nullptr)
            return std::nullopt;

        return (int) loadRelaxed (group->params.*(c->groupField));
    }

    return (int) loadRelaxed (engine.params.*(c->instrumentField));
}

void CControlMap::applyComboIndex (const GroupList& groups, const juce::var& code, int index)
{
    auto* c = findComboCode (code);

    // A negative index means nothing was chosen, so the field is left untouched.
    if (c == nullptr || index < 0)
        return;

    if (c->groupField != nullptr)
    {
        // The output pair index is capped at 15, the last of the sixteen items. Other indices are
        // stored as given.
        const auto value = (int32_t) (c->code == 102 ? std::min (index, 15) : index);

        for (auto* group : groups)
            if (group != nullptr)
                storeRelaxed (group->params.*(c->groupField), value);

        return;
    }

    storeRelaxed (engine.params.*(c->instrumentField), (int32_t) index);

    if (c->refresh == Refresh::parameters)
        engine.updateParameters();
}

//==============================================================================
bool CControlMap::isToggleFieldCode (const juce::var& code)
{
    // Covers group toggles 100..102 and the effect switches 200..204.
    const auto n = codeNumber (code);
    return n && ((*n >= 100 && *n <= 102) || findSwitchCode (*n) != nullptr);
}

std::optional<bool> CControlMap::getToggleState (const InstrumentGroup* group, const juce::var& code) const
{
    const auto n = codeNumber (code);

    if (! n)
        return std::nullopt;

    if (*n >= 100 && *n <= 102)
    {
        if (group == nullptr)
            return std::nullopt;

        switch (*n)
        {
            case 100: return loadRelaxed (group->params.releaseTrigger) != 0;
            case 101: return loadRelaxed (group->params.disabled) != 0;
            // Code 102 reports whether the group is in the engine's active set rather than reading
            // a field.
            default:  return isActive (*group);
        }
    }

    if (auto* s = findSwitchCode (*n))
        return loadRelaxed (engine.params.*(s->field)) != 0;

    return std::nullopt;
}

void CControlMap::applyToggleState (const GroupList& groups, const juce::var& code, bool on)
{
    const auto n = codeNumber (code);

    if (! n)
        return;

    // Stored as whole 0 or 1 values, which getToggleState reads back as non-zero or zero.
    const auto value = (int32_t) (on ? 1 : 0);

    if (*n >= 100 && *n <= 102)
    {
        for (auto* group : groups)
        {
            if (group == nullptr)
                continue;

            // Codes 100 and 101 store fields; 102 changes active-set membership through the
            // engine. None of them calls groupChanged or updateParameters.
            if (*n == 100)
                storeRelaxed (group->params.releaseTrigger, value);
            else if (*n == 101)
                storeRelaxed (group->params.disabled, value);
            else if (on)
                engine.activateGroup (group);
            else
                engine.deactivateGroup (group);
        }

        return;
    }

    // Effect switches ignore the group list, and each write is followed by a parameter refresh.
    if (auto* s = findSwitchCode (*n))
    {
        storeRelaxed (engine.params.*(s->field), value);
        engine.updateParameters();
    }
}

//==============================================================================
std::optional<juce::String> CControlMap::getLabelText (const juce::var& code)
{
    const auto n = codeNumber (code);

    if (! n)
        return std::nullopt;

    // The instrument name is decoded as UTF-8, whereas group names go through bytesToText one byte
    // per character.
    if (*n == 1)
        return juce::String::fromUTF8 (engine.name.data(), (int) engine.name.size());

    if (*n == 2)
    {
        // Asking for this label can change the engine's selection, which is why the method is not
        // const.
        if (engine.getSelectedGroup() == nullptr)
            engine.selectGroup (0);

        if (auto* selected = engine.getSelectedGroup())
            return groupName (*selected);

        return std::nullopt;
    }

    if (*n == 3)
    {
        juce::String text;

        // Returns an empty text, not nothing, when no group is active.
        for (int i = 0; i < engine.getNumGroups(); ++i)
            if (auto* group = engine.getGroup (i); group != nullptr && isActive (*group))
                text << groupName (*group) << ' ';

        return text;
    }

    return std::nullopt;
}

//==============================================================================
int CControlMap::maxMaskLength (int numGroups) noexcept
{
    // Decimal digits of 2^numGroups, with room for blanks, a sign and leading zeros.
    return (int) ((double) std::max (0, numGroups) * 0.30103) + 1 + 32;
}

CControlMap::GroupList CControlMap::getTargetGroups (const juce::String& mask) const
{
    GroupList targets;
    const int numGroups = engine.getNumGroups();

    // A mask that is too long is treated like an empty one. With 10 groups the limit is (int)(10 *
    // 0.30103) + 1 + 32 = 36 characters.
    if (mask.isNotEmpty() && mask.length() <= maxMaskLength (numGroups))
    {
        juce::BigInteger bits;
        bits.parseString (mask, 10);

        // Only the bits below the group count are looked at.
        for (int i = bits.findNextSetBit (0); i >= 0 && i < numGroups; i = bits.findNextSetBit (i + 1))
            if (auto* group = engine.getGroup (i))
                targets.add (group);
    }

    // When no set bit names a group, the selected group is used. With nothing selected the list
    // stays empty.
    if (targets.isEmpty())
        if (auto* selected = engine.getSelectedGroup())
            targets.add (selected);

    return targets;
}

InstrumentGroup* CControlMap::getTargetGroup (const juce::String& mask) const
{
    const auto targets = getTargetGroups (mask);
    // Gives the group with the lowest set bit, else the selected group, else null.
    return targets.isEmpty() ? nullptr : targets.getFirst();
}

void CControlMap::selectGroup (int index)
{
    auto* chosen = engine.getGroup (index);

    // A null from getGroup, such as for an index outside the list, leaves the active set and
    // selection unchanged.
    if (chosen == nullptr)
        return;

    // The chosen group joins before the others leave, so the active set is never empty
    // in between for a note that arrives meanwhile.
    engine.activateGroup (chosen);

    for (int i = 0; i < engine.getNumGroups(); ++i)
        if (auto* group = engine.getGroup (i); group != nullptr && group != chosen)
            engine.deactivateGroup (group);

    // The selection is recorded only after the active set has been rebuilt around the chosen
    // group.
    engine.selectGroup (index);
}
