#include "dsp/convolution/Convolver.h"
#include "dsp/convolution/ImprovConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using fftconvolver::Convolver;
using fftconvolver::ImprovConv;

namespace
{

constexpr double floatRounding = 1.0 / 16777216.0;   // 2^-24

std::vector<float> randomValues (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// y[t] = sum h[k] x[t - k], in double.
std::vector<double> directConvolution (const std::vector<float>& h, const std::vector<float>& x)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t k = 0; k < h.size(); ++k)
    {
        const double hk = h[k];
        for (size_t t = k; t < x.size(); ++t)
            y[t] += hk * x[t - k];
    }
    return y;
}

// Error bound for a partitioned convolution computed in float: each output sample is a sum
// over P partitions of products formed through float spectra, so its rounding error grows
// with sqrt(P) on top of a few float roundings of the output's scale |h|_2 max|x|.
double errorBound (const std::vector<float>& h, const std::vector<float>& x, size_t partitions)
{
    double energy = 0.0;
    for (float v : h)
        energy += (double) v * v;

    double peak = 0.0;
    for (float v : x)
        peak = std::max (peak, (double) std::fabs (v));

    return 8.0 * floatRounding * (1.0 + 0.5 * std::sqrt ((double) partitions))
             * std::sqrt (energy) * peak;
}

// Random call lengths: many single samples, many around the block size, some long runs.
class Chunker
{
public:
    Chunker (unsigned seed, size_t blockSize) : rng (seed), block (blockSize) {}

    size_t next (size_t remaining)
    {
        const unsigned pick = rng() % 10;
        size_t n;
        if (pick < 3)
            n = 1;
        else if (pick < 7)
            n = 1 + rng() % (2 * block + 3);
        else
            n = 1 + rng() % 3000;
        return std::min (n, remaining);
    }

private:
    std::mt19937 rng;
    size_t block;
};

template <typename Process>
std::vector<float> runChunked (const std::vector<float>& x, bool inPlace, Chunker chunker,
                               Process&& process)
{
    std::vector<float> y (x.size(), 0.0f);
    std::vector<float> work = x;

    for (size_t pos = 0; pos < x.size();)
    {
        const size_t n = chunker.next (x.size() - pos);
        if (inPlace)
            process (work.data() + pos, work.data() + pos, n);
        else
            process (x.data() + pos, y.data() + pos, n);
        pos += n;
    }

    return inPlace ? work : y;
}

// Index of the first sample off by more than bound, or -1.
long firstMismatch (const std::vector<float>& y, const std::vector<double>& ref, double bound)
{
    for (size_t t = 0; t < y.size(); ++t)
        if (! (std::fabs ((double) y[t] - ref[t]) <= bound))
            return (long) t;
    return -1;
}

std::string describe (const std::vector<float>& y, const std::vector<double>& ref, long t)
{
    return "sample " + std::to_string (t) + ": got " + std::to_string (y[(size_t) t])
             + ", expected " + std::to_string (ref[(size_t) t]);
}

size_t nextPowerOfTwo (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// A response shaped like the cabinet's: 4352 values, the last 78 below 1e-6.
std::vector<float> cabinetLikeResponse()
{
    auto h = randomValues (4352, 99);
    for (size_t k = 0; k < 4274; ++k)
        h[k] *= (float) std::exp (-(double) k / 800.0);
    for (size_t k = 4274; k < 4352; ++k)
        h[k] = 0.5e-6f * ((k % 2 == 0) ? 1.0f : -1.0f);
    return h;
}

} // namespace

