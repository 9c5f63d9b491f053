#pragma once

/*  Fixtures shared by the host-parameter and saved-state tests: instruments of several
    groups, each group a ramp on an output pair of its own, and quick access to the
    processor's parameters by ID. */

#include "InstrumentFixtures.h"
#include "engine/InstrumentGroup.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace vtr::plugintest
{

/** An instrument of `numGroups` groups; group g plays a ramp from 1000 * (g + 1) on
    output pair g % 16. Groups whose index is in `inactive` start switched off. */
inline test::VtnInstrument groupsInstrument (const std::string& name, int numGroups, std::vector<int> inactive = {})
{
    test::VtnInstrument inst;
    inst.name = name;

    for (int g = 0; g < numGroups; ++g)
    {
        test::VtnGroup group;
        group.name = "G" + std::to_string (g + 1);
        group.params.active = std::find (inactive.begin(), inactive.end(), g) == inactive.end() ? 1 : 0;
        group.params.outputPair = g % 16;
        group.samples.push_back (test::rampSample (name + std::to_string (g) + ".wav", rampFrames,
                                                   (int16_t) (1000 * (g + 1)), (int16_t) rampStep));
        inst.groups.push_back (group);
    }

    return inst;
}

inline juce::RangedAudioParameter* parameterWithId (CVTR& p, const juce::String& id)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;

    return nullptr;
}

/** Sets a parameter the way a host does, in its own units. */
inline void hostSet (CVTR& p, const juce::String& id, float value)
{
    auto* parameter = parameterWithId (p, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValue (parameter->convertTo0to1 (value));
}

inline std::vector<uint8_t> bytesOf (const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*> (data);
    return { p, p + size };
}

inline std::vector<uint8_t> groupBytes (CVTR& p, int index)
{
    return bytesOf (&p.instrument.getGroup (index)->params, sizeof (GroupParams));
}

/** Renders `numSamples` with the given MIDI, as a host wrapper does. */
inline juce::AudioBuffer<float> renderBlock (CVTR& p, juce::MidiBuffer midi, int numSamples = 64)
{
    juce::AudioBuffer<float> buffer (32, numSamples);
    buffer.clear();
    const juce::ScopedLock callback (p.getCallbackLock());

    if (! p.isSuspended())
        p.processBlock (buffer, midi);

    return buffer;
}

/** The path a save of the processor names. */
inline juce::String savedPath (CVTR& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()));
}

/** The master gain a saved block holds (NaN when the block is too short to hold one). */
inline float savedGainDb (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto end = bytes + block.getSize();
    const auto* terminator = std::find (bytes, end, '\0');
    const auto at = (size_t) (terminator - bytes) + 1 + offsetof (InstrumentParams, gainDb);
    float gain = std::numeric_limits<float>::quiet_NaN();

    if (terminator != end && at + 4 <= block.getSize())
        std::memcpy (&gain, bytes + at, 4);

    return gain;
}

/** A play head that makes one host call from inside the audio callback: the processor
    asks it for the tempo in every block it renders. */
struct CallInsideCallback : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (auto once = std::exchange (call, nullptr))
            once();

        return {};
    }

    mutable std::function<void()> call;
};

/** A processor whose library holds the given instruments, the first one loaded. */
struct Library
{
    explicit Library (std::vector<test::VtnInstrument> instruments)
    {
        for (size_t i = 0; i < instruments.size(); ++i)
            paths.push_back (writeInstrument (lib / (juce::String ((int) i + 1) + " " + instruments[i].name + ".vtn"),
                                              instruments[i]).getFullPathName());

        processor = processorFor (lib.path());
        processor->prepareToPlay (44100.0, 64);
    }

    bool load (int index)
    {
        processor->loadInstrument (index, {}, {}, false);
        return waitForLoads (*processor) && processor->loadedInstrumentPath() == paths[(size_t) index];
    }

    ScopedHome home;
    TempFolder lib;
    std::vector<juce::String> paths;
    std::unique_ptr<CVTR> processor;
};

} // namespace vtr::plugintest
