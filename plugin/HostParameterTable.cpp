/*
 * Holds the fixed tables of host parameters: instrument and effect settings, each bound to a field
 * of InstrumentParams, and the per-group settings, each bound to a field of GroupParams. Lookups
 * by code and helpers that build group ids and names sit on top of these tables. Instrument
 * parameter IDs are the entry codes, and group parameter IDs combine the group index with the
 * code. Changing a code or an id format therefore changes the IDs a host has saved.
 */
#include "plugin/HostParameterTable.h"

namespace HostParameterTable
{

using vtr::GroupParams;
using vtr::InstrumentParams;

namespace
{
    // These are indices into the effect sub-groups; -1 places an entry in the instrument's own
    // group.
    constexpr int instrumentSettings = -1, dist = 0, delay = 1, chorus = 2, reverb = 3;

    constexpr InstrumentEntry floatEntry (int code, const char* name, float minimum, float maximum, float defaultValue,
                                        const char* label, int group, float InstrumentParams::* field)
    {
        // Float entries leave the int field null, and createParameters reads floatField only when
        // isBool is false.
        return { code, name, false, minimum, maximum, defaultValue, label, group, field, nullptr };
    }

    constexpr InstrumentEntry boolEntry (int code, const char* name, int group, int32_t InstrumentParams::* field)
    {
        // Switches all share a 0..1 range, default to off and have no label; only the int field is
        // set.
        return { code, name, true, 0.0f, 1.0f, 0.0f, "", group, nullptr, field };
    }

    // Array order is the order the host sees within each group, and it differs from code order:
    // Glide Time (code 1) comes after Pan (code 3), and Chorus Mod (409) comes before Chorus
    // Frequency (408).
    const std::array<InstrumentEntry, numInstrumentParameters> instruments { {
        floatEntry (2, "Gain", -60.0f, 6.0f, 0.0f, "dB", instrumentSettings, &InstrumentParams::gainDb),
        floatEntry (3, "Pan", -1.0f, 1.0f, 0.0f, "", instrumentSettings, &InstrumentParams::pan),
        floatEntry (1, "Glide Time", 0.0f, 1.0f, 0.0f, "s", instrumentSettings, &InstrumentParams::glideMs),
        floatEntry (10, "Filter Cutoff Frequency", 0.0f, 1.0f, 1.0f, "", instrumentSettings, &InstrumentParams::filterCutoff),
        floatEntry (4, "LFO Rate", 0.001f, 20.0f, 1.0f, "hz", instrumentSettings, &InstrumentParams::lfoRateHz),
        floatEntry (5, "LFO Depth", 0.0f, 1.0f, 1.0f, "", instrumentSettings, &InstrumentParams::lfoDepth),

        boolEntry (200, "Distortion Enable", dist, &InstrumentParams::distortionOn),
        floatEntry (400, "Distortion Drive", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionDrive),
        floatEntry (401, "Distortion Gain", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionGain),
        floatEntry (402, "Distortion Mix", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionMix),

        boolEntry (201, "Delay Enable", delay, &InstrumentParams::delayOn),
        floatEntry (405, "Delay Time", 0.0f, 8.0f, 0.0f, "s", delay, &InstrumentParams::delayTime),
        floatEntry (406, "Delay Feedback", 0.0f, 1.0f, 0.0f, "", delay, &InstrumentParams::delayFeedback),
        floatEntry (407, "Delay Mix", 0.0f, 1.0f, 0.0f, "", delay, &InstrumentParams::delayMix),

        boolEntry (202, "Chorus Enable", chorus, &InstrumentParams::chorusOn),
        floatEntry (409, "Chorus Mod", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusDepth),
        floatEntry (408, "Chorus Frequency", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusRate),
        floatEntry (410, "Chorus Mix", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusMix),

        boolEntry (203, "Reverb Enable", reverb, &InstrumentParams::reverbOn),
        floatEntry (411, "Reverb Size", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbSize),
        floatEntry (412, "Reverb Damping", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbDamping),
        floatEntry (413, "Reverb Width", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbWidth),
        floatEntry (414, "Reverb Mix", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbMix),
    } };

    // Every group sub-group gets one parameter per entry here, in this order; the codes double as
    // keys for groupFieldForCode.
    const std::array<GroupEntry, numParametersPerGroup> groupSettings { {
        { 100, "Gain", -60.0f, 6.0f, 0.0f, "dB", &GroupParams::gainDb },
        { 106, "Pan", -1.0f, 1.0f, 0.0f, "", &GroupParams::pan },
        { 107, "Tune", -12.0f, 12.0f, 0.0f, "semitone", &GroupParams::tuneSemitones },
        { 101, "Attack", 0.0f, 2.0f, 1.0f, "", &GroupParams::attackScale },
        { 102, "Decay", 0.0f, 2.0f, 1.0f, "", &GroupParams::decayScale },
        { 103, "Sustain", 0.0f, 2.0f, 1.0f, "", &GroupParams::sustainScale },
        { 104, "Release", 0.0f, 2.0f, 1.0f, "", &GroupParams::releaseScale },
    } };
}

const std::array<InstrumentEntry, numInstrumentParameters>& instrumentEntries() noexcept  { return instruments; }
const std::array<GroupEntry, numParametersPerGroup>& groupEntries() noexcept              { return groupSettings; }

// Linear search over seven entries; an unknown code gives nullptr, which CVTRGroupParameter treats
// as nothing to write.
float GroupParams::* groupFieldForCode (int code) noexcept
{
    for (const auto& entry : groupSettings)
        if (entry.code == code)
            return entry.field;

    return nullptr;
}

juce::String groupSubGroupId (int groupIndex)
{
    // The index counts from one here: group 0 becomes "Group 1 ", with a trailing space that later
    // names rely on.
    return "Group " + juce::String (groupIndex + 1) + " ";
}

juce::String groupSubGroupName (int groupIndex)
{
    // The trailing space of the id gives a double space, for example "Group 1  Parameters".
    return groupSubGroupId (groupIndex) + " Parameters";
}

juce::String groupParameterId (int groupIndex, int code)
{
    // Unlike the sub-group id, the index counts from zero: group 2, code 107 gives "2 107".
    return juce::String (groupIndex) + " " + juce::String (code);
}

juce::String groupParameterName (int groupIndex, const GroupEntry& entry)
{
    // The id's trailing space separates the group from the entry's word.
    return groupSubGroupId (groupIndex) + entry.word;
}

} // namespace HostParameterTable
