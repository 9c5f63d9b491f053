// Writes resources/CabinetImpulse.cpp, the speaker-cabinet impulse response of the amp stage.
// Build and run: g++ -std=c++17 -O2 tools/generate_cabinet_impulse.cpp -o /tmp/gci && /tmp/gci > resources/CabinetImpulse.cpp
// (a summary of the result goes to stderr).
//
// The response is synthesised, not measured. The start is the minimum-phase response of a
// cabinet-like magnitude curve, delayed to peak at tap 16, with a negative swing after the
// main lobe, a rebound and a low-passed decaying tail with an early reflection around 6 ms.
// A gradient descent on the body's taps then fits the magnitude curve in dB while the fixed
// taps keep their values, every other tap stays strictly between the trough and the peak,
// and the tail stays under its envelope. The result is quantised to 16 bits (value / 32768)
// at 44100 Hz; taps 4274 onwards are silent.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

using Complex = std::complex<double>;

constexpr int taps = 4352;
constexpr int lastNonZeroTap = 4273;
constexpr int fittedTaps = 640;                 // the descent works on taps 0..639
constexpr int fftSize = 16384;
constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr double trimGain = 0.02 * 2.7;         // the amp stage's input and output trims

constexpr int peakTap = 16;
constexpr int peakValue = 32364;
constexpr int troughTap = 48;
constexpr int troughValue = -17531;

// Taps fixed as integers over 32768.
struct FixedTap { int index; int value; };
constexpr FixedTap fixedTaps[] = {
    { 0, -139 }, { 1, -210 }, { 2, -317 }, { 9, 758 }, { peakTap, peakValue }, { 17, 32125 }, { 32, 15732 },
    { troughTap, troughValue }, { 64, 208 }, { 128, -282 }, { 256, 1218 }, { 512, -234 }, { 1024, -13 },
    { 2048, 2 }, { 4095, -1 }, { 4273, -1 }
};

// Magnitude of the trimmed response in dB at 44100 Hz: the stated points (200 Hz to 10 kHz)
// and a plausible closed-back cabinet elsewhere.
struct CurvePoint { double hz; double db; bool stated; };
constexpr CurvePoint curve[] = {
    { 10.0, -12.0, false }, { 40.0, -4.0, false }, { 70.0, -0.5, false }, { 120.0, 1.5, false },
    { 200.0, 1.8, true }, { 400.0, 0.5, false }, { 700.0, -2.0, false }, { 1000.0, -5.0, true },
    { 1500.0, -10.0, false }, { 2000.0, -15.0, true }, { 2800.0, -19.0, false }, { 3800.0, -21.5, false },
    { 5000.0, -24.0, true }, { 7000.0, -31.0, false }, { 10000.0, -42.0, true }, { 14000.0, -56.0, false },
    { 22050.0, -70.0, false }
};
constexpr int curvePoints = (int) (sizeof (curve) / sizeof (curve[0]));

// The curve's level at a frequency, with a raised-cosine blend in log frequency between its
// points, so it has no corners.
double curveDb (double hz)
{
    hz = std::clamp (hz, curve[0].hz, curve[curvePoints - 1].hz);

    for (int i = 0; i + 1 < curvePoints; ++i)
    {
        if (hz <= curve[i + 1].hz)
        {
            const double t = std::log (hz / curve[i].hz) / std::log (curve[i + 1].hz / curve[i].hz);
            const double blend = 0.5 - 0.5 * std::cos (pi * t);
            return curve[i].db + (curve[i + 1].db - curve[i].db) * blend;
        }
    }

    return curve[curvePoints - 1].db;
}

void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * pi / (double) len;
        const Complex root (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += len)
        {
            Complex w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const Complex even = a[start + k];
                const Complex odd = a[start + k + len / 2] * w;
                a[start + k] = even + odd;
                a[start + k + len / 2] = even - odd;
                w *= root;
            }
        }
    }

    if (inverse)
        for (auto& x : a)
            x /= (double) n;
}

