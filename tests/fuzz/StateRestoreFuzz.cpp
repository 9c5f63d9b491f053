// Feeds arbitrary bytes to the saved-state reader as the host's block: the path is split
// off, the rest is applied onto a three-group instrument, and the result is played.
// Every sample played must be finite.
#include "plugin/ProcessorState.h"
#include "tests/fuzz/StateFixture.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    vtr::VInstrument& engine()
    {
        static vtr::fuzz::SilentDelegate delegate;
        static auto* instrument = []
        {
            auto* i = new vtr::VInstrument();   // lives for the whole run
            i->setDelegate (&delegate);
            i->setSampleRate (44100.0f);

            if (! vtr::fuzz::loadStateFixture (*i))
                std::abort();

            return i;
        }();
        return *instrument;
    }

    /** The fixture's own state: applied before every input, it undoes whatever the last
        one restored, without reading the file again. */
    const juce::MemoryBlock& pristineState()
    {
        static const auto state = []
        {
            juce::MemoryBlock block;
            ProcessorState::appendState (block, engine());
            return block;
        }();
        return state;
    }

    void play (vtr::VInstrument& instrument)
    {
        float channels[6][32];
        float* pointers[] = { channels[0], channels[1], channels[2], channels[3], channels[4], channels[5] };

        for (int key = 40; key < 90; key += 9)
            instrument.pushEvent (0x90, 0, (uint8_t) key, (uint8_t) (key + 30), key % 32);

        for (int block = 0; block < 4; ++block)
        {
            if (block == 2)
                instrument.pushEvent (0x80, 0, 40, 0, 0);

            instrument.renderBlock (pointers, 6, 32);

            for (auto& channel : channels)
                for (auto sample : channel)
                    if (! std::isfinite (sample))
                        std::abort();
        }

        instrument.stopAllVoices();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instrument = engine();
    const auto& pristine = pristineState();

    if (ProcessorState::apply (instrument, pristine.getData(), pristine.getSize()) != ProcessorState::Applied::everything)
        std::abort();

    ProcessorState::HostBlock block;

    if (ProcessorState::split (data, (int) juce::jmin (size, (size_t) 1 << 24), block))
        ProcessorState::apply (instrument, block.state.getData(), block.state.getSize());

    play (instrument);

    // What was restored saves and restores again.
    juce::MemoryBlock saved;
    ProcessorState::appendPath (saved, "/restored.vtn");
    ProcessorState::appendState (saved, instrument);

    ProcessorState::HostBlock again;

    if (ProcessorState::split (saved.getData(), (int) saved.getSize(), again)
        && ProcessorState::apply (instrument, again.state.getData(), again.state.getSize()) != ProcessorState::Applied::everything)
        std::abort();

    return 0;
}
