/*
 * Sets up the editor-controls tests: a processor whose engine is cut down to three groups A, B and
 * C with A selected, a CEditorControls bound to it, and dialogs that record menus and file
 * requests instead of showing them. bind hands each widget to an owning array and tags it with a
 * control code and an optional mask for the controls to read.
 */
#pragma once

// Widgets of a face bound to a processor's engine through the editor's controls: the shared
// fixture of the controls tests.
#include "editor/CEditorControls.h"
#include "editor/CWebLauncher.h"
#include "engine/InstrumentGroup.h"
#include "plugin/CVTR.h"
#include "InstrumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vtr::plugintest;

namespace
{
    // A void code or mask leaves that property unset, so the widget carries no binding; the
    // returned reference stays valid as long as the list that owns the widget.
    template <typename Base, typename Widget>
    Widget& bind (juce::OwnedArray<Base>& list, Widget* widget, juce::var code, juce::var mask = {})
    {
        list.add (widget);

        if (! code.isVoid())
            widget->getProperties().set ("2", code);

        if (! mask.isVoid())
            widget->getProperties().set ("9", mask);

        return *widget;
    }

    /** Answers menus and choosers without a display, keeping the callbacks for the test. */
    struct ScriptedDialogs : CEditorDialogs
    {
        // Nothing is answered here: a test picks a result by calling the stored callback itself.
        void showMenu (const juce::PopupMenu& menu, juce::Component*, std::function<void (int)> onResult) override
        {
            menus.add (menu);
            menuCallbacks.push_back (std::move (onResult));
        }

        void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen) override
        {
            requests.push_back (request);
            fileCallbacks.push_back (std::move (onChosen));
        }

        juce::Array<juce::PopupMenu> menus;
        std::vector<std::function<void (int)>> menuCallbacks;
        std::vector<FileRequest> requests;
        std::vector<std::function<void (const juce::File&)>> fileCallbacks;
    };

    struct Fixture
    {
        Fixture()
        {
            auto dialogs = std::make_unique<ScriptedDialogs>();
            // Kept before the move so the test can still reach the dialogs that controls now own.
            scripted = dialogs.get();
            controls.setDialogs (std::move (dialogs));

            auto& engine = processor.instrument;
            // Clears the groups the processor starts with, so exactly these three exist.
            engine.deleteAllGroups();
            a = engine.addGroup ("A");
            b = engine.addGroup ("B");
            c = engine.addGroup ("C");
            engine.selectGroup (0);
        }

        vtr::VInstrument& engine() { return processor.instrument; }

        ScopedHome home;
        // Members are built in declaration order, so the processor exists before controls binds to
        // it.
        CVTR processor;
        CEditorControls controls { processor };
        ScriptedDialogs* scripted = nullptr;
        vtr::InstrumentGroup *a = nullptr, *b = nullptr, *c = nullptr;
    };

    struct CountingSliderListener : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++calls; }
        int calls = 0;
    };
}