// Minimum-phase response of the curve (untrimmed), through the folded real cepstrum.
std::vector<double> minimumPhaseBody()
{
    std::vector<Complex> spectrum (fftSize);
    for (int k = 0; k < fftSize; ++k)
    {
        const double hz = (double) std::min (k, fftSize - k) * sampleRate / fftSize;
        spectrum[k] = std::log (std::pow (10.0, curveDb (hz) / 20.0) / trimGain);
    }

    fft (spectrum, true);
    for (int n = 1; n < fftSize / 2; ++n)
    {
        spectrum[n] *= 2.0;
        spectrum[fftSize - n] = 0.0;
    }
    fft (spectrum, false);
    for (auto& x : spectrum)
        x = std::exp (x);
    fft (spectrum, true);

    std::vector<double> body (fftSize);
    for (int n = 0; n < fftSize; ++n)
        body[n] = spectrum[n].real();
    return body;
}

// Envelope of the decaying tail: a small early tail, a reflection cluster around 256 taps,
// then a fall to the 16-bit floor.
double tailEnvelope (int n)
{
    struct Point { double n; double amplitude; };
    static const Point points[] = {
        { 24, 0.0 }, { 48, 0.010 }, { 128, 0.009 }, { 200, 0.018 }, { 256, 0.036 }, { 330, 0.022 },
        { 512, 0.0075 }, { 1024, 0.00045 }, { 2048, 0.00007 }, { 4096, 0.00004 }, { 4274, 0.00003 }
    };
    constexpr int count = (int) (sizeof (points) / sizeof (points[0]));

    if (n <= points[0].n || n >= points[count - 1].n)
        return 0.0;

    for (int i = 0; i + 1 < count; ++i)
    {
        if (n <= points[i + 1].n)
        {
            const double t = (n - points[i].n) / (points[i + 1].n - points[i].n);
            if (points[i].amplitude <= 0.0)
                return points[i + 1].amplitude * t;
            return points[i].amplitude * std::pow (points[i + 1].amplitude / points[i].amplitude, t);
        }
    }
    return 0.0;
}

// Deterministic low-passed noise with unit RMS.
std::vector<double> tailNoise()
{
    std::vector<double> noise (taps);
    uint32_t state = 0x2545F491u;
    double lp1 = 0.0, lp2 = 0.0;
    const double coeff = std::exp (-2.0 * pi * 1800.0 / sampleRate);

    for (int n = -64; n < taps; ++n)
    {
        state = state * 1664525u + 1013904223u;
        const double white = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        lp1 = white + coeff * (lp1 - white);
        lp2 = lp1 + coeff * (lp2 - lp1);
        if (n >= 0)
            noise[n] = lp2;
    }

    double energy = 0.0;
    for (double x : noise)
        energy += x * x;
    const double scale = 1.0 / std::sqrt (energy / taps);
    for (auto& x : noise)
        x *= scale;
    return noise;
}

// Smooth bump centred on a fixed tap, wide in the tail: holding a tail tap's value then
// doesn't put a click (a flat spectrum) into the response.
double bump (int fixedIndex, int n)
{
    const int halfWidth = 24;
    const int distance = std::abs (n - fixedIndex);
    return distance >= halfWidth ? 0.0 : 0.5 + 0.5 * std::cos (pi * distance / halfWidth);
}

bool isFixed (int n)
{
    for (const auto& tap : fixedTaps)
        if (tap.index == n)
            return true;
    return false;
}

double trimmedMagnitudeDb (const std::vector<double>& h, double hz)
{
    Complex sum (0.0, 0.0);
    for (int n = 0; n < (int) h.size(); ++n)
        sum += h[n] * std::polar (1.0, -2.0 * pi * hz * n / sampleRate);
    return 20.0 * std::log10 (std::abs (sum) * trimGain);
}

