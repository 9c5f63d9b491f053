#include "editor/MessageBoxes.h"

struct MessageBoxes::Open
{
    juce::OwnedArray<juce::AlertWindow> boxes;
};

MessageBoxes::MessageBoxes() : open (std::make_shared<Open>()) {}

MessageBoxes::~MessageBoxes()
{
    if (open == nullptr)
        return;

    auto closeAll = [boxes = std::move (open)] { boxes->boxes.clear(); };

    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        closeAll();
    }
    else
    {
        const juce::MessageManagerLock lock;
        closeAll();
    }
}

void MessageBoxes::show (const juce::String& title, const juce::String& message)
{
    std::weak_ptr<Open> owner = open;
    juce::MessageManager::callAsync ([owner, title, message] { openBox (owner, title, message); });
}

int MessageBoxes::getNumOpen() const noexcept
{
    return open != nullptr ? open->boxes.size() : 0;
}

void MessageBoxes::openBox (const std::weak_ptr<Open>& owner, const juce::String& title, const juce::String& message)
{
    const auto open = owner.lock();

    if (open == nullptr)
        return;   // the owner went before the box could open

    auto* box = open->boxes.add (std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon));
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

    // Not modal: a plug-in wrapper that finds a modal component when the host closes the
    // editor defers deleting it, and the editor then outlives its host window. The button
    // closes the box itself instead of ending a modal state.
    for (auto* child : box->getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->onClick = [owner, box]
            {
                juce::MessageManager::callAsync ([owner, box]
                {
                    if (const auto stillOpen = owner.lock())
                        stillOpen->boxes.removeObject (box);
                });
            };
        }
    }

    box->setVisible (true);
    box->toFront (true);
}
