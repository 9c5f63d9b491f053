#include "dsp/convolution/R4Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// A float result rounded to nearest is off by at most this much, relative.
constexpr double floatRounding = 1.0 / 16777216.0;   // 2^-24

const long double pi = 3.141592653589793238462643383279502884L;

std::vector<float> randomValues (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// cos and sin of 2 pi j / N for j < N, in long double.
struct RootTable
{
    explicit RootTable (size_t N) : cosines (N), sines (N)
    {
        for (size_t j = 0; j < N; ++j)
        {
            cosines[j] = std::cos (2.0L * pi * (long double) j / (long double) N);
            sines[j] = std::sin (2.0L * pi * (long double) j / (long double) N);
        }
    }

    std::vector<long double> cosines, sines;
};

// X[k] = sum x[n] e^(-2 pi i k n / N), k = 0..N/2.
void naiveForward (const std::vector<float>& x, const RootTable& roots,
                   std::vector<long double>& re, std::vector<long double>& im)
{
    const size_t N = x.size();
    re.assign (N / 2 + 1, 0.0L);
    im.assign (N / 2 + 1, 0.0L);

    for (size_t k = 0; k <= N / 2; ++k)
    {
        long double sr = 0.0L, si = 0.0L;
        for (size_t n = 0; n < N; ++n)
        {
            const size_t j = (k * n) % N;
            sr += x[n] * roots.cosines[j];
            si -= x[n] * roots.sines[j];
        }
        re[k] = sr;
        im[k] = si;
    }
}

// x[n] = (1/N) sum over the Hermitian spectrum whose bins 0..N/2 are given; the imaginary
// parts of bins 0 and N/2 are taken as zero.
std::vector<long double> naiveInverse (const std::vector<float>& re, const std::vector<float>& im,
                                       const RootTable& roots)
{
    const size_t N = 2 * (re.size() - 1);
    std::vector<long double> x (N);

    for (size_t n = 0; n < N; ++n)
    {
        long double s = re[0] + ((n % 2 == 0) ? re[N / 2] : -re[N / 2]);
        for (size_t k = 1; k < N / 2; ++k)
        {
            const size_t j = (k * n) % N;
            s += 2.0L * (re[k] * roots.cosines[j] - im[k] * roots.sines[j]);
        }
        x[n] = s / (long double) N;
    }

    return x;
}

} // namespace

// Forward and inverse against the DFT evaluated in long double, and the round trip, for every
// power of two the convolvers can use. The transform runs in double and rounds to float once
// at the end, so each output may be off by the float rounding of its exact value plus a
// double-precision error far below 1e-12 of the signal's magnitude.
TEST (R4Fft, MatchesLongDoubleDftAndInvertsForEverySize)
{
    for (size_t N = 2; N <= 8192; N *= 2)
    {
        SCOPED_TRACE ("N = " + std::to_string (N));
        const RootTable roots (N);
        audiofft::R4Fft fft;
        fft.init (N);
        ASSERT_EQ (fft.getSize(), N);

        // Forward.
        const auto x = randomValues (N, (unsigned) N);
        std::vector<float> re (N / 2 + 1), im (N / 2 + 1);
        fft.fft (x.data(), re.data(), im.data());

        std::vector<long double> refRe, refIm;
        naiveForward (x, roots, refRe, refIm);

        double sumAbs = 0.0, sumSquares = 0.0;
        for (float v : x)
        {
            sumAbs += std::fabs (v);
            sumSquares += (double) v * v;
        }

        for (size_t k = 0; k <= N / 2; ++k)
        {
            const double reBound = floatRounding * std::fabs ((double) refRe[k]) + 1e-12 * sumAbs;
            const double imBound = floatRounding * std::fabs ((double) refIm[k]) + 1e-12 * sumAbs;
            ASSERT_LE (std::fabs (re[k] - (double) refRe[k]), reBound) << "re, bin " << k;
            ASSERT_LE (std::fabs (im[k] - (double) refIm[k]), imBound) << "im, bin " << k;
        }

        EXPECT_EQ (im[0], 0.0f);
        EXPECT_EQ (im[N / 2], 0.0f);

        // Round trip: the float spectrum carries a relative error of 2^-24 per value, which
        // the inverse turns into at most about 2^-24 times the signal's norm per sample.
        std::vector<float> back (N);
        fft.ifft (back.data(), re.data(), im.data());
        const double norm = std::sqrt (sumSquares);
        for (size_t n = 0; n < N; ++n)
            ASSERT_LE (std::fabs (back[n] - x[n]), floatRounding * (2.0 * norm + std::fabs (x[n])))
                << "round trip, sample " << n;

        // Inverse of an arbitrary spectrum; the imaginary parts of bins 0 and N/2 must be ignored.
        auto specRe = randomValues (N / 2 + 1, (unsigned) (3 * N + 1));
        auto specIm = randomValues (N / 2 + 1, (unsigned) (5 * N + 2));
        specIm[0] = 1000.0f;
        specIm[N / 2] = -1000.0f;

        std::vector<float> y (N);
        fft.ifft (y.data(), specRe.data(), specIm.data());

        specIm[0] = 0.0f;
        specIm[N / 2] = 0.0f;
        const auto refY = naiveInverse (specRe, specIm, roots);

        double spectrumAbs = 0.0;
        for (size_t k = 0; k <= N / 2; ++k)
            spectrumAbs += std::fabs (specRe[k]) + std::fabs (specIm[k]);

        for (size_t n = 0; n < N; ++n)
        {
            const double bound = floatRounding * std::fabs ((double) refY[n])
                                   + 1e-12 * 2.0 * spectrumAbs / (double) N;
            ASSERT_LE (std::fabs (y[n] - (double) refY[n]), bound) << "inverse, sample " << n;
        }
    }
}

