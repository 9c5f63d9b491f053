// Real FFT and cabinet convolution timings, printed in one run.
//
//  1. audiofft::R4Fft forward + inverse at N = 256, 1024 and 8192 against FFTW's real
//     transforms (r2c + c2r, FFTW_MEASURE, one thread), double and float.
//  2. The amp stage's cabinet case: a 4352-tap response (4274 taps after trimming) through
//     fftconvolver::ImprovConv with head block 128 and tail block 4096, fed one sample per
//     call and in blocks of 128, against a direct FIR of the same response.
//
// The machine may be shared: every figure is the fastest of many short bursts, and the
// bursts of the contenders are interleaved so that they see the same conditions.

#include "dsp/convolution/ConvolverBuffers.h"
#include "dsp/convolution/ImprovConv.h"
#include "dsp/convolution/R4Fft.h"

#if VTR_HAVE_FFTW
 #include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Runs every contender `rounds` times, `repeats` calls per burst, interleaved; returns the
// fastest burst of each, in nanoseconds per call.
std::vector<double> fastestPerCall (const std::vector<std::function<void()>>& contenders,
                                    int repeats, int rounds)
{
    std::vector<double> best (contenders.size(), 1.0e300);

    for (int round = 0; round < rounds; ++round)
    {
        for (size_t i = 0; i < contenders.size(); ++i)
        {
            const auto start = Clock::now();
            for (int r = 0; r < repeats; ++r)
                contenders[i]();
            const double ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
            best[i] = std::min (best[i], ns / repeats);
        }
    }

    return best;
}

volatile float sink = 0.0f;

void benchFft()
{
    std::printf ("Real FFT, forward + inverse (ns per pair; ratio = R4Fft time / FFTW time)\n");
    std::printf ("%8s %12s %12s %12s %14s %14s\n",
                 "N", "R4Fft", "FFTW double", "FFTW float", "ratio double", "ratio float");

    for (const size_t N : { (size_t) 256, (size_t) 1024, (size_t) 8192 })
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        // Every contender transforms the same input forward, then back into a second array.
        std::vector<float> data (N), back (N), re (N / 2 + 1), im (N / 2 + 1);
        for (auto& v : data)
            v = dist (rng);

        audiofft::R4Fft fft;
        fft.init (N);

        std::vector<std::function<void()>> contenders;
        contenders.push_back ([&]
        {
            fft.fft (data.data(), re.data(), im.data());
            fft.ifft (back.data(), re.data(), im.data());
            sink = back[0];
        });

#if VTR_HAVE_FFTW
        double* dIn = fftw_alloc_real (N);
        double* dBack = fftw_alloc_real (N);
        fftw_complex* dOut = fftw_alloc_complex (N / 2 + 1);
        float* fIn = fftwf_alloc_real (N);
        float* fBack = fftwf_alloc_real (N);
        fftwf_complex* fOut = fftwf_alloc_complex (N / 2 + 1);

        // Planning with FFTW_MEASURE overwrites the arrays: fill them afterwards. The inverse
        // is left unscaled (R4Fft includes the 1/N), which only favours FFTW.
        fftw_plan dForward = fftw_plan_dft_r2c_1d ((int) N, dIn, dOut, FFTW_MEASURE);
        fftw_plan dInverse = fftw_plan_dft_c2r_1d ((int) N, dOut, dBack, FFTW_MEASURE);
        fftwf_plan fForward = fftwf_plan_dft_r2c_1d ((int) N, fIn, fOut, FFTW_MEASURE);
        fftwf_plan fInverse = fftwf_plan_dft_c2r_1d ((int) N, fOut, fBack, FFTW_MEASURE);

        for (size_t n = 0; n < N; ++n)
        {
            dIn[n] = data[n];
            fIn[n] = data[n];
        }

        contenders.push_back ([&]
        {
            fftw_execute (dForward);
            fftw_execute (dInverse);
            sink = (float) dBack[0];
        });
        contenders.push_back ([&]
        {
            fftwf_execute (fForward);
            fftwf_execute (fInverse);
            sink = fBack[0];
        });
#endif

        const int repeats = (int) std::max<size_t> (20, 100000 / N);
        auto best = fastestPerCall (contenders, repeats, 150);

#if VTR_HAVE_FFTW
        std::printf ("%8zu %12.1f %12.1f %12.1f %14.2f %14.2f\n",
                     N, best[0], best[1], best[2], best[0] / best[1], best[0] / best[2]);

        fftw_destroy_plan (dForward);
        fftw_destroy_plan (dInverse);
        fftwf_destroy_plan (fForward);
        fftwf_destroy_plan (fInverse);
        fftw_free (dIn);
        fftw_free (dBack);
        fftw_free (dOut);
        fftwf_free (fIn);
        fftwf_free (fBack);
        fftwf_free (fOut);
#else
        std::printf ("%8zu %12.1f %12s %12s %14s %14s\n", N, best[0], "-", "-", "-", "-");
#endif
    }

#if ! VTR_HAVE_FFTW
    std::printf ("(built without FFTW: no comparison)\n");
#endif
    std::printf ("\n");
}

