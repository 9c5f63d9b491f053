#pragma once

#include "engine/GroupParams.h"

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
    contain them, in the order the zones were added. Cells with the same zones share one
    list, so a typical instrument needs a few hundred bytes of lists besides the 32 KB
    cell table, and adding a zone touches only its own cells.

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
        and enters it into the cells its key and velocity ranges cover. False for a null
        zone. */
    bool addZone (SampleZone* zone);

    /** Deletes every zone; each zone's teardown stops every sounding voice of the
        instrument first. All cells end empty. */
    void deleteZones();

    /** Recomputes every cell from the zone list and the zones' current ranges. */
    void rebuildZoneMap();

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

    /** The zones of one cell, ignoring the group's own key and velocity range. */
    int getNumZonesAt (uint8_t key, uint8_t velocity) const noexcept;
    SampleZone* getZoneAt (uint8_t key, uint8_t velocity, int index) const noexcept;

    /** Index within its cell of the last zone chosen by Round or Random Robin; one value
        shared by all cells. */
    int32_t getRoundRobinLast() const noexcept { return roundRobinLast; }

    /** Distinct cell lists held, the empty one included (for tests and diagnostics). */
    int getNumCellLists() const noexcept { return (int) lists.size(); }

    static constexpr int numCells = 128 * 128;

private:
    struct CellList
    {
        uint32_t offset;   // into entries
        uint32_t count;
    };

    const CellList& cellFor (uint8_t key, uint8_t velocity) const noexcept
    {
        return lists[cells[((size_t) (key & 0x7f) << 7) | (size_t) (velocity & 0x7f)]];
    }

    void clearZoneMap();
    void insertIntoZoneMap (SampleZone* zone);
    void compactZoneMap();

    VInstrument& instrument;
    std::string name;
    std::vector<std::unique_ptr<SampleZone>> zones;
    int32_t roundRobinLast = 0;
    int32_t stackCursor = 0;
    std::atomic<uint32_t> coefficientGeneration { 0 };

    // The map: each cell names one list; equal lists are shared, so a cell's list id
    // changes only when a zone covering it is added.
    std::unique_ptr<uint16_t[]> cells;
    std::vector<CellList> lists;          // lists[0] is the empty list
    std::vector<SampleZone*> entries;     // the lists' zones, list after list
    size_t entriesAfterCompaction = 0;

    InstrumentGroup (const InstrumentGroup&) = delete;
    InstrumentGroup& operator= (const InstrumentGroup&) = delete;
};

} // namespace vtr
