#pragma once

#include "engine/VVoice.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <memory>

namespace vtr
{

/** A voice that plays the start of its zone from the zone's preload and the rest from a
    double buffer that the streaming thread refills from disk. */
class VDSVoice : public VVoice
{
public:
    /** bufferFrames stereo frames per half, int16 or float as the instrument keeps them. */
    VDSVoice (VInstrument& owner, int bufferFrames, bool sample16Bit);
    ~VDSVoice() override;

    int getBufferFrames() const noexcept { return bufferFrames; }
    bool holdsInt16() const noexcept { return int16Frames; }
    const void* getHalf (int index) const noexcept { return halves[index & 1].get(); }

    platform::Mutex& getMutex() noexcept { return mutex; }

private:
    platform::Mutex mutex;
    int bufferFrames;
    bool int16Frames;
    std::unique_ptr<uint8_t[]> halves[2];
};

} // namespace vtr
