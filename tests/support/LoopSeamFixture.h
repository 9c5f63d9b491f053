// A looped tone as an instrument maker records one, held whole (a sound no longer than a
// stream) or streamed (the same frames at the start of a longer sound), from a WAVE file,
// an embedded int16 block or an embedded float block: the fixtures of the tests that hold
// the two against each other, in the engine and through the built binaries.
#pragma once

#include "support/VtnWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vtr::test::seam
{

enum class Format { wave, embeddedInt16, embeddedFloat };

inline const char* nameOf (Format f)
{
    return f == Format::wave ? "WAVE file" : f == Format::embeddedInt16 ? "embedded int16" : "float frames";
}

inline const char* kindName (int32_t kind)
{
    return kind == 0 ? "Low" : kind == 1 ? "Mid" : "High";
}

/** `frames` interleaved int16 frames of a tone of five harmonics of 220 Hz at `rate` that
    decays over the sound; a second channel holds the same partials in another phase. */
inline std::vector<int16_t> decayingTone (int frames, int channels, double rate = 48000.0)
{
    std::vector<int16_t> out ((size_t) frames * (size_t) channels);
    const double w = 2.0 * M_PI * 220.0 / rate;

    for (int n = 0; n < frames; ++n)
    {
        const double envelope = std::exp (-(double) n / 60000.0);

        for (int c = 0; c < channels; ++c)
        {
            double v = 0.0;

            for (int h = 1; h <= 5; ++h)
                v += 0.36 / h * std::sin (h * w * n + c * 0.7 * h);

            out[(size_t) n * (size_t) channels + (size_t) c] = (int16_t) std::lround (32767.0 * envelope * v);
        }
    }

    return out;
}

/** A 16-bit PCM WAVE file of interleaved frames. */
inline std::vector<uint8_t> wave16 (const std::vector<int16_t>& values, int channels, int rate)
{
    std::vector<uint8_t> out;
    const auto text = [&] (const char* id) { out.insert (out.end(), id, id + 4); };
    const auto dataBytes = (uint64_t) values.size() * 2;
    const auto frameBytes = (uint64_t) channels * 2;

    text ("RIFF"); putInt (out, 36 + dataBytes, 4); text ("WAVE");
    text ("fmt "); putInt (out, 16, 4); putInt (out, 1, 2); putInt (out, (uint64_t) channels, 2);
    putInt (out, (uint64_t) rate, 4); putInt (out, (uint64_t) rate * frameBytes, 4); putInt (out, frameBytes, 2); putInt (out, 16, 2);
    text ("data"); putInt (out, dataBytes, 4);

    for (auto v : values)
        putInt (out, (uint16_t) v, 2);

    return out;
}

/** One looped zone over every key, in a streaming instrument. */
struct LoopedSound
{
    Format format = Format::wave;
    int channels = 1;
    int rate = 48000;
    int32_t interpolation = 2;
    int32_t streamFrames = 44100;
    int32_t rootKey = 60;
    int32_t playMode = 2;
    uint64_t startFrame = 0, endFrame = 0, loopStart = 0, loopEnd = 0;
    bool crossfade = true;
    float fineTuneCents = 0.0f;
    bool floatFrames = false;   // the instrument holds float frames (always for float blocks)

    /** The instrument playing the first frames of `values` (interleaved); a WAVE file's
        bytes go to `waveFile`, whose path the instrument names. */
    VtnInstrument instrument (const std::vector<int16_t>& values, const std::string& wavePath, std::vector<uint8_t>& waveFile) const
    {
        VtnInstrument inst;
        auto& p = inst.params;
        p.interpolation = interpolation;
        p.hardClip = 0;
        p.streaming = p.storedStreaming = 1;
        p.streamBufferFrames = p.storedStreamBufferFrames = streamFrames;
        p.sample16Bit = p.storedSample16Bit = (floatFrames || format == Format::embeddedFloat) ? 0 : 1;
        p.voiceCount = p.storedVoiceCount = 8;
        inst.embedded = format != Format::wave;

        VtnSample sample;
        sample.path = wavePath;
        sample.channels = channels;
        sample.sampleRate = rate;
        sample.zone = plainZone (rootKey, endFrame);
        sample.zone.playMode = playMode;
        sample.zone.startFrame = startFrame;
        sample.zone.loopStart = loopStart;
        sample.zone.loopEnd = loopEnd;
        sample.zone.loopCrossfade = crossfade ? 1 : 0;
        sample.zone.fineTuneCents = fineTuneCents;

        if (format == Format::wave)
            waveFile = wave16 (values, channels, rate);
        else if (format == Format::embeddedInt16)
            sample.int16Data = values;
        else
        {
            sample.format = 4;

            for (auto v : values)
                sample.floatData.push_back ((float) v / 32768.0f);
        }

        // Given whole, so binaries without the engine can build it too.
        inst.groups = { VtnGroup { "Main", wholeRangeGroupParams(), { sample } } };
        return inst;
    }
};

/** The largest jump between successive samples: the largest second difference. */
inline float largestSecondDifference (const float* x, int count)
{
    float largest = 0.0f;

    for (int n = 2; n < count; ++n)
        largest = std::max (largest, std::abs (x[n] - 2.0f * x[n - 1] + x[n - 2]));

    return largest;
}

} // namespace vtr::test::seam
