#include "dsp/convolution/R4Fft.h"
#include "dsp/convolution/KernelSupport.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace audiofft
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Gap (in doubles) between the four arrays of the work buffer. A pass reads one pair of
    // arrays while writing the other, up to 16 streams at power-of-two distances; without
    // the gap, loads keep colliding with recent stores in the low address bits and the
    // streams crowd into the same cache sets. 72 measured best among the gaps tried, and
    // as a multiple of 8 it keeps every array on a 64-byte boundary.
    constexpr size_t arrayPad = 72;

    // Complex transforms up to this size run all their passes over the whole buffer (two
    // buffers of 16 KiB at 1024 points stay in the first-level cache); larger ones split
    // into four blocks first.
    constexpr size_t maxStockhamPoints = 1024;

    // cos and sin of 2 pi k / n. The angle is folded into the first octant so that the
    // library calls never see more than pi/4 and the quarter turns come out exact.
    void unitRoot (size_t k, size_t n, double& c, double& s) noexcept
    {
        k &= n - 1;

        if (n < 8)
        {
            const size_t quarter = 4 * k / n;   // n is 1, 2 or 4: always a whole quarter
            c = quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0;
            s = quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0;
            return;
        }

        const size_t eighth = n / 8;
        const size_t octant = k / eighth;
        const size_t r = k % eighth;
        const double a = twoPi * (double) r / (double) n;
        const double b = twoPi * (double) (eighth - r) / (double) n;

        switch (octant)
        {
            case 0:  c =  std::cos (a); s =  std::sin (a); break;
            case 1:  c =  std::sin (b); s =  std::cos (b); break;
            case 2:  c = -std::sin (a); s =  std::cos (a); break;
            case 3:  c = -std::cos (b); s =  std::sin (b); break;
            case 4:  c = -std::cos (a); s = -std::sin (a); break;
            case 5:  c = -std::sin (b); s = -std::cos (b); break;
            case 6:  c =  std::sin (a); s = -std::cos (a); break;
            default: c =  std::cos (b); s = -std::sin (b); break;
        }
    }

    // The passes below are Stockham autosort steps of a decimation-in-frequency transform:
    // each reads one buffer and writes the other, so the result comes out in natural order
    // without a reordering pass. A pass over sub-transforms of n points (s = M / n of them,
    // interleaved with stride s) takes legs a_r = x[j + s (p + r q)], q = n / 4, and writes
    // y[j + s (4p + t)] = W_n^(p t) sum_r a_r (-i)^(r t).

    // Radix-4 pass with stride s >= 2: for each p the j loop runs over contiguous values.
    CONVOLUTION_KERNEL
    void radix4Pass (const double* __restrict xr, const double* __restrict xi,
                     double* __restrict yr, double* __restrict yi,
                     size_t q, size_t s, const double* __restrict tw) noexcept
    {
        for (size_t p = 0; p < q; ++p)
        {
            const double w1r = tw[p],         w1i = tw[q + p];
            const double w2r = tw[2 * q + p], w2i = tw[3 * q + p];
            const double w3r = tw[4 * q + p], w3i = tw[5 * q + p];

            const double* __restrict a0r = xr + s * p;
            const double* __restrict a0i = xi + s * p;
            const double* __restrict a1r = a0r + s * q;
            const double* __restrict a1i = a0i + s * q;
            const double* __restrict a2r = a1r + s * q;
            const double* __restrict a2i = a1i + s * q;
            const double* __restrict a3r = a2r + s * q;
            const double* __restrict a3i = a2i + s * q;
            double* __restrict y0r = yr + 4 * s * p;
            double* __restrict y0i = yi + 4 * s * p;
            double* __restrict y1r = y0r + s;
            double* __restrict y1i = y0i + s;
            double* __restrict y2r = y1r + s;
            double* __restrict y2i = y1i + s;
            double* __restrict y3r = y2r + s;
            double* __restrict y3i = y2i + s;

            CONVOLUTION_IVDEP
            for (size_t j = 0; j < s; ++j)
            {
                const double t0r = a0r[j] + a2r[j], t0i = a0i[j] + a2i[j];
                const double t1r = a0r[j] - a2r[j], t1i = a0i[j] - a2i[j];
                const double t2r = a1r[j] + a3r[j], t2i = a1i[j] + a3i[j];
                const double t3r = a1r[j] - a3r[j], t3i = a1i[j] - a3i[j];

                const double b1r = t1r + t3i, b1i = t1i - t3r;
                const double b2r = t0r - t2r, b2i = t0i - t2i;
                const double b3r = t1r - t3i, b3i = t1i + t3r;

                y0r[j] = t0r + t2r;
                y0i[j] = t0i + t2i;
                y1r[j] = b1r * w1r - b1i * w1i;
                y1i[j] = b1r * w1i + b1i * w1r;
                y2r[j] = b2r * w2r - b2i * w2i;
                y2i[j] = b2r * w2i + b2i * w2r;
                y3r[j] = b3r * w3r - b3i * w3i;
                y3i[j] = b3r * w3i + b3i * w3r;
            }
        }
    }

    // The first radix-4 pass (stride 1): the loop runs over p, the twiddles vary with it.
    CONVOLUTION_KERNEL
    void radix4FirstPass (const double* __restrict xr, const double* __restrict xi,
                          double* __restrict yr, double* __restrict yi,
                          size_t q, const double* __restrict tw) noexcept
    {
        const double* __restrict w1r = tw;
        const double* __restrict w1i = tw + q;
        const double* __restrict w2r = tw + 2 * q;
        const double* __restrict w2i = tw + 3 * q;
        const double* __restrict w3r = tw + 4 * q;
        const double* __restrict w3i = tw + 5 * q;

        CONVOLUTION_IVDEP
        for (size_t p = 0; p < q; ++p)
        {
            const double t0r = xr[p] + xr[p + 2 * q], t0i = xi[p] + xi[p + 2 * q];
            const double t1r = xr[p] - xr[p + 2 * q], t1i = xi[p] - xi[p + 2 * q];
            const double t2r = xr[p + q] + xr[p + 3 * q], t2i = xi[p + q] + xi[p + 3 * q];
            const double t3r = xr[p + q] - xr[p + 3 * q], t3i = xi[p + q] - xi[p + 3 * q];

            const double b1r = t1r + t3i, b1i = t1i - t3r;
            const double b2r = t0r - t2r, b2i = t0i - t2i;
            const double b3r = t1r - t3i, b3i = t1i + t3r;

            yr[4 * p] = t0r + t2r;
            yi[4 * p] = t0i + t2i;
            yr[4 * p + 1] = b1r * w1r[p] - b1i * w1i[p];
            yi[4 * p + 1] = b1r * w1i[p] + b1i * w1r[p];
            yr[4 * p + 2] = b2r * w2r[p] - b2i * w2i[p];
            yi[4 * p + 2] = b2r * w2i[p] + b2i * w2r[p];
            yr[4 * p + 3] = b3r * w3r[p] - b3i * w3i[p];
            yi[4 * p + 3] = b3r * w3i[p] + b3i * w3r[p];
        }
    }

    // Last pass, 8-point transforms without outer twiddles: a radix-2 step with the eighth
    // roots of unity, then two radix-4 butterflies.
    CONVOLUTION_KERNEL
    void radix8LastPass (const double* __restrict xr, const double* __restrict xi,
                         double* __restrict yr, double* __restrict yi, size_t s) noexcept
    {
        constexpr double h = 0.70710678118654752440084436210485;

        CONVOLUTION_IVDEP
        for (size_t j = 0; j < s; ++j)
        {
            const double e0r = xr[j]         + xr[j + 4 * s], e0i = xi[j]         + xi[j + 4 * s];
            const double e1r = xr[j + s]     + xr[j + 5 * s], e1i = xi[j + s]     + xi[j + 5 * s];
            const double e2r = xr[j + 2 * s] + xr[j + 6 * s], e2i = xi[j + 2 * s] + xi[j + 6 * s];
            const double e3r = xr[j + 3 * s] + xr[j + 7 * s], e3i = xi[j + 3 * s] + xi[j + 7 * s];
            const double d0r = xr[j]         - xr[j + 4 * s], d0i = xi[j]         - xi[j + 4 * s];
            const double x1r = xr[j + s]     - xr[j + 5 * s], x1i = xi[j + s]     - xi[j + 5 * s];
            const double d2r = xi[j + 2 * s] - xi[j + 6 * s], d2i = xr[j + 6 * s] - xr[j + 2 * s]; // times -i
            const double x3r = xr[j + 3 * s] - xr[j + 7 * s], x3i = xi[j + 3 * s] - xi[j + 7 * s];
            const double d1r = h * (x1r + x1i), d1i = h * (x1i - x1r);     // times (1 - i) / sqrt2
            const double d3r = h * (x3i - x3r), d3i = -h * (x3r + x3i);    // times -(1 + i) / sqrt2

            {
                const double t0r = e0r + e2r, t0i = e0i + e2i;
                const double t1r = e0r - e2r, t1i = e0i - e2i;
                const double t2r = e1r + e3r, t2i = e1i + e3i;
                const double t3r = e1r - e3r, t3i = e1i - e3i;
                yr[j]         = t0r + t2r;  yi[j]         = t0i + t2i;
                yr[j + 2 * s] = t1r + t3i;  yi[j + 2 * s] = t1i - t3r;
                yr[j + 4 * s] = t0r - t2r;  yi[j + 4 * s] = t0i - t2i;
                yr[j + 6 * s] = t1r - t3i;  yi[j + 6 * s] = t1i + t3r;
            }
            {
                const double t0r = d0r + d2r, t0i = d0i + d2i;
                const double t1r = d0r - d2r, t1i = d0i - d2i;
                const double t2r = d1r + d3r, t2i = d1i + d3i;
                const double t3r = d1r - d3r, t3i = d1i - d3i;
                yr[j + s]     = t0r + t2r;  yi[j + s]     = t0i + t2i;
                yr[j + 3 * s] = t1r + t3i;  yi[j + 3 * s] = t1i - t3r;
                yr[j + 5 * s] = t0r - t2r;  yi[j + 5 * s] = t0i - t2i;
                yr[j + 7 * s] = t1r - t3i;  yi[j + 7 * s] = t1i + t3r;
            }
        }
    }

    // Last pass, 4-point transforms without outer twiddles.
    CONVOLUTION_KERNEL
    void radix4LastPass (const double* __restrict xr, const double* __restrict xi,
                         double* __restrict yr, double* __restrict yi, size_t s) noexcept
    {
        CONVOLUTION_IVDEP
        for (size_t j = 0; j < s; ++j)
        {
            const double t0r = xr[j] + xr[j + 2 * s],     t0i = xi[j] + xi[j + 2 * s];
            const double t1r = xr[j] - xr[j + 2 * s],     t1i = xi[j] - xi[j + 2 * s];
            const double t2r = xr[j + s] + xr[j + 3 * s], t2i = xi[j + s] + xi[j + 3 * s];
            const double t3r = xr[j + s] - xr[j + 3 * s], t3i = xi[j + s] - xi[j + 3 * s];
            yr[j]         = t0r + t2r;  yi[j]         = t0i + t2i;
            yr[j + s]     = t1r + t3i;  yi[j + s]     = t1i - t3r;
            yr[j + 2 * s] = t0r - t2r;  yi[j + 2 * s] = t0i - t2i;
            yr[j + 3 * s] = t1r - t3i;  yi[j + 3 * s] = t1i + t3r;
        }
    }

    // Last pass, 2-point transforms.
    CONVOLUTION_KERNEL
    void radix2LastPass (const double* __restrict xr, const double* __restrict xi,
                         double* __restrict yr, double* __restrict yi, size_t s) noexcept
    {
        CONVOLUTION_IVDEP
        for (size_t j = 0; j < s; ++j)
        {
            yr[j]     = xr[j] + xr[j + s];
            yi[j]     = xi[j] + xi[j + s];
            yr[j + s] = xr[j] - xr[j + s];
            yi[j + s] = xi[j] - xi[j + s];
        }
    }

    // The opening pass of a large transform: the same radix-4 butterflies as the first
    // pass, but sub-transform t is written as its own contiguous block y[t q + p], so each
    // block can then be finished on its own while it stays in the first-level cache. The
    // result comes out block by block: Z[4k + t] at t q + k.
    CONVOLUTION_KERNEL
    void radix4BlockPass (const double* __restrict xr, const double* __restrict xi,
                          double* __restrict yr, double* __restrict yi,
                          size_t q, const double* __restrict tw) noexcept
    {
        // This pass streams from the second-level cache; deriving W^2p and W^3p from W^p
        // costs a few multiplies but saves two thirds of the twiddle traffic (the W^2p and
        // W^3p arrays of this pass's table go unused).
        const double* __restrict w1r = tw;
        const double* __restrict w1i = tw + q;

        CONVOLUTION_IVDEP
        for (size_t p = 0; p < q; ++p)
        {
            const double t0r = xr[p] + xr[p + 2 * q], t0i = xi[p] + xi[p + 2 * q];
            const double t1r = xr[p] - xr[p + 2 * q], t1i = xi[p] - xi[p + 2 * q];
            const double t2r = xr[p + q] + xr[p + 3 * q], t2i = xi[p + q] + xi[p + 3 * q];
            const double t3r = xr[p + q] - xr[p + 3 * q], t3i = xi[p + q] - xi[p + 3 * q];

            const double b1r = t1r + t3i, b1i = t1i - t3r;
            const double b2r = t0r - t2r, b2i = t0i - t2i;
            const double b3r = t1r - t3i, b3i = t1i + t3r;

            const double c1 = w1r[p], s1 = w1i[p];
            const double c2 = c1 * c1 - s1 * s1, s2 = 2.0 * c1 * s1;
            const double c3 = c2 * c1 - s2 * s1, s3 = c2 * s1 + s2 * c1;

            yr[p] = t0r + t2r;
            yi[p] = t0i + t2i;
            yr[q + p] = b1r * c1 - b1i * s1;
            yi[q + p] = b1r * s1 + b1i * c1;
            yr[2 * q + p] = b2r * c2 - b2i * s2;
            yi[2 * q + p] = b2r * s2 + b2i * c2;
            yr[3 * q + p] = b3r * c3 - b3i * s3;
            yi[3 * q + p] = b3r * s3 + b3i * c3;
        }
    }

    // Runs the Stockham passes of an n-point transform from (xr, xi), alternating with
    // (yr, yi); tw points at the twiddles of its first pass. Returns true when the result
    // ended up in (yr, yi).
    bool stockham (double* xr, double* xi, double* yr, double* yi, size_t n,
                   const double* tw) noexcept
    {
        size_t s = 1;
        bool inY = false;

        for (; n > 8; n /= 4)
        {
            const size_t q = n / 4;
            if (s == 1)
                radix4FirstPass (xr, xi, yr, yi, q, tw);
            else
                radix4Pass (xr, xi, yr, yi, q, s, tw);

            tw += 6 * q;
            s *= 4;
            std::swap (xr, yr);
            std::swap (xi, yi);
            inY = ! inY;
        }

        switch (n)
        {
            case 8:  radix8LastPass (xr, xi, yr, yi, s); break;
            case 4:  radix4LastPass (xr, xi, yr, yi, s); break;
            case 2:  radix2LastPass (xr, xi, yr, yi, s); break;
            default: return inY;
        }

        return ! inY;
    }

    // Forward split pass: X[k] = E + W^k O and X[M-k] = conj (E - W^k O), with E and O the
    // transforms of the even and odd samples recovered from Z[k] and Z[M-k]. Bins 1..M-1
    // go to (xr, xi) in double, for a plain conversion pass to write them out.
    CONVOLUTION_KERNEL
    void splitForward (const double* __restrict zr, const double* __restrict zi,
                       const double* __restrict cosines, const double* __restrict sines,
                       double* __restrict xr, double* __restrict xi, size_t M) noexcept
    {
        CONVOLUTION_IVDEP
        for (size_t k = 1; k < M / 2; ++k)
        {
            const double er = 0.5 * (zr[k] + zr[M - k]);
            const double ei = 0.5 * (zi[k] - zi[M - k]);
            const double orr = 0.5 * (zi[k] + zi[M - k]);
            const double oi = 0.5 * (zr[M - k] - zr[k]);
            const double tr = cosines[k] * orr + sines[k] * oi;
            const double ti = cosines[k] * oi - sines[k] * orr;
            xr[k] = er + tr;
            xi[k] = ei + ti;
            xr[M - k] = er - tr;
            xi[M - k] = ti - ei;
        }

        // k = M/2 pairs with itself: W^k = -i and the bin is conj Z[M/2].
        xr[M / 2] = zr[M / 2];
        xi[M / 2] = -zi[M / 2];
    }

    // Inverse split pass: 2 Z[k] = (X[k] + conj X[M-k]) + i W^-k (X[k] - conj X[M-k]),
    // for k = 1..M-1 from bins already widened to double.
    CONVOLUTION_KERNEL
    void splitInverse (const double* __restrict xr, const double* __restrict xi,
                       const double* __restrict cosines, const double* __restrict sines,
                       double* __restrict zr, double* __restrict zi, size_t M) noexcept
    {
        CONVOLUTION_IVDEP
        for (size_t k = 1; k < M / 2; ++k)
        {
            const double fr = xr[k] + xr[M - k], fi = xi[k] - xi[M - k];
            const double dr = xr[k] - xr[M - k], di = xi[k] + xi[M - k];
            const double ur = cosines[k] * dr - sines[k] * di;
            const double ui = cosines[k] * di + sines[k] * dr;
            zr[k] = fr - ui;
            zi[k] = fi + ur;
            zr[M - k] = fr + ui;
            zi[M - k] = ur - fi;
        }

        zr[M / 2] = 2.0 * xr[M / 2];
        zi[M / 2] = -2.0 * xi[M / 2];
    }

    CONVOLUTION_KERNEL
    void deinterleave (const float* __restrict data, double* __restrict zr,
                       double* __restrict zi, size_t M) noexcept
    {
        for (size_t n = 0; n < M; ++n)
        {
            zr[n] = (double) data[2 * n];
            zi[n] = (double) data[2 * n + 1];
        }
    }

    CONVOLUTION_KERNEL
    void interleave (const double* __restrict zr, const double* __restrict zi, double scale,
                     float* __restrict data, size_t M) noexcept
    {
        for (size_t n = 0; n < M; ++n)
        {
            data[2 * n] = (float) (zr[n] * scale);
            data[2 * n + 1] = (float) (zi[n] * scale);
        }
    }

    CONVOLUTION_KERNEL
    void narrow (const double* __restrict from, float* __restrict to, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            to[i] = (float) from[i];
    }

    CONVOLUTION_KERNEL
    void widen (const float* __restrict from, double* __restrict to, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            to[i] = (double) from[i];
    }

    // Forward split pass over the block layout (Z[4k + t] at t Q + k, Q = M / 4): each bin
    // X[k], k = 1..M-1, from Z[k] and its partner Z[M - k], written in the same layout.
    // The roots are stored in that layout too.
    CONVOLUTION_KERNEL
    void splitForwardBlocked (const double* __restrict zr, const double* __restrict zi,
                              const double* __restrict cosines, const double* __restrict sines,
                              double* __restrict xr, double* __restrict xi, size_t Q) noexcept
    {
        for (size_t t = 0; t < 4; ++t)
        {
            // M - (4k + t) is 4 (Q - k) for t = 0, else 4 (Q - 1 - k) + (4 - t).
            const size_t u = (4 - t) & 3;
            const size_t mirror = t == 0 ? Q : Q - 1;
            const double* __restrict ar = zr + t * Q;
            const double* __restrict ai = zi + t * Q;
            const double* __restrict br = zr + u * Q + mirror;
            const double* __restrict bi = zi + u * Q + mirror;
            const double* __restrict c = cosines + t * Q;
            const double* __restrict s = sines + t * Q;
            double* __restrict outr = xr + t * Q;
            double* __restrict outi = xi + t * Q;

            CONVOLUTION_IVDEP
            for (size_t k = (t == 0 ? 1 : 0); k < Q; ++k)
            {
                const double er = 0.5 * (ar[k] + br[-(std::ptrdiff_t) k]);
                const double ei = 0.5 * (ai[k] - bi[-(std::ptrdiff_t) k]);
                const double orr = 0.5 * (ai[k] + bi[-(std::ptrdiff_t) k]);
                const double oi = 0.5 * (br[-(std::ptrdiff_t) k] - ar[k]);
                outr[k] = er + c[k] * orr + s[k] * oi;
                outi[k] = ei + c[k] * oi - s[k] * orr;
            }
        }
    }

    // Block layout to natural order, narrowed to float: to[4k + t] = from[t Q + k].
    CONVOLUTION_KERNEL
    void deblockNarrow (const double* __restrict from, float* __restrict to, size_t Q) noexcept
    {
        for (size_t k = 0; k < Q; ++k)
        {
            to[4 * k]     = (float) from[k];
            to[4 * k + 1] = (float) from[Q + k];
            to[4 * k + 2] = (float) from[2 * Q + k];
            to[4 * k + 3] = (float) from[3 * Q + k];
        }
    }

    // Block layout to interleaved real samples: x[2n] = scale re z[n], x[2n+1] = scale im z[n].
    CONVOLUTION_KERNEL
    void deblockInterleave (const double* __restrict zr, const double* __restrict zi,
                            double scale, float* __restrict data, size_t Q) noexcept
    {
        for (size_t k = 0; k < Q; ++k)
        {
            data[8 * k]     = (float) (zr[k] * scale);
            data[8 * k + 1] = (float) (zi[k] * scale);
            data[8 * k + 2] = (float) (zr[Q + k] * scale);
            data[8 * k + 3] = (float) (zi[Q + k] * scale);
            data[8 * k + 4] = (float) (zr[2 * Q + k] * scale);
            data[8 * k + 5] = (float) (zi[2 * Q + k] * scale);
            data[8 * k + 6] = (float) (zr[3 * Q + k] * scale);
            data[8 * k + 7] = (float) (zi[3 * Q + k] * scale);
        }
    }
}

