/*
 * Owns a group's zones and picks, on the audio thread, which of them answer a note. Zones enter
 * through addZone, or through addZoneLeavingMap when a load rebuilds the ZoneMap once for many
 * zones. pickZone and nextStackZone test the note against the group's own ranges, then index the
 * note's cell in the map. Both move cursors that are kept per group, not per cell, and deleteZones
 * resets them along with the zones.
 */
#include "engine/InstrumentGroup.h"

#include "engine/EngineEnums.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "platform/Random.h"

#include <algorithm>

namespace vtr
{

InstrumentGroup::InstrumentGroup (VInstrument& owner, const std::string& groupName)
    : params (makeDefaultGroupParams()), instrument (owner), name (groupName)
{
}

InstrumentGroup::~InstrumentGroup()
{
    deleteZones();
}

//==============================================================================
bool InstrumentGroup::addZone (SampleZone* zone)
{
    if (! addZoneLeavingMap (zone))
        return false;

    rebuildZoneMap();
    return true;
}

bool InstrumentGroup::addZoneLeavingMap (SampleZone* zone)
{
    if (zone == nullptr)
        return false;

    // The zone is owned before the calls that can throw, so a failed takePriced or push_back
    // deletes it rather than leaving it behind.
    std::unique_ptr<SampleZone> owned (zone);
    zoneMap.takePriced (zone->params.keyLow, zone->params.keyHigh, zone->params.velocityLow, zone->params.velocityHigh);
    zones.push_back (std::move (owned));
    // The zone is pointed at this group before its coefficients are recomputed, because they
    // derive from the group.
    zone->group = this;
    zone->updateCoefficients();
    return true;
}

int64_t InstrumentGroup::zoneMapBytesWith (const SampleZone& zone) const
{
    return zoneMap.priceWith (zone.params.keyLow, zone.params.keyHigh, zone.params.velocityLow, zone.params.velocityHigh);
}

void InstrumentGroup::deleteZones()
{
    // Each zone's teardown clears every deferred note and stops every sounding voice of
    // the instrument before its frames go.
    for (auto& zone : zones)
    {
        zone->release();
        zone.reset();
    }

    zones.clear();
    zoneMap.clear();
    roundRobinLast = 0;
    stackCursor = 0;
}

void InstrumentGroup::updateZoneCoefficients()
{
    for (auto& zone : zones)
        zone->updateCoefficients();
}

SampleZone* InstrumentGroup::getZone (int index) const noexcept
{
    return (index >= 0 && index < (int) zones.size()) ? zones[(size_t) index].get() : nullptr;
}

//==============================================================================
void InstrumentGroup::rebuildZoneMap()
{
    zoneMap.build (zones);
}

//==============================================================================
int InstrumentGroup::getNumZonesAt (uint8_t key, uint8_t velocity) const noexcept
{
    return (int) zoneMap.countAt (key, velocity);
}

SampleZone* InstrumentGroup::getZoneAt (uint8_t key, uint8_t velocity, int index) const noexcept
{
    // The index is checked against the cell's count so that zoneIndexAt is only asked for an entry
    // that exists.
    if (index < 0 || (uint32_t) index >= zoneMap.countAt (key, velocity))
        return nullptr;

    return zones[zoneMap.zoneIndexAt (key, velocity, (uint32_t) index)].get();
}

SampleZone* InstrumentGroup::pickZone (uint8_t key, uint8_t velocity) noexcept
{
    // Stored ranges may reach beyond 0..127; data bytes never do, but the cell index is
    // only formed from values that passed both tests.
    if (key > 127 || velocity > 127
         || key < loadRelaxed (params.keyLow) || key > loadRelaxed (params.keyHigh)
         || velocity < loadRelaxed (params.velocityLow) || velocity > loadRelaxed (params.velocityHigh))
        return nullptr;

    const auto n = zoneMap.countAt (key, velocity);

    if (n == 0)
        return nullptr;

    const auto selection = loadRelaxed (params.zoneSelection);
    uint32_t index;

    if (selection < selectRandomRobin)
    {
        // Steps on from the last choice, which may have been made in another cell: a last value of
        // 5 and a 3-zone cell give (5 + 1) % 3 = 0.
        index = ((uint32_t) roundRobinLast + 1u) % n;
    }
    else
    {
        index = (uint32_t) platform::nextRandom() % n;

        // Random Robin avoids repeating the last choice; with a single zone there is no
        // other choice, and that zone plays.
        if (selection == selectRandomRobin && n > 1 && index == (uint32_t) roundRobinLast)
            index = (index + 1u) % n;
    }

    // Stored in every mode, so switching to a robin mode continues from the last zone picked.
    roundRobinLast = (int32_t) index;
    return zones[zoneMap.zoneIndexAt (key, velocity, index)].get();
}

SampleZone* InstrumentGroup::nextStackZone (uint8_t key, uint8_t velocity) noexcept
{
    if (key > 127 || velocity > 127
         || key < loadRelaxed (params.keyLow) || key > loadRelaxed (params.keyHigh)
         || velocity < loadRelaxed (params.velocityLow) || velocity > loadRelaxed (params.velocityHigh))
    {
        // Resetting here means the next in-range note starts from its cell's first zone.
        stackCursor = 0;
        return nullptr;
    }

    // The post-increment walks the cell: for two zones, the calls return the first, the second,
    // then null, and the fourth call returns the first again.
    if (stackCursor >= 0 && (uint32_t) stackCursor < zoneMap.countAt (key, velocity))
        return zones[zoneMap.zoneIndexAt (key, velocity, (uint32_t) stackCursor++)].get();

    stackCursor = 0;
    return nullptr;
}

} // namespace vtr
