#pragma once

#include "engine/VSoundFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vtr
{

/** The 24-byte little-endian header in front of every sample block inside an
    instrument file; channels x frames samples of `format` bytes follow it. */
struct EmbeddedSampleHeader
{
    int32_t format;         // 2: int16 samples, 4: float32 samples (bytes per sample)
    int32_t sampleRate;
    int32_t channels;
    uint8_t reserved[4];    // written as zero, ignored on reading
    int64_t frames;
};

static_assert (sizeof (EmbeddedSampleHeader) == 24);
static_assert (offsetof (EmbeddedSampleHeader, sampleRate) == 4);
static_assert (offsetof (EmbeddedSampleHeader, channels) == 8);
static_assert (offsetof (EmbeddedSampleHeader, reserved) == 12);
static_assert (offsetof (EmbeddedSampleHeader, frames) == 16);

/** Decodes a header from its 24 stored bytes. */
EmbeddedSampleHeader decodeEmbeddedSampleHeader (const uint8_t* bytes) noexcept;

/** A sample block inside an open instrument file.

    The instrument file is shared by all its blocks and by the reader walking it, so this
    source never uses the file's position: it keeps its own and reads positionally, which
    lets loader and streaming threads read different blocks at once. The header is
    untrusted: a block must have format 2 or 4, one or two channels and a positive sample
    rate, and only the frames that really lie in the file are ever read or counted. */
class VEmbeddedSoundFile : public VSoundFile
{
public:
    VEmbeddedSoundFile() = default;

    /** Reads the header of the block at byte offset `offset` of `file` (not owned; it
        must stay open while this source is used). The path is not used. */
    bool open (const std::string& unusedPath, FILE* file, int64_t offset) override;

    /** The instrument file stays open for the instrument's life: nothing to do. */
    void reopen() override {}
    void close() override {}

    uint64_t readInt16 (int16_t* buffer, uint64_t frames) override;
    uint64_t readFloat (float* buffer, uint64_t frames) override;
    void seek (uint64_t frame) override;

    bool isOpen() const override                 { return opened; }
    int32_t getSampleRate() const override       { return header.sampleRate; }
    int32_t getNumChannels() const override      { return header.channels; }

    /** Frames present in the file: the header's count, cut at the end of the file. */
    uint64_t getNumFrames() const override       { return availableFrames; }

    /** Length of the block as present: header plus the samples counted above. */
    uint64_t getDataSize() const override;
    int32_t getBytesPerSample() const override   { return header.format; }
    const std::string& getPath() const override  { return fileName; }
    bool hasRootKey() const override             { return false; }
    bool hasLoop() const override                { return false; }
    uint64_t getLoopStart() const override       { return 0; }
    uint64_t getLoopEnd() const override         { return 0; }
    int8_t getRootKey() const override           { return 0; }

    const EmbeddedSampleHeader& getHeader() const noexcept { return header; }
    int64_t getBlockOffset() const noexcept { return blockOffset; }

private:
    template <typename Sample> uint64_t readFrames (Sample* buffer, uint64_t frames, int32_t format);

    FILE* file = nullptr;
    int64_t blockOffset = 0;
    bool opened = false;
    EmbeddedSampleHeader header {};

    uint64_t availableFrames = 0;
    uint64_t readPosition = 0;   // frame of the next read
};

} // namespace vtr
