#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vtr
{

class SampleZone;

/** A group's map from key and velocity to the zones that cover them, in zone order.

    Zones are rectangles of keys and velocities, so the 128 x 128 cells fall into a grid of
    key bands by velocity bands, cut wherever a zone's range begins or ends; the cells of
    one grid cell have the same zones. The map keeps one list per grid cell, built in one
    pass once the zones are known. Its size is the grid plus one entry for every grid cell
    each zone covers, so a group of a few wide zones takes a few bytes, and nothing is
    copied as zones are added: building is linear in the entries it writes.

    While a load adds zones, priceWith tells what the map would take with one more zone,
    so the load can charge it before the zone is taken. */
class ZoneMap
{
public:
    ZoneMap();

    /** Rebuilds the map from the zones' current ranges (zone i of the list is entry i). */
    void build (const std::vector<std::unique_ptr<SampleZone>>& zones);

    /** The empty map, and no zones priced. */
    void clear();

    /** Zones covering a cell, and the list index of the i-th of them (i below the count).
        Keys and velocities above 127 cover nothing. */
    uint32_t countAt (uint8_t key, uint8_t velocity) const noexcept
    {
        if (key > 127 || velocity > 127)
            return 0;

        const auto c = cellOf (key, velocity);
        return cellStart[c + 1] - cellStart[c];
    }

    uint32_t zoneIndexAt (uint8_t key, uint8_t velocity, uint32_t i) const noexcept
    {
        return entries[cellStart[cellOf (key, velocity)] + i];
    }

    /** Grid cells of the built map (1 when it is empty). */
    int getNumGridCells() const noexcept { return (int) cellStart.size() - 1; }

    /** What the built map holds, in bytes, beyond the object itself. */
    int64_t getBytes() const noexcept;

    //==============================================================================
    /** Bytes the map would take, built, with the priced zones so far and one more of
        this range. Cheap unless the range cuts new bands (at most 256 times per group
        for zones that are then taken). */
    int64_t priceWith (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const;

    /** Adds a zone of this range to the priced zones (after priceWith for the same range). */
    void takePriced (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh);

    /** Drops the priced zones (a build does too). */
    void forgetPricing() noexcept;

    /** Bytes of a built map with cells grid cells and entries entries. */
    static int64_t bytesFor (int64_t cells, int64_t entries) noexcept;

private:
    struct Rect
    {
        uint8_t keyLow, keyHigh, velocityLow, velocityHigh;
    };

    static bool clip (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh, Rect& out) noexcept;

    uint32_t cellOf (uint8_t key, uint8_t velocity) const noexcept
    {
        return (uint32_t) keyBand[key & 0x7f] * velocityBands + velocityBand[velocity & 0x7f];
    }

    static int64_t entriesOf (const Rect& r, const uint8_t* keyPrefix, const uint8_t* velocityPrefix) noexcept;
    static int64_t cellsOf (const bool* keyCuts, const bool* velocityCuts) noexcept;

    // The built map: band of every key and velocity, and per grid cell (key band major)
    // the start of its list in entries; cellStart has one more element for the end.
    uint8_t keyBand[128];
    uint8_t velocityBand[128];
    uint32_t velocityBands = 1;
    std::vector<uint32_t> cellStart;
    std::vector<uint32_t> entries;

    // Pricing: the ranges taken so far and the cuts they make (cut b: a band starts at b).
    std::vector<Rect> priced;
    bool keyCut[129] = {};
    bool velocityCut[129] = {};
    uint8_t keyPrefix[128] = {};     // cuts among 1..i, for the cuts above
    uint8_t velocityPrefix[128] = {};
    int64_t pricedEntries = 0;
};

} // namespace vtr
