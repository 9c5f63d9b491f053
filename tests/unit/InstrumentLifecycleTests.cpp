/*
 * Unit tests that pin down how a VInstrument behaves over its life: the defaults it is built with,
 * how groups are selected and activated and which of these changes reach the delegate, what
 * clearing and resetting keep, how the voice pool is bounded, and how events are queued and used
 * up by rendering. CountingDelegate counts each callback, so a test can check how many
 * notifications an operation sends. The StreamingService tests need no instrument to be alive when
 * they start, because the shared thread runs only while at least one instrument exists.
 */
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/StreamingService.h"
#include "engine/VDSVoice.h"
#include "engine/VInstrument.h"
#include "resources/DefaultLayout.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vtr;

namespace
{
    // Counts every delegate callback so tests can compare the counts before and after an
    // operation.
    struct CountingDelegate : VTNDelegate
    {
        int progressCalls = 0, groupChanges = 0, missingCalls = 0, parameterChanges = 0;

        bool loadProgress (float, const std::string&, const std::string&) override { ++progressCalls; return true; }
        void activeGroupsChanged() override { ++groupChanges; }
        void locateMissingSample (const std::string&, char answer[512]) override { ++missingCalls; answer[0] = 0; }
        void parametersChanged() override { ++parameterChanges; }
    };
}

TEST (InstrumentLifecycle, NewInstrumentIsPlayableWithDefaults)
{
    VInstrument instrument;

    ASSERT_EQ (instrument.getNumGroups(), 1);
    auto* group = instrument.getGroup (0);
    EXPECT_EQ (group->getName(), "Default Group");
    EXPECT_TRUE (instrument.isGroupActive (group));
    EXPECT_EQ (group->params.active, 1);
    EXPECT_EQ (instrument.getSelectedGroup(), group);
    EXPECT_EQ (instrument.getSelectedGroupIndex(), 0);

    EXPECT_EQ (instrument.name, "Untitled");
    EXPECT_EQ (instrument.author, "Hollowmere");
    EXPECT_EQ (instrument.imageSize, 0);
    EXPECT_EQ (instrument.imageData, nullptr);
    EXPECT_EQ ((int) instrument.layoutXml.size(), 1036);
    EXPECT_EQ (instrument.layoutXml, std::string (resources::defaultLayoutXml));
    EXPECT_EQ (instrument.getEngineVersion(), 293);

    const auto& p = instrument.params;
    EXPECT_EQ (p.streamBufferFrames, 44100);
    EXPECT_EQ (p.storedStreamBufferFrames, 44100);
    EXPECT_EQ (p.sample16Bit, 1);
    EXPECT_EQ (p.streaming, 1);
    EXPECT_EQ (p.voiceCount, 32);
    EXPECT_EQ (p.interpolation, 2);
    EXPECT_EQ (p.lfoTarget, 1);
    EXPECT_EQ (p.lfoRateHz, 3.0f);
    EXPECT_EQ (p.velocityFloorDb, -48);
    EXPECT_EQ (p.hardClip, 1);
    EXPECT_EQ (p.distortionGain, 0.7f);
    EXPECT_EQ (p.delayFeedback, 0.01f);
    EXPECT_EQ (p.reverbWidth, 0.7f);
    EXPECT_EQ (p.themeColour, 0u);
    EXPECT_EQ (p.filterType, 0);

    // 32 streaming voices with 44100-frame int16 halves.
    ASSERT_EQ (instrument.getNumVoices(), 32);
    auto* voice = dynamic_cast<VDSVoice*> (instrument.getVoice (0));
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->getBufferFrames(), 44100);
    EXPECT_TRUE (voice->holdsInt16());
    // Lookups outside the pool return null at both ends; index 32 is one past the last of the 32
    // voices.
    EXPECT_EQ (instrument.getVoice (32), nullptr);
    EXPECT_EQ (instrument.getVoice (-1), nullptr);
}

