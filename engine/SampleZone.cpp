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

    int16_t toInt16 (float value) noexcept
    {
        if (std::isnan (value))
            return 0;

        return (int16_t) std::clamp (value, -32768.0f, 32767.0f);
    }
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
        streamBufferFrames = effectiveStreamBufferFrames (instrument->params);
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
        // The frames come with clampLoopPoints, once the zone's points are known. What
        // holding this sound once takes counts toward the load's allowance: its frames,
        // and when streaming a preload, which for a looped sound is a whole stream length
        // however short the sound; that much is granted up to a second at 44.1 kHz.
        const auto width = (uint64_t) (sample16Bit ? sizeof (int16_t) : sizeof (float));
        const auto perFrame = width * (uint64_t) channels;
        auto frames = numFrames;

        if (streaming)
            frames = std::min (streamLength(), std::max<uint64_t> (frames, 44100));

        const auto limit = (uint64_t) INT64_MAX / perFrame;
        frameCache->addSound (soundKey(), (int64_t) (std::min (frames, limit) * perFrame));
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

    // A preload depends on where the stream starts and how it loops; the whole sound on
    // nothing but the sound.
    const bool looping = p.playMode >= 2 && p.loopEnd > p.loopStart;
    const auto frames = streaming ? preloadLength() : numFrames;
    const auto key = streaming ? "preload " + std::to_string (p.startFrame) + " " + std::to_string (looping ? p.loopStart : 0)
                                     + " " + std::to_string (looping ? p.loopEnd : 0) + " " + std::to_string (p.loopCrossfade != 0 && looping)
                                     + " " + std::to_string (frames) + " " + sound
                               : "whole " + sound;

    if (auto kept = cache.find (key))
    {
        freeBuffers();

        if (sample16Bit)
            int16Buffer = std::static_pointer_cast<int16_t[]> (kept);
        else
            floatBuffer = std::static_pointer_cast<float[]> (kept);

        bufferFrames = frames;
        return;
    }

    const auto limit = (uint64_t) INT64_MAX / (width * (uint64_t) channels);

    if (frames > limit || ! cache.charge ((int64_t) (frames * width * (uint64_t) channels)))
    {
        refuse();
        return;
    }

    soundFile->reopen();

    if (! (streaming ? preload() : loadWhole()))
    {
        soundFile->close();
        refuse();
        return;
    }

    if (sample16Bit)
        cache.keep (key, int16Buffer);
    else
        cache.keep (key, floatBuffer);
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

    if (soundFile->getNumChannels() == channels)
    {
        soundFile->seek (params.loopStart - crossfadeFrames);
        soundFile->readFloat (crossfadeBuffer.get(), crossfadeFrames);
    }

    soundFile->close();
    return true;
}

