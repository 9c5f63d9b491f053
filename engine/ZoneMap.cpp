/*
 * Builds a group's key-and-velocity lookup and predicts its size in advance. build clips each zone
 * to 0..127 and marks a cut at each range start and one past each end. It turns the cuts into
 * bands and lays out every grid cell's zone list in one flat array by counting, summing and
 * filling. Separate pricing state (cuts, their prefix counts, the priced ranges and a running
 * entry total) lets priceWith give what a build would take without building; clear and build both
 * reset it.
 */
#include "engine/ZoneMap.h"

#include "engine/SampleZone.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vtr
{

namespace
{
    /** Band of every position 0..127 from the cuts (cut b: a band starts at b), and the
        number of bands. */
    uint32_t bandsFromCuts (const bool* cuts, uint8_t* bandOf) noexcept
    {
        // A cut at 0 or 128 starts no new band. Example: cuts at 0, 60 and 128 put 0..59 in band 0
        // and 60..127 in band 1, and give 2.
        uint32_t band = 0;

        for (int i = 0; i < 128; ++i)
        {
            if (i > 0 && cuts[i])
                ++band;

            bandOf[i] = (uint8_t) band;
        }

        return band + 1;
    }

    /** Cuts before each position: prefix[i] = cuts among 1..i. */
    void cutPrefix (const bool* cuts, uint8_t* prefix) noexcept
    {
        // prefix[i] equals the band bandsFromCuts gives position i, so the bands a range spans are
        // the difference of two prefixes plus one.
        prefix[0] = 0;

        for (int i = 1; i < 128; ++i)
            prefix[i] = (uint8_t) (prefix[i - 1] + (cuts[i] ? 1 : 0));
    }
}

ZoneMap::ZoneMap()
{
    // clear sets the band tables, which have no initialiser, and gives cellStart the two elements
    // countAt reads for the single empty cell.
    clear();
}

bool ZoneMap::clip (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh, Rect& out) noexcept
{
    // Stored ranges may reach beyond 0..127 or be reversed; only their part inside counts.
    keyLow = std::max (keyLow, (int32_t) 0);
    keyHigh = std::min (keyHigh, (int32_t) 127);
    velocityLow = std::max (velocityLow, (int32_t) 0);
    velocityHigh = std::min (velocityHigh, (int32_t) 127);

    if (keyLow > keyHigh || velocityLow > velocityHigh)
        return false;

    out = { (uint8_t) keyLow, (uint8_t) keyHigh, (uint8_t) velocityLow, (uint8_t) velocityHigh };
    return true;
}

void ZoneMap::clear()
{
    std::fill (std::begin (keyBand), std::end (keyBand), (uint8_t) 0);
    std::fill (std::begin (velocityBand), std::end (velocityBand), (uint8_t) 0);
    velocityBands = 1;
    std::vector<uint32_t> (2, 0).swap (cellStart);
    std::vector<uint32_t>().swap (entries);

    forgetPricing();
}

int64_t ZoneMap::bytesFor (int64_t cells, int64_t entryCount) noexcept
{
    return (cells + 1 + entryCount) * (int64_t) sizeof (uint32_t);
}

int64_t ZoneMap::getBytes() const noexcept
{
    return (int64_t) (cellStart.capacity() + entries.capacity()) * (int64_t) sizeof (uint32_t);
}

//==============================================================================
void ZoneMap::build (const std::vector<std::unique_ptr<SampleZone>>& zones)
{
    // 129 entries, so the cut one past a range ending at 127 fits at index 128.
    bool keyCuts[129] = {}, velocityCuts[129] = {};
    std::vector<Rect> rects (zones.size());
    std::vector<bool> covers (zones.size(), false);

    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto& p = zones[i]->params;
        Rect r;

        // A zone lying wholly outside 0..127, or reversed, keeps its index but gets no entries.
        if (! clip (p.keyLow, p.keyHigh, p.velocityLow, p.velocityHigh, r))
            continue;

        rects[i] = r;
        covers[i] = true;
        keyCuts[r.keyLow] = keyCuts[r.keyHigh + 1] = true;
        velocityCuts[r.velocityLow] = velocityCuts[r.velocityHigh + 1] = true;
    }

    uint8_t keys[128], velocities[128];
    const auto keyBands = bandsFromCuts (keyCuts, keys);
    const auto bands = bandsFromCuts (velocityCuts, velocities);
    const auto cells = (size_t) keyBands * bands;

    // Counts first (into the slot after each cell's), then starts, then the entries in zone
    // order, each cell's start moving up as it fills; one shift puts the starts back.
    std::vector<uint32_t> starts (cells + 1, 0);
    uint64_t total = 0;

    const auto forEachCell = [&] (const Rect& r, auto&& visit)
    {
        for (uint32_t kb = keys[r.keyLow]; kb <= keys[r.keyHigh]; ++kb)
            for (uint32_t vb = velocities[r.velocityLow]; vb <= velocities[r.velocityHigh]; ++vb)
                visit ((size_t) kb * bands + vb);
    };

    for (size_t i = 0; i < zones.size(); ++i)
        if (covers[i])
            forEachCell (rects[i], [&] (size_t c) { ++starts[c + 1]; ++total; });

    // Entry positions are uint32_t; a total they could not index is reported as a failed
    // allocation.
    if (total >= std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();

    // Prefix sum: counts 2, 1, 3 in starts[1..3] become 2, 3, 6, so starts[c] is where cell c's
    // list begins.
    for (size_t c = 0; c < cells; ++c)
        starts[c + 1] += starts[c];

    std::vector<uint32_t> filled ((size_t) total);

    for (size_t i = 0; i < zones.size(); ++i)
        if (covers[i])
            forEachCell (rects[i], [&] (size_t c) { filled[starts[c]++] = (uint32_t) i; });

    for (size_t c = cells; c > 0; --c)
        starts[c] = starts[c - 1];

    starts[0] = 0;

    // The members are replaced only after every allocation and the throw above, so a failure
    // leaves the previous map in place.
    std::copy (std::begin (keys), std::end (keys), keyBand);
    std::copy (std::begin (velocities), std::end (velocities), velocityBand);
    velocityBands = bands;
    cellStart = std::move (starts);
    entries = std::move (filled);

    // Pricing covers the zones added after a build (a load builds each group once, after
    // pricing all its zones).
    forgetPricing();
}

//==============================================================================
int64_t ZoneMap::entriesOf (const Rect& r, const uint8_t* keyPrefix, const uint8_t* velocityPrefix) noexcept
{
    // A range covers one band more than the cuts inside it, after its first position.
    return (int64_t) (1 + keyPrefix[r.keyHigh] - keyPrefix[r.keyLow]) * (int64_t) (1 + velocityPrefix[r.velocityHigh] - velocityPrefix[r.velocityLow]);
}

int64_t ZoneMap::cellsOf (const bool* keyCuts, const bool* velocityCuts) noexcept
{
    // Cuts at 0 and 128 are skipped, because each band after the first begins at a cut in 1..127.
    int64_t keys = 1, velocities = 1;

    for (int i = 1; i < 128; ++i)
    {
        keys += keyCuts[i] ? 1 : 0;
        velocities += velocityCuts[i] ? 1 : 0;
    }

    return keys * velocities;
}

int64_t ZoneMap::priceWith (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const
{
    Rect r;

    // A range clipped away adds no cuts or entries, so the price is that of the zones taken so
    // far.
    if (! clip (keyLow, keyHigh, velocityLow, velocityHigh, r))
        return bytesFor (cellsOf (keyCut, velocityCut), pricedEntries);

    bool keys[129], velocities[129];
    // Works on copies so the priced state is untouched; takePriced commits the same range.
    std::copy (std::begin (keyCut), std::end (keyCut), keys);
    std::copy (std::begin (velocityCut), std::end (velocityCut), velocities);
    keys[r.keyLow] = keys[r.keyHigh + 1] = true;
    velocities[r.velocityLow] = velocities[r.velocityHigh + 1] = true;

    // No new cuts: the stored prefixes still hold, so only this range's entries are added.
    if (std::equal (keys, keys + 129, keyCut) && std::equal (velocities, velocities + 129, velocityCut))
        return bytesFor (cellsOf (keys, velocities), pricedEntries + entriesOf (r, keyPrefix, velocityPrefix));

    // New cuts split bands that earlier zones cover: every zone's entries are counted again.
    uint8_t k[128], v[128];
    cutPrefix (keys, k);
    cutPrefix (velocities, v);
    // Example: one priced zone covering everything (1 cell, 1 entry) plus a new one on keys
    // 60..127 cuts keys at 60. The first zone now has 2 entries and the new one 1, so the price is
    // bytesFor (2, 3) = 24.
    int64_t total = entriesOf (r, k, v);

    for (const auto& earlier : priced)
        total += entriesOf (earlier, k, v);

    return bytesFor (cellsOf (keys, velocities), total);
}

void ZoneMap::takePriced (int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh)
{
    Rect r;

    if (! clip (keyLow, keyHigh, velocityLow, velocityHigh, r))
        return;

    // Tested before marking, since after marking every test would pass.
    const bool newCuts = ! keyCut[r.keyLow] || ! keyCut[r.keyHigh + 1] || ! velocityCut[r.velocityLow] || ! velocityCut[r.velocityHigh + 1];
    keyCut[r.keyLow] = keyCut[r.keyHigh + 1] = true;
    velocityCut[r.velocityLow] = velocityCut[r.velocityHigh + 1] = true;
    priced.push_back (r);

    if (! newCuts)
    {
        pricedEntries += entriesOf (r, keyPrefix, velocityPrefix);
        return;
    }

    // New cuts change how many bands earlier ranges span, so the prefixes and the total are
    // rebuilt over every priced range, the one just pushed included.
    cutPrefix (keyCut, keyPrefix);
    cutPrefix (velocityCut, velocityPrefix);
    pricedEntries = 0;

    for (const auto& each : priced)
        pricedEntries += entriesOf (each, keyPrefix, velocityPrefix);
}

void ZoneMap::forgetPricing() noexcept
{
    priced.clear();
    // shrink_to_fit asks to give back the priced ranges' memory once a group is built.
    priced.shrink_to_fit();
    std::fill (std::begin (keyCut), std::end (keyCut), false);
    std::fill (std::begin (velocityCut), std::end (velocityCut), false);
    cutPrefix (keyCut, keyPrefix);
    cutPrefix (velocityCut, velocityPrefix);
    pricedEntries = 0;
}

} // namespace vtr
