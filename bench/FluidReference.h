/*
 * Builds a SoundFont in memory from an interleaved stereo int16 sample, writes it to a file named
 * after the process, and times FluidSynth rendering held notes from it. The constructor writes the
 * file and sets ready only if every byte went out; the destructor removes it. Each nsPerNote call
 * loads that file into a new synth, starts the notes, checks the voice count, then times blocks
 * and keeps the best pass. The static helpers put, putName, chunk and list assemble little-endian
 * RIFF chunks, which soundFont nests into one sfbk form.
 */
#pragma once

// FluidSynth as an outside reference for the render benchmark: a SoundFont with one
// instrument, a looped stereo 16-bit sample (its left and right halves as two linked mono
// samples, panned hard left and right), played by FluidSynth at its defaults (4th-order
// interpolation), with reverb and chorus off. Each note sounds as two mono voices.

#include <fluidsynth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

class FluidReference
{
public:
    /** interleaved: stereo int16 frames; the whole sample loops. */
    FluidReference (const std::vector<int16_t>& interleaved, int sampleRate)
        : rate (sampleRate)
    {
        // The process id keeps benchmark processes running at once from writing over each other's
        // file.
        path = "/tmp/vtr_render_bench_" + std::to_string (getpid()) + ".sf2";
        const auto bytes = soundFont (interleaved);

        if (auto* f = std::fopen (path.c_str(), "wb"))
        {
            // ready stays false if fopen fails or the write comes up short, so isReady reports the
            // file unusable.
            ready = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
            std::fclose (f);
        }

        // Only errors, on stderr.
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            if (level > FLUID_ERR)
                fluid_set_log_function (level, nullptr, nullptr);
    }

    ~FluidReference()
    {
        std::remove (path.c_str());
    }

    bool isReady() const noexcept { return ready; }

    /** ns of thread CPU time per note (two mono voices) per frame, best of `passes`. */
    double nsPerNote (int notes, int blockSize, int blocks, int passes)
    {
        auto* settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", (double) rate);
        // Each note takes two voices, plus 16 to spare, capped at 65535: for 1,000 notes this asks
        // for 2,016.
        fluid_settings_setint (settings, "synth.polyphony", std::min (65535, 2 * notes + 16));
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);

        auto* synth = new_fluid_synth (settings);
        double result = 0.0;

        // This holds the SoundFont id, or FLUID_FAILED when the synth could not be made or the
        // file not loaded.
        const int font = synth != nullptr ? fluid_synth_sfload (synth, path.c_str(), 1) : FLUID_FAILED;

        if (font != FLUID_FAILED)
        {
            // Channel 10 plays the preset too, not drums.
            fluid_synth_set_channel_type (synth, 9, CHANNEL_TYPE_MELODIC);
            // Bank 0, preset 0 is the only preset soundFont writes.
            fluid_synth_program_select (synth, 9, font, 0, 0);

            // A key sounds once per channel: the notes are spread over the 16 channels.
            for (int n = 0; n < notes; ++n)
                fluid_synth_noteon (synth, n % 16, 48 + n % 25, 127);

            std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
            // One untimed block starts the voices, so the count below sees them and the timed
            // passes measure steady playing.
            fluid_synth_write_float (synth, blockSize, left.data(), 0, 1, right.data(), 0, 1);

            // Channel and key repeat together every 400 notes (16 and 25 share no factor), so a
            // larger count leaves fewer voices than asked; then the result stays 0.
            if (fluid_synth_get_active_voice_count (synth) == 2 * notes)
            {
                double best = 1.0e30;

                for (int pass = 0; pass < passes; ++pass)
                {
                    const auto start = threadSeconds();

                    for (int b = 0; b < blocks; ++b)
                        fluid_synth_write_float (synth, blockSize, left.data(), 0, 1, right.data(), 0, 1);

                    best = std::min (best, threadSeconds() - start);
                }

                // For example, a best of 0.5 s for 100 notes, 256-frame blocks and 1,000 blocks
                // gives 0.5e9 / 25,600,000 = 19.5 ns.
                result = best * 1.0e9 / ((double) notes * blockSize * blocks);
            }
            else
            {
                std::fprintf (stderr, "FluidSynth: %d voices sounding, not %d\n", fluid_synth_get_active_voice_count (synth), 2 * notes);
            }
        }

        if (synth != nullptr)
            delete_fluid_synth (synth);

        delete_fluid_settings (settings);
        return result;
    }

