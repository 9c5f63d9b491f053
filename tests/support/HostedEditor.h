// A hosted plug-in's editor on screen, the way hosts show one: a frame on the desktop
// holding it. Needs a display (the integration tests run under xvfb).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vtr::test
{

struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& plugin)
        : editor (plugin.createEditorIfNeeded())
    {
        frame.setSize (800, 400);
        frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);

        if (editor != nullptr)
            frame.addAndMakeVisible (*editor);

        frame.setVisible (true);
    }

    ~EditorWindow()
    {
        if (editor != nullptr)
            frame.removeChildComponent (editor.get());

        editor.reset();
        frame.removeFromDesktop();
    }

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    juce::Component frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace vtr::test
