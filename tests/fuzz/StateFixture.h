#pragma once

// The instrument that the saved-state fuzz target restores onto, and its seeds come
// from: three groups of short ramps, one of them switched off.
#include "engine/VInstrument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/VtnWriter.h"

namespace vtr::fuzz
{

struct SilentDelegate : VTNDelegate
{
    bool loadProgress (float, const std::string&, const std::string&) override { return true; }
    void activeGroupsChanged() override {}
    void locateMissingSample (const std::string&, char answer[512]) override { answer[0] = 0; }
    void parametersChanged() override {}
};

inline std::vector<uint8_t> stateFixtureFile()
{
    test::VtnInstrument inst;

    for (int g = 0; g < 3; ++g)
    {
        test::VtnGroup group;
        group.params.active = g == 1 ? 0 : 1;
        group.params.outputPair = g;
        group.samples.push_back (test::rampSample ("r" + std::to_string (g) + ".wav", 256, (int16_t) (100 * (g + 1)), 3));
        inst.groups.push_back (group);
    }

    return test::encodeVtn (inst);
}

/** Loads the fixture into the instrument; false when that fails. */
inline bool loadStateFixture (VInstrument& instrument)
{
    static const auto bytes = stateFixtureFile();
    MemoryFile file (bytes.data(), bytes.size());
    return ! file.getPath().empty() && instrument.loadFromFile (file.getPath());
}

} // namespace vtr::fuzz
