/*
 * Turns the instrument's and groups' settings records into the state part of the host block and
 * overlays such a part back on the engine. Saving copies each record a 32-bit word at a time in
 * little-endian order, after the path and its zero byte. Restoring first splits the host block.
 * apply then writes 36 chosen instrument fields and, when the group count matches, whole group
 * records, with float settings checked against the ranges in HostParameterTable.
 */
#include "plugin/ProcessorState.h"

#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"
#include "engine/VInstrument.h"
#include "plugin/HostParameterTable.h"

#include <cmath>
#include <cstring>

namespace ProcessorState
{

using vtr::GroupParams;
using vtr::InstrumentParams;

namespace
{
    // These tie the saved format to the struct sizes, so a change to either struct fails to
    // compile instead of shifting the layout.
    static_assert (sizeof (InstrumentParams) == paramsBytes && sizeof (GroupParams) == groupBytes);
    static_assert (paramsBytes % 4 == 0 && groupBytes % 4 == 0);

    // The records are copied a 32-bit word at a time: the audio thread and host
    // parameters change single fields while a save reads them.
    void appendWords (juce::MemoryBlock& dest, const void* record, size_t bytes)
    {
        const auto* words = static_cast<const uint32_t*> (record);
        // The buffer is sized for the larger record, so bytes may be at most that size (148
        // words); callers pass paramsBytes or groupBytes.
        uint32_t copy[groupBytes > paramsBytes ? groupBytes / 4 : paramsBytes / 4];

        for (size_t i = 0; i < bytes / 4; ++i)
            copy[i] = juce::ByteOrder::swapIfBigEndian (vtr::loadRelaxed (words[i]));

        dest.append (copy, bytes);
    }

    void storeWords (void* record, const uint8_t* source, size_t bytes) noexcept
    {
        auto* words = static_cast<uint32_t*> (record);

        for (size_t i = 0; i < bytes / 4; ++i)
            vtr::storeRelaxed (words[i], (uint32_t) juce::ByteOrder::littleEndianInt (source + 4 * i));
    }

    void appendInt (juce::MemoryBlock& dest, int32_t value)
    {
        // Negative values such as a selected position of -1 round-trip through the unsigned cast
        // and readInt's signed cast.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((uint32_t) value);
        dest.append (&littleEndian, 4);
    }

    int32_t readInt (const uint8_t* at) noexcept
    {
        return (int32_t) juce::ByteOrder::littleEndianInt (at);
    }

    // The settings a saved state carries; everything else in the record is the file's.
    constexpr int32_t InstrumentParams::* savedInts[] = {
        &InstrumentParams::interpolation, &InstrumentParams::velocityCurve, &InstrumentParams::playMode,
        &InstrumentParams::lfoShape, &InstrumentParams::lfoTarget, &InstrumentParams::lfoDepthSource,
        &InstrumentParams::velocityFloorDb, &InstrumentParams::velocityRangeOffsetDb, &InstrumentParams::filterType,
        &InstrumentParams::distortionOn, &InstrumentParams::fixedVelocity, &InstrumentParams::cabinetOn,
        &InstrumentParams::delayDivisionRight, &InstrumentParams::delayOn, &InstrumentParams::delayDivisionLeft,
        &InstrumentParams::chorusOn, &InstrumentParams::reverbOn,
    };

    // Float fields are range-checked in applySettings, while the ints above are stored as saved.
    constexpr float InstrumentParams::* savedFloats[] = {
        &InstrumentParams::glideMs, &InstrumentParams::gainDb, &InstrumentParams::pan, &InstrumentParams::lfoRateHz,
        &InstrumentParams::lfoDepth, &InstrumentParams::filterCutoff, &InstrumentParams::distortionDrive,
        &InstrumentParams::distortionGain, &InstrumentParams::distortionMix, &InstrumentParams::delayTime,
        &InstrumentParams::delayFeedback, &InstrumentParams::delayMix, &InstrumentParams::chorusRate,
        &InstrumentParams::chorusDepth, &InstrumentParams::chorusMix, &InstrumentParams::reverbSize,
        &InstrumentParams::reverbDamping, &InstrumentParams::reverbWidth, &InstrumentParams::reverbMix,
    };

