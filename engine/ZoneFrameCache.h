#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vtr
{

/** The frames the zones of one load hold, shared and bounded.

    Zones that play the same sound share its frames: in memory one copy per sound (a
    WAVE file or an embedded block), when streaming one preload per sound and play-stream
    start (start frame and loop), one cross-fade buffer per sound and loop start, and one
    run of a short loop's passes per held frames and loop.

    Everything a load builds is charged against an allowance that grows with the file and
    with the distinct sounds it names: a fixed base, plus twice the file's size, plus for
    each distinct sound twice its own bytes (the frames its source holds, in the width the
    instrument holds them, as the charges count them). The frames, preloads, cross-fade
    buffers and loop runs of the zones, and the zones, groups and zone maps themselves
    (charged by the loader), all come out of it. The preloads of one sound are kept to about what holding
    it whole takes (its zones then share the whole sound), so an instrument whose zones play
    parts of a few sounds never comes near it; a small file that names one sound thousands
    of times in different ways, or makes its maps large, gets its zones refused once the
    allowance is spent: the loader leaves them out like missing samples, and counts them.

    Used by one loading thread; the shared frames outlive it in the zones. */
class ZoneFrameCache
{
public:
    static constexpr int64_t baseAllowance = (int64_t) 32 << 20;
    static constexpr int64_t factor = 2;
    static constexpr int64_t runAllowance = baseAllowance / 8;

    explicit ZoneFrameCache (int64_t fileBytes) noexcept;

    /** Counts a sound the first time it is named: the allowance grows by `factor` times
        its own bytes. */
    void addSound (const std::string& soundKey, int64_t ownBytes);

    /** Takes `bytes` from the allowance; false (nothing taken) when they don't fit. */
    bool charge (int64_t bytes) noexcept;

    /** Takes `bytes` for a short loop's run of passes (see SampleZone::getLoopRun): as
        charge, and only while the runs of the load stay within runAllowance. A run only
        speeds a zone up (it plays without one), so a file naming many short loops spends
        no more than that share on them and leaves the rest to the zones themselves. */
    bool chargeRun (int64_t bytes) noexcept;

    /** Whether a preload of `bytes` more keeps the preloads of a sound within its own
        bytes and an eighth; the first preload of a sound always does. */
    bool preloadFitsSound (const std::string& soundKey, int64_t bytes) const;

    /** Counts a preload held for a sound (see preloadFitsSound). */
    void countPreload (const std::string& soundKey, int64_t bytes);

    /** Frames kept under a key (see the class comment), or null. */
    std::shared_ptr<void> find (const std::string& key) const;
    void keep (const std::string& key, std::shared_ptr<void> frames);

    int64_t getAllowance() const noexcept { return allowance; }
    int64_t getCharged() const noexcept   { return charged; }
    int64_t getRunsCharged() const noexcept { return runsCharged; }

    /** What the allowance would be for a file of fileBytes that names sounds taking
        soundBytes to hold once (for checks from outside, such as the fuzzer's). */
    static int64_t allowanceFor (int64_t fileBytes, int64_t soundBytes) noexcept;

private:
    int64_t allowance;
    int64_t charged = 0;
    int64_t runsCharged = 0;
    struct Sound
    {
        int64_t ownBytes = 0;
        int64_t preloadBytes = 0;
    };

    std::map<std::string, Sound> sounds;
    std::map<std::string, std::shared_ptr<void>> frames;
};

} // namespace vtr
