// Reading a whole instrument from its file into the engine.
#include "engine/VInstrument.h"

#include "engine/EngineLimits.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VEmbeddedSoundFile.h"
#include "engine/VSoundFile.h"
#include "engine/VWaveFile.h"
#include "engine/VtnFormat.h"
#include "engine/ZoneFrameCache.h"
#include "engine/ZoneMap.h"

#include <cstring>
#include <map>
#include <mutex>

namespace vtr
{

namespace
{
    // The smallest a group entry or a sample entry can be: an empty name and the records
    // that follow it. Counts are bounded by what the rest of the file can hold.
    constexpr int64_t minGroupEntryBytes = 1 + (int64_t) sizeof (GroupParams) + 4;
    constexpr int64_t minSampleEntryBytes = 1 + (int64_t) sizeof (ZoneParams);
    constexpr int maxFailedPrompts = 3;

    /** What a group takes before its zones: the object, its name and an empty map. */
    int64_t groupBytes (const std::string& name) noexcept
    {
        return (int64_t) sizeof (InstrumentGroup) + (int64_t) name.size() + ZoneMap::bytesFor (1, 0) + 64;
    }

    /** What a zone takes besides its frames and its map entries: the object, its sound
        source with its path, its place in the group's list (grown by doubling) and the
        allocator's own bookkeeping. */
    int64_t zoneBytes (const std::string& path) noexcept
    {
        constexpr auto source = std::max (sizeof (VWaveFile), sizeof (VEmbeddedSoundFile));
        return (int64_t) (sizeof (SampleZone) + source + 2 * sizeof (void*)) + 2 * (int64_t) path.size() + 128;
    }

    int64_t boundedCount (int32_t stored, const VtnStream& in, int64_t minEntryBytes)
    {
        if (stored <= 0)
            return 0;

        return std::min<int64_t> (stored, in.remaining() / minEntryBytes);
    }

    bool readMagic (VtnStream& in)
    {
        char magic[4] = {};
        return in.read (magic, 4) == 4 && std::memcmp (magic, vtnMagic, 4) == 0;
    }

    /** The number of bytes a sample block occupies, from its header; never past the file. */
    int64_t blockLength (const EmbeddedSampleHeader& header, bool instrument16Bit, int64_t available)
    {
        // Step over a block by its own sample format when it names a valid one: a block
        // that disagrees with the instrument's sample width is still one block.
        const int64_t width = (header.format == 2 || header.format == 4) ? header.format : (instrument16Bit ? 2 : 4);
        const int64_t header24 = (int64_t) sizeof (EmbeddedSampleHeader);

        if (header.channels <= 0 || header.frames <= 0)
            return std::min (header24, available);

        const auto dataLimit = available - header24;

        if (dataLimit <= 0)
            return std::max<int64_t> (0, available);

        // channels x frames x width, compared without overflow against what remains.
        const auto perFrame = width * (int64_t) header.channels;

        if (header.frames > dataLimit / perFrame)
            return available;

        return header24 + header.frames * perFrame;
    }

    /** Steps over the sample block that starts at the stream's position. */
    void skipBlock (VtnStream& in, bool instrument16Bit)
    {
        const auto pos = in.getPosition();
        uint8_t headerBytes[sizeof (EmbeddedSampleHeader)] = {};
        in.read (headerBytes, sizeof (headerBytes));
        in.seek (pos + blockLength (decodeEmbeddedSampleHeader (headerBytes), instrument16Bit, in.getSize() - pos));
    }