// Both convolvers against direct convolution in double, over impulse lengths around the
// block and tail boundaries and head block sizes 0, 1, 100 and 128, fed in random chunks,
// in place and out of place. The stated bound is errorBound() with P the number of
// head-sized partitions of the response.
TEST (ConvolutionAccuracy, BothConvolversMatchDirectConvolution)
{
    const size_t lengths[] = { 1, 127, 128, 129, 300, 4095, 4096, 4097, 8192, 8193, 10000 };
    const size_t headSizes[] = { 0, 1, 100, 128 };

    for (const size_t length : lengths)
    {
        const auto h = randomValues (length, (unsigned) length);
        // Long enough for several tail blocks past the end of the response.
        const auto x = randomValues (length + 2 * ImprovConv::defaultTailBlockSize + 1500,
                                     (unsigned) length + 1);
        const auto ref = directConvolution (h, x);

        for (const size_t head : headSizes)
        {
            SCOPED_TRACE ("impulse length " + std::to_string (length) + ", head block "
                          + std::to_string (head));

            const size_t block = nextPowerOfTwo (std::max<size_t> (head, 1));
            const double bound = errorBound (h, x, (length + block - 1) / block);
            const unsigned seed = (unsigned) (length * 7 + head);

            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE (inPlace ? "in place" : "out of place");

                Convolver convolver;
                const bool ok = convolver.init (head, h.data(), length);
                const auto y = runChunked (x, inPlace, Chunker (seed + inPlace, block),
                                           [&] (const float* in, float* out, size_t n)
                                           { convolver.process (in, out, n); });

                if (head == 0)
                {
                    EXPECT_FALSE (ok);
                    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));
                }
                else
                {
                    EXPECT_TRUE (ok);
                    const long bad = firstMismatch (y, ref, bound);
                    EXPECT_EQ (bad, -1) << "Convolver, " << (bad >= 0 ? describe (y, ref, bad) : "");
                }

                ImprovConv improv;
                EXPECT_TRUE (improv.init (head, h.data(), length));
                const auto z = runChunked (x, inPlace, Chunker (seed + 2 + inPlace, block),
                                           [&] (const float* in, float* out, size_t n)
                                           { improv.process (in, out, n); });
                const long badImprov = firstMismatch (z, ref, bound);
                EXPECT_EQ (badImprov, -1) << "ImprovConv, "
                                          << (badImprov >= 0 ? describe (z, ref, badImprov) : "");
            }

            // The single-sample call, input and output at the same location.
            ImprovConv improv;
            improv.init (head, h.data(), length);
            std::vector<float> w = x;
            for (float& v : w)
                improv.process (&v, &v);
            const long badSingle = firstMismatch (w, ref, bound);
            EXPECT_EQ (badSingle, -1) << "ImprovConv single samples, "
                                      << (badSingle >= 0 ? describe (w, ref, badSingle) : "");
        }
    }
}

// Meeting the newest samples directly (the per-sample path) and transforming the partly
// filled block on every call (the plain partitioned form) give the same output within float
// rounding, for the cabinet's geometry fed one sample per call and for a plain convolver fed
// in mixed chunks.
TEST (ConvolutionAccuracy, DirectHeadMatchesTransformingEveryCall)
{
    const auto h = cabinetLikeResponse();
    const auto x = randomValues (3 * ImprovConv::defaultTailBlockSize + 77, 5);
    const double bound = 2.0 * errorBound (h, x, 34);

    ImprovConv direct, plain;
    plain.setDirectChunkLimit (0);
    direct.init (128, h.data(), h.size());
    plain.init (128, h.data(), h.size());
    ASSERT_GE (direct.getHeadStage().getDirectChunkLimit(), 1u);
    ASSERT_EQ (plain.getHeadStage().getDirectChunkLimit(), 0u);

    std::vector<float> a (x.size()), b (x.size());
    for (size_t t = 0; t < x.size(); ++t)
    {
        direct.process (&x[t], &a[t]);
        plain.process (&x[t], &b[t]);
    }

    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (a[t], b[t], bound) << "ImprovConv, sample " << t;

    Convolver directConv, plainConv;
    plainConv.setDirectChunkLimit (0);
    directConv.init (128, h.data(), h.size());
    plainConv.init (128, h.data(), h.size());

    const auto c = runChunked (x, false, Chunker (8, 128), [&] (const float* in, float* out, size_t n)
                               { directConv.process (in, out, n); });
    const auto d = runChunked (x, false, Chunker (8, 128), [&] (const float* in, float* out, size_t n)
                               { plainConv.process (in, out, n); });

    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (c[t], d[t], bound) << "Convolver, sample " << t;
}

