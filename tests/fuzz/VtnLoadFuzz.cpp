// Feeds arbitrary bytes to the instrument file reader as a real file, then plays the
// result briefly, so whatever the reader accepted is also rendered.
#include "engine/EngineTables.h"
#include "engine/VInstrument.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <memory>

namespace
{
    struct Silent : vtr::VTNDelegate
    {
        bool loadProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char answer[512]) override { answer[0] = 0; }
        void parametersChanged() override {}
    };

    vtr::VInstrument& engine()
    {
        static Silent delegate;
        static auto* instrument = []
        {
            auto* i = new vtr::VInstrument();   // lives for the whole run
            i->setDelegate (&delegate);
            return i;
        }();
        return *instrument;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vtr::fuzz::MemoryFile file (data, size);
    auto& instrument = engine();

    if (file.getPath().empty() || ! instrument.loadFromFile (file.getPath()))
        return 0;

    float left[32], right[32];
    float* channels[] = { left, right };

    for (int key = 36; key < 96; key += 7)
        instrument.pushEvent (0x90, 0, (uint8_t) key, 100, key % 32);

    for (int block = 0; block < 4; ++block)
        instrument.renderBlock (channels, 2, 32);

    instrument.stopAllVoices();
    instrument.clearInstrument();
    return 0;
}