R4Fft::~R4Fft() = default;

void R4Fft::init (size_t N)
{
    if (N == size)
        return;

    if (N < 2)
    {
        size = 0;
        decltype (trigTable)().swap (trigTable);
        decltype (workBuffer)().swap (workBuffer);
        return;
    }

    size = N;
    const size_t M = N / 2;

    // Split-pass roots (cosines, then sines), then the twiddles of each radix-4 pass, then
    // for large sizes the roots of all bins 0..M-1 again in the block layout.
    size_t tableSize = 2 * (M / 2 + 1);
    for (size_t n = M; n > 8; n /= 4)
        tableSize += 6 * (n / 4);

    const size_t blockedRootsStart = tableSize;
    if (M > maxStockhamPoints)
        tableSize += 2 * M;

    trigTable.assign (tableSize, 0.0);

    for (size_t k = 0; k <= M / 2; ++k)
        unitRoot (k, N, trigTable[k], trigTable[M / 2 + 1 + k]);

    double* tw = trigTable.data() + 2 * (M / 2 + 1);
    for (size_t n = M; n > 8; n /= 4)
    {
        const size_t q = n / 4;
        for (size_t p = 0; p < q; ++p)
        {
            for (size_t t = 1; t <= 3; ++t)
            {
                double c, s;
                unitRoot (p * t, n, c, s);
                tw[(2 * t - 2) * q + p] = c;
                tw[(2 * t - 1) * q + p] = -s;
            }
        }
        tw += 6 * q;
    }

    if (M > maxStockhamPoints)
    {
        const size_t Q = M / 4;
        double* c = trigTable.data() + blockedRootsStart;
        for (size_t k = 0; k < M; ++k)
            unitRoot (k, N, c[(k & 3) * Q + k / 4], c[M + (k & 3) * Q + k / 4]);
    }

    // Two complex buffers of N/2 points for the passes to alternate between.
    workBuffer.assign (2 * N + 3 * arrayPad, 0.0);
}

