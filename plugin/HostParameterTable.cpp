#include "plugin/HostParameterTable.h"

namespace HostParameterTable
{

using vtr::GroupParams;
using vtr::InstrumentParams;

namespace
{
    constexpr int instrumentSettings = -1, dist = 0, delay = 1, chorus = 2, reverb = 3;

    constexpr InstrumentSpec floatSpec (int code, const char* name, float minimum, float maximum, float defaultValue,
                                        const char* label, int group, float InstrumentParams::* field,
                                        float skew = 1.0f, float scale = 1.0f)
    {
        return { code, name, false, minimum, maximum, defaultValue, skew, label, group, field, nullptr, scale };
    }

    constexpr InstrumentSpec boolSpec (int code, const char* name, int group, int32_t InstrumentParams::* field)
    {
        return { code, name, true, 0.0f, 1.0f, 0.0f, 1.0f, "", group, nullptr, field, 1.0f };
    }

    const std::array<InstrumentSpec, numInstrumentParameters> instruments { {
        floatSpec (2, "Gain", -60.0f, 6.0f, 0.0f, "dB", instrumentSettings, &InstrumentParams::gainDb),
        floatSpec (3, "Pan", -1.0f, 1.0f, 0.0f, "", instrumentSettings, &InstrumentParams::pan),
        // The host shows seconds; the engine keeps milliseconds.
        floatSpec (1, "Glide Time", 0.0f, 1.0f, 0.0f, "s", instrumentSettings, &InstrumentParams::glideMs, skewedFactor, 1000.0f),
        floatSpec (10, "Filter Cutoff Frequency", 0.0f, 1.0f, 1.0f, "", instrumentSettings, &InstrumentParams::filterCutoff, skewedFactor),
        floatSpec (4, "LFO Rate", 0.001f, 20.0f, 1.0f, "hz", instrumentSettings, &InstrumentParams::lfoRateHz),
        floatSpec (5, "LFO Depth", 0.0f, 1.0f, 1.0f, "", instrumentSettings, &InstrumentParams::lfoDepth),

        boolSpec (200, "Distortion Enable", dist, &InstrumentParams::distortionOn),
        floatSpec (400, "Distortion Drive", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionDrive),
        floatSpec (401, "Distortion Gain", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionGain),
        floatSpec (402, "Distortion Mix", 0.0f, 1.0f, 0.0f, "", dist, &InstrumentParams::distortionMix),

        boolSpec (201, "Delay Enable", delay, &InstrumentParams::delayOn),
        floatSpec (405, "Delay Time", 0.0f, 8.0f, 0.0f, "s", delay, &InstrumentParams::delayTime),
        floatSpec (406, "Delay Feedback", 0.0f, 1.0f, 0.0f, "", delay, &InstrumentParams::delayFeedback),
        floatSpec (407, "Delay Mix", 0.0f, 1.0f, 0.0f, "", delay, &InstrumentParams::delayMix),

        boolSpec (202, "Chorus Enable", chorus, &InstrumentParams::chorusOn),
        floatSpec (409, "Chorus Mod", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusDepth),
        floatSpec (408, "Chorus Frequency", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusRate),
        floatSpec (410, "Chorus Mix", 0.0f, 1.0f, 0.0f, "", chorus, &InstrumentParams::chorusMix),

        boolSpec (203, "Reverb Enable", reverb, &InstrumentParams::reverbOn),
        floatSpec (411, "Reverb Size", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbSize),
        floatSpec (412, "Reverb Damping", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbDamping),
        floatSpec (413, "Reverb Width", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbWidth),
        floatSpec (414, "Reverb Mix", 0.0f, 1.0f, 0.0f, "", reverb, &InstrumentParams::reverbMix),
    } };

    const std::array<GroupSpec, numParametersPerGroup> groupSettings { {
        { 100, "Gain", -60.0f, 6.0f, 0.0f, "dB", &GroupParams::gainDb },
        { 106, "Pan", -1.0f, 1.0f, 0.0f, "", &GroupParams::pan },
        { 107, "Tune", -12.0f, 12.0f, 0.0f, "semitone", &GroupParams::tuneSemitones },
        { 101, "Attack", 0.0f, 2.0f, 1.0f, "", &GroupParams::attackScale },
        { 102, "Decay", 0.0f, 2.0f, 1.0f, "", &GroupParams::decayScale },
        { 103, "Sustain", 0.0f, 2.0f, 1.0f, "", &GroupParams::sustainScale },
        { 104, "Release", 0.0f, 2.0f, 1.0f, "", &GroupParams::releaseScale },
    } };
}

const std::array<InstrumentSpec, numInstrumentParameters>& instrumentSpecs() noexcept  { return instruments; }
const std::array<GroupSpec, numParametersPerGroup>& groupSpecs() noexcept              { return groupSettings; }

float GroupParams::* groupFieldForCode (int code) noexcept
{
    for (const auto& spec : groupSettings)
        if (spec.code == code)
            return spec.field;

    return nullptr;
}

juce::String groupSubGroupId (int groupIndex)
{
    return "Group " + juce::String (groupIndex + 1) + " ";
}

juce::String groupSubGroupName (int groupIndex)
{
    return groupSubGroupId (groupIndex) + " Parameters";
}

juce::String groupParameterId (int groupIndex, int code)
{
    return juce::String (groupIndex) + " " + juce::String (code);
}

juce::String groupParameterName (int groupIndex, const GroupSpec& spec)
{
    return groupSubGroupId (groupIndex) + spec.word;
}

} // namespace HostParameterTable
