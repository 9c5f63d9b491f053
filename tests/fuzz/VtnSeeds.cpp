// Writes a few well-formed instrument files into a folder, as seeds for the reader's
// fuzz target: embedded and not, shared blocks, several groups, a float block.
#include "tests/support/HostileShapes.h"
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

    // Small files that name the fuzzer's large WAVE files ("big.wav", "loop.wav", next to
    // the input) many times: looped in many ways with the longest float stream buffers,
    // and in memory under several spellings.
    VtnInstrument hostile;
    hostile.embedded = false;
    hostile.params.storedStreaming = 1;
    hostile.params.storedSample16Bit = 0;
    hostile.params.storedVoiceCount = 1;
    hostile.params.storedStreamBufferFrames = 1 << 19;
    VtnGroup many;
    many.params.active = 1;

    for (int i = 0; i < 60; ++i)
    {
        VtnSample s;
        s.path = i % 7 == 0 ? "loop.wav" : "big.wav";
        s.zone = plainZone (60, 1 << 18);
        s.zone.playMode = 2;
        s.zone.loopStart = (uint64_t) (1000 * i);
        s.zone.loopEnd = (uint64_t) (1000 * i + 500 + 37 * i);
        s.zone.loopCrossfade = i % 2;
        many.samples.push_back (s);
    }

    hostile.groups = { many };
    writeFile (folder + "/hostile_streamed.vtn", encodeVtn (hostile));

    hostile.params.storedStreaming = 0;
    const char* spellings[] = { "big.wav", "./big.wav", ".//big.wav", "././big.wav" };

    for (size_t i = 0; i < hostile.groups[0].samples.size(); ++i)
        hostile.groups[0].samples[i].path = spellings[i % 4];

    writeFile (folder + "/hostile_memory.vtn", encodeVtn (hostile));

    // A map that gives every cell a list of its own (a zone per even key and per even
    // velocity: the whole grid would outgrow the fuzzer's input length), then zones over
    // every cell, all playing one embedded block.
    VtnInstrument cells;
    VtnGroup grid;
    grid.params.active = 1;
    auto one = rampSample ("c", 16);

    for (int i = 0; i < 64; ++i)
    {
        auto z = one;
        z.zone.keyLow = i % 2 == 0 ? 2 * i : 0;
        z.zone.keyHigh = i % 2 == 0 ? 2 * i : 127;
        z.zone.velocityLow = i % 2 == 0 ? 0 : 2 * i;
        z.zone.velocityHigh = i % 2 == 0 ? 127 : 2 * i;
        grid.samples.push_back (z);
    }

    for (int i = 0; i < 30; ++i)
        grid.samples.push_back (one);

    cells.groups = { grid };
    writeFile (folder + "/hostile_map.vtn", encodeVtn (cells));

    // Many empty groups that always answer, and many streamed one-frame looped sounds.
    writeFile (folder + "/hostile_groups.vtn", encodeVtn (manyGroups (100, false)));
    writeFile (folder + "/hostile_tiny.vtn", encodeVtn (tinyLoopedSounds (90, 1 << 17)));
    return 0;
}
