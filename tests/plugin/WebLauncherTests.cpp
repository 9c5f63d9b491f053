/*
 * Checks that the web launcher hands an address to its process starter only when the address
 * passes the same test `isOpenableAddress` applies, always as the single argument after
 * "xdg-open", and that `startDetached` runs a program with its arguments as they are. Each test
 * installs a `RecordingStarter` so that `open` records the argument list it would start rather
 * than starting anything; `startDetached` is the one call that starts a real process.
 */
#include "editor/CWebLauncher.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Stands in for the launcher's process starter for as long as it lives, keeping every argument
    // list it is handed and reporting success.
    struct RecordingStarter
    {
        RecordingStarter()
        {
            CWebLauncher::setProcessStarter ([this] (const juce::StringArray& arguments)
            {
                started.add (arguments);
                return true;
            });
        }

        // Passing an empty function puts the launcher's own starter back, so a later test does not
        // record into an object that is gone.
        ~RecordingStarter() { CWebLauncher::setProcessStarter ({}); }

        // One entry per start request, so `size()` counts the starts.
        juce::Array<juce::StringArray> started;
    };
}

TEST (WebLauncher, OpensOnlyWellFormedWebAddressesAsOneArgument)
{
    struct Case { const char* address; bool opens; };
    const Case cases[] =
    {
        { "http://example.com",                          true },
        { "https://example.com/path?a=1&b=2#part",       true },
        { "HTTPS://Example.com",                         true },
        { "https://example.com/a;b",                     true },    // ';' is an address character
        { "https://example.com/$(id)",                   true },    // ... and so are '$', '(' and ')'
        { "https://example.com/it's",                    true },
        { "https://example.com/%22quoted%22",            true },
        { "https://example.com/`id`",                    false },
        { "https://example.com/\"; rm -rf ~; \"",        false },
        { "https://example.com/a b",                     false },
        { "https://example.com/a\nb",                    false },
        { "https://example.com/a\\b",                    false },
        { "https://example.com/a|b",                     false },
        { "https://example.com/<script>",                false },
        { "ftp://example.com",                           false },
        { "file:///etc/passwd",                          false },
        { "javascript:alert(1)",                         false },
        { "example.com",                                 false },
        { "-https://example.com",                        false },
        { " https://example.com",                        false },
        { "https://",                                    false },
        { "https:///etc/passwd",                         false },
        { "http:example.com",                            false },
        { "$(xdg-open https://example.com)",             false },
        { "",                                            false },
    };

    // Each case gets its own starter, so the checks below see only the starts made for that
    // address.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        RecordingStarter starter;

        EXPECT_EQ (CWebLauncher::isOpenableAddress (c.address), c.opens);
        // `open` must agree with `isOpenableAddress` case by case; a rejected address must start
        // nothing.
        EXPECT_EQ (CWebLauncher::open (c.address), c.opens);

        if (c.opens)
        {
            ASSERT_EQ (starter.started.size(), 1);
            EXPECT_EQ (starter.started[0], (juce::StringArray { "xdg-open", c.address }));
        }
        else
        {
            EXPECT_TRUE (starter.started.isEmpty());
        }
    }

    RecordingStarter starter;
    EXPECT_FALSE (CWebLauncher::open ("https://example.com/" + juce::String::repeatedString ("a", CWebLauncher::maxAddressLength)));
    EXPECT_TRUE (starter.started.isEmpty());
}

TEST (WebLauncher, NonAsciiLettersArePassedPercentEncoded)
{
    RecordingStarter starter;
    const auto address = juce::String (juce::CharPointer_UTF8 ("https://example.com/caf\xc3\xa9"));

    ASSERT_TRUE (CWebLauncher::open (address));
    ASSERT_EQ (starter.started.size(), 1);
    // "é" is the UTF-8 bytes C3 A9, so it is passed on as "%C3%A9".
    EXPECT_EQ (starter.started[0][1], "https://example.com/caf%C3%A9");
}

TEST (WebLauncher, ProgramsStartWithoutAShell)
{
    // The argument reaches the program verbatim: the file named by it is created, and
    // nothing in it runs as a command.
    const auto folder = juce::File::createTempFile ("weblaunch");
    ASSERT_TRUE (folder.createDirectory());

    // The name mixes ';', `$(...)`, backticks and quotes; a shell would run the two touch commands
    // inside it and create "ran" and "ran2".
    const auto name = juce::String ("a;b$(touch ") + folder.getChildFile ("ran").getFullPathName()
                    + ")`touch " + folder.getChildFile ("ran2").getFullPathName() + "`'\"";
    // Replacing '/' keeps the name a single file name inside the folder rather than a path.
    const auto target = folder.getChildFile ("x" + name.replaceCharacter ('/', '_'));

    ASSERT_TRUE (CWebLauncher::startDetached ({ "touch", target.getFullPathName() }));

    // The program runs detached, so the test polls for its result, giving up after 500 tries of 10
    // ms (about 5 s).
    for (int i = 0; i < 500 && ! target.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_TRUE (target.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("ran").exists());
    EXPECT_FALSE (folder.getChildFile ("ran2").exists());

    // A program that cannot be found, and an empty argument list, both make `startDetached` return
    // false.
    EXPECT_FALSE (CWebLauncher::startDetached ({ "no-such-program-for-the-launcher" }));
    EXPECT_FALSE (CWebLauncher::startDetached ({}));

    folder.deleteRecursively();
}
