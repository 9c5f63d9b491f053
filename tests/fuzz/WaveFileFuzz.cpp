// Fuzz target: a WAVE file from the fuzzer's bytes, opened, read whole in both sample
// types, read from fuzzer-chosen frames, written back as an embedded block, and played
// through a sample zone.

#include "FuzzSupport.h"
#include "ZoneFuzzing.h"

#include "engine/EngineTables.h"
#include "engine/VEmbeddedSoundFile.h"
#include "engine/VWaveFile.h"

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
    const auto seekTo = fuzz::consumeFramePoint (in);
    const auto bytes = in.ConsumeRemainingBytes<uint8_t>();

    fuzz::MemoryFile file (bytes.data(), bytes.size());

    if (! file.isValid())
        return 0;

    VWaveFile wave;

    if (wave.open (file.getPath()))
    {
        const auto frames = wave.getNumFrames();
        const auto channels = (size_t) wave.getNumChannels();

        // The frame count can't exceed what the file holds.
        if (channels < 1 || channels > 2 || frames * channels > bytes.size())
            std::abort();

        std::vector<int16_t> asInt16 ((size_t) frames * channels + 2);
        std::vector<float> asFloat ((size_t) frames * channels + 2);

        wave.seek (0);
        if (wave.readInt16 (asInt16.data(), frames) > frames)
            std::abort();

        wave.seek (0);
        if (wave.readFloat (asFloat.data(), frames + 1) > frames)
            std::abort();

        wave.seek (seekTo);
        wave.readFloat (asFloat.data(), 1);
        wave.close();
        wave.reopen();

        (void) wave.getFileName();

        fuzz::MemoryFile out (nullptr, 0);

        if (out.isValid())
        {
            if (auto* stream = std::fopen (out.getPath().c_str(), "wb"))
            {
                wave.writeToFile (stream, (int32_t) (seekTo & 7));
                std::fclose (stream);
            }
        }
    }

    fuzz::exerciseZone (settings, file.getPath(), nullptr, 0);
    return 0;
}
