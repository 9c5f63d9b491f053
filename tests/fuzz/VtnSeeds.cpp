// Writes a few well-formed instrument files into a folder, as seeds for the reader's
// fuzz target: embedded and not, shared blocks, several groups, a float block.
#include "tests/support/VtnWriter.h"

#include <cstdio>
#include <string>

using namespace vtr::test;

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: fuzz_vtn_seeds <folder>\n");
        return 2;
    }

    const std::string folder = argv[1];

    VtnInstrument small;
    VtnGroup g;
    g.params.active = 1;
    g.samples.push_back (rampSample ("a.wav", 64));
    g.samples.push_back (rampSample ("a.wav", 0));
    auto stereo = rampSample ("b.wav", 0);
    stereo.channels = 2;
    stereo.int16Data.assign (80, 1000);
    stereo.zone = plainZone (64, 40);
    stereo.zone.playMode = 2;
    stereo.zone.loopStart = 5;
    stereo.zone.loopEnd = 30;
    g.samples.push_back (stereo);
    small.groups = { g };
    writeFile (folder + "/embedded.vtn", encodeVtn (small));

    auto layered = small;
    layered.groups.push_back (g);
    layered.groups[1].params.triggerMode = 2;
    layered.groups[1].params.triggerNote = 24;
    auto floats = rampSample ("f.wav", 0);
    floats.format = 4;
    floats.floatData.assign (32, 0.5f);
    floats.zone = plainZone (60, 32);
    layered.groups[1].samples.push_back (floats);
    layered.image = { 0x89, 'P', 'N', 'G' };
    layered.extras = { "x", "y" };
    writeFile (folder + "/layered.vtn", encodeVtn (layered));

    auto external = small;
    external.embedded = false;
    writeFile (folder + "/external.vtn", encodeVtn (external));

    auto streamed = small;
    streamed.params.storedStreaming = 1;
    streamed.params.storedStreamBufferFrames = 16;
    writeFile (folder + "/streamed.vtn", encodeVtn (streamed));
    return 0;
}