bool R4Fft::complexTransform (double* xr, double* xi, double* yr, double* yi) noexcept
{
    const size_t M = size / 2;
    const double* tw = trigTable.data() + (M + 2);

    if (M <= maxStockhamPoints)
        return stockham (xr, xi, yr, yi, M, tw);

    // Too large to stay in cache over all passes: one pass splits it into four blocks,
    // each of which then runs all its remaining passes in turn.
    const size_t Q = M / 4;
    radix4BlockPass (xr, xi, yr, yi, Q, tw);
    tw += 6 * Q;

    bool inX = false;
    for (size_t t = 0; t < 4; ++t)
        inX = stockham (yr + t * Q, yi + t * Q, xr + t * Q, xi + t * Q, Q, tw);

    return ! inX;
}

void R4Fft::fft (const float* data, float* re, float* im) noexcept
{
    const size_t M = size / 2;
    double* ar = workBuffer.data();
    double* ai = ar + M + arrayPad;
    double* br = ai + M + arrayPad;
    double* bi = br + M + arrayPad;

    // z[n] = x[2n] + i x[2n+1]
    deinterleave (data, ar, ai, M);

    const bool inB = complexTransform (ar, ai, br, bi);
    const double* zr = inB ? br : ar;
    const double* zi = inB ? bi : ai;

    re[0] = (float) (zr[0] + zi[0]);
    im[0] = 0.0f;
    re[M] = (float) (zr[0] - zi[0]);
    im[M] = 0.0f;

    if (M < 2)
        return;

    // The buffer not holding Z takes the double-precision bins.
    double* xr = inB ? ar : br;
    double* xi = inB ? ai : bi;

    if (M <= maxStockhamPoints)
    {
        splitForward (zr, zi, trigTable.data(), trigTable.data() + M / 2 + 1, xr, xi, M);
        narrow (xr + 1, re + 1, M - 1);
        narrow (xi + 1, im + 1, M - 1);
        return;
    }

    const double* roots = trigTable.data() + trigTable.size() - 2 * M;
    splitForwardBlocked (zr, zi, roots, roots + M, xr, xi, M / 4);
    xr[0] = (double) re[0];
    xi[0] = 0.0;
    deblockNarrow (xr, re, M / 4);
    deblockNarrow (xi, im, M / 4);
}

void R4Fft::ifft (float* data, const float* re, const float* im) noexcept
{
    const size_t M = size / 2;
    double* ar = workBuffer.data();
    double* ai = ar + M + arrayPad;
    double* br = ai + M + arrayPad;
    double* bi = br + M + arrayPad;

    ar[0] = (double) re[0] + (double) re[M];
    ai[0] = (double) re[0] - (double) re[M];

    if (M >= 2)
    {
        widen (re + 1, br + 1, M - 1);
        widen (im + 1, bi + 1, M - 1);
        splitInverse (br, bi, trigTable.data(), trigTable.data() + M / 2 + 1, ar, ai, M);
    }

    // The inverse transform is the forward one with re and im exchanged on both sides.
    const bool inB = complexTransform (ai, ar, bi, br);
    const double* zr = inB ? br : ar;
    const double* zi = inB ? bi : ai;

    if (M <= maxStockhamPoints)
        interleave (zr, zi, 1.0 / (double) size, data, M);
    else
        deblockInterleave (zr, zi, 1.0 / (double) size, data, M / 4);
}

} // namespace audiofft
