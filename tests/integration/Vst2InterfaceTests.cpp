// Talks to the VST2 library through the raw interface, as a VST2 host does, without
// JUCE's hosting layer in between: flags, identity strings and speaker arrangements.
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

// The layouts of the original interface: eight speakers held inline, and pin properties
// with their reserved tail.
static_assert (sizeof (VstSpeakerArrangement) == 2 * sizeof (int) + 8 * sizeof (VstSpeakerProperties));
static_assert (sizeof (VstPinProperties) == 128);

namespace
{
    VstIntPtr hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        switch (opcode)
        {
            case audioMasterVersion: return 2400;
            default:                 return 0;
        }
    }

    using PluginMain = AEffect* (*) (audioMasterCallback);

    struct Library
    {
        Library() : handle (dlopen (VTR_VST2_MODULE_FILE, RTLD_NOW | RTLD_LOCAL)) {}
        ~Library() { if (handle != nullptr) dlclose (handle); }
        void* handle;
    };

    std::string callForString (AEffect* effect, int opcode)
    {
        char text[256] = {};
        effect->dispatcher (effect, opcode, 0, 0, text, 0.0f);
        return text;
    }
}

TEST (Vst2Interface, FlagsIdentityAndSpeakerArrangements)
{
    Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();

    auto main = reinterpret_cast<PluginMain> (dlsym (library.handle, "VSTPluginMain"));
    ASSERT_NE (main, nullptr);

    AEffect* effect = main (hostCallback);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->magic, kEffectMagic);

    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

    constexpr int expectedFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    EXPECT_EQ (expectedFlags, 0x131);
    EXPECT_EQ (effect->flags & 0x1ff, expectedFlags);
    EXPECT_EQ (effect->uniqueID, CCONST ('W', 'q', 'z', 't'));
    EXPECT_EQ (effect->version, 0x20903);
    EXPECT_EQ (effect->numInputs, 0);
    EXPECT_EQ (effect->numOutputs, 32);

    EXPECT_EQ (callForString (effect, effGetEffectName), "CALDERA VST");
    EXPECT_EQ (callForString (effect, effGetVendorString), "KORVANE");
    EXPECT_EQ (callForString (effect, effGetProductString), "CALDERA VST");

    // A host that sets a speaker arrangement hands over records with eight speakers held
    // inline; the plug-in copies them into its own storage, which must be large enough.
    for (int channels : { 2, 1, 8 })
    {
        VstSpeakerArrangement input {}, output {};
        input.type = kSpeakerArrEmpty;
        input.numChannels = 0;
        output.type = channels == 2 ? kSpeakerArrStereo : (channels == 1 ? kSpeakerArrMono : kSpeakerArr71Music);
        output.numChannels = channels;

        for (int i = 0; i < channels; ++i)
            output.speakers[i].type = i;

        const auto accepted = effect->dispatcher (effect, effSetSpeakerArrangement, 0,
                                                  (VstIntPtr) &input, &output, 0.0f);
        EXPECT_EQ (accepted != 0, channels == 2) << channels << " channels";
    }

    // Output pins: the framework writes full-length labels; nothing lands past the record.
    for (int pin : { 0, 1, 31 })
    {
        struct { VstPinProperties properties; char guard[16]; } pinAndGuard;
        std::memset (&pinAndGuard, 0x5a, sizeof (pinAndGuard));
        EXPECT_EQ (effect->dispatcher (effect, effGetOutputProperties, pin, 0, &pinAndGuard.properties, 0.0f), 1);
        EXPECT_EQ (std::string (pinAndGuard.properties.label).rfind ("Output", 0), 0u) << pinAndGuard.properties.label;

        for (auto g : pinAndGuard.guard)
            EXPECT_EQ (g, 0x5a);
    }

    // With auxiliary output buses the framework reports no arrangement; when it does, it
    // must be the stereo main output.
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;

    if (effect->dispatcher (effect, effGetSpeakerArrangement, 0, (VstIntPtr) &in, &out, 0.0f) != 0)
    {
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->numChannels, 2);
    }

    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
}
