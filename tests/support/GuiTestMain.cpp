// Test entry point for tests that need JUCE's message thread (processor, editor and
// plug-in hosting tests). Runs under xvfb-run; X errors from the virtual display are
// ignored rather than ending the test run.
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXErrors);

    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
