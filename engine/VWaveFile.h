#pragma once

#include "engine/VSoundFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vtr
{

/** A RIFF/WAVE file of integer PCM (8, 16, 24 or 32 bit, one or two channels), with the
    root key and first loop of its "smpl" chunk when it has one.

    The file is untrusted: every size in it is checked against the file itself, and a file
    that can't be read safely fails to open. Reads are positional and bounded by the data
    chunk, so trailing chunks are never played as audio. Conversions go through a small
    buffer on the reading thread's stack, so loader and streaming threads can read
    different files at the same time without sharing anything. */
class VWaveFile : public VSoundFile
{
public:
    VWaveFile() = default;
    ~VWaveFile() override;

    /** Opens and parses the file at path; the FILE* and offset are not used. */
    bool open (const std::string& path, FILE* unusedFile = nullptr, int64_t unusedOffset = 0) override;

    /** Opens the file again by its path, reusing the header parsed by open while the file
        keeps its size. The sample rate, channel count, loop and root key never change
        after open, so other threads may read them while a reopen runs. A file whose
        channel count is no longer the one it had at its first open stays closed, so
        buffers sized for it stay valid. */
    void reopen() override;
    void close() override;

    uint64_t readInt16 (int16_t* buffer, uint64_t frames) override;
    uint64_t readFloat (float* buffer, uint64_t frames) override;
    void seek (uint64_t frame) override;

    bool isOpen() const override                 { return opened; }
    int32_t getSampleRate() const override       { return sampleRate; }
    int32_t getNumChannels() const override      { return channels; }
    uint64_t getNumFrames() const override       { return numFrames; }
    uint64_t getDataSize() const override        { return riffSize; }
    int32_t getBytesPerSample() const override   { return bytesPerSample; }
    const std::string& getPath() const override  { return path; }
    bool hasRootKey() const override             { return rootKeyPresent; }
    bool hasLoop() const override                { return loopPresent; }
    uint64_t getLoopStart() const override       { return (uint64_t) loopStart; }
    uint64_t getLoopEnd() const override         { return (uint64_t) loopEnd; }
    int8_t getRootKey() const override           { return rootKey; }

    /** The same for every path that leads to this file (empty when unknown). */
    const std::string& getFileIdentity() const noexcept { return identity; }

    /** Byte offset of the first frame in the file. */
    int64_t getDataOffset() const noexcept       { return dataOffset; }
    uint64_t getBytesPerFrame() const noexcept   { return bytesPerFrame; }

    /** Bytes of the conversion buffer of one read; reads that convert are cut into
        pieces that fit it (a multiple of every supported frame size). */
    static constexpr size_t scratchBytes = 49152;

    // Sample converters; `samples` counts values, not frames. Little-endian sources.
    static void convert8ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept;
    static void convert24ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept;
    static void convert32ToInt16 (const uint8_t* source, int16_t* destination, size_t samples) noexcept;
    static void convert8ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept;
    static void convert16ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept;
    static void convert24ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept;
    static void convert32ToFloat (const uint8_t* source, float* destination, size_t samples) noexcept;

private:
    bool openFile (const std::string& newPath);
    bool parse();
    void resetFormat() noexcept;
    template <typename Sample> uint64_t readFrames (Sample* buffer, uint64_t frames);

    FILE* file = nullptr;
    int64_t dataOffset = 0;
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    bool opened = false;
    bool rootKeyPresent = false;
    bool loopPresent = false;
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    uint64_t bytesPerFrame = 0;
    uint64_t riffSize = 0;
    uint64_t numFrames = 0;
    int8_t rootKey = 0;
    std::string path;
    std::string identity;

    int64_t fileSize = 0;
    uint64_t readPosition = 0;        // frame of the next read
    int32_t channelsAtFirstOpen = 0;  // 0 until the first successful open
};

} // namespace vtr
