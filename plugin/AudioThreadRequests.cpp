#include "plugin/AudioThreadRequests.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    if (size < 0 || (data == nullptr && size > 0))
        return false;

    auto& slot = slots[writeIndex];
    auto* destination = slot.bytes.get();

    if ((size_t) size > stateCapacity)
    {
        // Larger than a slot (an instrument of hundreds of groups): copied whole into
        // storage of its own, which the slot keeps for the next such block (it may still
        // be read by the courier, or by pendingState, until this slot is written again).
        if (slot.largeCapacity < (size_t) size)
        {
            slot.large.reset (new (std::nothrow) uint8_t[(size_t) size]);
            slot.largeCapacity = slot.large != nullptr ? (size_t) size : 0;
        }

        if (slot.large == nullptr)
            return false;

        destination = slot.large.get();
    }

    slot.kind = Request::Kind::state;
    slot.size = (size_t) size;

    if (size > 0)
        std::memcpy (destination, data, (size_t) size);

    publish (-1);
    return true;
}

int AudioThreadRequests::pendingProgram() const noexcept
{
    const auto program = lastPostedProgram.load();
    return isPending() ? program : -1;
}

bool AudioThreadRequests::pendingState (const uint8_t*& data, size_t& size) const noexcept
{
    // The slot published last keeps its bytes until this thread publishes again, whether
    // the courier has taken it or not.
    if (lastPublished < 0 || lastPostedProgram.load() >= 0 || ! isPending())
        return false;

    const auto& slot = slots[lastPublished];
    data = slot.data();
    size = slot.size;
    return true;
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
    lastPublished = writeIndex;
    writeIndex = middle.exchange (writeIndex | fresh, std::memory_order_acq_rel) & 3;
    wake.release();
}

void AudioThreadRequests::takeNow()
{
    const std::lock_guard<std::mutex> taking (takeLock);

    if ((middle.load (std::memory_order_acquire) & fresh) == 0)
        return;

    readIndex = middle.exchange (readIndex, std::memory_order_acq_rel) & 3;
    auto& request = slots[readIndex];
    taken.store (request.sequence);
    handler (request);

    // Posts that a newer one replaced before they were taken count as handed on too.
    handedOn.store (request.sequence);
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