// Keeps every free tap strictly inside the trough..peak range and the tail under its envelope.
void constrain (std::vector<double>& h)
{
    for (int n = 0; n < taps; ++n)
    {
        if (isFixed (n))
        {
            continue;
        }
        if (n > lastNonZeroTap)
        {
            h[n] = 0.0;
            continue;
        }

        double low = (troughValue + 1) / 32768.0, high = (peakValue - 1) / 32768.0;
        if (n >= 200)
        {
            const double limit = 1.5 * tailEnvelope (n) + 0.2 / 32768.0;
            low = -limit;
            high = limit;
        }
        h[n] = std::clamp (h[n], low, high);
    }

    // A single peak: the main lobe falls away from it on both sides.
    for (int n = peakTap - 1; n > 9; --n)
        h[n] = std::min (h[n], h[n + 1] * 0.99);
    for (int n = peakTap + 2; n < 32; ++n)
        h[n] = std::min (h[n], h[n - 1] * 0.99);
}

// Gradient descent (Adam) of the squared dB error over a log-spaced frequency grid, with the
// stated points weighted up, on the free taps below fittedTaps.
void fitMagnitude (std::vector<double>& h)
{
    std::vector<double> grid;
    for (double hz = 30.0; hz < 18000.0; hz *= 1.04)
        grid.push_back (hz);
    std::vector<double> weight (grid.size(), 1.0);
    for (const auto& point : curve)
    {
        if (point.stated)
        {
            grid.push_back (point.hz);
            weight.push_back (60.0);
        }
    }

    const int frequencies = (int) grid.size();
    std::vector<double> cosTable ((size_t) frequencies * fittedTaps), sinTable ((size_t) frequencies * fittedTaps);
    std::vector<double> targetDb (frequencies);
    for (int k = 0; k < frequencies; ++k)
    {
        targetDb[k] = curveDb (grid[k]);
        for (int n = 0; n < fittedTaps; ++n)
        {
            const double angle = 2.0 * pi * grid[k] * n / sampleRate;
            cosTable[(size_t) k * fittedTaps + n] = std::cos (angle);
            sinTable[(size_t) k * fittedTaps + n] = std::sin (angle);
        }
    }

    // The part of the spectrum that the taps beyond the fitted range contribute.
    std::vector<Complex> rest (frequencies);
    for (int k = 0; k < frequencies; ++k)
        for (int n = fittedTaps; n < taps; ++n)
            rest[k] += h[n] * std::polar (1.0, -2.0 * pi * grid[k] * n / sampleRate);

    std::vector<double> gradient (fittedTaps), m (fittedTaps, 0.0), v (fittedTaps, 0.0);
    const double rate = 2.0e-4, beta1 = 0.9, beta2 = 0.999, smoothness = 1000.0;
    double b1 = 1.0, b2 = 1.0;

    for (int iteration = 0; iteration < 12000; ++iteration)
    {
        std::fill (gradient.begin(), gradient.end(), 0.0);

        for (int k = 0; k < frequencies; ++k)
        {
            const double* c = &cosTable[(size_t) k * fittedTaps];
            const double* s = &sinTable[(size_t) k * fittedTaps];
            double re = rest[k].real(), im = rest[k].imag();
            for (int n = 0; n < fittedTaps; ++n)
            {
                re += h[n] * c[n];
                im -= h[n] * s[n];
            }

            const double power = re * re + im * im;
            const double errorDb = 10.0 * std::log10 (power * trimGain * trimGain) - targetDb[k];
            const double scale = 2.0 * weight[k] * errorDb * (20.0 / std::log (10.0)) / power;
            for (int n = 0; n < fittedTaps; ++n)
                gradient[n] += scale * (re * c[n] - im * s[n]);
        }

        // Smoothness: the squared second difference of the body, so fixed taps sit in lobes,
        // not spikes.
        for (int n = 1; n + 1 < fittedTaps; ++n)
        {
            const double d = h[n - 1] - 2.0 * h[n] + h[n + 1];
            gradient[n - 1] += 2.0 * smoothness * d;
            gradient[n] -= 4.0 * smoothness * d;
            gradient[n + 1] += 2.0 * smoothness * d;
        }

        b1 *= beta1;
        b2 *= beta2;
        for (int n = 0; n < fittedTaps; ++n)
        {
            if (isFixed (n))
                continue;
            m[n] = beta1 * m[n] + (1.0 - beta1) * gradient[n];
            v[n] = beta2 * v[n] + (1.0 - beta2) * gradient[n] * gradient[n];
            h[n] -= rate * (m[n] / (1.0 - b1)) / (std::sqrt (v[n] / (1.0 - b2)) + 1e-12);
        }
        constrain (h);
    }
}

} // namespace

