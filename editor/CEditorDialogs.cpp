/*
 * Puts popup menus at the mouse and runs file choosers, both asynchronously, handing the chosen
 * menu item id or the chosen file to the caller's callback.
 */
#include "editor/CEditorDialogs.h"

void CEditorDialogs::showMenu (const juce::PopupMenu& menu, juce::Component* target,
                               std::function<void (int)> onResult)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

    // Attached to the target so that it closes when the target is deleted; placed at the
    // mouse like a context menu.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (target)
                       .withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 });

    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, [onResult = std::move (onResult)] (int result)
    {
        if (onResult)
            onResult (result);
    });
}

void CEditorDialogs::chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen)
{
    // Kept in the member so the chooser outlives this call while it is open; assigning a new one
    // destroys any chooser still open.
    chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern, true);

    chooser->launchAsync (request.flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
    {
        if (onChosen)
            onChosen (fc.getResults().isEmpty() ? juce::File() : fc.getResults().getFirst());
    });
}
