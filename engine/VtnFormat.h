#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vtr
{

/*  Reading instrument files (".vtn"): a sequential, bounds-aware view of an open file and
    the helpers the reader shares with the header reader and the tests. */

constexpr char vtnMagic[4] = { 'V', 'T', 'N', ' ' };
constexpr int32_t vtnMinimumVersion = 200;
constexpr int32_t vtnTextLimit = 1024;
constexpr int32_t vtnLayoutLimit = 52428800;

/** A file read front to back that always knows how many bytes remain, so that counts and
    sizes read from it can be checked against what the file can actually hold. */
class VtnStream
{
public:
    explicit VtnStream (FILE* file);

    FILE* getFile() const noexcept       { return file; }
    int64_t getPosition() const noexcept { return position; }
    int64_t getSize() const noexcept     { return size; }
    int64_t remaining() const noexcept   { return size > position ? size - position : 0; }
    bool atEnd() const noexcept          { return remaining() == 0; }

    /** Reads up to `bytes` bytes; returns how many arrived. */
    size_t read (void* destination, size_t bytes);

    /** A little-endian int32; a missing value reads as 0. */
    int32_t readInt32();
    uint8_t readByte();

    /** Bytes up to a zero byte, the end of the file, or limit + 1 bytes consumed; at most
        limit bytes are kept (the (limit + 1)-th byte of an over-long string is dropped). */
    std::string readString (int32_t limit);

    /** Moves to an absolute position, clamped to the file. */
    void seek (int64_t newPosition);
    void skip (int64_t bytes) { seek (position + (bytes > 0 ? bytes : 0)); }

private:
    FILE* file;
    int64_t size;
    int64_t position = 0;
};

/** The file path of a sample, resolved against the instrument file that names it.
    Empty paths, absolute paths ("\\x", "/x", "C:x") and instruments whose path starts
    with "." keep the path as stored. A relative path climbs one folder per "..\\" and
    joins the rest to the instrument's folder. Instruments made on Windows store
    backslashes; the separator of the result follows the instrument path's own. */
std::string resolveSamplePath (const std::string& samplePath, const std::string& instrumentPath);

} // namespace vtr