    // 17 ints and 19 floats, the 36 settings that a state carries.
    static_assert (std::size (savedInts) + std::size (savedFloats) == 36);

    float floatAt (const uint8_t* record, size_t offset) noexcept
    {
        const auto bits = juce::ByteOrder::littleEndianInt (record + offset);
        float value;
        // memcpy reinterprets the bits as a float without breaking aliasing rules.
        std::memcpy (&value, &bits, 4);
        return value;
    }

    /** A saved value checked as a file's would be: one that is not a number keeps the
        instrument's own value, one outside the setting's range is clamped to it. The
        range reaches the instrument's own value, so a file's setting outside the usual
        range survives a save and a restore. */
    float checkedValue (float saved, float own, float minimum, float maximum) noexcept
    {
        // Example: a saved NaN with an own value of 0.5 gives 0.5; when both are non-finite, 0 is
        // clamped into range, so a range of [20, 20000] gives 20.
        if (! std::isfinite (saved))
            return std::isfinite (own) ? own : juce::jlimit (minimum, maximum, 0.0f);

        // Example: range [0, 1] and own value 1.5 widen the range to [0, 1.5], so a saved 1.4 is
        // kept and a saved 2 becomes 1.5.
        if (std::isfinite (own))
        {
            minimum = std::min (minimum, own);
            maximum = std::max (maximum, own);
        }

        return juce::jlimit (minimum, maximum, saved);
    }

    /** The range of a saved instrument setting in its field's units. */
    bool rangeOf (float InstrumentParams::* field, float& minimum, float& maximum) noexcept
    {
        for (const auto& entry : HostParameterTable::instrumentEntries())
        {
            if (entry.floatField == field)
            {
                // The table's limits are scaled by the field's units per value, so they compare
                // with the raw field value.
                const auto units = HostParameterTable::fieldUnitsPerValue (entry.code);
                minimum = entry.minimum * units;
                maximum = entry.maximum * units;
                return true;
            }
        }

        return false;
    }

    void applySettings (InstrumentParams& target, const uint8_t* saved) noexcept
    {
        for (auto field : savedInts)
        {
            // A field's offset in the live struct is its offset in the saved record, because the
            // record is the struct's words in order.
            const auto offset = (size_t) (reinterpret_cast<const uint8_t*> (&(target.*field)) - reinterpret_cast<const uint8_t*> (&target));
            vtr::storeRelaxed (target.*field, (int32_t) juce::ByteOrder::littleEndianInt (saved + offset));
        }

        for (auto field : savedFloats)
        {
            const auto offset = (size_t) (reinterpret_cast<const uint8_t*> (&(target.*field)) - reinterpret_cast<const uint8_t*> (&target));
            auto value = floatAt (saved, offset);
            float minimum = 0.0f, maximum = 0.0f;

            // A float with no table entry is only checked for being finite.
            if (rangeOf (field, minimum, maximum))
                value = checkedValue (value, vtr::loadRelaxed (target.*field), minimum, maximum);
            else if (! std::isfinite (value))
                value = vtr::loadRelaxed (target.*field);

            vtr::storeRelaxed (target.*field, value);
        }
    }

