/*
 * Checks that the engine's fixed-layout parameter records match their stored byte form. Named
 * fields must read from their file offsets, reserved bytes must survive a copy in and out, and new
 * group records must get the expected defaults. Records are filled and read back with memcpy, the
 * same way a raw file image would be.
 */
#include "engine/EngineMidiEvent.h"
#include "engine/GroupParams.h"
#include "engine/InstrumentParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace vtr;

namespace
{
    // Seed 5 gives the same random bytes on every run, so a failure repeats.
    template <typename Record>
    void expectByteForByteRoundTrip()
    {
        // Random bytes, reserved ranges included, go in and come back unchanged.
        std::mt19937 rng (5);
        std::vector<uint8_t> stored (sizeof (Record));

        for (auto& b : stored)
            b = (uint8_t) rng();

        Record record;
        std::memcpy (&record, stored.data(), sizeof (Record));

        std::vector<uint8_t> saved (sizeof (Record));
        std::memcpy (saved.data(), &record, sizeof (Record));
        EXPECT_EQ (saved, stored);
    }
}

TEST (Records, InstrumentParamsFieldsSitAtTheirFileOffsets)
{
    // A record as a file stores it, little-endian: the fields read where they belong.
    uint8_t bytes[592] = {};
    // Both writers copy the value's bytes in host byte order to a byte offset in the record image.
    const auto put32 = [&] (int offset, uint32_t v) { std::memcpy (bytes + offset, &v, 4); };
    const auto putF = [&] (int offset, float v) { std::memcpy (bytes + offset, &v, 4); };

    put32 (0, 22050);
    put32 (24, 48);
    putF (48, -6.5f);
    put32 (100, 0xff123456u);
    putF (188, 0.25f);
    // Offset 88 is the first byte of reserved88; offset 591, the buffer's last, is
    // reserved192[399] because 192 + 399 = 591.
    bytes[88] = 0xab;
    bytes[591] = 0xcd;

    InstrumentParams p;
    std::memcpy (&p, bytes, sizeof (p));

    EXPECT_EQ (p.streamBufferFrames, 22050);
    EXPECT_EQ (p.voiceCount, 48);
    EXPECT_EQ (p.gainDb, -6.5f);
    EXPECT_EQ (p.themeColour, 0xff123456u);
    EXPECT_EQ (p.reverbMix, 0.25f);
    EXPECT_EQ (p.reserved88[0], 0xab);
    EXPECT_EQ (p.reserved192[399], 0xcd);
}

TEST (Records, ReservedBytesTravelUnchanged)
{
    expectByteForByteRoundTrip<InstrumentParams>();
    expectByteForByteRoundTrip<GroupParams>();
}

TEST (Records, NewGroupDefaults)
{
    const auto g = makeDefaultGroupParams();
    EXPECT_EQ (g.triggerMode, 0);
    EXPECT_EQ (g.triggerController, 1);
    EXPECT_EQ (g.attackScale, 1.0f);
    EXPECT_EQ (g.decayScale, 1.0f);
    EXPECT_EQ (g.sustainScale, 1.0f);
    EXPECT_EQ (g.releaseScale, 1.0f);
    EXPECT_EQ (g.keyLow, 0);
    EXPECT_EQ (g.keyHigh, 127);
    EXPECT_EQ (g.velocityHigh, 127);
    EXPECT_EQ (g.velocityLow, 0);
    EXPECT_EQ (g.outputPair, 0);
    EXPECT_EQ (g.active, 0);

    // Every reserved byte of a new group must start at zero.
    for (auto b : g.reserved96)
        EXPECT_EQ (b, 0);
}
