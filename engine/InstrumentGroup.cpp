#include "engine/InstrumentGroup.h"

#include "engine/EngineEnums.h"
#include "engine/RelaxedAccess.h"
#include "engine/SampleZone.h"
#include "platform/Random.h"

#include <algorithm>

namespace vtr
{

namespace
{
    constexpr uint16_t noList = 0xffff;

    // Cell list ids are 16 bits; one insertion creates at most one new list per cell.
    constexpr size_t maxListIds = 0x10000 - 1;

    /** A zone's inclusive range clipped to 0..127; empty (low > high) when it covers
        nothing there. */
    void clipRange (int32_t low, int32_t high, int& outLow, int& outHigh) noexcept
    {
        outLow = std::max (low, (int32_t) 0);
        outHigh = std::min (high, (int32_t) 127);
    }
}

InstrumentGroup::InstrumentGroup (VInstrument& owner, const std::string& groupName)
    : params (makeDefaultGroupParams()), instrument (owner), name (groupName),
      cells (new uint16_t[numCells])
{
    clearZoneMap();
}

InstrumentGroup::~InstrumentGroup()
{
    deleteZones();
}

//==============================================================================
bool InstrumentGroup::addZone (SampleZone* zone)
{
    if (zone == nullptr)
        return false;

    std::unique_ptr<SampleZone> owned (zone);
    zones.push_back (std::move (owned));
    auto* z = zone;
    z->group = this;
    z->updateCoefficients();
    insertIntoZoneMap (z);
    return true;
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
    clearZoneMap();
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
void InstrumentGroup::clearZoneMap()
{
    std::fill (cells.get(), cells.get() + numCells, (uint16_t) 0);
    lists.assign (1, CellList { 0, 0 });
    entries.clear();
    entriesAfterCompaction = 0;
}

void InstrumentGroup::rebuildZoneMap()
{
    clearZoneMap();

    for (auto& zone : zones)
        insertIntoZoneMap (zone.get());
}

void InstrumentGroup::insertIntoZoneMap (SampleZone* zone)
{
    int keyLow, keyHigh, velocityLow, velocityHigh;
    clipRange (zone->params.keyLow, zone->params.keyHigh, keyLow, keyHigh);
    clipRange (zone->params.velocityLow, zone->params.velocityHigh, velocityLow, velocityHigh);

    if (keyLow > keyHigh || velocityLow > velocityHigh)
        return;

    // Lists replaced by earlier insertions linger until a compaction drops them; keep
    // them below the live size (plus some slack) and the ids within 16 bits.
    if (lists.size() + numCells > maxListIds || entries.size() > 2 * entriesAfterCompaction + 65536)
        compactZoneMap();

    // Every cell of the zone's rectangle gets its list with the zone appended. Cells that
    // shared a list before share the new one, so each distinct list is copied once.
    std::vector<uint16_t> replacement (lists.size(), noList);

    for (int k = keyLow; k <= keyHigh; ++k)
    {
        auto* row = cells.get() + (k << 7);

        for (int v = velocityLow; v <= velocityHigh; ++v)
        {
            const auto old = row[v];

            if (replacement[old] == noList)
            {
                const auto source = lists[old];

                // Grown geometrically, and before the copy reads from the same storage.
                if (entries.capacity() < entries.size() + source.count + 1)
                    entries.reserve (std::max (2 * entries.capacity(), entries.size() + source.count + 1));

                const auto offset = (uint32_t) entries.size();

                for (uint32_t i = 0; i < source.count; ++i)
                    entries.push_back (entries[source.offset + i]);

                entries.push_back (zone);
                replacement[old] = (uint16_t) lists.size();
                lists.push_back (CellList { offset, source.count + 1 });
            }

            row[v] = replacement[old];
        }
    }
}

void InstrumentGroup::compactZoneMap()
{
    std::vector<uint16_t> renumbered (lists.size(), noList);
    std::vector<CellList> keptLists;
    std::vector<SampleZone*> keptEntries;

    keptLists.push_back (CellList { 0, 0 });
    renumbered[0] = 0;

    for (int c = 0; c < numCells; ++c)
    {
        const auto old = cells[(size_t) c];

        if (renumbered[old] == noList)
        {
            const auto source = lists[old];
            renumbered[old] = (uint16_t) keptLists.size();
            keptLists.push_back (CellList { (uint32_t) keptEntries.size(), source.count });
            keptEntries.insert (keptEntries.end(), entries.begin() + source.offset,
                                entries.begin() + source.offset + source.count);
        }

        cells[(size_t) c] = renumbered[old];
    }

    lists = std::move (keptLists);
    entries = std::move (keptEntries);
    entriesAfterCompaction = entries.size();
}

//==============================================================================
int InstrumentGroup::getNumZonesAt (uint8_t key, uint8_t velocity) const noexcept
{
    if (key > 127 || velocity > 127)
        return 0;

    return (int) cellFor (key, velocity).count;
}

SampleZone* InstrumentGroup::getZoneAt (uint8_t key, uint8_t velocity, int index) const noexcept
{
    if (key > 127 || velocity > 127 || index < 0)
        return nullptr;

    const auto& cell = cellFor (key, velocity);
    return (uint32_t) index < cell.count ? entries[cell.offset + (uint32_t) index] : nullptr;
}

SampleZone* InstrumentGroup::pickZone (uint8_t key, uint8_t velocity) noexcept
{
    // Stored ranges may reach beyond 0..127; data bytes never do, but the cell index is
    // only formed from values that passed both tests.
    if (key > 127 || velocity > 127
         || key < loadRelaxed (params.keyLow) || key > loadRelaxed (params.keyHigh)
         || velocity < loadRelaxed (params.velocityLow) || velocity > loadRelaxed (params.velocityHigh))
        return nullptr;

    const auto& cell = cellFor (key, velocity);
    const auto n = cell.count;

    if (n == 0)
        return nullptr;

    const auto selection = loadRelaxed (params.zoneSelection);
    uint32_t index;

    if (selection < selectRandomRobin)
    {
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

    roundRobinLast = (int32_t) index;
    return entries[cell.offset + index];
}

SampleZone* InstrumentGroup::nextStackZone (uint8_t key, uint8_t velocity) noexcept
{
    if (key > 127 || velocity > 127
         || key < loadRelaxed (params.keyLow) || key > loadRelaxed (params.keyHigh)
         || velocity < loadRelaxed (params.velocityLow) || velocity > loadRelaxed (params.velocityHigh))
    {
        stackCursor = 0;
        return nullptr;
    }

    const auto& cell = cellFor (key, velocity);

    if (stackCursor >= 0 && (uint32_t) stackCursor < cell.count)
        return entries[cell.offset + (uint32_t) stackCursor++];

    stackCursor = 0;
    return nullptr;
}

} // namespace vtr
