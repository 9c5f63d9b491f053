// The VST2 library through a host of the test's own, written against the interface's own
// numbers (never the headers the library was built with): it loads the library, calls its
// entry point with its own host callback and asks what hosts ask. A number the library was
// built with that differs from the interface's shows as a pin without flags, a query left
// unanswered, or a call to the host that never arrives as the call the host knows.
#include "support/ScopedHome.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    // The interface's numbers, as every VST 2.4 host knows them.
    namespace vst
    {
        constexpr int32_t magic = 0x56737450;   // 'VstP'

        enum PluginOpcode : int32_t
        {
            effOpen = 0, effClose = 1, effSetProgram = 2, effGetProgram = 3,
            effSetSampleRate = 10, effSetBlockSize = 11, effMainsChanged = 12,
            effGetOutputProperties = 34, effSetBypass = 44, effGetTailSize = 52,
            effGetNumMidiInputChannels = 78, effGetNumMidiOutputChannels = 79
        };

        enum HostOpcode : int32_t { audioMasterVersion = 1, audioMasterUpdateDisplay = 42 };

        enum PinFlag : int32_t { pinIsActive = 1 << 0, pinIsStereo = 1 << 1, pinUseSpeaker = 1 << 2 };

        constexpr int32_t speakerArrStereo = 1;

        struct Effect;
        using Callback = intptr_t (*) (Effect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

        /** The leading fields of the plug-in's record: all this host reads. */
        struct Effect
        {
            int32_t magic;
            Callback dispatcher;
            void* process;
            void* setParameter;
            void* getParameter;
            int32_t numPrograms, numParams, numInputs, numOutputs;
        };

        struct PinProperties
        {
            char label[64];
            int32_t flags;
            int32_t arrangementType;
            char shortLabel[8];
            char reserved[48];
        };
    }

    constexpr double sampleRate = 48000.0;
    constexpr auto generousBound = std::chrono::seconds (30);

    intptr_t call (vst::Effect& effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect.dispatcher (&effect, opcode, index, value, ptr, opt);
    }

    /** What the plug-in told the host. A display update makes the host read the program
        again, as hosts do: it is what the update is for. Calls arrive on the plug-in's
        message thread. */
    struct HostSide
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<intptr_t> programsShownOnUpdate;

        bool waitFor (const std::function<bool()>& done)
        {
            std::unique_lock<std::mutex> held (lock);
            return changed.wait_for (held, generousBound, done);
        }
    };

    HostSide hostSide;

    intptr_t hostCallback (vst::Effect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
    {
        switch (opcode)
        {
            case vst::audioMasterVersion:
                return 2400;

            case vst::audioMasterUpdateDisplay:
                if (effect != nullptr)
                {
                    const auto program = call (*effect, vst::effGetProgram);
                    const std::lock_guard<std::mutex> held (hostSide.lock);
                    hostSide.programsShownOnUpdate.push_back (program);
                    hostSide.changed.notify_all();
                }
                return 1;

            default:
                return 0;
        }
    }

    /** The library loaded and one instance of the plug-in opened and resumed, in a home
        of its own (so only the instruments a test writes there are found). */
    class Vst2HostNumbers : public testing::Test
    {
    protected:
        void SetUp() override
        {
            {
                const std::lock_guard<std::mutex> held (hostSide.lock);
                hostSide.programsShownOnUpdate.clear();
            }

            writeLibrary();
            home.storeLibrary();

            library = dlopen (VTR_VST2_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (library, nullptr) << dlerror();

            using Main = vst::Effect* (*) (vst::Callback);
            auto main = reinterpret_cast<Main> (dlsym (library, "VSTPluginMain"));
            ASSERT_NE (main, nullptr);

            effect = main (hostCallback);
            ASSERT_NE (effect, nullptr);
            ASSERT_EQ (effect->magic, vst::magic);

            call (*effect, vst::effOpen);
            call (*effect, vst::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
            call (*effect, vst::effSetBlockSize, 0, 64);
            call (*effect, vst::effMainsChanged, 0, 1);
        }

        void TearDown() override
        {
            if (effect != nullptr)
            {
                call (*effect, vst::effMainsChanged, 0, 0);
                call (*effect, vst::effClose);
            }

            if (library != nullptr)
                dlclose (library);
        }

        virtual void writeLibrary() {}

        vtr::test::ScopedHome home;
        void* library = nullptr;
        vst::Effect* effect = nullptr;
    };

    /** Program 0 plays dry; program 1 runs its sound through the chorus, whose tail the
        plug-in reports (0.05 s). */
    class Vst2HostNumbersWithLibrary : public Vst2HostNumbers
    {
    protected:
        void writeLibrary() override
        {
            for (const auto chorus : { 0, 1 })
            {
                vtr::test::VtnInstrument inst;
                inst.name = chorus != 0 ? "Chorus" : "Dry";
                inst.params.chorusOn = chorus;
                inst.groups = { vtr::test::VtnGroup { "Main", vtr::test::wholeRangeGroupParams(),
                                                      { vtr::test::rampSample (inst.name + ".wav", 4000) } } };
                vtr::test::writeInstrument (home.library().getChildFile (std::to_string (chorus + 1) + " " + inst.name + ".vtn"), inst);
            }
        }

        static constexpr intptr_t chorusTailSamples = (intptr_t) (0.05 * sampleRate);
    };
}

// 16 stereo outputs: every pin in use, the first of each pair marked as such, with the
// stereo arrangement where the pin names one.
TEST_F (Vst2HostNumbers, OutputPinsAreActiveStereoPairs)
{
    ASSERT_EQ (effect->numOutputs, 32);
    std::string inactive, notPaired, notStereoArrangement;

    for (int pin = 0; pin < effect->numOutputs; ++pin)
    {
        vst::PinProperties properties {};
        ASSERT_EQ (call (*effect, vst::effGetOutputProperties, pin, 0, &properties), 1) << "output pin " << pin;
        const auto name = " " + std::to_string (pin);

        if ((properties.flags & vst::pinIsActive) == 0)
            inactive += name;

        if (((properties.flags & vst::pinIsStereo) != 0) != (pin % 2 == 0))
            notPaired += name;

        if ((properties.flags & vst::pinUseSpeaker) != 0 && properties.arrangementType != vst::speakerArrStereo)
            notStereoArrangement += name;
    }

    EXPECT_EQ (inactive, "") << "pins not active";
    EXPECT_EQ (notPaired, "") << "pins whose stereo flag does not mark the first of a pair";
    EXPECT_EQ (notStereoArrangement, "") << "pins naming an arrangement other than stereo";
}

// MIDI comes in on all 16 channels and none goes out; the plug-in takes a soft bypass.
TEST_F (Vst2HostNumbers, MidiChannelsAndBypassAreAnswered)
{
    EXPECT_EQ (call (*effect, vst::effGetNumMidiInputChannels), 16);
    EXPECT_EQ (call (*effect, vst::effGetNumMidiOutputChannels), 0);

    EXPECT_EQ (call (*effect, vst::effSetBypass, 0, 1), 1);
    EXPECT_EQ (call (*effect, vst::effSetBypass, 0, 0), 1);
}

// A program change ends in a display update, on which the host reads the new program; the
// tail the host is told follows the instrument that plays.
TEST_F (Vst2HostNumbersWithLibrary, ProgramChangeReachesHostAsDisplayUpdate)
{
    ASSERT_EQ (effect->numPrograms, 2);
    call (*effect, vst::effSetProgram, 0, 1);

    const auto updatedToChorus = hostSide.waitFor ([]
    {
        for (const auto program : hostSide.programsShownOnUpdate)
            if (program == 1)
                return true;

        return false;
    });

    EXPECT_TRUE (updatedToChorus) << "no display update showing program 1 reached the host";
    EXPECT_EQ (call (*effect, vst::effGetProgram), 1);

    // The update may be one an earlier load posted, delivered after the change was asked
    // for: the tail is the chorus's once its instrument has been put in place.
    const auto deadline = std::chrono::steady_clock::now() + generousBound;
    auto tail = call (*effect, vst::effGetTailSize);

    while (tail != chorusTailSamples && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        tail = call (*effect, vst::effGetTailSize);
    }

    EXPECT_EQ (tail, chorusTailSamples);
}