// Trimming of trailing near-zero taps, block rounding and the split over the three stages.
TEST (ConvolverSetup, TrimmingBlockRoundingAndStages)
{
    const auto h = randomValues (10000, 21);

    Convolver c;
    EXPECT_FALSE (c.init (0, h.data(), 300));
    EXPECT_EQ (c.getPartitionCount(), 0u);

    ASSERT_TRUE (c.init (100, h.data(), 300));
    EXPECT_EQ (c.getPartitionSize(), 128u);
    EXPECT_EQ (c.getFftSize(), 256u);
    EXPECT_EQ (c.getPartitionCount(), 3u);

    ASSERT_TRUE (c.init (1, h.data(), 5));
    EXPECT_EQ (c.getPartitionSize(), 1u);
    EXPECT_EQ (c.getPartitionCount(), 5u);

    // Nothing but values below 1e-6: an empty convolver that outputs zeros.
    const std::vector<float> tiny (500, 0.9e-6f);
    const auto x = randomValues (1000, 22);
    std::vector<float> y (x.size(), 1.0f);
    EXPECT_TRUE (c.init (128, tiny.data(), tiny.size()));
    EXPECT_EQ (c.getPartitionCount(), 0u);
    c.process (x.data(), y.data(), y.size());
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));

    ImprovConv empty;
    EXPECT_TRUE (empty.init (128, tiny.data(), tiny.size()));
    std::fill (y.begin(), y.end(), 1.0f);
    empty.process (x.data(), y.data(), y.size());
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; }));

    // The cabinet's geometry: 4274 of 4352 taps, head 32 x 128, first tail 2 x 128.
    const auto cabinet = cabinetLikeResponse();
    ImprovConv cab;
    ASSERT_TRUE (cab.init (128, cabinet.data(), cabinet.size()));
    EXPECT_EQ (cab.getHeadSize(), 128u);
    EXPECT_EQ (cab.getTailSize(), 4096u);
    EXPECT_EQ (cab.getHeadStage().getImpulseLength(), 4096u);
    EXPECT_EQ (cab.getHeadStage().getPartitionCount(), 32u);
    EXPECT_EQ (cab.getHeadStage().getFftSize(), 256u);
    EXPECT_EQ (cab.getFirstTailStage().getImpulseLength(), 4274u - 4096u);
    EXPECT_EQ (cab.getFirstTailStage().getPartitionCount(), 2u);
    EXPECT_EQ (cab.getLongTailStage().getPartitionCount(), 0u);

    // 10000 taps, head 128: 0..4095, 4096..8191 and a long tail 8192..9999 in one block.
    ImprovConv three;
    ASSERT_TRUE (three.init (128, h.data(), 10000));
    EXPECT_EQ (three.getHeadStage().getImpulseLength(), 4096u);
    EXPECT_EQ (three.getFirstTailStage().getImpulseLength(), 4096u);
    EXPECT_EQ (three.getFirstTailStage().getPartitionSize(), 128u);
    EXPECT_EQ (three.getLongTailStage().getImpulseLength(), 1808u);
    EXPECT_EQ (three.getLongTailStage().getPartitionSize(), 4096u);
    EXPECT_EQ (three.getLongTailStage().getPartitionCount(), 1u);

    // Head block 0 counts as 1; a head block above 4096 becomes the tail block.
    ImprovConv single, large;
    single.init (0, h.data(), 100);
    EXPECT_EQ (single.getHeadSize(), 1u);
    EXPECT_EQ (single.getTailSize(), 4096u);
    large.init (5000, h.data(), 10000);
    EXPECT_EQ (large.getHeadSize(), 4096u);
    EXPECT_EQ (large.getTailSize(), 8192u);
    EXPECT_EQ (large.getHeadStage().getImpulseLength(), 8192u);
    EXPECT_EQ (large.getFirstTailStage().getImpulseLength(), 1808u);

    // An impulse of [1] passes the input through.
    const float one = 1.0f;
    Convolver identity;
    ImprovConv identityImprov;
    identity.init (128, &one, 1);
    identityImprov.init (128, &one, 1);
    std::vector<float> a (x.size()), b (x.size());
    identity.process (x.data(), a.data(), x.size());
    for (size_t t = 0; t < x.size(); ++t)
        identityImprov.process (&x[t], &b[t]);
    for (size_t t = 0; t < x.size(); ++t)
    {
        ASSERT_NEAR (a[t], x[t], 1e-6) << "sample " << t;
        ASSERT_NEAR (b[t], x[t], 1e-6) << "sample " << t;
    }
}