TEST (InstrumentLifecycle, GroupActivationTellsTheDelegateOnlyOnChange)
{
    VInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate (&delegate);

    auto* first = instrument.getGroup (0);
    auto* second = instrument.addGroup ("Second");

    // addGroup selects the new group but leaves it inactive, so the delegate has not been told
    // anything yet.
    EXPECT_EQ (instrument.getSelectedGroup(), second);     // selected, not activated
    EXPECT_FALSE (instrument.isGroupActive (second));
    EXPECT_EQ (delegate.groupChanges, 0);

    // Only this first call changes the active set; activating a group that is already active, or
    // null, sends no notification, so the count stays at 1.
    instrument.activateGroup (second);
    instrument.activateGroup (second);                     // already active: nothing
    instrument.activateGroup (nullptr);
    EXPECT_EQ (delegate.groupChanges, 1);
    EXPECT_EQ (instrument.getNumActiveGroups(), 2);
    EXPECT_EQ (instrument.getActiveGroup (1), second);

    // Deactivating the first group moves the second one down to active index 0.
    instrument.deactivateGroup (first);
    instrument.deactivateGroup (first);                    // not active: nothing
    EXPECT_EQ (delegate.groupChanges, 2);
    EXPECT_EQ (first->params.active, 0);
    EXPECT_EQ (instrument.getActiveGroup (0), second);

    // Unlike deactivateGroup, this clears params.active on every group without telling the
    // delegate.
    instrument.deactivateAllGroups();                      // silent
    EXPECT_EQ (delegate.groupChanges, 2);
    EXPECT_EQ (second->params.active, 0);
    EXPECT_EQ (instrument.getNumActiveGroups(), 0);

    // The delegate is declared after the instrument, so it is destroyed first; detaching it here
    // leaves the instrument no pointer to it while the instrument is being destroyed.
    instrument.setDelegate (nullptr);
}

TEST (InstrumentLifecycle, SelectionAndLookupOutOfRange)
{
    VInstrument instrument;
    instrument.addGroup ("B");

    // With two groups, 5 and -1 are both out of range; selection becomes null with index -1
    // instead of being clamped.
    instrument.selectGroup (5);
    EXPECT_EQ (instrument.getSelectedGroup(), nullptr);
    EXPECT_EQ (instrument.getSelectedGroupIndex(), -1);
    instrument.selectGroup (-1);
    EXPECT_EQ (instrument.getSelectedGroup(), nullptr);
    instrument.selectGroup (1);
    EXPECT_EQ (instrument.getSelectedGroupIndex(), 1);
    EXPECT_EQ (instrument.getGroup (2), nullptr);
}

TEST (InstrumentLifecycle, ClearKeepsTextsAndResetKeepsTheNonDefaultFields)
{
    VInstrument instrument;
    CountingDelegate delegate;
    instrument.setDelegate (&delegate);

    instrument.name = "Piano";
    instrument.author = "Someone";
    instrument.info = "notes";
    instrument.imageSize = 4;
    instrument.imageData.reset (new uint8_t[4]());

    // Clearing drops the groups, the image and the info text but keeps name and author.
    instrument.clearInstrument();
    EXPECT_EQ (instrument.getNumGroups(), 0);
    EXPECT_EQ (instrument.getSelectedGroup(), nullptr);
    EXPECT_EQ (instrument.getNumActiveGroups(), 0);
    EXPECT_EQ (instrument.imageData, nullptr);
    EXPECT_EQ (instrument.imageSize, 0);
    EXPECT_TRUE (instrument.info.empty());
    EXPECT_EQ (instrument.name, "Piano");
    EXPECT_EQ (instrument.author, "Someone");

    auto& p = instrument.params;
    p.playMode = 2;
    p.glideMs = 80.0f;
    p.filterType = 1;
    p.themeColour = 0xff336699u;
    p.fixedVelocity = 100;
    p.reverbOn = 1;
    p.delayDivisionLeft = 3;
    p.gainDb = -12.0f;
    p.interpolation = 0;

    const int parameterCallsBefore = delegate.parameterChanges;
    // resetToDefault restores gainDb, interpolation, name and a single default group that is
    // active and selected, while playMode, glide, filter, colour, velocity, reverb and delay
    // settings keep their edited values.
    instrument.resetToDefault();

    EXPECT_EQ (p.playMode, 2);
    EXPECT_EQ (p.glideMs, 80.0f);
    EXPECT_EQ (p.filterType, 1);
    EXPECT_EQ (p.themeColour, 0xff336699u);
    EXPECT_EQ (p.fixedVelocity, 100);
    EXPECT_EQ (p.reverbOn, 1);
    EXPECT_EQ (p.delayDivisionLeft, 3);
    EXPECT_EQ (p.gainDb, 0.0f);
    EXPECT_EQ (p.interpolation, 2);
    EXPECT_EQ (instrument.name, "Untitled");
    EXPECT_EQ (instrument.getNumGroups(), 1);
    EXPECT_TRUE (instrument.isGroupActive (instrument.getGroup (0)));
    EXPECT_EQ (instrument.getSelectedGroupIndex(), 0);
    // The reset sends exactly one parametersChanged, and clearing and resetting together send a
    // single group notification.
    EXPECT_EQ (delegate.parameterChanges, parameterCallsBefore + 1);
    EXPECT_EQ (delegate.groupChanges, 1);

    instrument.setDelegate (nullptr);
}

