#pragma once

// One voice of a shared instrument, fed zones written as WAVE files and rendered frame
// by frame: the fixture of the voice tests.
#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/Interpolation.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VVoice.h"
#include "support/WaveBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vtr::test
{
using namespace vtr;

namespace
{
    VInstrument* instrument = nullptr;

    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // Envelope stages end when the level crosses 1 (attack) or 0 (release) on their way
    // to 1.5873016 and -0.5873016.
    constexpr double aimAbove = 0.5873016;

    /** Frames a one-pole stage of `ms` needs to cover `distance` when it aims aimAbove
        beyond its end (an attack from 0 covers 1, a release covers the level it starts
        from). */
    double stageFrames (double ms, double distance)
    {
        const double timeConstant = ms * 44100.0 / 1000.0;
        return timeConstant * std::log ((distance + aimAbove) / aimAbove);
    }

    class VoiceTest : public testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            instrument = new VInstrument();
            instrument->params.streaming = 0;
            instrument->params.sample16Bit = 1;
            instrument->buildVoicePool();
        }

        static void TearDownTestSuite()
        {
            delete instrument;
            instrument = nullptr;
        }

    protected:
        void SetUp() override
        {
            auto& p = instrument->params;
            p.playMode = playModePoly;
            p.glideMs = 0.0f;
            p.interpolation = interpolationHigh;
            p.velocityCurve = velocityCurveNormal;
            p.velocityFloorDb = -48;
            p.velocityRangeOffsetDb = 0;
            p.lfoDepth = 0.0f;
            p.lfoTarget = lfoTargetPitch;
            instrument->getLfo().value = 0.0f;
        }

        void TearDown() override
        {
            if (instrument->getSampleRate() != 44100.0f)
                instrument->setSampleRate (44100.0f);
        }

        /** A zone of these interleaved int16 frames, root key 60, no envelope times but the
            default 100 ms release, playing from memory as int16 or float frames. */
        std::unique_ptr<SampleZone> makeZone (const std::vector<int16_t>& values, int channels = 1,
                                              uint32_t rate = 44100, bool int16 = true)
        {
            Bytes body;

            for (auto v : values)
                putLE (body, (uint16_t) v, 2);

            WaveBuilder w;
            w.fmt (channels, 16, rate).chunk ("data", body);

            instrument->params.sample16Bit = int16 ? 1 : 0;
            auto zone = std::make_unique<SampleZone> (instrument, folder.write ("z" + std::to_string (files++) + ".wav", w.build()), nullptr, 0);
            instrument->params.sample16Bit = 1;

            EXPECT_TRUE (zone->isOpened());
            zone->params.rootKey = 60;
            zone->updateCoefficients();
            return zone;
        }

        /** A looping zone of constant level 0.5. */
        std::unique_ptr<SampleZone> makeHeldZone (int frames = 1000, int16_t value = 16384)
        {
            auto zone = makeZone (std::vector<int16_t> ((size_t) frames, value));
            zone->params.playMode = 2;
            return zone;
        }

        static void setTimes (SampleZone& zone, float attack, float decay, float sustainDb, float release)
        {
            zone.params.attackMs = attack;
            zone.params.decayMs = decay;
            zone.params.sustainDb = sustainDb;
            zone.params.releaseMs = release;
            zone.updateCoefficients();
        }

        /** Renders until the voice stops (at most `limit` frames); the frames that sounded. */
        static int framesUntilSilent (VVoice& voice, int limit = 1000000)
        {
            float l, r;
            int n = 0;

            while (n < limit && voice.renderFrame (l, r))
                ++n;

            return n;
        }

        static void render (VVoice& voice, int frames)
        {
            float l, r;

            for (int i = 0; i < frames; ++i)
                voice.renderFrame (l, r);
        }

        TempFolder folder;
        int files = 0;
    };
}

} // namespace vtr::test
