#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace audiofft
{

/** Allocator for the FFT's tables: 64-byte alignment keeps vector loads within cache lines
    (a misaligned work buffer costs a quarter of the speed at 8192 points). */
template <typename T>
struct CacheAlignedAllocator
{
    using value_type = T;
    static constexpr std::size_t alignment = 64;

    CacheAlignedAllocator() noexcept = default;
    template <typename U>
    CacheAlignedAllocator (const CacheAlignedAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t (alignment)));
    }

    void deallocate (T* p, std::size_t) noexcept
    {
        ::operator delete (p, std::align_val_t (alignment));
    }

    template <typename U>
    bool operator== (const CacheAlignedAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const CacheAlignedAllocator<U>&) const noexcept { return false; }
};

/** A real-input FFT of a fixed power-of-two size, single-precision and split-complex outside.

    fft() turns N real samples into bins 0..N/2 of the unscaled transform with the negative
    exponent (re[k] + i im[k] = sum x[n] e^(-2 pi i k n / N)); im[0] and im[N/2] are always 0.
    ifft() is its exact inverse, including the 1/N, and ignores im[0] and im[N/2].
*/
class FFTAbstract
{
public:
    virtual ~FFTAbstract() = default;

    /** Prepares for transforms of N points (a power of two >= 2); 0 releases everything.
        This is the only call that allocates. */
    virtual void init (size_t N) = 0;

    virtual void fft (const float* data, float* re, float* im) noexcept = 0;
    virtual void ifft (float* data, const float* re, const float* im) noexcept = 0;
};

/** Radix-4 real FFT computed in double precision.

    The real transform of N points runs as a complex transform of N/2 points on the
    even/odd sample pairs, followed (inverse: preceded) by the usual split pass.
    The complex transform is decimation in frequency in split re/im arrays, made of
    radix-4 passes and one last radix-8, radix-4 or radix-2 pass without twiddles. Each
    pass reads one half of the work buffer and writes the other (Stockham order), so the
    result comes out in natural order and no bit-reversal pass is needed. Above 1024
    complex points a first pass splits the transform into four contiguous quarters that
    are finished one at a time while they stay in cache; the split and output passes then
    read the result in that quarter-by-quarter order. The inverse runs the same passes on
    exchanged re/im.

    Only init() allocates; fft() and ifft() use the tables and the work buffer it sized.
*/
class R4Fft final : public FFTAbstract
{
public:
    R4Fft() = default;
    ~R4Fft() override;

    R4Fft (const R4Fft&) = delete;
    R4Fft& operator= (const R4Fft&) = delete;

    void init (size_t N) override;
    void fft (const float* data, float* re, float* im) noexcept override;
    void ifft (float* data, const float* re, const float* im) noexcept override;

    size_t getSize() const noexcept { return size; }

private:
    // Runs the complex transform of the N/2 points in (xr, xi), using (yr, yi) as the
    // other buffer; returns true when the result ended up in (yr, yi).
    bool complexTransform (double* xr, double* xi, double* yr, double* yi) noexcept;

    size_t size = 0;

    // cos 2 pi k / N for k = 0..N/4, then sin for the same k (the split passes); then for
    // each radix-4 pass over n-point sub-transforms (q = n/4) the twiddles W_n^p, W_n^2p and
    // W_n^3p for p < q, as six arrays of q values: re1, im1, re2, im2, re3, im3; then, for
    // transforms split into quarters, cos and sin 2 pi k / N for all k < N/2 in that order.
    std::vector<double, CacheAlignedAllocator<double>> trigTable;

    // Two complex buffers of N/2 points, split re/im: re A, im A, re B, im B, each array
    // followed by a small gap.
    std::vector<double, CacheAlignedAllocator<double>> workBuffer;
};

} // namespace audiofft
