#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vtr
{

/** Opens a file for binary reading by its UTF-8 path; null when it can't be opened.

    Every file the engine reads is opened here. Paths longer than 255 UTF-16 units are
    refused, as they were on the platform the instrument format comes from, so a library
    behaves the same everywhere. Only regular files open; a path written with backslash
    separators that doesn't open as given is tried again with native separators. */
FILE* openFileForReading (const std::string& path);

/** A sound source that a zone reads frames from: a WAVE file on disk or a sample block
    inside an instrument file.

    Frames are interleaved by channel; int16 samples are full scale at 32768, float
    samples at 1.0. Sources hold one or two channels. Every read of an open source
    delivers at most the frames that really exist and fills the rest of the caller's
    request with silence, so a short read never leaves stale audio behind. A source is read by one thread at a
    time; different sources may be read from different threads at once, also when they
    share one instrument file. */
class VSoundFile
{
public:
    virtual ~VSoundFile() = default;

    /** Opens and parses the source; false when it is missing or broken. */
    virtual bool open (const std::string& path, FILE* file, int64_t offset) = 0;

    /** Opens the source again after close (a no-op while it is open). */
    virtual void reopen() = 0;
    virtual void close() = 0;

    /** Writes the source as an embedded sample block (format 2: int16, 4: float) and
        returns true when the whole block was written. Nothing is written when the source
        can't be opened or the format is neither 2 nor 4, so a block always holds the
        samples its header announces. */
    virtual bool writeToFile (FILE* out, int32_t format);

    /** Reads up to `frames` frames from the current position into `buffer`, which must
        hold frames x channels values; returns the frames delivered. */
    virtual uint64_t readInt16 (int16_t* buffer, uint64_t frames) = 0;
    virtual uint64_t readFloat (float* buffer, uint64_t frames) = 0;

    /** Positions the next read at a frame. */
    virtual void seek (uint64_t frame) = 0;

    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual int32_t getNumChannels() const = 0;
    virtual uint64_t getNumFrames() const = 0;
    virtual uint64_t getDataSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual const std::string& getPath() const = 0;

    /** The part of the path after its last separator (backslash or slash); empty for a
        path without one. */
    virtual const std::string& getFileName();

    virtual bool hasRootKey() const = 0;
    virtual bool hasLoop() const = 0;
    virtual uint64_t getLoopStart() const = 0;
    virtual uint64_t getLoopEnd() const = 0;
    virtual int8_t getRootKey() const = 0;

protected:
    VSoundFile() = default;

    std::string fileName;

private:
    VSoundFile (const VSoundFile&) = delete;
    VSoundFile& operator= (const VSoundFile&) = delete;
};

} // namespace vtr
