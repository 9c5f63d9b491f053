#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** How the editor asks the user: popup menus and file choosers, always in their
    asynchronous forms, so no nested modal loop runs inside a host's callback.

    The editor owns one of these. Destroying it (with the editor) while a menu or chooser
    is open is safe: a chooser is closed and its callback dropped; a menu attached to the
    editor closes when the editor goes, and its callback is told 0. Callers still guard
    their callbacks with safe pointers. Tests replace it to answer without a display. */
class CEditorDialogs
{
public:
    virtual ~CEditorDialogs() = default;

    /** Shows the menu at the mouse position, attached to `target`; onResult gets the
        chosen item id, or 0 when the menu was dismissed. */
    virtual void showMenu (const juce::PopupMenu& menu, juce::Component* target,
                           std::function<void (int)> onResult);

    struct FileRequest
    {
        juce::String title;
        juce::File start;
        juce::String pattern;     // empty: every file
        int flags = 0;            // juce::FileBrowserComponent flags
    };

    /** Shows a file chooser; onChosen gets the first file chosen, or an empty File when
        the user cancelled. A chooser still open is replaced. */
    virtual void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen);

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
