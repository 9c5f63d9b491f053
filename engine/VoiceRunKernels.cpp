// The vector helpers (the interpolation among them) are always inlined into the wide
// forms: no calls pass vectors, whatever GCC says of their signatures.
#if defined (__GNUC__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "engine/VoiceRunKernels.h"

#include "engine/FrameReadKernels.h"
#include "engine/VoiceSteps.h"

#include <cstring>
#include <type_traits>

// Built, as the whole engine, with floating-point contraction off (see CMakeLists.txt): a
// fused multiply-add rounds once where the voice's loop rounds twice, and the spans must
// give the same bits.

// The wide forms are built for AVX2 and for AVX-512 on x86-64 with GCC or Clang, and the
// processor's best is chosen when the program loads. Sanitized builds keep the baseline.
#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define VTR_SANITIZED 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC marks sanitized builds with these macros, where Clang answers through __has_feature; either
 // way the wide forms are left out.
 #define VTR_SANITIZED 1
#endif

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__) && ! defined (VTR_SANITIZED)
 // Only set for GCC or Clang on x86-64 outside sanitized builds; otherwise every mixer below is
 // the baseline one.
 #define VTR_WIDE_MIXERS 1
#endif

namespace vtr::kernels
{

namespace
{
    // Puts int16 frames at full scale 1 (16384 becomes 0.5). The factor is a power of two, so the
    // product is exact and the scalar and wide loads give the same float.
    template <typename Sample>
    constexpr float sampleScale = std::is_same_v<Sample, int16_t> ? 1.0f / 32768.0f : 1.0f;

    /** Frames [from, to) of the span, one at a time. */
    template <typename Sample, int channels, int kind>
    [[gnu::always_inline]] inline void mixFrames (const SteadySpan& s, int32_t from, int32_t to) noexcept
    {
        // The span's precondition (1 <= index and index + 2 below the frame count) keeps every
        // read in the buffer.
        const auto* frames = static_cast<const Sample*> (s.frames);

        for (int32_t i = from; i < to; ++i)
        {
            float l, r;
            // Reads frame index[i] at fraction t[i]; for mono, both l and r come back set.
            readFrameAt<Sample, channels, kind> (frames, s.index[i], s.t[i], l, r);
            voicesteps::scaleFrame (l, r, s.envelope, s.gainL, s.gainR);
            // Multiplies by the master gain and then adds, the same order as the wide form; with
            // contraction off, each step rounds once.
            s.outL[i] += l * s.masterL[i];

            // With no right output, the right value is computed and dropped.
            if (s.outR != nullptr)
                s.outR[i] += r * s.masterR[i];
        }
    }

    template <typename Sample, int channels, int kind>
    void mixBaseline (const SteadySpan& s) noexcept
    {
        // The whole span, frame by frame; the wide forms end their spans with the same function.
        mixFrames<Sample, channels, kind> (s, 0, s.count);
    }

   #if VTR_WIDE_MIXERS
    // Eight frames at a time: lane f of each vector belongs to frame f of the group.
    typedef float f8 __attribute__ ((vector_size (32)));
    // Half an f8, for mono rows of four values; d4 carries four lanes in double for timesDouble,
    // i8 holds lane masks, and s8 and s4 hold raw int16 values before conversion.
    typedef float f4 __attribute__ ((vector_size (16)));
    typedef double d4 __attribute__ ((vector_size (32)));
    typedef int32_t i8 __attribute__ ((vector_size (32)));
    typedef int16_t s8 __attribute__ ((vector_size (16)));
    typedef int16_t s4 __attribute__ ((vector_size (8)));

    template <typename V>
    [[gnu::always_inline]] inline V load (const void* p) noexcept
    {
        V v;
        // memcpy asks for no alignment of the span's arrays and compiles to a single unaligned
        // load.
        std::memcpy (&v, p, sizeof (V));
        return v;
    }

    template <typename V>
    [[gnu::always_inline]] inline void store (void* p, V v) noexcept
    {
        std::memcpy (p, &v, sizeof (V));
    }

    /** Eight values from p, as floats at full scale 1. */
    template <typename Sample>
    [[gnu::always_inline]] inline f8 load8 (const Sample* p) noexcept
    {
        if constexpr (std::is_same_v<Sample, int16_t>)
            return __builtin_convertvector (load<s8> (p), f8) * sampleScale<Sample>;
        else
            return load<f8> (p);
    }

    template <typename Sample>
    [[gnu::always_inline]] inline f4 load4 (const Sample* p) noexcept
    {
        if constexpr (std::is_same_v<Sample, int16_t>)
            return __builtin_convertvector (load<s4> (p), f4) * sampleScale<Sample>;
        else
            return load<f4> (p);
    }

