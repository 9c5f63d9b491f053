#pragma once

#include "dsp/convolution/Convolver.h"

#include <cstddef>

namespace fftconvolver
{

/** Zero-latency convolution with a long response in two block sizes.

    With H the head block and T the tail block (powers of two, T >= H; T is 4096 unless the
    head block is larger), the trimmed response of n taps is split over three convolvers:
      - head:       block H, taps [0, min(T, n))
      - first tail: block H, taps [T, min(2T, n))
      - long tail:  block T, taps [2T, n)
    The head runs on every call. The tails see the input one tail block late: the input of
    each tail block is collected, the first tail processes it every H samples and the long
    tail once per tail block, and their results are read out, sample by sample, during the
    next tail block, exactly when taps T and beyond reach the output.

    The long tail runs through scheduleTail() / awaitTail(); here scheduleTail() computes it
    at once and awaitTail() has nothing to wait for, so a subclass can move that work to
    another thread.

    process() does not allocate, lock or block.
*/
class ImprovConv
{
public:
    static constexpr size_t defaultTailBlockSize = 4096;

    ImprovConv() = default;
    virtual ~ImprovConv();

    ImprovConv (const ImprovConv&) = delete;
    ImprovConv& operator= (const ImprovConv&) = delete;

    /** Trailing values below 1e-6 in magnitude are dropped; a response with nothing left
        makes a convolver that outputs zeros. A head block of 0 counts as 1. Always true. */
    bool init (size_t headBlockSize, const float* impulse, size_t length);

    /** Convolves one sample; input and output may be the same location. */
    void process (const float* input, float* output) noexcept;

    /** Convolves length samples; input and output may be the same array, but must not
        otherwise overlap. Gives the same output as length single-sample calls. */
    void process (const float* input, float* output, size_t length) noexcept;

    /** Frees everything; the convolver outputs zeros until the next init. */
    void reset();

    /** Forgets all input so far, keeping the response: the output is as after init. Waits
        for the long tail's work in progress; does not allocate. */
    void clear() noexcept;

    /** Passed to all three stages (see Convolver::setDirectChunkLimit); takes effect at the
        next init. */
    void setDirectChunkLimit (size_t samples) noexcept;

    size_t getHeadSize() const noexcept { return headSize; }
    size_t getTailSize() const noexcept { return tailSize; }
    const Convolver& getHeadStage() const noexcept { return headStage; }
    const Convolver& getFirstTailStage() const noexcept { return firstTailStage; }
    const Convolver& getLongTailStage() const noexcept { return longTailStage; }

protected:
    /** Starts the long tail's work on the block just copied to its input. */
    virtual void scheduleTail();

    /** Returns once the work started by scheduleTail() is done. */
    virtual void awaitTail();

    /** The long tail's work: one tail block through the long-tail stage. */
    void computeTail() noexcept;

private:
    size_t headSize = 0;
    size_t tailSize = 0;

    Convolver headStage;
    Convolver firstTailStage;
    Buffer<float> firstTailOutput;   // first tail results being computed for the next block
    Buffer<float> firstTailResult;   // first tail results being read out
    Convolver longTailStage;
    Buffer<float> longTailOutput;    // long-tail results being computed
    Buffer<float> longTailResult;    // long-tail results being read out
    Buffer<float> tailInput;         // input of the current tail block
    size_t tailFill = 0;
    size_t resultPos = 0;
    Buffer<float> longTailInput;     // a completed tail block, for the long tail
};

} // namespace fftconvolver
