// A zone's frames in a load: shared through the load's frame cache with the other zones of
// its sound and charged to the load's allowance (see ZoneFrameCache). A zone held whole in
// place of its stream whose loop is short also holds a run of that loop's passes laid end
// to end, so a voice reading it as its stream reads many passes through one window.
#include "engine/SampleZone.h"

#include "engine/VEmbeddedSoundFile.h"
#include "engine/VWaveFile.h"
#include "engine/ZoneFrameCache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace vtr
{

int64_t SampleZone::ownBytes() const noexcept
{
    // The frames the source really holds (a WAVE file's data chunk as found, cut at the
    // file's end; a block's frames present in the instrument file), in the width the
    // zones hold them: the grant is then in the units the charges are. A RIFF size field
    // says nothing about the frames (recorders that stream leave it short).
    const auto perFrame = (uint64_t) (sample16Bit ? sizeof (int16_t) : sizeof (float)) * (uint64_t) std::max (1, channels);
    const auto limit = (uint64_t) INT64_MAX / perFrame;
    return (int64_t) (std::min (numFrames, limit) * perFrame);
}

std::string SampleZone::soundKey() const
{
    if (auto* block = dynamic_cast<const VEmbeddedSoundFile*> (soundFile.get()))
        return "block " + std::to_string (block->getBlockOffset());

    // Every spelling of a path to one file names one sound.
    if (auto* wave = dynamic_cast<const VWaveFile*> (soundFile.get()); wave != nullptr && ! wave->getFileIdentity().empty())
        return "file " + wave->getFileIdentity();

    return "path " + (soundFile != nullptr ? soundFile->getPath() : std::string());
}

void SampleZone::loadFramesThroughCache()
{
    auto& cache = *frameCache;
    const auto sound = soundKey();
    const auto width = (uint64_t) (sample16Bit ? sizeof (int16_t) : sizeof (float));
    const auto& p = params;

    const auto refuse = [this]
    {
        freeBuffers();
        crossfadeBuffer.reset();
    };

    // The cross-fade frames depend on the sound and the loop start only.
    if (p.loopCrossfade != 0)
    {
        const auto key = "fade " + std::to_string (p.loopStart) + " " + sound;

        if (auto kept = cache.find (key))
        {
            crossfadeBuffer = std::static_pointer_cast<float[]> (kept);
        }
        else
        {
            if (! cache.charge ((int64_t) (2 * crossfadeFrames * sizeof (float))) || ! fillCrossfadeBuffer())
            {
                refuse();
                return;
            }

            cache.keep (key, crossfadeBuffer);
        }
    }

    // A zone that holds its whole sound in place of its stream plays from memory on the
    // disk-streaming voice, which reads it as that stream (VVoice::readAsStreamFrom): the
    // same frames at the same stream counter, so it sounds as its stream, bit for bit,
    // wherever the voice's loop is the stream's (no loop, or a loop entered from its
    // start side).
    const bool looping = p.playMode >= 2 && p.loopEnd > p.loopStart;
    const bool loopsInMemory = p.playMode == (int32_t) ZonePlayMode::loop && p.loopEnd > p.loopStart && p.startFrame < p.loopEnd;
    const bool playsAsStream = ! looping || loopsInMemory;

    // A looped sound no longer than a stream is held whole: its preload would repeat the
    // loop for a whole stream length.
    bool heldWhole = streaming && loopsInMemory && numFrames <= streamLength();

    // A preload depends on where the stream starts and how it loops.
    const auto preloadFrames = preloadLength();
    const auto preloadKey = "preload " + std::to_string (p.startFrame) + " " + std::to_string (looping ? p.loopStart : 0)
                          + " " + std::to_string (looping ? p.loopEnd : 0) + " " + std::to_string (p.loopCrossfade != 0 && looping)
                          + " " + std::to_string (preloadFrames) + " " + sound;
    const auto preloadBytes = (int64_t) (preloadFrames * width * (uint64_t) channels);

    // Zones that stream one sound from many places (slices that play to its end, say)
    // would soon hold more in their preloads than the whole sound takes: from then on they
    // share the whole sound instead. What the zones of a sound hold so stays near twice
    // the sound, which its own grant covers. A cross-faded loop is held whole faded on
    // its own loop, a copy no other loop shares: such zones (a pad's notes cut from one
    // file, each looping in its own place) keep their preloads, far smaller than a copy.
    const bool sharesWholeSound = ! (looping && p.loopCrossfade != 0);

    if (streaming && ! heldWhole && playsAsStream && sharesWholeSound && cache.find (preloadKey) == nullptr
         && ! cache.preloadFitsSound (sound, preloadBytes))
        heldWhole = true;

    // A stream fades the end of every pass of a cross-faded loop by the frame's place in
    // the loop, so the whole sound holds those frames faded once, as every pass would
    // play them. The frames recorded after the loop's end stay as they are: a voice
    // reading it as its stream takes the loop's first frames there, never those.
    const bool fadedWhole = heldWhole && looping && p.loopCrossfade != 0;

    if (heldWhole)
    {
        streaming = false;
        inPlaceOfStream = true;
    }

    // The whole sound depends on nothing but the sound, faded on its loop too.
    const auto frames = streaming ? preloadFrames : numFrames;
    const auto key = streaming ? preloadKey
                   : fadedWhole ? "faded " + std::to_string (p.loopStart) + " " + std::to_string (p.loopEnd) + " " + sound
                                : "whole " + sound;

    if (auto kept = cache.find (key))
    {
        freeBuffers();

        if (sample16Bit)
            int16Buffer = std::static_pointer_cast<int16_t[]> (kept);
        else
            floatBuffer = std::static_pointer_cast<float[]> (kept);

        bufferFrames = frames;
        holdLoopRun (cache, key);
        return;
    }

    const auto limit = (uint64_t) INT64_MAX / (width * (uint64_t) channels);

    if (frames > limit || ! cache.charge ((int64_t) (frames * width * (uint64_t) channels)))
    {
        refuse();
        return;
    }

    if (streaming)
        cache.countPreload (sound, preloadBytes);

    soundFile->reopen();

    if (! (streaming ? preload() : loadWhole()))
    {
        soundFile->close();
        refuse();
        return;
    }

    if (fadedWhole)
        fadeByPositionIn (sample16Bit ? (void*) int16Buffer.get() : (void*) floatBuffer.get(), numFrames, 0, 0, numFrames);

    if (sample16Bit)
        cache.keep (key, int16Buffer);
    else
        cache.keep (key, floatBuffer);

    holdLoopRun (cache, key);
}

void SampleZone::holdLoopRun (ZoneFrameCache& cache, const std::string& framesKey)
{
    const auto& p = params;
    const bool loops = p.playMode == (int32_t) ZonePlayMode::loop && p.loopEnd > p.loopStart && p.startFrame < p.loopEnd
                        && p.loopEnd <= bufferFrames;

    // Only a voice reading the zone as its stream plays the loop's passes end to end; a
    // longer loop is read a pass per window at a cost near the stream's own.
    if (! inPlaceOfStream || ! loops || p.loopEnd - p.loopStart >= shortLoopFrames)
        return;

    const auto length = p.loopEnd - p.loopStart;
    const auto frames = (loopRunMinFrames + length - 1) / length * length;
    const auto frameBytes = (uint64_t) (sample16Bit ? sizeof (int16_t) : sizeof (float)) * (uint64_t) channels;
    const auto key = "run " + std::to_string (p.loopStart) + " " + std::to_string (p.loopEnd) + " " + framesKey;

    if (auto kept = cache.find (key))
    {
        loopRun = std::move (kept);
        loopRunFrames = frames;
        return;
    }

    // The run is the sound's own frames again: charged like any frames of the load, and
    // left out (the voice then reads pass by pass) when the load's runs have had their
    // share of the allowance.
    std::shared_ptr<void> run;

    if (sample16Bit)
        run = std::shared_ptr<int16_t[]> (new (std::nothrow) int16_t[(size_t) (frames * (uint64_t) channels)]);
    else
        run = std::shared_ptr<float[]> (new (std::nothrow) float[(size_t) (frames * (uint64_t) channels)]);

    const auto* whole = static_cast<const uint8_t*> (sample16Bit ? (const void*) int16Buffer.get() : (const void*) floatBuffer.get());

    if (run == nullptr || whole == nullptr || ! cache.chargeRun ((int64_t) (frames * frameBytes)))
        return;

    // The passes as the stream's buffers hold them: the loop's frames, cross-fade
    // included (the whole sound holds them faded), again and again.
    auto* out = static_cast<uint8_t*> (run.get());

    for (uint64_t at = 0; at < frames; at += length)
        std::memcpy (out + at * frameBytes, whole + p.loopStart * frameBytes, (size_t) (length * frameBytes));

    cache.keep (key, run);
    loopRun = std::move (run);
    loopRunFrames = frames;
}

} // namespace vtr