TEST (InstrumentLifecycle, VoicePoolFollowsTheBoundedVoiceSettings)
{
    VInstrument instrument;
    auto& p = instrument.params;

    // With streaming off, the pool holds plain voices rather than VDSVoice, sized straight from
    // voiceCount.
    p.streaming = 0;
    p.voiceCount = 8;
    instrument.buildVoicePool();
    EXPECT_EQ (instrument.getNumVoices(), 8);
    EXPECT_EQ (dynamic_cast<VDSVoice*> (instrument.getVoice (0)), nullptr);

    // Values a file may hold that no pool can be built from are bounded, not trusted.
    p.streaming = 1;
    // A count of 0 and a frame count of -5 are raised to one voice of one frame, and sample16Bit 0
    // gives float buffers.
    p.voiceCount = 0;
    p.streamBufferFrames = -5;
    p.sample16Bit = 0;
    instrument.buildVoicePool();
    ASSERT_EQ (instrument.getNumVoices(), 1);
    auto* voice = dynamic_cast<VDSVoice*> (instrument.getVoice (0));
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->getBufferFrames(), 1);
    EXPECT_FALSE (voice->holdsInt16());
    EXPECT_EQ (p.voiceCount, 0);    // the record keeps what it was given

    // A very large voice count is capped at 256 voices.
    p.voiceCount = 1 << 30;
    p.streamBufferFrames = 16;
    instrument.buildVoicePool();
    EXPECT_EQ (instrument.getNumVoices(), 256);
}

TEST (InstrumentLifecycle, EventsQueueWithTheirChannelAndMaskedData)
{
    VInstrument instrument;
    instrument.pushEvent (0x90, 2, 60, 100, 5);
    // A raw status byte carries its channel in the low nibble, while pushEvent takes the status
    // and the channel as separate arguments.
    instrument.pushMidiBytes (0x83, 60, 0, 7);
    EXPECT_EQ (instrument.getNumPendingEvents(), 2);

    float left[8], right[8];
    float* channels[] = { left, right };
    // Rendering uses up every pending event; with no samples loaded, left and right cancel out in
    // each frame.
    instrument.renderBlock (channels, 2, 8);
    EXPECT_EQ (instrument.getNumPendingEvents(), 0);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (left[i] + right[i], 0.0f);
}

TEST (StreamingService, FirstInstrumentStartsTheThreadAndLastStopsIt)
{
    // Other tests may hold no instrument now; the counts are relative to this start.
    const int base = getStreamingInstanceCount();
    // The checks below assume the count starts at zero, so no other test may leave an instrument
    // alive.
    ASSERT_EQ (base, 0);
    EXPECT_FALSE (isStreamingThreadRunning());

    {
        auto a = std::make_unique<VInstrument>();
        EXPECT_TRUE (isStreamingThreadRunning());
        // Engine tables are filled in by the time an instrument exists.
        EXPECT_EQ (pitchTable[4800], 4.0f);     // tables exist once an instrument does

        {
            VInstrument b;
            EXPECT_EQ (getStreamingInstanceCount(), 2);
            // Destroying one instrument while another lives keeps the thread running, and a pass
            // request succeeds only while it runs.
            a.reset();
            EXPECT_TRUE (isStreamingThreadRunning());
            EXPECT_TRUE (requestStreamingPass());
        }

        // When b's scope ends the count drops to zero, which stops the thread, and pass requests
        // then fail.
        EXPECT_FALSE (isStreamingThreadRunning());
        EXPECT_FALSE (requestStreamingPass());
    }

    // A new instrument starts the thread again; c is destroyed when the test ends, so the count is
    // back to zero for later tests.
    VInstrument c;
    EXPECT_TRUE (isStreamingThreadRunning());
}

TEST (StreamingService, InstrumentsBuiltAndDestroyedOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;

    // Six threads each build and destroy five instruments at the same time and ignore the pass
    // result; afterwards the count must be zero and the thread stopped.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([]
        {
            for (int i = 0; i < 5; ++i)
            {
                VInstrument instrument;
                requestStreamingPass();
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (getStreamingInstanceCount(), 0);
    EXPECT_FALSE (isStreamingThreadRunning());
}