    /** A group's saved record, with the settings the host can change checked as above. */
    void applyGroup (vtr::GroupParams& target, const uint8_t* saved) noexcept
    {
        // The current values are taken before the record is overwritten, because checkedValue
        // widens each range by them.
        float own[HostParameterTable::numParametersPerGroup];
        const auto& entries = HostParameterTable::groupEntries();

        for (size_t i = 0; i < entries.size(); ++i)
            own[i] = vtr::loadRelaxed (target.*(entries[i].field));

        // The whole record is overwritten, so fields outside the table take the saved bytes
        // unchecked.
        storeWords (&target, saved, groupBytes);

        for (size_t i = 0; i < entries.size(); ++i)
        {
            auto& field = target.*(entries[i].field);
            vtr::storeRelaxed (field, checkedValue (vtr::loadRelaxed (field), own[i], entries[i].minimum, entries[i].maximum));
        }
    }
}

//==============================================================================
void appendPath (juce::MemoryBlock& dest, const juce::String& path)
{
    char text[maxPathBytes + 1] = {};
    const auto written = path.copyToUTF8 (text, sizeof (text));   // whole characters, terminator included
    // At least one byte, the zero terminator, is appended, so split can always find where the path
    // ends.
    dest.append (text, juce::jmax ((size_t) 1, written));
}

void appendState (juce::MemoryBlock& dest, const vtr::VInstrument& instrument)
{
    // The settings record comes first at offset 0, which is where apply reads it.
    appendWords (dest, &instrument.params, paramsBytes);

    const auto count = instrument.getNumGroups();
    // The count and selected position sit at paramsBytes and paramsBytes + 4, and together they
    // end at headerBytes (592 + 8 = 600).
    appendInt (dest, count);
    appendInt (dest, instrument.getSelectedGroupIndex());

    for (int i = 0; i < count; ++i)
    {
        // A missing group gets a zero-filled record, which keeps the records after it at their
        // offsets.
        if (const auto* group = instrument.getGroup (i))
            appendWords (dest, &group->params, groupBytes);
        else
            dest.setSize (dest.getSize() + groupBytes, true);
    }
}

bool split (const void* data, int sizeInBytes, HostBlock& out)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    // The search is bounded by the block's size, so a block without a zero byte is never read past
    // its end.
    const auto* terminator = static_cast<const char*> (std::memchr (bytes, 0, (size_t) sizeInBytes));

    if (terminator == nullptr)
        return false;

    const auto pathBytes = (int) (terminator - bytes);

    if (pathBytes == 0 || pathBytes > maxPathBytes || ! juce::CharPointer_UTF8::isValidString (bytes, pathBytes))
        return false;

    out.path = juce::String::fromUTF8 (bytes, pathBytes);
    // The state part is everything after the zero byte and may be empty; for example, a 10-byte
    // block with the zero byte at index 4 gives a 4-byte path and a 5-byte state part.
    out.state.replaceAll (terminator + 1, (size_t) (sizeInBytes - pathBytes - 1));
    return out.path.isNotEmpty();
}

juce::MemoryBlock join (const juce::String& path, const juce::MemoryBlock& state)
{
    juce::MemoryBlock block;
    appendPath (block, path);
    block.append (state.getData(), state.getSize());
    return block;
}

Applied apply (vtr::VInstrument& instrument, const void* state, size_t size)
{
    // A block of at least headerBytes keeps the settings reads and both counts below in bounds.
    if (state == nullptr || size < headerBytes)
        return Applied::nothing;

    const auto* bytes = static_cast<const uint8_t*> (state);
    // The instrument settings are applied before the group check, so a block whose groups do not
    // match still restores them.
    applySettings (instrument.params, bytes);
    instrument.updateParameters();

    const auto count = readInt (bytes + paramsBytes);
    // The size check below multiplies in 64 bits, so no count read from the block can overflow it;
    // for example, 3 groups need 600 + 3 × 580 = 2340 bytes.
    const auto selected = readInt (bytes + paramsBytes + 4);

    // Groups only onto the instrument they were saved from, and only when all are there.
    if (count != instrument.getNumGroups() || (uint64_t) size < headerBytes + (uint64_t) count * groupBytes)
        return Applied::instrumentSettings;

    // Every group is deactivated, then each one is reactivated from its saved active field, so the
    // active set ends up as saved.
    instrument.deactivateAllGroups();

    for (int i = 0; i < count; ++i)
    {
        auto* group = instrument.getGroup (i);

        if (group == nullptr)
            continue;

        applyGroup (group->params, bytes + headerBytes + (size_t) i * groupBytes);
        // The record was overwritten raw, so the zone coefficients are recomputed from it.
        group->updateZoneCoefficients();

        if (vtr::loadRelaxed (group->params.active) != 0)
            instrument.activateGroup (group);
    }

    // A position outside [0, count) selects no group.
    instrument.selectGroup (selected >= 0 && selected < count ? selected : -1);
    return Applied::everything;
}

} // namespace ProcessorState
