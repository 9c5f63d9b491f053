/*
 * Keeps one load's byte budget and its shared frames. The allowance starts from the file size and
 * grows once per distinct sound key. Charges, and run charges under their own cap, come out of it
 * only while they fit, and each sound's preload total is checked against that sound's bytes.
 * preloadFitsSound allows, and countPreload ignores, any key not yet passed to addSound.
 */
#include "engine/ZoneFrameCache.h"

#include <algorithm>
#include <limits>

namespace vtr
{

namespace
{
    int64_t saturatingAdd (int64_t a, int64_t b) noexcept
    {
        return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
    }

    int64_t saturatingTimes (int64_t a, int64_t k) noexcept
    {
        return a > std::numeric_limits<int64_t>::max() / k ? std::numeric_limits<int64_t>::max() : a * k;
    }
}

int64_t ZoneFrameCache::allowanceFor (int64_t fileBytes, int64_t soundBytes) noexcept
{
    // Negative sizes count as 0; a 1 MiB file alone gives 32 + 2 = 34 MiB.
    return saturatingAdd (baseAllowance, saturatingTimes (saturatingAdd (std::max<int64_t> (fileBytes, 0),
                                                                          std::max<int64_t> (soundBytes, 0)), factor));
}

ZoneFrameCache::ZoneFrameCache (int64_t fileBytes) noexcept
    : allowance (allowanceFor (fileBytes, 0))
{
}

void ZoneFrameCache::addSound (const std::string& soundKey, int64_t holdingBytes)
{
    // Only the first naming of a key grows the allowance; later ones change nothing, even with
    // other sizes.
    if (sounds.emplace (soundKey, Sound { holdingBytes, 0 }).second)
        allowance = saturatingAdd (allowance, saturatingTimes (std::max<int64_t> (holdingBytes, 0), factor));
}

bool ZoneFrameCache::charge (int64_t bytes) noexcept
{
    // Comparing against allowance - charged avoids overflowing charged + bytes.
    if (bytes < 0 || bytes > allowance - charged)
        return false;

    charged += bytes;
    return true;
}

bool ZoneFrameCache::chargeRun (int64_t bytes) noexcept
{
    // When charge refuses, runsCharged is left as it was.
    if (bytes < 0 || bytes > runAllowance - runsCharged || ! charge (bytes))
        return false;

    runsCharged += bytes;
    return true;
}

bool ZoneFrameCache::preloadFitsSound (const std::string& soundKey, int64_t bytes) const
{
    const auto it = sounds.find (soundKey);

    if (it == sounds.end() || it->second.preloadBytes == 0)
        return true;

    // An eighth more than the sound itself: slices that share a frame or two with their
    // neighbours, or overlap them a little, stay preloads.
    const auto& sound = it->second;
    // Example: a sound of 800 bytes with 600 already preloaded is capped at 900, so 300 more fit.
    return bytes <= saturatingAdd (sound.ownBytes, sound.ownBytes / 8) - sound.preloadBytes;
}

void ZoneFrameCache::countPreload (const std::string& soundKey, int64_t bytes)
{
    if (auto it = sounds.find (soundKey); it != sounds.end())
        it->second.preloadBytes = saturatingAdd (it->second.preloadBytes, std::max<int64_t> (bytes, 0));
}

std::shared_ptr<void> ZoneFrameCache::find (const std::string& key) const
{
    const auto it = frames.find (key);
    return it != frames.end() ? it->second : nullptr;
}

void ZoneFrameCache::keep (const std::string& key, std::shared_ptr<void> kept)
{
    frames[key] = std::move (kept);
}

} // namespace vtr
