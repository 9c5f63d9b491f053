// Fuzz target: an instrument file's bytes with an embedded sample block at a
// fuzzer-chosen offset, opened and read in both sample types and played through a
// sample zone.

#include "FuzzSupport.h"
#include "ZoneFuzzing.h"

#include "engine/EngineTables.h"
#include "engine/VEmbeddedSoundFile.h"

#include <cstdlib>
#include <vector>

using namespace vtr;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    buildEngineTables();
    fuzz::fuzzInstrument();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    const auto settings = fuzz::consumeZoneSettings (in);
    const auto offset = in.ConsumeIntegralInRange<int64_t> (-8, 64);
    const auto seekTo = fuzz::consumeFramePoint (in);
    const auto bytes = in.ConsumeRemainingBytes<uint8_t>();

    fuzz::MemoryFile file (bytes.data(), bytes.size());
    FILE* stream = file.getStream();

    if (stream == nullptr)
        return 0;

    VEmbeddedSoundFile block;

    if (block.open ("", stream, offset))
    {
        const auto frames = block.getNumFrames();
        const auto channels = (size_t) block.getNumChannels();

        // Nothing may be counted that the file doesn't hold.
        if (channels < 1 || channels > 2 || 24 + (uint64_t) offset + frames * channels * (uint64_t) block.getBytesPerSample() > bytes.size())
            std::abort();

        std::vector<int16_t> asInt16 ((size_t) frames * channels + 2);
        std::vector<float> asFloat ((size_t) frames * channels + 2);
        block.seek (0);
        block.readInt16 (asInt16.data(), frames);
        block.seek (0);
        block.readFloat (asFloat.data(), frames + 1);
        block.seek (seekTo);
        block.readInt16 (asInt16.data(), 1);
    }

    fuzz::exerciseZone (settings, "", stream, offset);
    return 0;
}