private:
    // Thread CPU time leaves out other threads' work and time spent off the CPU.
    static double threadSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    // Writes the low byte first: put (out, 0x1234, 2) appends 0x34 then 0x12.
    static void put (std::vector<uint8_t>& out, uint32_t value, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            out.push_back ((uint8_t) (value >> (8 * b)));
    }

    // Copies name and fills with zero bytes up to size; a longer name is cut off at size.
    static void putName (std::vector<uint8_t>& out, const char* name, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            out.push_back (i < std::char_traits<char>::length (name) ? (uint8_t) name[i] : 0);
    }

    // The size field counts the body without the pad byte that keeps the next chunk at an even
    // offset.
    static std::vector<uint8_t> chunk (const char* id, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> out (id, id + 4);
        put (out, (uint32_t) body.size(), 4);
        out.insert (out.end(), body.begin(), body.end());

        if (out.size() % 2 != 0)
            out.push_back (0);

        return out;
    }

    static std::vector<uint8_t> list (const char* type, const std::vector<std::vector<uint8_t>>& chunks)
    {
        std::vector<uint8_t> body (type, type + 4);

        for (const auto& c : chunks)
            body.insert (body.end(), c.begin(), c.end());

        return chunk ("LIST", body);
    }

    std::vector<uint8_t> soundFont (const std::vector<int16_t>& interleaved) const
    {
        const auto frames = (uint32_t) (interleaved.size() / 2);
        // SoundFont 2 asks for at least 46 zero sample points after each sample.
        constexpr uint32_t pad = 46;   // zero samples after each sample

        std::vector<uint8_t> info, smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

        put (info, 2, 2);
        put (info, 1, 2);

        // smpl holds all left frames, then all right frames, each followed by the pad, so the
        // right sample starts at frames + pad.
        for (int channel = 0; channel < 2; ++channel)
        {
            for (uint32_t i = 0; i < frames; ++i)
                put (smpl, (uint16_t) interleaved[2 * i + (uint32_t) channel], 2);

            for (uint32_t i = 0; i < pad; ++i)
                put (smpl, 0, 2);
        }

        // One preset with one zone: the instrument.
        putName (phdr, "bench", 20);
        // Preset number, bank, first bag, then library, genre and morphology; EOP's bag index of 1
        // closes the list after one zone.
        put (phdr, 0, 2); put (phdr, 0, 2); put (phdr, 0, 2); put (phdr, 0, 4); put (phdr, 0, 4); put (phdr, 0, 4);
        putName (phdr, "EOP", 20);
        put (phdr, 0, 2); put (phdr, 0, 2); put (phdr, 1, 2); put (phdr, 0, 4); put (phdr, 0, 4); put (phdr, 0, 4);
        // Each bag holds its first generator and modulator index; the second bag closes the list.
        put (pbag, 0, 2); put (pbag, 0, 2);
        put (pbag, 1, 2); put (pbag, 0, 2);
        pmod.resize (10, 0);
        put (pgen, 41, 2); put (pgen, 0, 2);       // instrument 0
        put (pgen, 0, 4);

        // The instrument: a left and a right zone, each panned, looping, on its sample.
        putName (inst, "stereo", 20);
        put (inst, 0, 2);
        putName (inst, "EOI", 20);
        // EOI's bag index of 2 means two instrument zones.
        put (inst, 2, 2);
        // Each zone takes three generators, so they start at 0, 3 and 6.
        put (ibag, 0, 2); put (ibag, 0, 2);
        put (ibag, 3, 2); put (ibag, 0, 2);
        put (ibag, 6, 2); put (ibag, 0, 2);
        imod.resize (10, 0);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Pan is in tenths of a percent: -500 and 500 are hard left and hard right.
            put (igen, 17, 2); put (igen, (uint16_t) (int16_t) (channel == 0 ? -500 : 500), 2);   // pan
            // Sample mode 1 loops continuously.
            put (igen, 54, 2); put (igen, 1, 2);                                                  // loop
            // The sample generator comes last in each zone, as SoundFont 2 requires.
            put (igen, 53, 2); put (igen, (uint32_t) channel, 2);                                  // sample
        }

        put (igen, 0, 4);

        for (int channel = 0; channel < 2; ++channel)
        {
            const uint32_t start = (uint32_t) channel * (frames + pad);
            putName (shdr, channel == 0 ? "left" : "right", 20);
            // Start, end, loop start, loop end: for 48,000 frames the left loop runs from 8 to
            // 47,992.
            put (shdr, start, 4);
            put (shdr, start + frames, 4);
            put (shdr, start + 8, 4);
            put (shdr, start + frames - 8, 4);
            put (shdr, (uint32_t) rate, 4);
            // Original key 60, no pitch correction.
            shdr.push_back (60);
            shdr.push_back (0);
            put (shdr, (uint32_t) (1 - channel), 2);     // the linked sample
            put (shdr, channel == 0 ? 4 : 2, 2);         // left, right
        }

        // A 46-byte record of zeros closes the sample headers.
        putName (shdr, "EOS", 46);

        std::vector<uint8_t> body { 's', 'f', 'b', 'k' };

        for (const auto& part : { list ("INFO", { chunk ("ifil", info), chunk ("isng", { 'E', 'M', 'U', '8', '0', '0', '0', 0 }),
                                                  chunk ("INAM", { 'b', 'e', 'n', 'c', 'h', 0 }) }),
                                  list ("sdta", { chunk ("smpl", smpl) }),
                                  list ("pdta", { chunk ("phdr", phdr), chunk ("pbag", pbag), chunk ("pmod", pmod), chunk ("pgen", pgen),
                                                  chunk ("inst", inst), chunk ("ibag", ibag), chunk ("imod", imod), chunk ("igen", igen),
                                                  chunk ("shdr", shdr) }) })
            body.insert (body.end(), part.begin(), part.end());

        // chunk pads the whole form to an even size too.
        return chunk ("RIFF", body);
    }

    int rate;
    // Removed by the destructor.
    std::string path;
    bool ready = false;
};
