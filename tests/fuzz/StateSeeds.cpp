// Writes saved states of the fuzz fixture into a folder, as seeds for the state target:
// as saved, with every group switched on, and with the groups' count not matching.
#include "plugin/ProcessorState.h"
#include "tests/fuzz/StateFixture.h"

#include <cstdio>
#include <string>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: fuzz_state_seeds <folder>\n");
        return 2;
    }

    vtr::fuzz::SilentDelegate delegate;
    vtr::VInstrument instrument;
    instrument.setDelegate (&delegate);

    if (! vtr::fuzz::loadStateFixture (instrument))
        return 1;

    const auto write = [&] (const std::string& name, const juce::MemoryBlock& block)
    {
        juce::File (juce::String (argv[1]) + "/" + name).replaceWithData (block.getData(), block.getSize());
    };

    juce::MemoryBlock saved;
    ProcessorState::appendPath (saved, "/instruments/fixture.vtn");
    ProcessorState::appendState (saved, instrument);
    write ("saved", saved);

    instrument.selectGroup (2);
    instrument.activateGroup (instrument.getGroup (1));
    instrument.params.gainDb = -6.0f;
    instrument.params.delayOn = 1;
    juce::MemoryBlock edited;
    ProcessorState::appendPath (edited, "/x.vtn");
    ProcessorState::appendState (edited, instrument);
    write ("edited", edited);

    auto fewer = edited;
    fewer.setSize (fewer.getSize() - 580);
    const int32_t two = 2;
    fewer.copyFrom (&two, 7 + 592, 4);
    write ("fewer", fewer);
    return 0;
}
