#include "dsp/convolution/ConvolverBuffers.h"
#include "dsp/convolution/KernelSupport.h"

namespace fftconvolver
{

namespace
{
    CONVOLUTION_KERNEL
    void complexMultiplyAdd (float* __restrict re, float* __restrict im,
                             const float* __restrict aRe, const float* __restrict aIm,
                             const float* __restrict bRe, const float* __restrict bIm,
                             size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
        {
            re[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
            im[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
        }
    }

    CONVOLUTION_KERNEL
    void partitionsMultiplyAdd (float* __restrict re, float* __restrict im,
                                const float* __restrict aRe, const float* __restrict aIm,
                                const float* __restrict bRe, const float* __restrict bIm,
                                size_t bins, size_t partitions) noexcept
    {
        for (size_t p = 0; p < partitions; ++p)
        {
            const size_t offset = p * bins;
            for (size_t i = 0; i < bins; ++i)
            {
                const float ar = aRe[offset + i], ai = aIm[offset + i];
                const float br = bRe[offset + i], bi = bIm[offset + i];
                re[i] += ar * br - ai * bi;
                im[i] += ar * bi + ai * br;
            }
        }
    }

    CONVOLUTION_KERNEL
    void sumBuffers (float* out, const float* a, const float* b, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = a[i] + b[i];
    }

    CONVOLUTION_KERNEL
    float dot (const float* __restrict a, const float* __restrict b, size_t count) noexcept
    {
        // Sixteen independent partial sums: the compiler may not reorder a single float
        // sum, but it does map these lanes onto vector registers.
        constexpr size_t lanes = 16;
        float partial[lanes] = {};

        size_t i = 0;
        for (; i + lanes <= count; i += lanes)
            for (size_t l = 0; l < lanes; ++l)
                partial[l] += a[i + l] * b[i + l];

        float sum = 0.0f;
        for (; i < count; ++i)
            sum += a[i] * b[i];

        for (size_t l = 0; l < lanes / 2; ++l)
            partial[l] += partial[l + lanes / 2];
        for (size_t l = 0; l < lanes / 4; ++l)
            partial[l] += partial[l + lanes / 4];

        return sum + ((partial[0] + partial[2]) + (partial[1] + partial[3]));
    }
}

void multiplyAccumulate (float* re, float* im, const float* aRe, const float* aIm,
                         const float* bRe, const float* bIm, size_t count) noexcept
{
    complexMultiplyAdd (re, im, aRe, aIm, bRe, bIm, count);
}

void multiplyAccumulate (ComplexSegment& result, const ComplexSegment& a,
                         const ComplexSegment& b) noexcept
{
    complexMultiplyAdd (result.re.data, result.im.data, a.re.data, a.im.data,
                        b.re.data, b.im.data, result.size);
}

void multiplyAccumulatePartitions (float* re, float* im, const float* aRe, const float* aIm,
                                   const float* bRe, const float* bIm,
                                   size_t bins, size_t partitions) noexcept
{
    partitionsMultiplyAdd (re, im, aRe, aIm, bRe, bIm, bins, partitions);
}

void addBuffers (float* out, const float* a, const float* b, size_t count) noexcept
{
    sumBuffers (out, a, b, count);
}

float dotProduct (const float* a, const float* b, size_t count) noexcept
{
    return dot (a, b, count);
}

} // namespace fftconvolver
