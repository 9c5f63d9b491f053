#include "plugin/AudioThreadRequests.h"

#include <algorithm>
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
    publish (program);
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

    publish (-1);
    return true;
}

int AudioThreadRequests::pendingProgram() const noexcept
{
    const auto program = lastPostedProgram.load();
    return isPending() ? program : -1;
}

void AudioThreadRequests::publish (int program) noexcept
{
    auto& slot = slots[writeIndex];

    // The programs posted before this one that the courier has not handed on yet: this
    // slot may replace the one holding them.
    const auto alreadyTaken = taken.load();
    slot.numEarlier = 0;

    for (int i = 0; i < numRecent; ++i)
        if (recentPrograms[i].sequence > alreadyTaken)
            slot.earlierPrograms[slot.numEarlier++] = recentPrograms[i].program;

    slot.sequence = ++lastSequence;

    if (program >= 0)
    {
        if (numRecent == maxEarlier)
            std::copy (recentPrograms + 1, recentPrograms + maxEarlier, recentPrograms);

        numRecent = std::min (numRecent + 1, maxEarlier);
        recentPrograms[numRecent - 1] = { slot.sequence, program };
    }

    lastPostedProgram.store (program);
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
    taken.store (slots[readIndex].sequence);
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