    /** v x g in double precision, rounded back to float, lane by lane. */
    [[gnu::always_inline]] inline f8 timesDouble (f8 v, double g) noexcept
    {
        // Widens each half to double, multiplies by g and rounds back to float, as scaleFrame's
        // (float) (left * gainL) does, so the lanes match the scalar rounding.
        const d4 lo = __builtin_convertvector (__builtin_shufflevector (v, v, 0, 1, 2, 3), d4) * g;
        const d4 hi = __builtin_convertvector (__builtin_shufflevector (v, v, 4, 5, 6, 7), d4) * g;
        return __builtin_shufflevector (__builtin_convertvector (lo, f4), __builtin_convertvector (hi, f4), 0, 1, 2, 3, 4, 5, 6, 7);
    }

    /** Rows r[f] (one per frame) into columns c[k] (one per value of a row). */
    [[gnu::always_inline]] inline void transpose8x8 (const f8 r[8], f8 c[8]) noexcept
    {
        // Three rounds of shuffles: interleave pairs of rows within each 128-bit half, then pairs
        // of pairs, then swap halves. Afterwards, lane f of c[k] is r[f][k].
        f8 a[8], b[8];

        for (int k = 0; k < 8; k += 2)
        {
            a[k] = __builtin_shufflevector (r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            a[k + 1] = __builtin_shufflevector (r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }

        for (int k = 0; k < 8; k += 4)
        {
            b[k] = __builtin_shufflevector (a[k], a[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            b[k + 1] = __builtin_shufflevector (a[k], a[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            b[k + 2] = __builtin_shufflevector (a[k + 1], a[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            b[k + 3] = __builtin_shufflevector (a[k + 1], a[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }

        for (int k = 0; k < 4; ++k)
        {
            c[k] = __builtin_shufflevector (b[k], b[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            c[k + 4] = __builtin_shufflevector (b[k], b[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }

    /** Rows r[f] of four values into columns c[k]. */
    [[gnu::always_inline]] inline void transpose8x4 (const f4 r[8], f8 c[4]) noexcept
    {
        // Each a[k] puts row k in its low half and row k + 4 in its high half, so the two
        // interleave rounds transpose both halves at once.
        f8 a[4], b[4];

        for (int k = 0; k < 4; ++k)
            a[k] = __builtin_shufflevector (r[k], r[k + 4], 0, 1, 2, 3, 4, 5, 6, 7);

        for (int k = 0; k < 4; k += 2)
        {
            b[k] = __builtin_shufflevector (a[k], a[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            b[k + 1] = __builtin_shufflevector (a[k], a[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }

        c[0] = __builtin_shufflevector (b[0], b[2], 0, 1, 8, 9, 4, 5, 12, 13);
        c[1] = __builtin_shufflevector (b[0], b[2], 2, 3, 10, 11, 6, 7, 14, 15);
        c[2] = __builtin_shufflevector (b[1], b[3], 0, 1, 8, 9, 4, 5, 12, 13);
        c[3] = __builtin_shufflevector (b[1], b[3], 2, 3, 10, 11, 6, 7, 14, 15);
    }

    /** Where t is 0 the frame itself, else the interpolated value. */
    [[gnu::always_inline]] inline f8 frameAtZero (f8 t, f8 x0, f8 y) noexcept
    {
        // The comparison gives all-ones lanes where t is 0; the bit select then takes x0 in those
        // lanes and y in the rest, with no branch per lane.
        const i8 atFrame = t == 0.0f;
        return (f8) (((i8) x0 & atFrame) | ((i8) y & ~atFrame));
    }

    template <typename Sample, int channels, int kind>
    [[gnu::always_inline]] inline void mixWide (const SteadySpan& s) noexcept
    {
        const auto* frames = static_cast<const Sample*> (s.frames);
        int32_t i = 0;

        // Whole groups of eight. With count 21, frames 0 to 15 go here and frames 16 to 20 go to
        // mixFrames.
        for (; i + 8 <= s.count; i += 8)
        {
            const f8 t = load<f8> (s.t + i);
            f8 l, r;

            if constexpr (channels == 2)
            {
                f8 rows[8], c[8];

                // Frames index - 1 to index + 2 of each lane, as eight values L, R, L, R and so
                // on. After the transpose, c[0], c[2], c[4] and c[6] hold the four left points of
                // every lane and c[2] is the frame at index.
                for (int f = 0; f < 8; ++f)
                    rows[f] = load8 (frames + (s.index[i + f] - 1) * 2);

                transpose8x8 (rows, c);
                l = frameAtZero (t, c[2], interpolate<kind> (t, c[0], c[2], c[4], c[6]));
                r = frameAtZero (t, c[3], interpolate<kind> (t, c[1], c[3], c[5], c[7]));
            }
            else
            {
                f4 rows[8];
                f8 c[4];

                // Mono rows are four samples, from index - 1 to index + 2; c[1] is the frame at
                // index.
                for (int f = 0; f < 8; ++f)
                    rows[f] = load4 (frames + (s.index[i + f] - 1));

                transpose8x4 (rows, c);
                l = r = frameAtZero (t, c[1], interpolate<kind> (t, c[0], c[1], c[2], c[3]));
            }

            // Envelope in float first, then the gain in double, the two roundings scaleFrame
            // makes.
            l = timesDouble (l * s.envelope, s.gainL);
            store (s.outL + i, load<f8> (s.outL + i) + l * load<f8> (s.masterL + i));

            // Skipped with no right output, so r is never scaled.
            if (s.outR != nullptr)
            {
                r = timesDouble (r * s.envelope, s.gainR);
                store (s.outR + i, load<f8> (s.outR + i) + r * load<f8> (s.masterR + i));
            }
        }

        // The last frames, fewer than eight, through the scalar loop.
        mixFrames<Sample, channels, kind> (s, i, s.count);
    }

    // The target attribute compiles the inlined mixWide with AVX2 in this function alone; it may
    // only run where processorLevel reported AVX2 or more.
    template <typename Sample, int channels, int kind>
    __attribute__ ((target ("avx2"))) void mixAvx2 (const SteadySpan& s) noexcept
    {
        mixWide<Sample, channels, kind> (s);
    }

    template <typename Sample, int channels, int kind>
    __attribute__ ((target ("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) void mixAvx512 (const SteadySpan& s) noexcept
    {
        mixWide<Sample, channels, kind> (s);
    }
   #endif

    using Level = MixerLevel;

    Level processorLevel() noexcept
    {
       #if VTR_WIDE_MIXERS
        // Needed because the call comes from the initializer of mixers, which can run before other
        // constructors, the runtime's CPU detection among them.
        __builtin_cpu_init();

        // All four subsets that mixAvx512 is built with must be present, or the AVX2 form is used.
        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
             && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512dq"))
            return Level::avx512;

        if (__builtin_cpu_supports ("avx2"))
            return Level::avx2;
       #endif

        return Level::baseline;
    }

    template <typename Sample, int channels, int kind>
    SpanMixer pick ([[maybe_unused]] Level level) noexcept
    {
       #if VTR_WIDE_MIXERS
        // Without wide builds, any level falls through to the baseline.
        if (level == Level::avx512)
            return &mixAvx512<Sample, channels, kind>;

        if (level == Level::avx2)
            return &mixAvx2<Sample, channels, kind>;
       #endif

        return &mixBaseline<Sample, channels, kind>;
    }

    template <typename Sample, int channels>
    SpanMixer pickKind (Level level, int kind) noexcept
    {
        // Any kind but 0 and 1 maps to 2.
        switch (kind)
        {
            case 0:  return pick<Sample, channels, 0> (level);
            case 1:  return pick<Sample, channels, 1> (level);
            default: return pick<Sample, channels, 2> (level);
        }
    }

    // Any channel count but 2 gets the mono form.
    SpanMixer pickLayout (Level level, bool int16Frames, int channels, int kind) noexcept
    {
        if (int16Frames)
            return channels == 2 ? pickKind<int16_t, 2> (level, kind) : pickKind<int16_t, 1> (level, kind);

        return channels == 2 ? pickKind<float, 2> (level, kind) : pickKind<float, 1> (level, kind);
    }

    struct Mixers
    {
        Level level = Level::baseline;
        // Zero-initialized before any dynamic initializer runs, so an entry that has not been
        // filled yet reads null.
        SpanMixer table[2][2][3] {};   // [int16][stereo][kind]

        Mixers() noexcept : level (processorLevel())
        {
            // 2 x 2 x 3 = 12 pointers, each layout and kind at this processor's level.
            for (int i = 0; i < 2; ++i)
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 3; ++k)
                        table[i][c][k] = pickLayout (level, i != 0, c + 1, k);
        }
    };

    // Chosen when the program loads, before any audio runs.
    const Mixers mixers;
}

// For example, int16 frames, 2 channels and kind 5 read table[1][1][2].
SpanMixer spanMixer (bool int16Frames, int channels, int kind) noexcept
{
    const int k = kind == 0 ? 0 : (kind == 1 ? 1 : 2);

    // Null only while the table is still zero, before its constructor ran.
    if (auto* mixer = mixers.table[int16Frames ? 1 : 0][channels == 2 ? 1 : 0][k])
        return mixer;

    // Only before the table is filled (another file's start-up code).
    return pickLayout (Level::baseline, int16Frames, channels, kind);
}

MixerLevel spanMixerLevel() noexcept
{
    // Before the table is filled, this reads the zero-initialized level, which is baseline.
    return mixers.level;
}

SpanMixer spanMixerAt (MixerLevel level, bool int16Frames, int channels, int kind) noexcept
{
    // Compares by enum order. Where the wide forms are not built, processorLevel is baseline, so
    // both wide levels return null.
    if (level != MixerLevel::baseline && (int) level > (int) processorLevel())
        return nullptr;

    return pickLayout (level, int16Frames, channels, kind);
}

} // namespace vtr::kernels
