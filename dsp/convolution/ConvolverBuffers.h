#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace fftconvolver
{

/** The smallest power of two that is at least n (1 for n of 0 or 1). */
inline size_t nextPowerOfTwo (size_t n) noexcept
{
    size_t p = 1;

    while (p < n)
        p <<= 1;

    return p;
}

/** An owned array of plain values, aligned for vector loads. Copying is not allowed;
    swap() exchanges the storage of two buffers. */
template <typename T>
class Buffer
{
    static_assert (std::is_trivially_copyable<T>::value, "Buffer holds plain values only");

public:
    Buffer() noexcept = default;
    explicit Buffer (size_t n) { resize (n); }
    virtual ~Buffer() { release(); }

    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;

    /** Reallocates when n differs from the present size, then zeroes all n values. */
    void resize (size_t n)
    {
        if (n != size)
        {
            release();
            if (n > 0)
            {
                data = static_cast<T*> (::operator new[] (n * sizeof (T), std::align_val_t (alignment)));
                size = n;
            }
        }
        setZero();
    }

    void setZero() noexcept
    {
        std::fill (data, data + size, T());
    }

    void release() noexcept
    {
        if (data != nullptr)
            ::operator delete[] (data, std::align_val_t (alignment));
        data = nullptr;
        size = 0;
    }

    void swap (Buffer& other) noexcept
    {
        std::swap (data, other.data);
        std::swap (size, other.size);
    }

    T& operator[] (size_t i) noexcept { return data[i]; }
    const T& operator[] (size_t i) const noexcept { return data[i]; }

    T* data = nullptr;
    size_t size = 0;

private:
    static constexpr size_t alignment = 64;
};

/** Split-complex spectrum: size bins in re and im. */
struct ComplexSegment
{
    explicit ComplexSegment (size_t bins = 0) { resize (bins); }

    void resize (size_t bins)
    {
        re.resize (bins);
        im.resize (bins);
        size = bins;
    }

    void setZero() noexcept
    {
        re.setZero();
        im.setZero();
    }

    void release() noexcept
    {
        re.release();
        im.release();
        size = 0;
    }

    size_t size = 0;
    Buffer<float> re;
    Buffer<float> im;
};

/** re + i im += (aRe + i aIm) (bRe + i bIm), bin by bin. The result must not overlap a or b. */
void multiplyAccumulate (float* re, float* im,
                         const float* aRe, const float* aIm,
                         const float* bRe, const float* bIm, size_t count) noexcept;

/** The same over whole spectra; result.size bins are processed. */
void multiplyAccumulate (ComplexSegment& result, const ComplexSegment& a,
                         const ComplexSegment& b) noexcept;

/** For p = 0..partitions-1, the bins of partition p of a (starting at p * stride) times
    the same partition of b, all accumulated into the one spectrum (re, im): one call for a
    whole run of partitions stored back to back. stride >= bins. */
void multiplyAccumulatePartitions (float* re, float* im,
                                   const float* aRe, const float* aIm,
                                   const float* bRe, const float* bIm,
                                   size_t bins, size_t stride, size_t partitions) noexcept;

/** out[i] = a[i] + b[i]; out may be a or b. */
void addBuffers (float* out, const float* a, const float* b, size_t count) noexcept;

/** sum of a[i] b[i], accumulated in several float lanes. */
float dotProduct (const float* a, const float* b, size_t count) noexcept;

} // namespace fftconvolver