// A stand-in cabinet response with the shape the amp stage uses: 4352 values in 1/32768
// steps, a peak near tap 16, a decay to single steps, and the last 78 taps below 1e-6.
std::vector<float> makeCabinetResponse()
{
    constexpr size_t length = 4352;
    constexpr size_t used = 4274;

    std::mt19937 rng (42);
    std::normal_distribution<double> noise (0.0, 1.0);
    std::vector<float> h (length, 0.0f);

    for (size_t k = 0; k < used; ++k)
    {
        const double t = (double) k;
        const double body = 0.9 * std::exp (-std::abs (t - 16.0) / 6.0);
        const double tail = 0.05 * std::exp (-t / 450.0) * noise (rng);
        double steps = std::round ((body + tail) * 32768.0);
        if (steps == 0.0)
            steps = (k % 2 == 0) ? 1.0 : -1.0;   // stay above the trimming threshold
        h[k] = (float) (steps / 32768.0);
    }

    h[used - 1] = -1.0f / 32768.0f;
    return h;
}

void benchCabinet()
{
    const std::vector<float> response = makeCabinetResponse();
    constexpr size_t headBlock = 128;
    constexpr size_t samples = 1 << 16;

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> input (samples), output (samples);
    for (auto& v : input)
        v = dist (rng);

    fftconvolver::ImprovConv perSample, perSamplePlain, perBlock, perBlockPlain;
    perSample.init (headBlock, response.data(), response.size());
    perBlock.init (headBlock, response.data(), response.size());
    perSamplePlain.setDirectChunkLimit (0);
    perSamplePlain.init (headBlock, response.data(), response.size());
    perBlockPlain.setDirectChunkLimit (0);
    perBlockPlain.init (headBlock, response.data(), response.size());

    const size_t taps = perSample.getHeadStage().getImpulseLength()
                          + perSample.getFirstTailStage().getImpulseLength()
                          + perSample.getLongTailStage().getImpulseLength();

    // Direct FIR: taps reversed, history kept twice over so every window is contiguous.
    std::vector<float> reversed (taps);
    for (size_t k = 0; k < taps; ++k)
        reversed[k] = response[taps - 1 - k];
    std::vector<float> history (2 * taps, 0.0f);
    size_t writePos = 0;

    auto fir = [&] (float x) -> float
    {
        history[writePos] = x;
        history[writePos + taps] = x;
        writePos = (writePos + 1 == taps) ? 0 : writePos + 1;
        // The window starts at the oldest sample and ends at x.
        return fftconvolver::dotProduct (reversed.data(), history.data() + writePos, taps);
    };

    // Each burst runs a stretch of 4096 samples; positions move on from burst to burst.
    constexpr size_t stretch = 4096;
    size_t pos[5] = {};

    auto advance = [&] (size_t& p) -> size_t
    {
        const size_t start = p;
        p = (p + stretch) % samples;
        return start;
    };

    std::vector<std::function<void()>> contenders;
    contenders.push_back ([&]
    {
        const size_t s = advance (pos[0]);
        for (size_t i = s; i < s + stretch; ++i)
            perSample.process (&input[i], &output[i]);
    });
    contenders.push_back ([&]
    {
        const size_t s = advance (pos[1]);
        for (size_t i = s; i < s + stretch; i += headBlock)
            perBlock.process (&input[i], &output[i], headBlock);
    });
    contenders.push_back ([&]
    {
        const size_t s = advance (pos[2]);
        for (size_t i = s; i < s + stretch; ++i)
            output[i] = fir (input[i]);
    });
    contenders.push_back ([&]
    {
        const size_t s = advance (pos[3]);
        for (size_t i = s; i < s + stretch; ++i)
            perSamplePlain.process (&input[i], &output[i]);
    });
    contenders.push_back ([&]
    {
        const size_t s = advance (pos[4]);
        for (size_t i = s; i < s + stretch; i += headBlock)
            perBlockPlain.process (&input[i], &output[i], headBlock);
    });

    auto best = fastestPerCall (contenders, 1, 60);
    for (auto& b : best)
        b /= (double) stretch;

    std::printf ("Cabinet convolution: %zu taps, head block %zu (FFT %zu, %zu partitions), "
                 "first tail %zu partitions, long tail %zu partitions (ns per sample)\n",
                 taps, perSample.getHeadSize(), perSample.getHeadStage().getFftSize(),
                 perSample.getHeadStage().getPartitionCount(),
                 perSample.getFirstTailStage().getPartitionCount(),
                 perSample.getLongTailStage().getPartitionCount());
    std::printf ("  ImprovConv, one sample per call        %8.1f\n", best[0]);
    std::printf ("  ImprovConv, blocks of 128              %8.1f\n", best[1]);
    std::printf ("  direct FIR, one sample per call        %8.1f\n", best[2]);
    std::printf ("  without the direct head (every call transforms the partial block):\n");
    std::printf ("    one sample per call                  %8.1f\n", best[3]);
    std::printf ("    blocks of 128                        %8.1f\n", best[4]);
    std::printf ("  per-sample ImprovConv / direct FIR: %.3f (%s)\n", best[0] / best[2],
                 best[0] < best[2] ? "cheaper than the FIR" : "NOT cheaper than the FIR");
}

} // namespace

// Which build of the vectorised kernels the loader is likely to have picked (they are
// compiled for AVX-512, AVX2/FMA and the baseline when built with GCC for x86-64).
const char* kernelLevel()
{
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512dq"))
        return "AVX-512";
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return "AVX2/FMA";
    return "SSE2";
#else
    return "baseline";
#endif
}

int main()
{
    std::printf ("Kernels: %s\n\n", kernelLevel());
    benchFft();
    benchCabinet();
    return 0;
}
