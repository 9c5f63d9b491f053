#include "dsp/VResponseResampler.h"

#include <algorithm>
#include <cmath>

namespace vtr
{

namespace
{
    constexpr double pi = 3.141592653589793;

    // Zero crossings of the kernel on each side, in periods of the lower rate, and the
    // Kaiser window's shape (about 80 dB of stop-band rejection).
    constexpr double zeroCrossings = 32.0;
    constexpr double kaiserBeta = 8.0;

    // Modified Bessel function of the first kind, order 0, by its power series.
    double besselI0 (double x) noexcept
    {
        const double quarterSquare = 0.25 * x * x;
        double term = 1.0, sum = 1.0;

        for (int k = 1; k < 64 && term > 1.0e-12 * sum; ++k)
        {
            term *= quarterSquare / ((double) k * (double) k);
            sum += term;
        }

        return sum;
    }

    // The windowed sinc tabulated over its right half, in zero crossings, finely enough that
    // linear interpolation between entries stays far below the window's own error.
    class Kernel
    {
    public:
        static constexpr int pointsPerCrossing = 1024;

        explicit Kernel (double cutoffFraction)
            : cutoff (cutoffFraction), halfWidth (zeroCrossings / cutoffFraction)
        {
            const int size = (int) zeroCrossings * pointsPerCrossing + 2;
            const double norm = 1.0 / besselI0 (kaiserBeta);
            table.resize ((size_t) size);

            for (int i = 0; i < size; ++i)
            {
                const double v = (double) i / pointsPerCrossing;
                const double r = v / zeroCrossings;
                const double window = r < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) * norm : 0.0;
                const double sinc = i == 0 ? 1.0 : std::sin (pi * v) / (pi * v);
                table[(size_t) i] = sinc * window;
            }
        }

        // Value at a distance of u source samples from the centre.
        double operator() (double u) const noexcept
        {
            const double position = std::abs (u) * cutoff * pointsPerCrossing;
            const auto i = (size_t) position;
            if (i + 1 >= table.size())
                return 0.0;

            const double f = position - (double) i;
            return cutoff * (table[i] + (table[i + 1] - table[i]) * f);
        }

        const double cutoff;        // fraction of the source rate's Nyquist frequency, <= 1
        const double halfWidth;     // source samples on each side of the centre

    private:
        std::vector<double> table;
    };
}

std::vector<float> resampleResponse (const float* response, size_t length, double fromRate, double toRate)
{
    if (response == nullptr || length == 0)
        return {};

    if (! (std::isfinite (fromRate) && fromRate > 0.0 && std::isfinite (toRate) && toRate > 0.0))
        return {};

    if (fromRate == toRate)
        return std::vector<float> (response, response + length);

    // Going down, the band is cut at the new Nyquist frequency; going up, at the old one.
    const Kernel kernel (std::min (1.0, toRate / fromRate));

    const double step = fromRate / toRate;       // source samples per output sample
    const double scale = fromRate / toRate;      // keeps the level of the convolution
    const double lastSource = (double) (length - 1) + kernel.halfWidth;
    const auto outputLength = (size_t) std::floor (lastSource / step) + 1;

    std::vector<float> out (outputLength);

    for (size_t k = 0; k < outputLength; ++k)
    {
        const double x = (double) k * step;
        const auto first = (ptrdiff_t) std::max (0.0, std::ceil (x - kernel.halfWidth));
        const auto last = (ptrdiff_t) std::min ((double) (length - 1), std::floor (x + kernel.halfWidth));

        double sum = 0.0;
        for (ptrdiff_t n = first; n <= last; ++n)
            sum += (double) response[n] * kernel (x - (double) n);

        out[k] = (float) (sum * scale);
    }

    return out;
}

} // namespace vtr
