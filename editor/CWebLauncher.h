#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web addresses from a layout in the user's browser.

    A layout is untrusted text, and the framework's own launcher on this platform hands
    the address to a shell. Here only a well-formed http:// or https:// address is
    opened, and the browser is started through xdg-open with the address as one argument
    of an argument list: no shell ever reads it, so no character of it can run a command.
*/
class CWebLauncher
{
public:
    /** Whether the address may be opened: an http or https scheme (any letter case)
        followed by "//" and a host, at most maxAddressLength characters, and only
        characters that an address may hold (no blanks, control characters, quotes,
        backquotes, backslashes or angle brackets). Letters beyond ASCII are allowed;
        they are passed on percent-encoded. */
    static bool isOpenableAddress (const juce::String& address);

    /** The address as it is passed to the browser: non-ASCII letters percent-encoded as
        UTF-8, everything else unchanged. */
    static juce::String toArgument (const juce::String& address);

    /** Starts the browser for an openable address; false (and nothing started) for any
        other text, or when the browser could not be started. Message thread. */
    static bool open (const juce::String& address);

    /** Starts a program with an argument list (the first entry names the program, looked
        up in PATH unless it holds a slash) without a shell, detached from this process:
        it is reaped at once and never becomes a zombie. False when it could not be
        started. */
    static bool startDetached (const juce::StringArray& arguments);

    /** Replaces how open() starts the browser (for tests); an empty function restores
        startDetached. Message thread. */
    using ProcessStarter = std::function<bool (const juce::StringArray& arguments)>;
    static void setProcessStarter (ProcessStarter starter);

    static constexpr int maxAddressLength = 8192;
};
