#pragma once

#include <cstddef>
#include <cstdint>

namespace vtr
{

/** A group's settings: the first 580 bytes of every group, stored byte for byte in
    instrument files and in the processor's saved state. Reserved bytes are carried
    unchanged. Note that the high velocity bound comes before the low one. */
struct GroupParams
{
    int32_t triggerMode;
    int32_t triggerChannel;
    int32_t triggerNote;
    int32_t triggerController;
    int32_t triggerLow;
    int32_t triggerHigh;
    int32_t triggerProgram;
    int32_t zoneSelection;
    float   attackScale;
    float   decayScale;
    float   sustainScale;
    float   releaseScale;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;
    int32_t velocityLow;
    int32_t releaseTrigger;
    float   releaseTriggerDecayMs;
    float   gainDb;
    int32_t disabled;
    int32_t outputPair;
    float   pan;
    int32_t active;
    float   tuneSemitones;
    uint8_t reserved96[484];
};

static_assert (sizeof (GroupParams) == 580);
static_assert (offsetof (GroupParams, triggerChannel) == 4);
static_assert (offsetof (GroupParams, triggerNote) == 8);
static_assert (offsetof (GroupParams, triggerController) == 12);
static_assert (offsetof (GroupParams, triggerLow) == 16);
static_assert (offsetof (GroupParams, triggerHigh) == 20);
static_assert (offsetof (GroupParams, triggerProgram) == 24);
static_assert (offsetof (GroupParams, zoneSelection) == 28);
static_assert (offsetof (GroupParams, attackScale) == 32);
static_assert (offsetof (GroupParams, decayScale) == 36);
static_assert (offsetof (GroupParams, sustainScale) == 40);
static_assert (offsetof (GroupParams, releaseScale) == 44);
static_assert (offsetof (GroupParams, keyLow) == 48);
static_assert (offsetof (GroupParams, keyHigh) == 52);
static_assert (offsetof (GroupParams, velocityHigh) == 56);
static_assert (offsetof (GroupParams, velocityLow) == 60);
static_assert (offsetof (GroupParams, releaseTrigger) == 64);
static_assert (offsetof (GroupParams, releaseTriggerDecayMs) == 68);
static_assert (offsetof (GroupParams, gainDb) == 72);
static_assert (offsetof (GroupParams, disabled) == 76);
static_assert (offsetof (GroupParams, outputPair) == 80);
static_assert (offsetof (GroupParams, pan) == 84);
static_assert (offsetof (GroupParams, active) == 88);
static_assert (offsetof (GroupParams, tuneSemitones) == 92);
static_assert (offsetof (GroupParams, reserved96) == 96);

/** A new group's values: every field zero but the scales, the key and velocity ranges
    and the controller of the Controller trigger. */
GroupParams makeDefaultGroupParams() noexcept;

} // namespace vtr
