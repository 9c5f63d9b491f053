#pragma once

#include "dsp/convolution/ConvolverBuffers.h"
#include "dsp/convolution/R4Fft.h"

#include <cstddef>

namespace fftconvolver
{

/** Zero-latency convolution with a fixed impulse response, uniformly partitioned.

    The response is cut into partitions of B samples (a power of two), each transformed
    once at init. Input is collected in blocks of B; each block's spectrum is taken over a
    window of 2B samples (the previous block and this one), and the output of a block is
    the second half of the inverse transform of the sum of the products of the last P
    window spectra with the P partition spectra (overlap-save).

    Output is produced for every input sample without delay. Within a block, the
    contribution of the older blocks (partitions 1..P-1) is summed once per block; the
    newest samples meet partition 0 either
      - through the transform: the partly filled window is transformed, multiplied and
        transformed back (two FFTs of 2B per call, whatever the call's length), or
      - directly: a dot product of partition 0 with the last B input samples for each
        output sample (B multiply-adds per sample).
    Calls of up to getDirectChunkLimit() samples take the direct way; longer ones the
    transform. Both give the same result within float rounding.

    process() does not allocate, lock or block; init() and reset() allocate and free.
*/
class Convolver
{
public:
    /** Used as a chunk limit: choose it from the block size and response length at init. */
    static constexpr size_t automaticChunkLimit = static_cast<size_t> (-1);

    Convolver() = default;
    virtual ~Convolver();

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    /** Prepares for an impulse response. Trailing values below 1e-6 in magnitude are
        dropped; a response with nothing left makes a convolver that outputs zeros.
        The block size is rounded up to a power of two. Returns false only for block size 0
        (the convolver is then empty). */
    bool init (size_t blockSize, const float* impulse, size_t length);

    /** Convolves length samples. input and output may be the same array, but must not
        otherwise overlap. */
    void process (const float* input, float* output, size_t length) noexcept;

    /** Frees everything; the convolver outputs zeros until the next init. */
    void reset();

    /** Forgets all input so far, keeping the response: the output is as after init. Does not
        allocate. */
    void clear() noexcept;

    /** Longest call (in samples) that meets partition 0 directly instead of through the
        transform. 0 sends every call through the transform. automaticChunkLimit, the
        default, picks the crossover from the sizes. Takes effect at the next init. */
    void setDirectChunkLimit (size_t samples) noexcept { chunkLimitSetting = samples; }
    size_t getDirectChunkLimit() const noexcept { return directChunkLimit; }

    size_t getPartitionSize() const noexcept { return partitionSize; }
    size_t getPartitionCount() const noexcept { return partitionCount; }
    size_t getFftSize() const noexcept { return fftSize; }
    /** Taps in use after trimming. */
    size_t getImpulseLength() const noexcept { return impulseLength; }

private:
    void accumulateHistory() noexcept;
    void transformHistory() noexcept;
    void finishBlock() noexcept;

    size_t partitionSize = 0;      // B
    size_t fftSize = 0;            // 2B
    size_t partitionCount = 0;     // P
    size_t binCount = 0;           // B + 1
    size_t slotStride = 0;         // distance between partitions in the spectra below

    // The spectra of the P partitions, and a ring of the window spectra of the last P blocks
    // (slot ringIndex holds the current block's); slot or partition i starts at
    // i * slotStride. Kept back to back so the older blocks are summed in at most two
    // calls, whatever P; the stride keeps each slot on a 64-byte boundary.
    ComplexSegment inputSpectra;
    ComplexSegment impulseSpectra;

    Buffer<float> timeBuffer;      // 2B: FFT input and inverse-FFT output
    audiofft::R4Fft transform;

    ComplexSegment historySum;     // partitions 1..P-1 times the older windows
    ComplexSegment spectrumSum;    // historySum plus partition 0 times the current window

    Buffer<float> historyOutput;   // B: time-domain output of historySum for this block
    Buffer<float> inputWindow;     // 2B: previous block, then the current one (zero past inputFill)
    Buffer<float> headTaps;        // B: partition 0 in reverse order, for the direct way

    size_t ringIndex = 0;
    size_t inputFill = 0;
    size_t impulseLength = 0;
    size_t headLength = 0;         // taps of partition 0 (less than B only for a short response)

    size_t chunkLimitSetting = automaticChunkLimit;
    size_t directChunkLimit = 0;

    bool historyReady = false;        // historySum is up to date for this block
    bool historyOutputReady = false;  // historyOutput is up to date for this block
    bool spectrumCurrent = false;     // inputSpectra[ringIndex] is the spectrum of the full window
};

} // namespace fftconvolver
