#include "engine/SampleZone.h"

#include "engine/EngineLimits.h"
#include "engine/InstrumentGroup.h"
#include "engine/RelaxedAccess.h"
#include "engine/VEmbeddedSoundFile.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "engine/VWaveFile.h"
#include "engine/ZoneFrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace vtr
{

namespace
{
    template <typename T>
    std::unique_ptr<T[]> allocateZeroed (uint64_t count) noexcept
    {
        if (count == 0 || count > (uint64_t) (SIZE_MAX / sizeof (T)))
            return {};

        return std::unique_ptr<T[]> (new (std::nothrow) T[(size_t) count]());
    }

    /** One-pole coefficient that covers a time of ms milliseconds; `otherwise` when the
        time is not above zero. */
    float timeCoefficient (float ms, float sampleRate, float otherwise) noexcept
    {
        return ms > 0.0f ? 1.0f - std::exp (-1.0f / (ms * sampleRate / 1000.0f)) : otherwise;
    }

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    std::atomic<uint64_t> coefficientUpdates { 0 };
}

//==============================================================================
SampleZone::SampleZone (VInstrument* owner, const std::string& path, FILE* embeddedFile, int64_t blockOffset,
                        ZoneFrameCache* cache)
    : instrument (owner), frameCache (cache)
{
    std::memset (&params, 0, sizeof (params));

    if (instrument != nullptr)
    {
        streaming = loadRelaxed (instrument->params.streaming) != 0;
        sample16Bit = loadRelaxed (instrument->params.sample16Bit) != 0;
        streamBufferFrames = instrument->getStreamLength();
    }

    openSound (path, embeddedFile, blockOffset);
}

SampleZone::~SampleZone()
{
    release();
}

//==============================================================================
bool SampleZone::openSound (const std::string& path, FILE* embeddedFile, int64_t blockOffset)
{
    const bool hadSource = soundFile != nullptr;

    soundFile.reset();
    freeBuffers();
    opened = false;

    if (embeddedFile != nullptr)
        soundFile = std::make_unique<VEmbeddedSoundFile>();
    else
        soundFile = std::make_unique<VWaveFile>();

    bool ok = soundFile->open (path, embeddedFile, blockOffset);
    mono = soundFile->getNumChannels() == 1;

    // Nothing to play, or a layout the stream and cross-fade buffers can't hold.
    if (ok && (soundFile->getNumFrames() == 0 || soundFile->getNumChannels() < 1 || soundFile->getNumChannels() > 2))
    {
        soundFile->close();
        ok = false;
    }

    if (! ok)
        return false;

    numFrames = soundFile->getNumFrames();
    channels = soundFile->getNumChannels();
    params.endFrame = numFrames - 1;

    if (! hadSource)
    {
        params.playMode = 0;
        params.attackMs = params.decayMs = params.sustainDb = 0.0f;
        params.releaseMs = 100.0f;
    }

    if (soundFile->hasLoop())
    {
        if (! hadSource)
            params.playMode = 2;

        params.loopStart = soundFile->getLoopStart();
        params.loopEnd = soundFile->getLoopEnd();
    }
    else
    {
        params.loopStart = 0;
        params.loopEnd = params.endFrame;
    }

    if (soundFile->hasRootKey() && ! hadSource)
        params.rootKey = (int32_t) soundFile->getRootKey();

    if (frameCache != nullptr)
    {
        // The frames come with clampLoopPoints, once the zone's points are known. The
        // sound's own bytes count toward the load's allowance (a tiny sound earns a tiny
        // grant, however long the streams of the instrument are).
        frameCache->addSound (soundKey(), ownBytes());
        soundFile->close();
    }
    else if (! (streaming ? preload() : loadWhole()))
    {
        soundFile->close();
        return false;
    }

    updateCoefficients();
    opened = true;
    return true;
}

//==============================================================================
uint64_t SampleZone::getCoefficientUpdateCount() noexcept
{
    return coefficientUpdates.load (std::memory_order_relaxed);
}

void SampleZone::refreshCoefficients() noexcept
{
    if (group != nullptr && coefficientGeneration.load (std::memory_order_relaxed) != group->getCoefficientGeneration())
        updateCoefficients();
}

void SampleZone::updateCoefficients()
{
    coefficientUpdates.fetch_add (1, std::memory_order_relaxed);

    // Taken before the group's values are read: a change that comes in meanwhile leaves
    // the zone marked out of date.
    if (group != nullptr)
        coefficientGeneration.store (group->getCoefficientGeneration(), std::memory_order_relaxed);

    float sampleRate = instrument != nullptr ? instrument->getSampleRate() : 44100.0f;

    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0f;

    float attackScale = 1.0f, decayScale = 1.0f, sustainScale = 1.0f, releaseScale = 1.0f;
    float groupPan = 0.0f;

    if (group != nullptr)
    {
        attackScale = loadRelaxed (group->params.attackScale);
        decayScale = loadRelaxed (group->params.decayScale);
        sustainScale = loadRelaxed (group->params.sustainScale);
        releaseScale = loadRelaxed (group->params.releaseScale);
        groupPan = loadRelaxed (group->params.pan);
    }

    const float attack = attackScale * params.attackMs;
    float decay = decayScale * params.decayMs;
    float release = releaseScale * params.releaseMs;
    const float sustainDb = std::min (0.0f, params.sustainDb + (sustainScale - 1.0f) * 30.0f);

    // A level below full needs some decay to get there; only one-shot zones may stop at
    // once on release.
    if (sustainDb < 0.0f && decay == 0.0f)
        decay = 1.0f;

    if (release <= 0.0f && params.playMode != 1)
        release = 1.0f;

    storeRelaxed (attackCoef, timeCoefficient (attack, sampleRate, 1.0f));
    storeRelaxed (decayCoef, timeCoefficient (decay, sampleRate, 0.0f));
    storeRelaxed (releaseCoef, timeCoefficient (release, sampleRate, 0.0f));
    storeRelaxed (sustainLevel, finiteOr (std::pow (10.0f, sustainDb / 20.0f), 1.0f));

    // Stored values that give no finite level or pan play silent or centred rather than
    // feeding NaN or infinity into the mix.
    float gain;

    if (group == nullptr)
        gain = std::pow (10.0f, params.gainDb / 20.0f);
    else
    {
        const float groupGainDb = loadRelaxed (group->params.gainDb);
        gain = groupGainDb <= -30.0f ? 0.0f : std::pow (10.0f, (groupGainDb + params.gainDb) / 20.0f);
    }

    storeRelaxed (level, finiteOr (gain, 0.0f));

    const float pan = std::clamp (finiteOr (params.pan + groupPan, 0.0f), -1.0f, 1.0f);

    if (pan <= 0.0f)
    {
        storeRelaxed (panGainL, 1.0f);
        storeRelaxed (panGainR, std::abs (pan + 1.0f));
    }
    else
    {
        storeRelaxed (panGainR, 1.0f);
        storeRelaxed (panGainL, std::abs (1.0f - pan));
    }
}

//==============================================================================
void SampleZone::clampLoopPoints()
{
    if (! opened || numFrames == 0)
        return;

    const uint64_t n = numFrames;
    auto& p = params;

    if (p.endFrame >= n)            p.endFrame = n - 1;
    if (p.startFrame >= n)          p.startFrame = n - 1;
    if (p.endFrame == 0)            p.endFrame = 1;
    if (p.startFrame >= p.endFrame) p.startFrame = p.endFrame - 1;
    if (p.loopEnd > p.endFrame)     p.loopEnd = p.endFrame;
    if (p.loopStart < p.startFrame) p.loopStart = p.startFrame;
    if (p.loopEnd == 0)             p.loopEnd = 1;
    if (p.loopStart >= p.loopEnd)   p.loopStart = p.loopEnd - 1;

    if (frameCache != nullptr)
    {
        loadFramesThroughCache();
        frameCache = nullptr;
        return;
    }

    // The cross-fade frames come first: the preload's own loop passes fade into them.
    if (p.loopCrossfade != 0)
        fillCrossfadeBuffer();

    if (streaming)
        preload();
}

bool SampleZone::fillCrossfadeBuffer()
{
    // Always a buffer of its own: the one held may be shared with other zones.
    crossfadeBuffer = allocateZeroed<float> (2 * crossfadeFrames);

    if (crossfadeBuffer == nullptr || soundFile == nullptr)
        return false;

    // With fewer frames before the loop, the cross-fade fades toward silence.
    if (params.loopStart < crossfadeFrames)
        return true;

    soundFile->reopen();

    if (! soundFile->isOpen())
        return false;

    bool ok = true;

    if (soundFile->getNumChannels() == channels)
    {
        soundFile->seek (params.loopStart - crossfadeFrames);
        ok = readCrossfadeFrames();
    }

    soundFile->close();
    return ok;
}

bool SampleZone::readCrossfadeFrames()
{
    // Read the way the voices' frames are read, so the fade meets the frames it joins:
    // a source that delivers only one sample format (an embedded block) would otherwise
    // fade every pass toward silence.
    auto* fade = crossfadeBuffer.get();
    const auto values = (size_t) (crossfadeFrames * (uint64_t) channels);

    if (! sample16Bit)
    {
        soundFile->readFloat (fade, crossfadeFrames);
        return true;
    }

    const std::unique_ptr<int16_t[]> frames (new (std::nothrow) int16_t[values]());

    if (frames == nullptr)
        return false;

    soundFile->readInt16 (frames.get(), crossfadeFrames);

    for (size_t i = 0; i < values; ++i)
        fade[i] = (float) frames[i] / 32768.0f;

    return true;
}

//==============================================================================
void SampleZone::freeBuffers() noexcept
{
    floatBuffer.reset();
    int16Buffer.reset();
    bufferFrames = 0;
    loopRun.reset();
    loopRunFrames = 0;
}

bool SampleZone::preload()
{
    if (soundFile == nullptr || channels < 1)
        return false;

    soundFile->reopen();

    if (! soundFile->isOpen())
        return false;

    const uint64_t frames = preloadLength();
    const uint64_t values = frames * (uint64_t) channels;
    void* buffer = nullptr;

    if (sample16Bit)
    {
        auto fresh = allocateZeroed<int16_t> (values);

        if (fresh != nullptr)
        {
            freeBuffers();
            int16Buffer = std::move (fresh);
            buffer = int16Buffer.get();
        }
    }
    else
    {
        auto fresh = allocateZeroed<float> (values);

        if (fresh != nullptr)
        {
            freeBuffers();
            floatBuffer = std::move (fresh);
            buffer = floatBuffer.get();
        }
    }

    if (buffer == nullptr)
    {
        soundFile->close();
        return false;
    }

    bufferFrames = frames;
    readStream (params.startFrame, buffer, frames);
    soundFile->close();
    return true;
}

uint64_t SampleZone::preloadLength() const noexcept
{
    const uint64_t length = streamLength();
    const auto& p = params;

    if (p.playMode >= 2 && p.loopEnd > p.loopStart)
        return length;

    // The voice stops at the end frame and reads at most two frames beyond the last one
    // it plays: the frames up to the end frame and two more, where past the sound's end
    // a stream holds silence. A slice of a longer sound keeps only its own frames.
    const uint64_t end = std::min<uint64_t> (p.endFrame, numFrames > 0 ? numFrames - 1 : 0) + 1;
    const uint64_t left = p.startFrame < end ? end - p.startFrame : 0;
    return std::max<uint64_t> (1, std::min (length, left + 2));
}

bool SampleZone::loadWhole()
{
    if (soundFile == nullptr || ! soundFile->isOpen() || channels < 1)
        return false;

    // The frame count is bounded by what the file holds, so is this allocation.
    const uint64_t values = numFrames * (uint64_t) channels;
    bool ok = false;

    soundFile->seek (0);

    if (sample16Bit)
    {
        if (auto fresh = allocateZeroed<int16_t> (values))
        {
            freeBuffers();
            int16Buffer = std::move (fresh);
            soundFile->readInt16 (int16Buffer.get(), numFrames);
            ok = true;
        }
    }
    else if (auto fresh = allocateZeroed<float> (values))
    {
        freeBuffers();
        floatBuffer = std::move (fresh);
        soundFile->readFloat (floatBuffer.get(), numFrames);
        ok = true;
    }

    if (ok)
        bufferFrames = numFrames;

    soundFile->close();
    return ok;
}

//==============================================================================
void SampleZone::release()
{
    if (instrument != nullptr)
    {
        const int count = instrument->getNumVoices();

        for (int i = 0; i < count; ++i)
            if (auto* voice = instrument->getVoice (i))
                voice->clearDeferred();

        for (int i = 0; i < count; ++i)
            if (auto* voice = instrument->getVoice (i); voice != nullptr && voice->isActive())
                voice->finish();
    }

    soundFile.reset();
    freeBuffers();
    crossfadeBuffer.reset();
    opened = false;
}

} // namespace vtr
