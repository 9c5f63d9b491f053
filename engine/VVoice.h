#pragma once

#include <atomic>

namespace vtr
{

class VInstrument;
class SampleZone;

/** One voice of the instrument's pool: plays a zone from memory. */
class VVoice
{
public:
    explicit VVoice (VInstrument& owner);
    virtual ~VVoice() = default;

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    /** Stops at once, whatever the voice is doing. */
    virtual void finish() noexcept;

    /** Drops a note that waited for this voice to become free. */
    virtual void clearDeferred() noexcept;

    /** Produces one stereo frame; false when the voice is not sounding. */
    virtual bool renderFrame (float& left, float& right) noexcept;

    SampleZone* getZone() const noexcept { return zone; }

protected:
    VInstrument& instrument;
    SampleZone* zone = nullptr;
    std::atomic<bool> active { false };

    VVoice (const VVoice&) = delete;
    VVoice& operator= (const VVoice&) = delete;
};

} // namespace vtr
