#pragma once

#include <juce_core/juce_core.h>

/** A string that several threads read and replace. A juce::String is not safe to copy
    while another thread assigns it (the copy may take a reference to a buffer that the
    assignment is releasing), so every access goes through a short lock and hands out
    whole copies. Never used on the audio thread. */
class SharedString
{
public:
    SharedString() = default;

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        return value;
    }

    void set (juce::String newValue)
    {
        {
            const juce::SpinLock::ScopedLockType lock (mutex);
            value.swapWith (newValue);
        }
        // The old text is released here, outside the lock.
    }

    SharedString& operator= (const juce::String& newValue)  { set (newValue); return *this; }
    operator juce::String() const                           { return get(); }

    bool operator== (const juce::String& other) const       { return get() == other; }
    bool operator!= (const juce::String& other) const       { return get() != other; }

private:
    mutable juce::SpinLock mutex;
    juce::String value;

    JUCE_DECLARE_NON_COPYABLE (SharedString)
};