//==============================================================================
void SampleZone::freeBuffers() noexcept
{
    floatBuffer.reset();
    int16Buffer.reset();
    bufferFrames = 0;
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

    // Past the sound's end a stream holds silence; the voice stops at the end frame and
    // reads at most two frames beyond it.
    const uint64_t left = p.startFrame < numFrames ? numFrames - p.startFrame : 0;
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
void SampleZone::readFrame (uint64_t frame, float& left, float& right) const noexcept
{
    if (bufferFrames == 0)
    {
        left = right = 0.0f;
        return;
    }

    const auto index = (size_t) std::min (frame, bufferFrames - 1) * (size_t) channels;

    if (sample16Bit)
    {
        const auto* values = int16Buffer.get();
        left = (float) values[index] / 32768.0f;
        right = mono ? left : (float) values[index + 1] / 32768.0f;
    }
    else
    {
        const auto* values = floatBuffer.get();
        left = values[index];
        right = mono ? left : values[index + 1];
    }
}

uint64_t SampleZone::readRawInto (void* buffer, uint64_t frames, uint64_t frameOffset, uint64_t length)
{
    if (buffer == nullptr || frameOffset >= length || channels < 1)
        return 0;

    frames = std::min (frames, length - frameOffset);
    const auto at = (size_t) frameOffset * (size_t) channels;
    uint64_t delivered = 0;

    // A source that changed its layout since the zone was built can't be read into
    // buffers sized for the old one.
    if (soundFile != nullptr && soundFile->getNumChannels() == channels)
    {
        if (sample16Bit)
            delivered = soundFile->readInt16 (static_cast<int16_t*> (buffer) + at, frames);
        else
            delivered = soundFile->readFloat (static_cast<float*> (buffer) + at, frames);
    }

    // What wasn't read is silence, never what the buffer held before.
    if (delivered < frames)
    {
        const auto from = at + (size_t) delivered * (size_t) channels, to = at + (size_t) frames * (size_t) channels;

        if (sample16Bit)
            std::fill (static_cast<int16_t*> (buffer) + from, static_cast<int16_t*> (buffer) + to, (int16_t) 0);
        else
            std::fill (static_cast<float*> (buffer) + from, static_cast<float*> (buffer) + to, 0.0f);
    }

    return delivered;
}

void SampleZone::applyLoopCrossfade (void* buffer, uint64_t firstFrame, uint64_t count) noexcept
{
    count = std::min (count, crossfadeFrames);
    fadeFrames (buffer, streamLength(), firstFrame, 0, count, count);
}

void SampleZone::fadeFrames (void* buffer, uint64_t length, uint64_t firstFrame, uint64_t step, uint64_t frames, uint64_t count) noexcept
{
    if (buffer == nullptr || channels < 1 || firstFrame >= length || count == 0 || count > crossfadeFrames || step >= count)
        return;

    frames = std::min ({ frames, count - step, length - firstFrame });

    const auto ch = (size_t) channels;
    const float* fade = crossfadeBuffer.get();

    for (uint64_t i = 0; i < frames; ++i)
    {
        const uint64_t k = step + i;
        const float w = (float) k / (float) count;
        const size_t x = (size_t) (firstFrame + i) * ch;
        const size_t c = (size_t) (crossfadeFrames - count + k) * ch;

        for (size_t j = 0; j < ch; ++j)
        {
            const float target = fade != nullptr ? fade[c + j] : 0.0f;

            if (sample16Bit)
            {
                auto* values = static_cast<int16_t*> (buffer);
                // Two truncations toward zero, in this order.
                const float faded = std::trunc ((float) values[x + j] * (1.0f - w));
                values[x + j] = toInt16 (std::trunc (target * 32768.0f * w + faded));
            }
            else
            {
                auto* values = static_cast<float*> (buffer);
                values[x + j] = (1.0f - w) * values[x + j] + w * target;
            }
        }
    }
}

void SampleZone::fadeByPositionIn (void* buffer, uint64_t length, uint64_t bufferFrame, uint64_t sourceFrame, uint64_t frames) noexcept
{
    // Each frame's weight follows from its own distance to the loop end, so the fade is
    // the same on every pass whichever refill happens to deliver which part of it.
    const uint64_t loopStart = params.loopStart, loopEnd = params.loopEnd;

    if (params.loopCrossfade == 0 || params.playMode < 2 || loopEnd <= loopStart)
        return;

    const uint64_t count = std::min (loopEnd - loopStart, crossfadeFrames);
    const uint64_t fadeStart = loopEnd - count;
    const uint64_t sourceEnd = sourceFrame + frames;

    if (sourceEnd <= fadeStart || sourceFrame >= loopEnd)
        return;

    const uint64_t first = std::max (sourceFrame, fadeStart), last = std::min (sourceEnd, loopEnd);
    fadeFrames (buffer, length, bufferFrame + (first - sourceFrame), first - fadeStart, last - first, count);
}

uint64_t SampleZone::readFrames (uint64_t position, void* buffer)
{
    return readStream (position, buffer, streamLength());
}

uint64_t SampleZone::readStream (uint64_t position, void* buffer, uint64_t length)
{
    if (buffer == nullptr || channels < 1)
        return position;

    const auto ch = (size_t) channels;
    const size_t valueBytes = sample16Bit ? sizeof (int16_t) : sizeof (float);
    auto* bytes = static_cast<uint8_t*> (buffer);
    const size_t frameBytes = ch * valueBytes;

    // Every frame of the buffer is written below (readRaw writes silence for what it
    // can't read); without a source the whole buffer is silence.
    if (soundFile != nullptr)
        soundFile->reopen();

    if (soundFile == nullptr || ! soundFile->isOpen())
    {
        std::memset (buffer, 0, (size_t) length * frameBytes);
        return position;
    }

    const uint64_t loopStart = params.loopStart;
    const uint64_t loopEnd = params.loopEnd;
    const bool looping = params.playMode >= 2 && loopEnd > loopStart;
    uint64_t next;

    if (looping && position > loopEnd)
    {
        // A stream position past the loop (a stored loop end below the start frame)
        // continues inside the loop, where the stream would have wrapped to.
        const uint64_t into = (position - loopEnd) % (loopEnd - loopStart);
        position = into == 0 ? loopEnd : loopStart + into;
    }

    if (looping && loopEnd - position < length)
    {
        const uint64_t first = loopEnd - position;
        const uint64_t loopLength = loopEnd - loopStart;
        const uint64_t rest = length - first;
        const uint64_t wholeLoops = rest / loopLength;
        const uint64_t partial = rest % loopLength;

        if (first > 0)
        {
            soundFile->seek (position);
            readRawInto (buffer, first, 0, length);
            fadeByPositionIn (buffer, length, 0, position, first);
        }

        next = loopStart;

        if (wholeLoops > 0)
        {
            // Every pass holds the same frames: read the loop once and repeat it, then
            // cross-fade the end of each pass.
            soundFile->seek (loopStart);
            const uint64_t got = readRawInto (buffer, loopLength, first, length);
            const uint8_t* pass = bytes + (size_t) first * frameBytes;

            for (uint64_t j = 1; j < wholeLoops; ++j)
                std::memcpy (bytes + (size_t) (first + j * loopLength) * frameBytes, pass, (size_t) loopLength * frameBytes);

            if (partial > 0)
            {
                std::memcpy (bytes + (size_t) (first + wholeLoops * loopLength) * frameBytes, pass, (size_t) partial * frameBytes);
                next += std::min (partial, got);
            }

            for (uint64_t j = 0; j < wholeLoops; ++j)
                fadeByPositionIn (buffer, length, first + j * loopLength, loopStart, loopLength);

            if (partial > 0)
                fadeByPositionIn (buffer, length, first + wholeLoops * loopLength, loopStart, partial);
        }
        else if (partial > 0)
        {
            soundFile->seek (loopStart);
            next += readRawInto (buffer, partial, first, length);
            fadeByPositionIn (buffer, length, first, loopStart, partial);
        }
    }
    else
    {
        soundFile->seek (position);
        next = position + readRawInto (buffer, length, 0, length);

        if (looping)
            fadeByPositionIn (buffer, length, 0, position, length);
    }

    soundFile->close();
    return next;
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
