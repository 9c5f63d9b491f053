#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Short MIDI messages handed from the audio thread to the message thread without a lock
    or an allocation: one writer (the audio callback), one reader (the message thread).
    When the reader falls behind, messages that don't fit are dropped: they only update
    the display. */
class MidiInbox
{
public:
    static constexpr int capacity = 1024;

    /** Audio thread. False when the message was dropped (too long or no room). */
    bool push (const juce::uint8* bytes, int size) noexcept
    {
        if (size < 1 || size > 3)
            return false;

        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;

        auto& slot = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        slot.size = (juce::uint8) size;

        for (int i = 0; i < 3; ++i)
            slot.bytes[i] = i < size ? bytes[i] : 0;

        return true;
    }

    /** Message thread: hands every waiting message to fn, oldest first. */
    template <typename Fn>
    int drain (Fn&& fn)
    {
        int count = 0;

        for (;;)
        {
            const auto ready = fifo.getNumReady();

            if (ready <= 0)
                return count;

            const auto scope = fifo.read (ready);

            const auto deliver = [&] (int start, int n)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto& slot = slots[(size_t) (start + i)];
                    fn (juce::MidiMessage (slot.bytes, slot.size));
                    ++count;
                }
            };

            deliver (scope.startIndex1, scope.blockSize1);
            deliver (scope.startIndex2, scope.blockSize2);
        }
    }

    int getNumWaiting() const noexcept { return fifo.getNumReady(); }

private:
    struct Slot
    {
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
    };

    juce::AbstractFifo fifo { capacity };
    std::array<Slot, capacity> slots;
};