int main()
{
    const auto body = minimumPhaseBody();

    int bodyPeak = 0;
    for (int n = 0; n < 200; ++n)
        if (std::abs (body[n]) > std::abs (body[bodyPeak]))
            bodyPeak = n;
    const int delay = peakTap - bodyPeak;

    const auto noise = tailNoise();
    std::vector<double> h (taps, 0.0);
    for (int n = 0; n <= lastNonZeroTap; ++n)
    {
        const int source = n - delay;
        const double swing = 0.5 * (troughValue / 32768.0) * std::exp (-0.5 * (n - troughTap) * (n - troughTap) / 36.0);
        const double rebound = 0.2 * std::exp (-0.5 * (n - 96.0) * (n - 96.0) / 144.0);
        h[n] = (source >= 0 && source < fftSize ? body[source] : 0.0) + swing + rebound + tailEnvelope (n) * noise[n];
    }

    // Fixed taps: the tail ones through smooth bumps, the body ones directly (the descent
    // reshapes their neighbours).
    for (const auto& tap : fixedTaps)
    {
        const double difference = tap.value / 32768.0 - h[tap.index];
        if (tap.index >= fittedTaps)
            for (int n = std::max (0, tap.index - 24); n <= std::min (lastNonZeroTap, tap.index + 24); ++n)
                h[n] += difference * bump (tap.index, n);
        h[tap.index] = tap.value / 32768.0;
    }
    constrain (h);

    fitMagnitude (h);

    std::vector<int> q (taps);
    for (int n = 0; n < taps; ++n)
        q[n] = n > lastNonZeroTap ? 0 : std::clamp ((int) std::lround (h[n] * 32768.0), troughValue + 1, peakValue - 1);
    for (const auto& tap : fixedTaps)
        q[tap.index] = tap.value;

    std::vector<double> result (taps);
    for (int n = 0; n < taps; ++n)
        result[n] = q[n] / 32768.0;

    std::fprintf (stderr, "body peak %d, delay %d\n", bodyPeak, delay);
    for (double hz : { 100.0, 200.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 10000.0, 15000.0 })
        std::fprintf (stderr, "%6.0f Hz: %6.2f dB (curve %6.2f)\n", hz, trimmedMagnitudeDb (result, hz), curveDb (hz));

    std::printf ("// Generated by tools/generate_cabinet_impulse.cpp: a speaker cabinet's impulse response at\n"
                 "// 44100 Hz, 16-bit values over 32768, peaking at tap 16; taps 4274 onwards are silent.\n"
                 "#include \"resources/CabinetImpulse.h\"\n\n"
                 "namespace vtr::resources\n{\n\n"
                 "const float cabinetImpulse[cabinetImpulseSize] =\n{\n");
    for (int n = 0; n < taps; ++n)
        std::printf ("%s%d.0f / 32768.0f,%s", n % 6 == 0 ? "    " : " ", q[n], (n % 6 == 5 || n == taps - 1) ? "\n" : "");
    std::printf ("};\n\n} // namespace vtr::resources\n");
    return 0;
}
