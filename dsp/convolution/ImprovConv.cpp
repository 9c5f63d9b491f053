/*
 * Zero-latency convolution of a long response, split three ways. The first T taps are handled by a
 * head Convolver with block H. Taps T..2T go to a first-tail Convolver fed H samples at a time;
 * its output is collected over one T block and played during the next, a delay of T that matches
 * the offset of those taps. Taps from 2T on go to a long-tail Convolver run once per T block on a
 * copy of that block; its output is swapped in one block later, so it is heard two blocks on, a
 * delay of 2T. The H and T sizes are set by init and used by every later process call.
 */
#include "dsp/convolution/ImprovConv.h"

#include <algorithm>
#include <cmath>

namespace fftconvolver
{

ImprovConv::~ImprovConv()
{
    reset();
}

void ImprovConv::reset()
{
    headSize = 0;
    tailSize = 0;
    headStage.reset();
    firstTailStage.reset();
    longTailStage.reset();
    firstTailOutput.release();
    firstTailResult.release();
    longTailOutput.release();
    longTailResult.release();
    tailInput.release();
    longTailInput.release();
    tailFill = 0;
    resultPos = 0;
}

void ImprovConv::clear() noexcept
{
    // Waits for any long-tail work before zeroing the buffers that work writes.
    if (longTailResult.size > 0)
        awaitTail();

    headStage.clear();
    firstTailStage.clear();
    longTailStage.clear();
    firstTailOutput.setZero();
    firstTailResult.setZero();
    longTailOutput.setZero();
    longTailResult.setZero();
    tailInput.setZero();
    longTailInput.setZero();
    tailFill = 0;
    resultPos = 0;
}

void ImprovConv::setDirectChunkLimit (size_t samples) noexcept
{
    headStage.setDirectChunkLimit (samples);
    firstTailStage.setDirectChunkLimit (samples);
    longTailStage.setDirectChunkLimit (samples);
}

bool ImprovConv::init (size_t headBlockSize, const float* impulse, size_t length)
{
    reset();

    if (impulse == nullptr)
        length = 0;

    while (length > 0 && std::fabs (impulse[length - 1]) < 1.0e-6f)
        --length;

    if (length == 0)
        return true;

    const size_t headBlock = std::max<size_t> (headBlockSize, 1);
    // min ≤ max, and both are rounded up to powers of two, so H ≤ T and H divides T; process
    // relies on this for its boundary masks.
    headSize = nextPowerOfTwo (std::min (headBlock, defaultTailBlockSize));
    tailSize = nextPowerOfTwo (std::max (headBlock, defaultTailBlockSize));

    const size_t H = headSize;
    const size_t T = tailSize;

    headStage.init (H, impulse, std::min (T, length));

    if (length > T)
    {
        // A block of H spreads this stage's work evenly over each H samples instead of doing it
        // all at once at the T boundary.
        firstTailStage.init (H, impulse + T, std::min (T, length - T));
        firstTailOutput.resize (T);
        firstTailResult.resize (T);
    }

    if (length > 2 * T)
    {
        // A block of T, since this stage runs exactly once per T samples.
        longTailStage.init (T, impulse + 2 * T, length - 2 * T);
        longTailOutput.resize (T);
        longTailResult.resize (T);
        longTailInput.resize (T);
    }

    // tailInput is allocated only when some tail exists, and its size is what process tests to
    // pick the head-only path.
    if (firstTailResult.size > 0 || longTailResult.size > 0)
        tailInput.resize (T);

    tailFill = 0;
    resultPos = 0;
    return true;
}

void ImprovConv::process (const float* input, float* output) noexcept
{
    process (input, output, 1);
}

void ImprovConv::process (const float* input, float* output, size_t length) noexcept
{
    if (tailInput.size == 0)
    {
        headStage.process (input, output, length);
        return;
    }

    const size_t H = headSize;
    const size_t T = tailSize;

    while (length > 0)
    {
        // Chunks stop at every head-block boundary, where the first tail has work to do.
        // (H is a power of two.)
        const size_t k = std::min (length, H - (tailFill & (H - 1)));

        // The tail stages need the input itself: keep it before the output overwrites it,
        // and feed the head from the copy.
        float* kept = tailInput.data + tailFill;
        std::copy (input, input + k, kept);
        headStage.process (kept, output, k);

        if (firstTailResult.size > 0)
        {
            const float* tail = firstTailResult.data + resultPos;
            for (size_t j = 0; j < k; ++j)
                output[j] += tail[j];
        }
        if (longTailResult.size > 0)
        {
            const float* tail = longTailResult.data + resultPos;
            for (size_t j = 0; j < k; ++j)
                output[j] += tail[j];
        }

        resultPos += k;
        tailFill += k;

        // Feeds the H samples just completed and writes their output at the same positions of
        // firstTailOutput, which fills over the T block.
        if (firstTailResult.size > 0 && (tailFill & (H - 1)) == 0)
            firstTailStage.process (tailInput.data + tailFill - H,
                                    firstTailOutput.data + tailFill - H, H);

        if (tailFill == T)
        {
            if (firstTailResult.size > 0)
                firstTailResult.swap (firstTailOutput);

            // The swap brings in the output computed at the previous T boundary, so this block's
            // output is heard a full block after the next one.
            if (longTailResult.size > 0 && longTailInput.size == T && longTailOutput.size == T)
            {
                awaitTail();
                longTailResult.swap (longTailOutput);
                // The copy is taken because tailInput is overwritten by the next block while the
                // long tail still needs this one.
                std::copy (tailInput.data, tailInput.data + T, longTailInput.data);
                scheduleTail();
            }

            tailFill = 0;
            resultPos = 0;
        }

        input += k;
        output += k;
        length -= k;
    }
}

void ImprovConv::scheduleTail()
{
    // Runs the long tail at once, inside the process call that reaches the T boundary.
    computeTail();
}

void ImprovConv::awaitTail()
{
}

void ImprovConv::computeTail() noexcept
{
    longTailStage.process (longTailInput.data, longTailOutput.data, tailSize);
}

} // namespace fftconvolver
