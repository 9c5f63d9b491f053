/*
 * Implements the spectrum and buffer arithmetic declared in the header: complex
 * multiply-accumulate over one spectrum or over a run of partitions stored at a fixed stride,
 * element-wise sums and a dot product. Each public function only forwards to a kernel in the
 * unnamed namespace marked CONVOLUTION_KERNEL. The kernels keep several independent float
 * accumulators so that the loops can map onto vector registers, which means their rounding can
 * differ slightly from a plain left-to-right sum.
 */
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
            // (ar + i ai)(br + i bi) = (ar br - ai bi) + i (ar bi + ai br); the product is added
            // to what re and im already hold, so a fresh sum must start from zero.
            re[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
            im[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
        }
    }

    CONVOLUTION_KERNEL
    void partitionsMultiplyAdd (float* __restrict re, float* __restrict im,
                                const float* __restrict aRe, const float* __restrict aIm,
                                const float* __restrict bRe, const float* __restrict bIm,
                                size_t bins, size_t stride, size_t partitions) noexcept
    {
        if (bins == 2 && stride == 2)
        {
            // Block size 1: two bins per partition, too few for the loop below to vectorise
            // and thousands of partitions per sample. Sum the products of all partitions in
            // sixteen lanes instead, even lanes for bin 0 and odd lanes for bin 1.
            constexpr size_t lanes = 16;
            float sumRe[lanes] = {}, sumIm[lanes] = {};
            const size_t count = 2 * partitions;
            size_t j = 0;

            // j steps by 16, an even number, so lane l always receives bin l & 1 of some
            // partition, and the even/odd rule holds in every lane.
            for (; j + lanes <= count; j += lanes)
            {
                for (size_t l = 0; l < lanes; ++l)
                {
                    sumRe[l] += aRe[j + l] * bRe[j + l] - aIm[j + l] * bIm[j + l];
                    sumIm[l] += aRe[j + l] * bIm[j + l] + aIm[j + l] * bRe[j + l];
                }
            }

            // Leftover bins after the last full group of 16, e.g. partitions = 10: count = 20, one
            // group covers partitions 0..7, and j = 16..19 adds partitions 8 and 9 straight into
            // lanes 0 and 1 by parity.
            for (; j < count; ++j)
            {
                sumRe[j & 1] += aRe[j] * bRe[j] - aIm[j] * bIm[j];
                sumIm[j & 1] += aRe[j] * bIm[j] + aIm[j] * bRe[j];
            }

            // Folds lanes 2..15 into lane 0 (bin 0) or lane 1 (bin 1) by their parity.
            for (size_t l = 2; l < lanes; ++l)
            {
                sumRe[l & 1] += sumRe[l];
                sumIm[l & 1] += sumIm[l];
            }

            // Added, not stored, so this branch accumulates exactly as the general loop below
            // does.
            re[0] += sumRe[0];
            re[1] += sumRe[1];
            im[0] += sumIm[0];
            im[1] += sumIm[1];
            return;
        }

        // Partition p starts p * stride into both inputs, and only its first bins values are read,
        // so padding between bins and stride is never touched.
        for (size_t p = 0; p < partitions; ++p)
        {
            const size_t offset = p * stride;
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
        // Sixteen independent partial sums: the compiler may not reorder one float sum, but
        // it maps these lanes onto vector registers. Long products keep four such sets, so
        // that successive multiply-adds do not wait for each other.
        constexpr size_t lanes = 16;
        float p0[lanes] = {};
        size_t i = 0;

        // Four sets are used only from 256 values up. For example, count = 300: the main loop
        // covers 0..255, the 16-lane loop covers 256..287, and the scalar loop covers the last 12.
        if (count >= 16 * lanes)
        {
            float p1[lanes] = {}, p2[lanes] = {}, p3[lanes] = {};
            for (; i + 4 * lanes <= count; i += 4 * lanes)
            {
                for (size_t l = 0; l < lanes; ++l)
                    p0[l] += a[i + l] * b[i + l];
                for (size_t l = 0; l < lanes; ++l)
                    p1[l] += a[i + lanes + l] * b[i + lanes + l];
                for (size_t l = 0; l < lanes; ++l)
                    p2[l] += a[i + 2 * lanes + l] * b[i + 2 * lanes + l];
                for (size_t l = 0; l < lanes; ++l)
                    p3[l] += a[i + 3 * lanes + l] * b[i + 3 * lanes + l];
            }
            for (size_t l = 0; l < lanes; ++l)
                p0[l] = (p0[l] + p1[l]) + (p2[l] + p3[l]);
        }

        for (; i + lanes <= count; i += lanes)
            for (size_t l = 0; l < lanes; ++l)
                p0[l] += a[i + l] * b[i + l];

        float sum = 0.0f;
        for (; i < count; ++i)
            sum += a[i] * b[i];

        // Halves the sixteen lanes to eight, then to four, and sums those in pairs.
        for (size_t l = 0; l < 8; ++l)
            p0[l] += p0[l + 8];
        for (size_t l = 0; l < 4; ++l)
            p0[l] += p0[l + 4];

        return sum + ((p0[0] + p0[2]) + (p0[1] + p0[3]));
    }
}

void multiplyAccumulate (float* re, float* im, const float* aRe, const float* aIm,
                         const float* bRe, const float* bIm, size_t count) noexcept
{
    complexMultiplyAdd (re, im, aRe, aIm, bRe, bIm, count);
}

// Both a and b must hold at least result.size bins, because only the result's size is checked.
void multiplyAccumulate (ComplexSegment& result, const ComplexSegment& a,
                         const ComplexSegment& b) noexcept
{
    complexMultiplyAdd (result.re.data, result.im.data, a.re.data, a.im.data,
                        b.re.data, b.im.data, result.size);
}

void multiplyAccumulatePartitions (float* re, float* im, const float* aRe, const float* aIm,
                                   const float* bRe, const float* bIm,
                                   size_t bins, size_t stride, size_t partitions) noexcept
{
    partitionsMultiplyAdd (re, im, aRe, aIm, bRe, bIm, bins, stride, partitions);
}

// sumBuffers takes no __restrict pointers, which is what lets out be the same array as a or b.
void addBuffers (float* out, const float* a, const float* b, size_t count) noexcept
{
    sumBuffers (out, a, b, count);
}

float dotProduct (const float* a, const float* b, size_t count) noexcept
{
    return dot (a, b, count);
}

} // namespace fftconvolver
