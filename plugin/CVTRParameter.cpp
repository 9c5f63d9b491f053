/*
 * Host parameters that each write one engine setting, and the routine that builds the host's
 * parameter tree from the table. Every parameter registers with the processor's parameterWrites
 * when it is constructed and gets a slot. The host's value goes to that slot in valueChanged.
 * Later, applyWrite stores the value in the engine record and asks the engine to recompute.
 * Parameters are created and registered in createParameters order, so that order fixes both their
 * slots and their order for the host.
 */
#include "plugin/CVTRParameter.h"

#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"
#include "plugin/CVTR.h"

namespace
{
    // Gives a continuous, linear range, since an interval of 0 allows any value and a skew of 1 is
    // no skew; the float parameter's constructor may set a skew afterwards.
    juce::NormalisableRange<float> rangeFor (float minimum, float maximum)
    {
        return { minimum, maximum, 0.0f, 1.0f };
    }
}

//==============================================================================
CVTRParameter::CVTRParameter (CVTR* owner, int code, const juce::String& name, const juce::String& label,
                              float minimum, float maximum, float defaultValue, float* field)
    : juce::AudioParameterFloat (juce::ParameterID { juce::String (code) }, name, rangeFor (minimum, maximum),
                                 defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)),
      boundValue (field), processor (owner)
{
    // This runs after the base class has copied the range, so the skew is set on the parameter's
    // own range; it changes how normalised host values map onto minimum..maximum.
    if (HostParameterTable::isSkewedCode (code))
        range.skew = (float) HostParameterTable::skewedFactor;

    // Host values are multiplied by this before they are stored: with a scale of 1000, a host
    // value of 0.25 is stored as 250.
    fieldScale = HostParameterTable::fieldUnitsPerValue (code);

    // The slot ties this parameter to its queued writes; valueChanged uses it to tell
    // parameterWrites which target a new value belongs to.
    slot = processor->parameterWrites.add (*this);
}

CVTRParameter::~CVTRParameter() = default;

void CVTRParameter::valueChanged (float newValue)
{
    processor->parameterWrites.write (slot, newValue);
}

void CVTRParameter::applyWrite (float value) noexcept
{
    if (boundValue == nullptr)
        return;

    // The field holds the scaled value, not the host's value, and the host's value is never read
    // back from it.
    vtr::storeRelaxed (*boundValue, value * fieldScale);
    processor->instrument.updateParameters();   // also refreshes an open editor
}

//==============================================================================
CVTRBoolParameter::CVTRBoolParameter (CVTR* owner, int code, const juce::String& name, bool defaultValue, int32_t* field)
    : juce::AudioParameterBool (juce::ParameterID { juce::String (code) }, name, defaultValue),
      boundValue (field), processor (owner)
{
    // Bool parameters share the float write path: valueChanged sends 1.0 or 0.0 through the same
    // slot.
    slot = processor->parameterWrites.add (*this);
}

CVTRBoolParameter::~CVTRBoolParameter() = default;

void CVTRBoolParameter::valueChanged (bool newValue)
{
    processor->parameterWrites.write (slot, newValue ? 1.0f : 0.0f);
}

void CVTRBoolParameter::applyWrite (float value) noexcept
{
    if (boundValue == nullptr)
        return;

    // The value is split at 0.5: 0.5 stores 1 and 0.49 stores 0, so the field only ever holds 0 or
    // 1.
    vtr::storeRelaxed (*boundValue, (int32_t) (value >= 0.5f ? 1 : 0));
    processor->instrument.updateParameters();
}

//==============================================================================
CVTRGroupParameter::CVTRGroupParameter (CVTR* owner, int code, const juce::String& name, const juce::String& label,
                                        float minimum, float maximum, float defaultValue, int group)
    : juce::AudioParameterFloat (juce::ParameterID { HostParameterTable::groupParameterId (group, code) }, name,
                                 rangeFor (minimum, maximum), defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (label)),
      processor (owner), groupIndex (group), field (HostParameterTable::groupFieldForCode (code))
{
    // The field comes from groupFieldForCode and is null for a code the group table lacks;
    // applyWrite then writes nothing.
    slot = processor->parameterWrites.add (*this);
}

