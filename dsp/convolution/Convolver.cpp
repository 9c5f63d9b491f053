#include "dsp/convolution/Convolver.h"

#include <algorithm>
#include <cmath>

namespace fftconvolver
{

namespace
{
    size_t log2Of (size_t powerOfTwo) noexcept
    {
        size_t bits = 0;
        while (((size_t) 1 << bits) < powerOfTwo)
            ++bits;
        return bits;
    }

    // Cost of one call through the transform (two FFTs of 2B points plus a spectrum
    // multiply-add) per point and pass, 2B log2 (2B) of them, in units of one direct
    // multiply-add (one tap of partition 0 for one sample). Measured: with it, calls up to
    // about 64 samples go direct at B = 128 and about 100 at B = 4096, near the crossovers.
    constexpr double transformCostPerPointAndStage = 4.0;
}

Convolver::~Convolver()
{
    reset();
}

void Convolver::reset()
{
    inputSpectra.release();
    impulseSpectra.release();
    timeBuffer.release();
    transform.init (0);
    historySum.release();
    spectrumSum.release();
    historyOutput.release();
    inputWindow.release();
    headTaps.release();

    partitionSize = 0;
    fftSize = 0;
    partitionCount = 0;
    binCount = 0;
    slotStride = 0;
    ringIndex = 0;
    inputFill = 0;
    impulseLength = 0;
    headLength = 0;
    directChunkLimit = 0;
    historyReady = false;
    historyOutputReady = false;
    spectrumCurrent = false;
}

void Convolver::clear() noexcept
{
    inputSpectra.setZero();
    timeBuffer.setZero();
    historySum.setZero();
    spectrumSum.setZero();
    historyOutput.setZero();
    inputWindow.setZero();

    ringIndex = 0;
    inputFill = 0;
    historyReady = false;
    historyOutputReady = false;
    spectrumCurrent = false;
}

bool Convolver::init (size_t blockSize, const float* impulse, size_t length)
{
    reset();

    if (blockSize == 0)
        return false;

    if (impulse == nullptr)
        length = 0;

    while (length > 0 && std::fabs (impulse[length - 1]) < 1.0e-6f)
        --length;

    if (length == 0)
        return true;

    // partitionCount is set last: should an allocation fail, the convolver stays empty.
    const size_t B = nextPowerOfTwo (blockSize);
    const size_t P = (length + B - 1) / B;
    partitionSize = B;
    fftSize = 2 * B;
    binCount = B + 1;
    slotStride = binCount < 16 ? binCount : (binCount + 15) / 16 * 16;

    transform.init (fftSize);
    timeBuffer.resize (fftSize);

    inputSpectra.resize (P * slotStride);
    impulseSpectra.resize (P * slotStride);

    for (size_t i = 0; i < P; ++i)
    {
        const size_t first = i * B;
        const size_t count = std::min (B, length - first);
        timeBuffer.setZero();
        std::copy (impulse + first, impulse + first + count, timeBuffer.data);
        transform.fft (timeBuffer.data, impulseSpectra.re.data + i * slotStride,
                       impulseSpectra.im.data + i * slotStride);
    }

    historySum.resize (binCount);
    spectrumSum.resize (binCount);
    historyOutput.resize (B);
    inputWindow.resize (fftSize);
    headTaps.resize (B);

    headLength = std::min (length, B);
    for (size_t k = 0; k < headLength; ++k)
        headTaps[B - 1 - k] = impulse[k];

    timeBuffer.setZero();
    impulseLength = length;
    partitionCount = P;

    if (chunkLimitSetting != automaticChunkLimit)
    {
        directChunkLimit = chunkLimitSetting;
    }
    else
    {
        const double transformCost = transformCostPerPointAndStage * (double) fftSize
                                         * (double) log2Of (fftSize);
        directChunkLimit = std::max<size_t> (1, (size_t) (transformCost / (double) headLength));
    }

    return true;
}

void Convolver::process (const float* input, float* output, size_t length) noexcept
{
    if (partitionCount == 0)
    {
        std::fill (output, output + length, 0.0f);
        return;
    }

    const size_t B = partitionSize;
    float* window = inputWindow.data;

    while (length > 0)
    {
        const size_t start = inputFill;
        const size_t k = std::min (B - start, length);

        // All k input samples are taken before any output is written (in-place use).
        if (k == 1)
            window[B + start] = *input;
        else
            std::copy (input, input + k, window + B + start);

        if (! historyReady)
            accumulateHistory();

        if (k <= directChunkLimit)
        {
            if (! historyOutputReady)
                transformHistory();

            // y[t] = older partitions + sum over the head taps h[i] x[t - i]; with the taps
            // reversed that is a dot product with the window ending at x[t].
            const float* taps = headTaps.data + (B - headLength);
            const float* recent = window + (B - headLength) + start + 1;

            for (size_t j = 0; j < k; ++j)
                output[j] = historyOutput[start + j] + dotProduct (taps, recent + j, headLength);

            spectrumCurrent = false;
        }
        else
        {
            float* currentRe = inputSpectra.re.data + ringIndex * slotStride;
            float* currentIm = inputSpectra.im.data + ringIndex * slotStride;
            std::copy (window, window + fftSize, timeBuffer.data);
            transform.fft (timeBuffer.data, currentRe, currentIm);

            std::copy (historySum.re.data, historySum.re.data + binCount, spectrumSum.re.data);
            std::copy (historySum.im.data, historySum.im.data + binCount, spectrumSum.im.data);
            multiplyAccumulate (spectrumSum.re.data, spectrumSum.im.data, currentRe, currentIm,
                                impulseSpectra.re.data, impulseSpectra.im.data, binCount);

            transform.ifft (timeBuffer.data, spectrumSum.re.data, spectrumSum.im.data);
            std::copy (timeBuffer.data + B + start, timeBuffer.data + B + start + k, output);

            spectrumCurrent = (start + k == B);
        }

        inputFill += k;
        input += k;
        output += k;
        length -= k;

        if (inputFill == B)
            finishBlock();
    }
}

void Convolver::accumulateHistory() noexcept
{
    historySum.setZero();

    // Partition i meets the block i blocks back, in slot (ringIndex + i) mod P: partitions
    // 1..P-1-ringIndex meet slots ringIndex+1..P-1, the rest meet slots 0..ringIndex-1.
    const size_t P = partitionCount;
    const size_t unwrapped = P - 1 - ringIndex;
    const size_t stride = slotStride;

    multiplyAccumulatePartitions (historySum.re.data, historySum.im.data,
                                  impulseSpectra.re.data + stride, impulseSpectra.im.data + stride,
                                  inputSpectra.re.data + (ringIndex + 1) * stride,
                                  inputSpectra.im.data + (ringIndex + 1) * stride,
                                  binCount, stride, unwrapped);
    multiplyAccumulatePartitions (historySum.re.data, historySum.im.data,
                                  impulseSpectra.re.data + (1 + unwrapped) * stride,
                                  impulseSpectra.im.data + (1 + unwrapped) * stride,
                                  inputSpectra.re.data, inputSpectra.im.data,
                                  binCount, stride, ringIndex);

    historyReady = true;
    historyOutputReady = false;
}

void Convolver::transformHistory() noexcept
{
    if (partitionCount > 1)
    {
        transform.ifft (timeBuffer.data, historySum.re.data, historySum.im.data);
        std::copy (timeBuffer.data + partitionSize, timeBuffer.data + fftSize, historyOutput.data);
    }
    else
    {
        historyOutput.setZero();
    }

    historyOutputReady = true;
}

void Convolver::finishBlock() noexcept
{
    const size_t B = partitionSize;
    float* window = inputWindow.data;

    // The ring keeps the spectrum of every full window; the last call may not have made it.
    if (! spectrumCurrent)
    {
        std::copy (window, window + fftSize, timeBuffer.data);
        transform.fft (timeBuffer.data, inputSpectra.re.data + ringIndex * slotStride,
                       inputSpectra.im.data + ringIndex * slotStride);
    }

    // The oldest block's slot is the next to be written.
    ringIndex = (ringIndex == 0 ? partitionCount : ringIndex) - 1;

    std::copy (window + B, window + fftSize, window);
    std::fill (window + B, window + fftSize, 0.0f);

    inputFill = 0;
    historyReady = false;
    historyOutputReady = false;
    spectrumCurrent = false;
}

} // namespace fftconvolver
