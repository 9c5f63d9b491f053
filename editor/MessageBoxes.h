#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The message boxes one owner (an editor, a processor) shows, closed when the owner goes.

    A box left open after the window or plug-in instance that asked for it is gone keeps
    a desktop window of the library alive: hosts unload a plug-in with its boxes still on
    screen, and the box then repaints into a library that is shutting down. Boxes shown
    here belong to their owner instead.

    Threads: show from any thread but the audio thread (the box opens later, on the message
    thread: a box opened while a host is still creating an editor can hang or close again
    in some wrappers). The destructor runs on the message thread or takes its lock. */
class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();

    void show (const juce::String& title, const juce::String& message);

    /** Boxes open now (message thread). */
    int getNumOpen() const noexcept;

private:
    struct Open;
    static void openBox (const std::weak_ptr<Open>& owner, const juce::String& title, const juce::String& message);

    std::shared_ptr<Open> open;

    JUCE_DECLARE_NON_COPYABLE (MessageBoxes)
};
