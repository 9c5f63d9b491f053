// The wide forms of the voices' span mixers against the baseline form: random frames,
// positions (whole ones included), gains and output layouts must give the same bits. The
// render-path test covers only the form this processor picks; this one covers each form it
// can run.
#include "engine/VoiceRunKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vtr::kernels;

namespace
{
    // The frame sample type and channel count that, together with a kind, pick one mixer form from
    // spanMixerAt.
    struct Layout
    {
        bool int16Frames;
        int channels;
    };

    struct Mixed
    {
        std::vector<float> left, right;
    };

    // Each call mixes into fresh copies of the given output buffers, so the baseline and every
    // wide form start from the same accumulated values. The right output stays null when the span
    // has none, so the single-channel output path is run too.
    Mixed mix (SpanMixer mixer, const SteadySpan& span, const std::vector<float>& outL, const std::vector<float>& outR)
    {
        Mixed m { outL, outR };
        auto s = span;
        s.outL = m.left.data();
        s.outR = span.outR != nullptr ? m.right.data() : nullptr;
        mixer (s);
        return m;
    }

    // Compares raw bytes rather than using float equality, so results must match bit for bit; for
    // example 0.0f and -0.0f count as different here.
    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
}

TEST (SpanMixers, EveryFormTheProcessorRunsMatchesTheBaseline)
{
    // Four layouts times three kinds gives twelve baseline mixers, each checked over forty random
    // trials.
    const Layout layouts[] = { { true, 1 }, { true, 2 }, { false, 1 }, { false, 2 } };
    const MixerLevel levels[] = { MixerLevel::avx2, MixerLevel::avx512 };
    // A fixed seed makes every run draw the same spans, so a failure can be repeated.
    std::mt19937 rng (7);
    auto real = [&] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (rng); };
    auto pick = [&] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };

    constexpr int frameCount = 300;
    // The frame tables are sized for two channels of frameCount frames each, so the stereo layouts
    // have room too.
    std::vector<int16_t> int16Frames (2 * frameCount);
    std::vector<float> floatFrames (2 * frameCount);

    for (auto& v : int16Frames)
        v = (int16_t) pick (-32768, 32767);

    for (auto& v : floatFrames)
        v = real (-1.5f, 1.5f);

    int compared = 0;

    for (const auto& layout : layouts)
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto baseline = spanMixerAt (MixerLevel::baseline, layout.int16Frames, layout.channels, kind);
            ASSERT_NE (baseline, nullptr);

            for (int trial = 0; trial < 40; ++trial)
            {
                // Spans of every length around the eight-frame groups.
                const int count = pick (1, 45);
                std::vector<int64_t> index ((size_t) count);
                std::vector<float> t ((size_t) count), masterL ((size_t) count), masterR ((size_t) count);
                std::vector<float> outL ((size_t) count), outR ((size_t) count);

                for (int i = 0; i < count; ++i)
                {
                    // Positions run from 1 to frameCount - 3, which leaves at least one frame
                    // before and two after each position inside the table.
                    index[(size_t) i] = pick (1, frameCount - 3);
                    // About one position in five gets t exactly 0, so whole positions are covered
                    // alongside fractional ones.
                    t[(size_t) i] = pick (0, 4) == 0 ? 0.0f : real (0.0f, 1.0f);
                    masterL[(size_t) i] = real (0.0f, 2.0f);
                    masterR[(size_t) i] = real (0.0f, 2.0f);
                    outL[(size_t) i] = real (-1.0f, 1.0f);
                    outR[(size_t) i] = real (-1.0f, 1.0f);
                }

                SteadySpan span;
                span.frames = layout.int16Frames ? (const void*) int16Frames.data() : (const void*) floatFrames.data();
                span.index = index.data();
                span.t = t.data();
                span.count = count;
                span.envelope = real (0.0f, 1.0f);
                span.gainL = std::uniform_real_distribution<double> (0.0, 3.0) (rng);
                span.gainR = std::uniform_real_distribution<double> (0.0, 3.0) (rng);
                span.masterL = masterL.data();
                span.masterR = masterR.data();
                span.outL = outL.data();
                // About one span in four writes to the left output only.
                span.outR = pick (0, 3) == 0 ? nullptr : outR.data();   // a single output channel

                // The baseline result is computed once per trial and then compared with each wide
                // level in turn.
                const auto expected = mix (baseline, span, outL, outR);

                for (const auto level : levels)
                {
                    const auto wide = spanMixerAt (level, layout.int16Frames, layout.channels, kind);

                    // spanMixerAt returns null for a level this build or processor does not offer;
                    // that level is skipped.
                    if (wide == nullptr)
                        continue;

                    const auto actual = mix (wide, span, outL, outR);
                    ASSERT_TRUE (sameBits (expected.left, actual.left) && sameBits (expected.right, actual.right))
                        << "level " << (int) level << " int16 " << layout.int16Frames << " channels " << layout.channels
                        << " kind " << kind << " count " << count;
                    ++compared;
                }
            }
        }

    // If no wide form could run at all, the test reports a skip rather than a pass that compared
    // nothing.
    if (compared == 0)
        GTEST_SKIP() << "no wide form on this build or processor";
}
