#pragma once

#include "engine/GroupParams.h"
#include "engine/InstrumentParams.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/*  The processor's host parameters as data: what each one is called, its range, default
    and label, which field of the engine's records it writes and where it sits in the
    host's list. The processor builds its parameters from these tables; nothing else
    should repeat them. A parameter's ID is its control code, the number the player face
    uses for the same field. */
namespace HostParameterTable
{
    /** The parameters before the group parameters, and how many of each. */
    constexpr int numInstrumentParameters = 23;
    constexpr int numGroupsWithParameters = 10;
    constexpr int numParametersPerGroup = 7;
    constexpr int numParameters = numInstrumentParameters + numGroupsWithParameters * numParametersPerGroup;

    /** The skew of the ranges of "Glide Time" and "Filter Cutoff Frequency": half-way on
        the host's control is 1/32 of the range. The player face's knobs of these codes
        take the same skew. */
    constexpr double skewedFactor = 0.2;

    constexpr bool isSkewedCode (int code) noexcept
    {
        return code == 1 || code == 10;
    }

    /** How many units of its engine field one unit of a code's value stands for, on the
        host's control and on the face's knob alike: the glide is shown in seconds and
        kept in milliseconds. */
    constexpr float fieldUnitsPerValue (int code) noexcept
    {
        return code == 1 ? 1000.0f : 1.0f;
    }

    /** The sub-groups of the effect parameters, in host order. */
    struct EffectGroup
    {
        const char* id;
        const char* name;
    };

    constexpr std::array<EffectGroup, 4> effectGroups { {
        { "dist", "Distortion Parameters" },
        { "delay", "Delay Parameters" },
        { "chorus", "Chorus Parameters" },
        { "reverb", "Reverb Parameters" },
    } };

    /** An instrument or effect setting. `effectGroup` is -1 for the instrument's own
        settings, else an index into effectGroups. A bool parameter writes intField (0 or
        1), a float parameter floatField (isSkewedCode and fieldUnitsPerValue give the
        codes whose range is skewed or whose field has other units). */
    struct InstrumentEntry
    {
        int code;
        const char* name;
        bool isBool;
        float minimum, maximum, defaultValue;
        const char* label;
        int effectGroup;
        float vtr::InstrumentParams::* floatField;
        int32_t vtr::InstrumentParams::* intField;
    };

    /** A group setting; each group's parameter is named "Group N " + word. */
    struct GroupEntry
    {
        int code;
        const char* word;
        float minimum, maximum, defaultValue;
        const char* label;
        float vtr::GroupParams::* field;
    };

    /** The 23 instrument and effect parameters, in host order. */
    const std::array<InstrumentEntry, numInstrumentParameters>& instrumentEntries() noexcept;

    /** The seven parameters of each group, in host order. */
    const std::array<GroupEntry, numParametersPerGroup>& groupEntries() noexcept;

    /** The group field a control code writes; null for a code with no group field. */
    float vtr::GroupParams::* groupFieldForCode (int code) noexcept;

    /** The ID of a group's sub-group ("Group 3 ", trailing blank included), its name
        ("Group 3  Parameters"), and a group parameter's ID ("2 107") and name
        ("Group 3 Tune"). groupIndex is 0-based. */
    juce::String groupSubGroupId (int groupIndex);
    juce::String groupSubGroupName (int groupIndex);
    juce::String groupParameterId (int groupIndex, int code);
    juce::String groupParameterName (int groupIndex, const GroupEntry& entry);

    /** The position of a group parameter among the processor's parameters. */
    constexpr int groupParameterIndex (int groupIndex, int order) noexcept
    {
        return numInstrumentParameters + groupIndex * numParametersPerGroup + order;
    }
}
