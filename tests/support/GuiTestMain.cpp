// Test entry point for tests that need JUCE's message thread (processor, editor and
// plug-in hosting tests). Runs under xvfb-run; X errors from the virtual display are
// ignored rather than ending the test run. A modal alert a test left open (a face built
// without an editor reports its layout's problems in one, and it may open late on a
// loaded machine) is closed when the test ends, so it never meets the next test; the
// editor's own message boxes close with the editor.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    struct CloseLeftoverAlerts : testing::EmptyTestEventListener
    {
        void OnTestEnd (const testing::TestInfo&) override
        {
            auto& modal = *juce::ModalComponentManager::getInstance();

            for (int i = modal.getNumModalComponents(); --i >= 0;)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
                    alert->exitModalState (0);

            // The dismissed alerts are deleted by messages of their own.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXErrors);

    testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    testing::UnitTest::GetInstance()->listeners().Append (new CloseLeftoverAlerts());
    return RUN_ALL_TESTS();
}
