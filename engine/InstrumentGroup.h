#pragma once

#include "engine/GroupParams.h"
#include "engine/ZoneMap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtr
{

class SampleZone;
class VInstrument;

/** A layer of an instrument: sample zones that answer notes together, with shared
    trigger rules, envelope scales, level, pan, tuning and output pair (its GroupParams,
    which come first so the record can be copied to and from files and saved state as one
    block).

    Each group maps every key and velocity (128 x 128 cells) to the zones whose ranges
    contain them, in the order the zones were added (see ZoneMap: its size follows the
    zones, not the cells, and a load builds it once per group).

    Threads: zones are added and deleted by the loader while audio processing is
    suspended; pickZone and nextStackZone run on the audio thread (they move the group's
    two cursors); updateZoneCoefficients runs on whichever thread changed a parameter. */
class InstrumentGroup
{
public:
    InstrumentGroup (VInstrument& owner, const std::string& name);
    ~InstrumentGroup();

    GroupParams params;

    const std::string& getName() const noexcept { return name; }
    void setName (const std::string& newName) { name = newName; }

    VInstrument& getInstrument() const noexcept { return instrument; }

    //==============================================================================
    /** Takes ownership of the zone, points it at this group, recomputes its coefficients
        and rebuilds the map with it. False for a null zone. */
    bool addZone (SampleZone* zone);

    /** addZone without the map: a load adds a group's zones this way and then rebuilds
        the map once. Until then the map holds the zones before (the audio thread is not
        rendering during a load). */
    bool addZoneLeavingMap (SampleZone* zone);

    /** Deletes every zone; each zone's teardown stops every sounding voice of the
        instrument first. All cells end empty. */
    void deleteZones();

    /** Recomputes every cell from the zone list and the zones' current ranges. */
    void rebuildZoneMap();

    /** Bytes the map would hold, built, with the zones taken through addZoneLeavingMap
        since the last build and one more of this zone's ranges; and what it holds now. */
    int64_t zoneMapBytesWith (const SampleZone& zone) const;
    int64_t getZoneMapBytes() const noexcept { return zoneMap.getBytes(); }

    /** Recomputes what the zones derive from the group and the instrument. */
    void updateZoneCoefficients();

    /** Marks what the zones derive from the group as out of date without recomputing it;
        each zone recomputes it when asked to (SampleZone::refreshCoefficients). */
    void invalidateZoneCoefficients() noexcept { coefficientGeneration.fetch_add (1, std::memory_order_relaxed); }

    /** Changes with every invalidateZoneCoefficients. Any thread. */
    uint32_t getCoefficientGeneration() const noexcept { return coefficientGeneration.load (std::memory_order_relaxed); }

    int getNumZones() const noexcept { return (int) zones.size(); }
    SampleZone* getZone (int index) const noexcept;

    //==============================================================================
    /** The zone for a note, chosen by zoneSelection: Round Robin (and Stack or any value
        below 2) steps through the cell; Random Robin draws but never repeats the last
        choice when the cell holds two or more zones; Total Random (and any value above 3)
        draws freely. Null outside the group's key or velocity range or for an empty cell.
        Audio thread. */
    SampleZone* pickZone (uint8_t key, uint8_t velocity) noexcept;

    /** Stack: the next zone of the note's cell, in the order they were added; null after
        the last one, and the next call starts again from the first. Audio thread. */
    SampleZone* nextStackZone (uint8_t key, uint8_t velocity) noexcept;

    /** Ends a Stack iteration early: the next note starts again from the cell's first zone. */
    void restartStack() noexcept { stackCursor = 0; }

    /** Whether the instrument's active set holds the group. The instrument keeps this under
        its groups lock, so that activating a group tests a flag instead of searching the
        set (every event activates every group that always answers). */
    bool isInActiveSet() const noexcept { return inActiveSet; }
    void setInActiveSet (bool isIn) noexcept { inActiveSet = isIn; }

    /** The zones of one cell, ignoring the group's own key and velocity range. */
    int getNumZonesAt (uint8_t key, uint8_t velocity) const noexcept;
    SampleZone* getZoneAt (uint8_t key, uint8_t velocity, int index) const noexcept;

    /** Index within its cell of the last zone chosen by Round or Random Robin; one value
        shared by all cells. */
    int32_t getRoundRobinLast() const noexcept { return roundRobinLast; }

    /** Cell lists held: cells of the map's grid (1 for an empty map). For tests and
        diagnostics. */
    int getNumCellLists() const noexcept { return zoneMap.getNumGridCells(); }

    static constexpr int numCells = 128 * 128;

private:
    VInstrument& instrument;
    std::string name;
    std::vector<std::unique_ptr<SampleZone>> zones;
    int32_t roundRobinLast = 0;
    int32_t stackCursor = 0;
    bool inActiveSet = false;
    std::atomic<uint32_t> coefficientGeneration { 0 };

    ZoneMap zoneMap;

    InstrumentGroup (const InstrumentGroup&) = delete;
    InstrumentGroup& operator= (const InstrumentGroup&) = delete;
};

} // namespace vtr