    /** Reads on over `groups` group entries, the first one's name already read, without
        building anything, and returns the sample entries they hold: the zones of groups
        that a load leaves out. */
    int64_t countEntriesOfGroups (VtnStream& in, int64_t groups, bool embedded, bool blocks16Bit,
                                  std::map<std::string, int64_t>& blockPositions)
    {
        int64_t entries = 0;

        for (int64_t g = 0; g < groups; ++g)
        {
            if (g > 0)
                in.readString (vtnTextLimit);

            in.skip ((int64_t) sizeof (GroupParams));

            for (auto count = boundedCount (in.readInt32(), in, minSampleEntryBytes); count > 0; --count, ++entries)
            {
                const auto storedPath = in.readString (vtnTextLimit);

                if (embedded && blockPositions.emplace (storedPath, in.getPosition()).second)
                    skipBlock (in, blocks16Bit);

                in.skip ((int64_t) sizeof (ZoneParams));
            }
        }

        return entries;
    }
}

//==============================================================================
uint32_t VInstrument::readFileHeader (const std::string& path, std::string& out, bool wantAuthor)
{
    FILE* file = openFileForReading (path);

    if (file == nullptr)
        return 0;

    VtnStream in (file);
    uint32_t colour = 0;

    if (readMagic (in))
    {
        in.readInt32();
        in.readByte();
        auto name = in.readString (vtnTextLimit);
        auto author = in.readString (vtnTextLimit);
        out = wantAuthor ? author : name;

        InstrumentParams record;
        std::memset (&record, 0, sizeof (record));
        in.read (&record, sizeof (record));
        colour = record.themeColour;
    }

    std::fclose (file);
    return colour;
}

//==============================================================================
bool VInstrument::loadFromFile (const std::string& path)
{
    FILE* file = openFileForReading (path);

    if (file == nullptr)
        return false;

    VtnStream in (file);

    // A file that is not an instrument is refused before anything of the playing
    // instrument is touched.
    if (! readMagic (in) || in.readInt32() < vtnMinimumVersion)
    {
        std::fclose (file);
        return false;
    }

    // Keep the streaming thread away from the voices, groups and zones rebuilt below.
    const std::lock_guard<std::recursive_mutex> rebuilding (rebuildLock);
    zonesLeftOut.store (0, std::memory_order_relaxed);

    clearInstrument();
    resetControllers();

    const bool embedded = in.readByte() != 0;

    name = in.readString (vtnTextLimit);
    author = in.readString (vtnTextLimit);
    in.read (&params, sizeof (params));
    info = in.readString (vtnTextLimit);

    const auto storedImageSize = in.readInt32();
    const auto imageBytes = (int32_t) std::min<int64_t> (std::max (0, storedImageSize), in.remaining());

    if (imageBytes > 0)
    {
        imageData.reset (new uint8_t[(size_t) imageBytes]);
        imageSize = (int32_t) in.read (imageData.get(), (size_t) imageBytes);
    }

    layoutXml = in.readString (vtnLayoutLimit);

    for (auto extras = boundedCount (in.readInt32(), in, 1); extras > 0; --extras)
        in.readString (vtnTextLimit);

    applyStoredSettings();
    buildVoicePool();

    if (embedded)
        embeddedFile.reset (file);

    const bool blocks16Bit = params.sample16Bit != 0;
    std::map<std::string, int64_t> blockPositions;

    // Zones of one sound share its frames, and what the zones hold is bounded by what the
    // file and the sounds it names justify (see ZoneFrameCache).
    ZoneFrameCache frames (in.getSize());
    int failedPrompts = 0;
    bool cancelled = false;
    int64_t leftOut = 0;

    const auto groupCount = boundedCount (in.readInt32(), in, minGroupEntryBytes);

    for (int64_t g = 0; g < groupCount && ! cancelled; ++g)
    {
        auto groupName = in.readString (vtnTextLimit);

        // Groups beyond the allowance are left out, and with them the rest of the file
        // (read on only to count its zones).
        if (! frames.charge (groupBytes (groupName)))
        {
            leftOut += countEntriesOfGroups (in, groupCount - g, embedded, blocks16Bit, blockPositions);
            break;
        }

        auto* group = addGroup (groupName);
        in.read (&group->params, sizeof (GroupParams));

        const auto sampleCount = boundedCount (in.readInt32(), in, minSampleEntryBytes);
        int64_t mapBytes = ZoneMap::bytesFor (1, 0);
        bool groupRefused = false;

        for (int64_t s = 0; s < sampleCount; ++s)
        {
            const auto storedPath = in.readString (vtnTextLimit);
            const auto resolved = resolveSamplePath (storedPath, path);
            std::unique_ptr<SampleZone> zone;

            if (embedded)
            {
                const auto pos = in.getPosition();
                const auto known = blockPositions.find (storedPath);

                if (known != blockPositions.end())
                {
                    if (! groupRefused)
                        zone = std::make_unique<SampleZone> (this, std::string(), file, known->second, &frames);
                }
                else
                {
                    // Registered even for a zone that is left out: later entries play it.
                    blockPositions.emplace (storedPath, pos);

                    if (! groupRefused)
                        zone = std::make_unique<SampleZone> (this, std::string(), file, pos, &frames);

                    skipBlock (in, blocks16Bit);
                }
            }
            else if (! groupRefused)
            {
                zone = std::make_unique<SampleZone> (this, resolved, nullptr, 0, &frames);
            }

            if (delegate != nullptr
                && ! delegate->loadProgress ((float) ((double) g + (double) s / (double) sampleCount) / (float) groupCount,
                                             group->getName(), storedPath))
            {
                cancelled = true;
                break;
            }

            if (groupRefused)
            {
                in.skip ((int64_t) sizeof (ZoneParams));
                ++leftOut;
                continue;
            }

            if (! zone->isOpened())
            {
                zone->release();
                zone.reset();

                if (delegate != nullptr && failedPrompts < maxFailedPrompts)
                {
                    char answer[512] = {};
                    delegate->locateMissingSample (resolved, answer);
                    answer[511] = 0;

                    if (answer[0] != 0)
                        zone = std::make_unique<SampleZone> (this, std::string (answer), nullptr, 0, &frames);

                    if (zone == nullptr || ! zone->isOpened())
                    {
                        if (zone != nullptr)
                            zone->release();

                        zone.reset();
                        ++failedPrompts;
                    }
                }
            }

            if (zone == nullptr)
            {
                in.skip ((int64_t) sizeof (ZoneParams));
                continue;
            }

            in.read (&zone->params, sizeof (ZoneParams));
            zone->clampLoopPoints();

            // Beyond the load's allowance a zone gets no frames, or no place in the group:
            // it is left out like a sample that can't be found, and the load goes on. Once
            // the group is refused a zone, its remaining zones are left out unread (pricing
            // a zone that cuts the map anew counts all the group's zones again).
            const auto mapBytesWith = zone->hasFrames() ? group->zoneMapBytesWith (*zone) : mapBytes;

            if (! zone->hasFrames() || ! frames.charge (zoneBytes (storedPath) + std::max<int64_t> (0, mapBytesWith - mapBytes)))
            {
                groupRefused = zone->hasFrames();
                zone->release();
                ++leftOut;
                continue;
            }

            mapBytes = std::max (mapBytes, mapBytesWith);
            group->addZoneLeavingMap (zone.release());
        }

        group->rebuildZoneMap();

        if (cancelled)
            break;

        group->updateZoneCoefficients();

        if (loadRelaxed (group->params.active) == 1)
            activateGroup (group);
    }

    if (! embedded)
        std::fclose (file);

    // A cancelled load keeps the groups read so far; either way the instrument must be
    // left playable, with a group to answer notes when it has any.
    if (getNumActiveGroups() == 0)
        activateGroup (getGroup (0));

    selectGroup (0);
    updateParameters();
    zonesLeftOut.store ((int) std::min<int64_t> (leftOut, INT32_MAX), std::memory_order_relaxed);
    return ! cancelled;
}

//==============================================================================
void VInstrument::applyStoredSettings()
{
    params.streamBufferFrames = params.storedStreamBufferFrames;
    params.sample16Bit = params.storedSample16Bit;
    params.streaming = params.storedStreaming;
    params.voiceCount = params.storedVoiceCount;
}

} // namespace vtr