// Known spectra: scaling, sign convention (negative exponent) and the Nyquist bin.
TEST (R4Fft, KnownSignalsGiveKnownSpectra)
{
    using Complex = std::complex<double>;

    struct Case
    {
        const char* name;
        size_t N;
        std::function<double (size_t n, size_t N)> signal;
        std::function<Complex (size_t k, size_t N)> spectrum;
    };

    const double twoPi = 6.283185307179586;

    const std::vector<Case> cases = {
        { "unit impulse", 256,
          [] (size_t n, size_t) { return n == 0 ? 1.0 : 0.0; },
          [] (size_t, size_t) { return Complex (1.0, 0.0); } },
        { "cosine at bin 3", 256,
          [&] (size_t n, size_t N) { return std::cos (twoPi * 3.0 * (double) n / (double) N); },
          [] (size_t k, size_t N) { return k == 3 ? Complex ((double) N / 2, 0.0) : Complex(); } },
        { "sine at bin 5", 64,
          [&] (size_t n, size_t N) { return std::sin (twoPi * 5.0 * (double) n / (double) N); },
          [] (size_t k, size_t N) { return k == 5 ? Complex (0.0, -(double) N / 2) : Complex(); } },
        { "alternating signs", 8,
          [] (size_t n, size_t) { return (n % 2 == 0) ? 1.0 : -1.0; },
          [] (size_t k, size_t N) { return k == N / 2 ? Complex ((double) N, 0.0) : Complex(); } },
        { "constant, two points", 2,
          [] (size_t, size_t) { return 1.0; },
          [] (size_t k, size_t) { return k == 0 ? Complex (2.0, 0.0) : Complex(); } },
        { "delayed impulse", 16,
          [] (size_t n, size_t) { return n == 1 ? 1.0 : 0.0; },
          [&] (size_t k, size_t N) { return std::polar (1.0, -twoPi * (double) k / (double) N); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        audiofft::R4Fft fft;
        fft.init (c.N);

        std::vector<float> x (c.N), re (c.N / 2 + 1), im (c.N / 2 + 1);
        for (size_t n = 0; n < c.N; ++n)
            x[n] = (float) c.signal (n, c.N);

        fft.fft (x.data(), re.data(), im.data());

        const double tolerance = 1e-5 * (double) c.N;
        for (size_t k = 0; k <= c.N / 2; ++k)
        {
            const Complex expected = c.spectrum (k, c.N);
            EXPECT_NEAR (re[k], expected.real(), tolerance) << "bin " << k;
            EXPECT_NEAR (im[k], expected.imag(), tolerance) << "bin " << k;
        }
    }
}

// One instance re-initialised to other sizes and back gives bit-identical results to a fresh
// instance of each size: no table survives a size change, and a repeated init is harmless.
TEST (R4Fft, ReinitialisationMatchesFreshInstances)
{
    const auto x256 = randomValues (256, 11);
    const auto x8 = randomValues (8, 12);
    const auto x4096 = randomValues (4096, 13);

    auto spectrumOf = [] (audiofft::R4Fft& fft, const std::vector<float>& x)
    {
        std::vector<float> out (x.size() + 2);
        fft.fft (x.data(), out.data(), out.data() + x.size() / 2 + 1);
        return out;
    };

    auto freshSpectrum = [&] (const std::vector<float>& x)
    {
        audiofft::R4Fft fresh;
        fresh.init (x.size());
        return spectrumOf (fresh, x);
    };

    audiofft::R4Fft fft;
    fft.init (256);
    EXPECT_EQ (spectrumOf (fft, x256), freshSpectrum (x256));
    fft.init (256);
    EXPECT_EQ (spectrumOf (fft, x256), freshSpectrum (x256));
    fft.init (8);
    EXPECT_EQ (spectrumOf (fft, x8), freshSpectrum (x8));
    fft.init (4096);
    EXPECT_EQ (spectrumOf (fft, x4096), freshSpectrum (x4096));
    fft.init (256);
    EXPECT_EQ (spectrumOf (fft, x256), freshSpectrum (x256));

    fft.init (0);
    EXPECT_EQ (fft.getSize(), 0u);
}
