// The event queue, MIDI dispatch and voice allocation of the engine.
#include "engine/VInstrument.h"

#include "engine/EngineEnums.h"
#include "engine/EngineTables.h"
#include "engine/RelaxedAccess.h"
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VVoice.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vtr
{

namespace
{
    constexpr uint8_t noteOff = 0x80, noteOn = 0x90, keyPressure = 0xa0, controller = 0xb0,
                      programChange = 0xc0, pitchBendChange = 0xe0;

    // Requests of other threads that travel with the events: status bytes MIDI never has.
    constexpr uint8_t commandReleaseVoices = 0x01;
    constexpr uint8_t releaseOnlySustained = 1, releaseFast = 2;

    bool isNoteOff (const EngineMidiEvent& e) noexcept
    {
        const auto kind = e.status & 0xf0;
        return kind == noteOff || (kind == noteOn && e.data2 == 0);
    }

    /** Events that end sound: a queue that is full still must not lose these. */
    bool endsSound (const EngineMidiEvent& e) noexcept
    {
        if (isNoteOff (e))
            return true;

        return (e.status & 0xf0) == controller
            && ((e.data1 == 64 && e.data2 < 64) || e.data1 == 120 || e.data1 == 123 || e.data1 == 121);
    }
}

//==============================================================================
void VInstrument::pushEvent (uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time)
{
    EngineMidiEvent event { (uint8_t) ((status & 0xf0) | (channel & 0x0f)),
                            (uint8_t) (data1 & 0x7f), (uint8_t) (data2 & 0x7f), time };

    // Status bytes without their top bit are not MIDI status bytes.
    if ((event.status & 0x80) == 0)
        return;

    // "Now" (editor notes, controller resets): the start of the next block rendered.
    if (event.time < 0)
        event.time = 0;

    queueEvent (event, endsSound (event));
}

void VInstrument::queueEvent (const EngineMidiEvent& event, bool endsSoundOrReleases) noexcept
{
    // The last part of the queue is kept for events that end sound, and if even that fills
    // up, every voice is released at the next block, so a dropped note-off never leaves a
    // note hanging.
    const auto limit = endsSoundOrReleases ? eventQueue.getCapacity() : eventQueue.getCapacity() - releaseHeadroom;

    if (! eventQueue.push (event, limit) && endsSoundOrReleases)
        releaseAllAfterOverflow.store (true, std::memory_order_relaxed);
}

void VInstrument::pushMidiBytes (uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time)
{
    pushEvent (byte0 & 0xf0, byte0 & 0x0f, byte1, byte2, time);
}

int VInstrument::getNumPendingEvents()
{
    return (int) eventQueue.size();
}

namespace
{
    /** Calls reset (number) for every controller a reset sets to 0, in ascending order.
        Controllers that hold settings (data entry, volume, balance, pan, expression, the
        envelope and filter controls, ...) keep their values. */
    template <typename Reset>
    void forEachResetController (Reset&& reset) noexcept
    {
        static constexpr uint8_t kept[] = { 6, 7, 8, 10, 11, 40, 43, 72, 73, 74, 75, 76, 89, 91, 121 };

        for (int number = 0; number < 128; ++number)
            if (std::find (std::begin (kept), std::end (kept), number) == std::end (kept))
                reset ((uint8_t) number);
    }
}

void VInstrument::resetControllers()
{
    forEachResetController ([this] (uint8_t number) { pushEvent (controller, 0, number, 0, -1); });
}

void VInstrument::resetControllersNow() noexcept
{
    // Applied at once, in the reset's own place among the block's events: a note played
    // right after it (many MIDI files start with a reset and a note at the same instant)
    // must not be cut by the all-notes-off among the resets.
    forEachResetController ([this] (uint8_t number) { applyEvent ({ controller, number, 0, 0 }); });
}

//==============================================================================
void VInstrument::takeEventQueue() noexcept
{
    // Events a previous block could not apply (see dispatchEvents) stay in front, due at
    // the start of this block: their offsets belonged to the block that is gone.
    const auto unapplied = blockEvents.size() - std::min (blockEvents.size(), (size_t) blockEventIndex);
    std::move (blockEvents.begin() + (long) (blockEvents.size() - unapplied), blockEvents.end(), blockEvents.begin());
    blockEvents.resize (unapplied);
    blockEventIndex = 0;

    for (auto& carried : blockEvents)
        carried.time = 0;

    blockStartMs = platform::millisecondClock();

    // The block list's storage is reserved up front: taking never allocates.
    eventQueue.take (blockEvents.capacity() - blockEvents.size(),
                     [this] (const EngineMidiEvent& e) { blockEvents.push_back (e); });
}

void VInstrument::dispatchEvents (int32_t sampleIndex, bool isLastSample) noexcept
{
    if (sampleIndex == 0)
        takeEventQueue();

    if (blockEventIndex >= (int32_t) blockEvents.size())
        return;

    // Other threads change the group lists only under this lock, and only briefly. The
    // audio thread never waits for it: when it is taken, due events wait a sample (or,
    // at the end of the block, until the next block).
    std::unique_lock<platform::Mutex> groupsLocked (groupsLock, std::try_to_lock);

    if (! groupsLocked.owns_lock())
        return;

    while (blockEventIndex < (int32_t) blockEvents.size())
    {
        const auto& e = blockEvents[(size_t) blockEventIndex];

        if ((uint32_t) sampleIndex < (uint32_t) e.time && ! isLastSample)
            return;

        applyEvent (e);
        ++blockEventIndex;
    }

    blockEvents.clear();
    blockEventIndex = 0;
}

void VInstrument::applyEvent (const EngineMidiEvent& e) noexcept
{
    // A reset right after another finds nothing to reset: a flood of them costs one.
    const bool resetsAll = (e.status & 0xf0) == controller && (e.data1 & 0x7f) == 121;

    if (resetsAll && controllersAtReset)
        return;

    controllersAtReset = false;

    if ((e.status & 0x80) == 0)
    {
        applyCommand (e);
        return;
    }

    const auto kind = (uint8_t) (e.status & 0xf0);
    const auto channel = (uint8_t) (e.status & 0x0f);
    const auto key = (uint8_t) (e.data1 & 0x7f);
    const auto value = (uint8_t) (e.data2 & 0x7f);

    updateGroupActivation (e);

    for (size_t i = 0; i < activeGroups.size(); ++i)
    {
        auto* group = activeGroups[i];
        const bool releaseTriggered = loadRelaxed (group->params.releaseTrigger) != 0;

        if (kind == noteOn && value > 0)
        {
            if (! releaseTriggered)
                startNote (group, e);

            lastVelocity[key] = value;
            noteOnTimeMs[key] = platform::millisecondClock();
        }
        else if (isNoteOff (e) && releaseTriggered && ! sustainPedal)
        {
            startNote (group, { e.status, e.data1, releaseVelocity (group, key), e.time }, true);
        }
    }

    if (isNoteOff (e))
    {
        // A released voice is releasing, so each matching voice is found once.
        for (int guard = 0; guard <= (int) voiceSlots.size(); ++guard)
        {
            auto* voice = findVoiceForNoteOff (key, (uint8_t) (channel + 1));

            if (voice == nullptr)
                break;

            voice->release();
        }

        return;
    }

    switch (kind)
    {
        case keyPressure:
            if (loadRelaxed (params.lfoDepthSource) == lfoDepthAfterTouch)
                storeRelaxed (params.lfoDepth, value / 127.0f);
            break;

        case controller:
            storeRelaxed (controllerValues[key], value);
            applyController (key, value);
            break;

        case programChange:
            storeRelaxed (programNumber, key);
            break;

        case pitchBendChange:
        {
            const int bendValue = value * 128 + key;
            const float bend = bendValue == 8192 ? 0.0f : (float) bendValue / 8192.0f - 1.0f;
            storeRelaxed (targetPitch, semitonesToRatio ((float) loadRelaxed (pitchBendRange) * bend));
            break;
        }

        default:
            break;
    }
}

uint8_t VInstrument::releaseVelocity (const InstrumentGroup* group, uint8_t key) const noexcept
{
    int velocity = lastVelocity[key] != 0 ? lastVelocity[key] : 127;
    const auto decayMs = loadRelaxed (group->params.releaseTriggerDecayMs);

    if (decayMs > 0.0f)
    {
        const auto elapsed = platform::millisecondClock() - noteOnTimeMs[key];

        if (elapsed < (double) decayMs)
            velocity = (int) (uint8_t) (int) ((1.0 - elapsed / (double) decayMs) * velocity);
        else
            velocity = 0;
    }

    return (uint8_t) std::clamp (velocity, 0, 127);
}

void VInstrument::applyController (uint8_t number, uint8_t v) noexcept
{
    const float g = (127.0f - v) / 127.0f;

    // The scales are stored in every group at once; a zone's coefficients follow them when
    // a voice plays it: now for the sounding voices, at note start for the others. So the
    // cost of a controller grows with the voices, not with the zones of the instrument.
    const auto scaleAllGroups = [this] (float GroupParams::* field, float value)
    {
        for (auto& group : groups)
        {
            storeRelaxed (group->params.*field, value);
            group->invalidateZoneCoefficients();
        }

        for (auto* voice : voiceSlots)
        {
            if (voice->isActive())
                if (auto* zone = voice->getZone())
                    zone->refreshCoefficients();

            // A note waiting on a stolen voice starts without passing startNote again.
            if (auto* waiting = voice->getDeferredZone())
                waiting->refreshCoefficients();
        }

        updateParametersNow();
    };

    switch (number)
    {
        case 1:
            if (loadRelaxed (params.lfoDepthSource) == lfoDepthModWheel)
                storeRelaxed (params.lfoDepth, v / 127.0f);
            break;

        case 6:
            if (v != 0)
                storeRelaxed (pitchBendRange, (int32_t) v);
            break;

        case 7:
            storeRelaxed (params.gainDb, g * -60.0f);
            updateParametersNow();
            break;

        case 8:
        case 10:
            storeRelaxed (params.pan, (v - 64) / 64.0f);
            updateParametersNow();
            break;

        case 11:
            targetGain = std::pow (10.0f, g * -30.0f / 20.0f);
            break;

        case 64:
            if (v >= 64)
            {
                sustainPedal = true;
            }
            else
            {
                sustainPedal = false;

                if (! isBeingDestroyed())
                    for (auto* voice : voiceSlots)
                        if (voice->isActive() && voice->isSustained())
                            voice->release();
            }
            break;

        case 72: scaleAllGroups (&GroupParams::releaseScale, v / 63.5f); break;
        case 73: scaleAllGroups (&GroupParams::attackScale, v / 63.5f); break;
        case 75: scaleAllGroups (&GroupParams::decayScale, v / 63.5f); break;
        case 76: scaleAllGroups (&GroupParams::sustainScale, 2.0f * v / 127.0f); break;

        case 74:
            storeRelaxed (params.filterCutoff, v == 0 ? 0.0f : std::exp (std::log (v / 127.0f) / 0.2f));
            updateParametersNow();
            break;

        case 91:
            storeRelaxed (params.reverbControllerLevel, v / 127.0f);
            updateParametersNow();
            break;

        case 120:
        case 123:
            if (! isBeingDestroyed())
                for (auto* voice : voiceSlots)
                    if (voice->isActive())
                        voice->fastRelease();
            break;

        case 121:
            resetControllersNow();
            controllersAtReset = true;
            break;

        default:
            break;
    }
}

//==============================================================================
void VInstrument::startNote (InstrumentGroup* group, const EngineMidiEvent& e, bool releaseTriggered) noexcept
{
    const auto& p = group->params;
    const auto channelTag = (uint8_t) (loadRelaxed (p.triggerMode) == triggerChannel
                                           ? (loadRelaxed (p.triggerChannel) & 0x0f) + 1 : 0);
    const auto fixed = loadRelaxed (params.fixedVelocity);
    const auto velocity = (uint8_t) ((fixed >= 1 && fixed <= 127) ? fixed : (e.data2 & 0x7f));
    const auto key = (uint8_t) (e.data1 & 0x7f);

    const auto play = [&] (SampleZone* zone)
    {
        zone->refreshCoefficients();
        chokeExclusiveGroup (zone->params.exclusiveGroup);
        auto* voice = allocateVoice();
        voice->setStartTime (platform::millisecondClock());
        voice->start (zone, key, velocity, channelTag, releaseTriggered);
        lastNote = key;
    };

    if (loadRelaxed (p.zoneSelection) != selectStack)
    {
        if (auto* zone = group->pickZone (key, e.data2))
            play (zone);
    }
    else
    {
        // A note never sounds more zones of one group than there are voices: the rest
        // would only steal the voices this note has just started.
        const auto most = voiceSlots.size();
        size_t started = 0;

        for (; started < most; ++started)
        {
            auto* zone = group->nextStackZone (key, e.data2);

            if (zone == nullptr)
                break;

            play (zone);
        }

        if (started == most)
            group->restartStack();
    }

    if (loadRelaxed (params.lfoDepthSource) == lfoDepthVelocity)
        storeRelaxed (params.lfoDepth, velocityCurveValue (loadRelaxed (params.velocityCurve), e.data2));
}

void VInstrument::chokeExclusiveGroup (int32_t id) noexcept
{
    if (id == 0)
        return;

    for (auto* voice : voiceSlots)
        if (voice->isActive() && voice->getZone() != nullptr && voice->getZone()->params.exclusiveGroup == id)
            voice->fastRelease();
}

VVoice* VInstrument::allocateVoice() noexcept
{
    const auto mode = loadRelaxed (params.playMode);

    if (mode == playModeMono && ! isBeingDestroyed())
    {
        for (auto* voice : voiceSlots)
            if (voice->isActive())
                voice->fastRelease();
    }
    else if (mode == playModeLegato)
    {
        for (auto* voice : voiceSlots)
        {
            if (voice->isActive())
            {
                if (voice->isReleasing())
                    voice->steal();

                return voice;
            }
        }
    }

    for (auto* voice : voiceSlots)
        if (! voice->isActive())
            return voice;

    auto* oldest = voiceSlots.front();

    for (auto* voice : voiceSlots)
        if (voice->getStartTime() < oldest->getStartTime())
            oldest = voice;

    oldest->steal();
    return oldest;
}

VVoice* VInstrument::findVoiceForNoteOff (uint8_t key, uint8_t channelTag) noexcept
{
    for (auto* voice : voiceSlots)
    {
        if (voice->isActive() && ! voice->isReleasing())
        {
            auto* zone = voice->getZone();

            if (zone != nullptr && zone->params.playMode == (int32_t) ZonePlayMode::oneShot)
                continue;

            if (voice->getKey() != key)
                continue;

            if (voice->getChannelTag() != 0 && voice->getChannelTag() != channelTag)
                continue;

            // By how the note was started: the group's flag may have been switched since.
            if (voice->isReleaseTriggered())
                continue;

            if (! sustainPedal)
                return voice;

            if (! voice->isSustained())
                voice->setSustained (true);
        }
        else if (voice->matchesDeferred (key, channelTag))
        {
            voice->clearDeferred();
        }
    }

    return nullptr;
}

void VInstrument::releaseVoices (bool onlySustained, bool fast) noexcept
{
    // The voices belong to the audio thread (and a load may be replacing them right now):
    // the request travels with the events and is carried out at the next block.
    const auto flags = (uint8_t) ((onlySustained ? releaseOnlySustained : 0) | (fast ? releaseFast : 0));
    queueEvent ({ commandReleaseVoices, flags, 0, 0 }, true);
}

void VInstrument::applyCommand (const EngineMidiEvent& command) noexcept
{
    if (command.status == commandReleaseVoices)
        releaseVoicesNow ((command.data1 & releaseOnlySustained) != 0, (command.data1 & releaseFast) != 0);
}

void VInstrument::releaseVoicesNow (bool onlySustained, bool fast) noexcept
{
    if (isBeingDestroyed())
        return;

    for (auto* voice : voiceSlots)
    {
        if (! voice->isActive() || (onlySustained && ! voice->isSustained()))
            continue;

        if (fast)
            voice->fastRelease();
        else
            voice->release();
    }
}

void VInstrument::stopAllVoices() noexcept
{
    for (auto* voice : voiceSlots)
        if (voice->isActive())
            voice->finish();
}

} // namespace vtr