// init forgets all earlier input; reset leaves a convolver that outputs zeros.
TEST (ConvolverState, InitStartsFreshAndResetSilences)
{
    const auto first = randomValues (9000, 31);
    const auto second = randomValues (5000, 32);
    const auto x = randomValues (12000, 33);

    Convolver reused, fresh;
    ImprovConv reusedImprov, freshImprov;
    std::vector<float> scratch (x.size());

    reused.init (64, first.data(), first.size());
    reused.process (x.data(), scratch.data(), 777);
    reusedImprov.init (64, first.data(), first.size());
    reusedImprov.process (x.data(), scratch.data(), 9999);

    reused.init (64, second.data(), second.size());
    fresh.init (64, second.data(), second.size());
    reusedImprov.init (64, second.data(), second.size());
    freshImprov.init (64, second.data(), second.size());

    std::vector<float> a (x.size()), b (x.size()), c (x.size()), d (x.size());
    reused.process (x.data(), a.data(), x.size());
    fresh.process (x.data(), b.data(), x.size());
    reusedImprov.process (x.data(), c.data(), x.size());
    freshImprov.process (x.data(), d.data(), x.size());
    EXPECT_EQ (a, b);
    EXPECT_EQ (c, d);

    reused.reset();
    reusedImprov.reset();
    EXPECT_EQ (reused.getPartitionCount(), 0u);
    EXPECT_EQ (reusedImprov.getHeadSize(), 0u);
    std::fill (a.begin(), a.end(), 1.0f);
    std::fill (c.begin(), c.end(), 1.0f);
    reused.process (x.data(), a.data(), x.size());
    reusedImprov.process (x.data(), c.data(), x.size());
    EXPECT_TRUE (std::all_of (a.begin(), a.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (c.begin(), c.end(), [] (float v) { return v == 0.0f; }));
}

// Clearing mid-block, with every stage and the long tail holding input, leaves a convolver
// that plays exactly like a freshly prepared one.
TEST (ConvolverState, ClearForgetsTheInputAndKeepsTheResponse)
{
    const auto h = randomValues (14000, 34);
    const auto x = randomValues (12000, 35);

    Convolver used, fresh;
    ImprovConv usedImprov, freshImprov;
    used.init (128, h.data(), h.size());
    fresh.init (128, h.data(), h.size());
    usedImprov.init (128, h.data(), h.size());
    freshImprov.init (128, h.data(), h.size());
    ASSERT_GT (usedImprov.getLongTailStage().getPartitionCount(), 0u);

    std::vector<float> scratch (x.size());
    used.process (x.data(), scratch.data(), 9001);
    usedImprov.process (x.data(), scratch.data(), 9001);
    used.clear();
    usedImprov.clear();

    std::vector<float> a (x.size()), b (x.size()), c (x.size()), d (x.size());
    for (size_t t = 0; t < x.size(); ++t)
    {
        used.process (&x[t], &a[t], 1);
        fresh.process (&x[t], &b[t], 1);
        usedImprov.process (&x[t], &c[t]);
        freshImprov.process (&x[t], &d[t]);
    }
    EXPECT_EQ (a, b);
    EXPECT_EQ (c, d);
}

namespace
{
// Runs the long tail's work late, at the next awaitTail(), as a background worker would.
class DeferredTail : public ImprovConv
{
public:
    int scheduled = 0;
    int awaited = 0;

protected:
    void scheduleTail() override
    {
        ++scheduled;
        pending = true;
    }

    void awaitTail() override
    {
        ++awaited;
        if (pending)
            computeTail();
        pending = false;
    }

private:
    bool pending = false;
};
} // namespace

// The long tail's work may finish any time before the next tail block needs it. The response
// is long enough for a long tail of two partitions, checked against direct convolution.
TEST (ImprovConvHooks, DeferredTailWorkGivesTheSameOutput)
{
    const auto h = randomValues (14000, 41);
    const auto x = randomValues (6 * 4096 + 100, 42);

    ImprovConv immediate;
    DeferredTail deferred;
    immediate.init (256, h.data(), h.size());
    deferred.init (256, h.data(), h.size());
    ASSERT_EQ (immediate.getLongTailStage().getPartitionCount(), 2u);

    std::vector<float> a (x.size()), b (x.size());
    for (size_t t = 0; t < x.size(); ++t)
    {
        immediate.process (&x[t], &a[t]);
        deferred.process (&x[t], &b[t]);
    }

    EXPECT_EQ (a, b);
    EXPECT_EQ (deferred.scheduled, 6);
    EXPECT_EQ (deferred.awaited, 6);

    const auto ref = directConvolution (h, x);
    const long bad = firstMismatch (a, ref, errorBound (h, x, (h.size() + 255) / 256));
    EXPECT_EQ (bad, -1) << (bad >= 0 ? describe (a, ref, bad) : "");
}