CVTRGroupParameter::~CVTRGroupParameter() = default;

void CVTRGroupParameter::valueChanged (float newValue)
{
    // The value is queued even when the instrument has no group at groupIndex; applyWrite drops it
    // in that case.
    processor->parameterWrites.write (slot, newValue);

    // The editor shows the group's values even when this instrument has no such group.
    processor->parametersChanged();
}

void CVTRGroupParameter::applyWrite (float value) noexcept
{
    auto& writes = processor->parameterWrites;
    // The group is looked up when the write is applied, not when the parameter is built, so the
    // write lands on whichever instrument is loaded at that moment.
    auto* group = writes.instrument.getGroup (groupIndex);

    if (group == nullptr || field == nullptr)
        return;

    vtr::storeRelaxed (group->params.*field, value);
    // Group fields are stored unscaled, and the change is marked for the group rather than
    // triggering a full parameter update.
    writes.markGroupChanged (groupIndex);
}

//==============================================================================
void CVTR::createParameters()
{
    using namespace HostParameterTable;
    auto& record = instrument.params;

    auto instrumentGroup = std::make_unique<juce::AudioProcessorParameterGroup> ("instrument", "Instrument Parameters", "-");
    auto effects = std::make_unique<juce::AudioProcessorParameterGroup> ("fxs", "Effect Parameters", "-");
    // Each effect has its own sub-group, indexed like InstrumentEntry::effectGroup.
    std::unique_ptr<juce::AudioProcessorParameterGroup> effectGroups[HostParameterTable::effectGroups.size()];

    for (size_t i = 0; i < HostParameterTable::effectGroups.size(); ++i)
        effectGroups[i] = std::make_unique<juce::AudioProcessorParameterGroup> (HostParameterTable::effectGroups[i].id,
                                                                              HostParameterTable::effectGroups[i].name, "-");

    for (const auto& entry : instrumentEntries())
    {
        // An effectGroup below zero means an instrument setting; any other value indexes
        // effectGroups and must be smaller than its size.
        auto& destination = entry.effectGroup < 0 ? *instrumentGroup : *effectGroups[(size_t) entry.effectGroup];

        if (entry.isBool)
            destination.addChild (std::make_unique<CVTRBoolParameter> (this, entry.code, entry.name, entry.defaultValue != 0.0f,
                                                                       &(record.*entry.intField)));
        else
            destination.addChild (std::make_unique<CVTRParameter> (this, entry.code, entry.name, entry.label, entry.minimum,
                                                                   entry.maximum, entry.defaultValue, &(record.*entry.floatField)));
    }

    // Every effect sub-group is added, in table order, including one that received no entries.
    for (auto& group : effectGroups)
        effects->addChild (std::move (group));

    auto groups = std::make_unique<juce::AudioProcessorParameterGroup> ("groups", "Group Parameters", "-");

    // Each group index gets its own sub-group holding one parameter for every group entry.
    for (int g = 0; g < numGroupsWithParameters; ++g)
    {
        auto subGroup = std::make_unique<juce::AudioProcessorParameterGroup> (groupSubGroupId (g), groupSubGroupName (g), "-");

        for (const auto& entry : groupEntries())
            subGroup->addChild (std::make_unique<CVTRGroupParameter> (this, entry.code, groupParameterName (g, entry), entry.label,
                                                                     entry.minimum, entry.maximum, entry.defaultValue, g));

        groups->addChild (std::move (subGroup));
    }

    // These calls set the order in which the host sees the groups: instrument, effects, then
    // groups.
    addParameterGroup (std::move (instrumentGroup));
    addParameterGroup (std::move (effects));
    addParameterGroup (std::move (groups));
}
