#include "plugin/AudioThreadRequests.h"

#include <cstring>

AudioThreadRequests::AudioThreadRequests (std::function<void (const Request&)> h)
    : handler (std::move (h))
{
    courier = std::thread ([this] { courierLoop(); });
}

AudioThreadRequests::~AudioThreadRequests()
{
    stopping = true;
    wake.release();
    courier.join();
}

bool AudioThreadRequests::isAudioThread() const noexcept
{
    return audioThread.load (std::memory_order_relaxed) == std::this_thread::get_id()
           && ! juce::MessageManager::existsAndIsCurrentThread();
}

bool AudioThreadRequests::postProgram (int program) noexcept
{
    auto& slot = slots[writeIndex];
    slot.kind = Request::Kind::program;
    slot.program = program;
    slot.size = 0;
    publish();
    return true;
}

bool AudioThreadRequests::postState (const void* data, int size) noexcept
{
    if (size < 0 || (size_t) size > stateCapacity || (data == nullptr && size > 0))
        return false;

    auto& slot = slots[writeIndex];
    slot.kind = Request::Kind::state;
    slot.size = (size_t) size;

    if (size > 0)
        std::memcpy (slot.bytes.get(), data, (size_t) size);

    publish();
    return true;
}

void AudioThreadRequests::publish() noexcept
{
    slots[writeIndex].sequence = ++lastSequence;
    posted.store (lastSequence);
    writeIndex = middle.exchange (writeIndex | fresh, std::memory_order_acq_rel) & 3;
    wake.release();
}

void AudioThreadRequests::takeNow()
{
    const std::lock_guard<std::mutex> taking (takeLock);

    if ((middle.load (std::memory_order_acquire) & fresh) == 0)
        return;

    readIndex = middle.exchange (readIndex, std::memory_order_acq_rel) & 3;
    handler (slots[readIndex]);

    // Posts that a newer one replaced before they were taken count as handed on too.
    handedOn.store (slots[readIndex].sequence);
}

void AudioThreadRequests::courierLoop()
{
    for (;;)
    {
        wake.wait();

        if (stopping)
            return;

        takeNow();
    }
}
