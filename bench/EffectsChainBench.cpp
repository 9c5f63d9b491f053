// Cost of the effects chain per stereo sample at 48 kHz, each stage alone and all on, as a
// fraction of real time on one core; then the time a change of sample rate takes (lines
// reallocated, the cabinet response resampled), which the host waits for while it prepares.
#include "dsp/VEffectsChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

using vtr::InstrumentParams;
using vtr::VEffectsChain;

// Also sets the warm-up length (one second, 48000 frames) and converts the measured fraction into
// nanoseconds per sample.
constexpr double sampleRate = 48000.0;
// Ten seconds of interleaved stereo noise: 2 × 10 × 48000 = 960000 floats, so each timed run
// covers 480000 frames.
constexpr int seconds = 10;

InstrumentParams settings (bool distortion, bool cabinet, bool delay, bool chorus, bool reverb)
{
    // The memset zeroes every field, so any parameter not assigned below starts at zero rather
    // than at a default.
    InstrumentParams p;
    std::memset (&p, 0, sizeof p);
    p.distortionOn = distortion;
    p.cabinetOn = cabinet;
    p.delayOn = delay;
    p.chorusOn = chorus;
    p.reverbOn = reverb;
    p.distortionDrive = 1.0f;
    p.distortionGain = 0.7f;
    p.distortionMix = 0.5f;
    p.delayTime = 0.25f;
    p.delayDivisionLeft = 3;
    p.delayFeedback = 0.4f;
    p.delayMix = 0.5f;
    p.chorusRate = 0.5f;
    p.chorusDepth = 0.5f;
    p.chorusMix = 0.5f;
    p.reverbSize = 0.6f;
    p.reverbDamping = 1.0f;
    p.reverbWidth = 0.7f;
    p.reverbMix = 0.5f;
    return p;
}

// Seconds of processing per second of audio.
double measure (const InstrumentParams& params, const std::vector<float>& input)
{
    // A fresh chain per case, so delay lines and reverb state left by the previous case do not
    // carry over into its timing.
    auto chain = std::make_unique<VEffectsChain>();
    chain->setSampleRate (sampleRate);
    chain->setTempo (120.0f, 4);
    chain->applyParameters (params);

    // The input is interleaved left, right, so there are half as many frames as floats.
    const size_t frames = input.size() / 2;
    float sink = 0.0f;

    // One warm-up second, then the timed run.
    for (size_t i = 0; i < (size_t) sampleRate; ++i)
    {
        float l = input[2 * i], r = input[2 * i + 1];
        chain->processSample (l, r);
        // The output is summed into sink, and the comparison below reads sink, so the processing
        // cannot be discarded as unused.
        sink += l;
    }

    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames; ++i)
    {
        float l = input[2 * i], r = input[2 * i + 1];
        chain->processSample (l, r);
        sink += l + r;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // A comparison with an arbitrary constant that is practically never equal; it only makes sink
    // observable.
    if (sink == 12345.678f)
        std::printf ("!");

    // Processing time divided by audio time: with 480000 frames (10 s), an elapsed 0.2 s gives
    // 0.02, that is 2 % of real time.
    return elapsed.count() / ((double) frames / sampleRate);
}

} // namespace

int main()
{
    // Flushes denormals to zero for the whole run, so the decaying tails of delay and reverb are
    // not timed on slow denormal arithmetic.
    juce::ScopedNoDenormals noDenormals;

    std::vector<float> input ((size_t) (2 * seconds * sampleRate));
    std::minstd_rand random (1);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (auto& x : input)
        x = noise (random);

    struct Case { const char* name; InstrumentParams params; };
    const Case cases[] = {
        { "all off", settings (false, false, false, false, false) },
        { "distortion", settings (true, false, false, false, false) },
        { "cabinet", settings (false, true, false, false, false) },
        { "delay", settings (false, false, true, false, false) },
        { "chorus", settings (false, false, false, true, false) },
        { "reverb", settings (false, false, false, false, true) },
        { "all on", settings (true, true, true, true, true) },
    };

    std::printf ("Effects chain at %.0f Hz, %d s of stereo noise per case\n", sampleRate, seconds);
    std::printf ("%-12s %14s %14s\n", "stage", "ns / sample", "% real time");

    for (const auto& c : cases)
    {
        const double fraction = measure (c.params, input);
        // Nanoseconds per sample are fraction / rate × 1e9: a fraction of 0.02 at 48000 Hz gives
        // about 416.7 ns.
        std::printf ("%-12s %14.1f %14.3f\n", c.name, fraction / sampleRate * 1.0e9, fraction * 100.0);
    }

    std::printf ("\nSample-rate change from 44100 Hz, best of five\n");
    std::printf ("%-12s %14s\n", "rate", "ms");

    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        // Best of five, in milliseconds, so one pass disturbed by the machine does not decide the
        // figure.
        double best = 1.0e9;
        for (int pass = 0; pass < 5; ++pass)
        {
            auto chain = std::make_unique<VEffectsChain>();
            // The chain is first set to 44100 Hz untimed, so only the change to the new rate is
            // measured, not a first allocation.
            chain->setSampleRate (44100.0);
            const auto start = std::chrono::steady_clock::now();
            chain->setSampleRate (rate);
            const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
            best = std::min (best, elapsed.count());
        }
        std::printf ("%-12.0f %14.2f\n", rate, best);
    }

    return 0;
}
