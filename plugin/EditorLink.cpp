#include "plugin/EditorLink.h"

#include "editor/CVTRGUI.h"

EditorLink::EditorLink (std::shared_ptr<MessageThreadLink> link, std::function<bool()> busy,
                        juce::CriticalSection& edits)
    : messageLink (std::move (link)), engineBusy (std::move (busy)), editLock (edits)
{
}

EditorLink::~EditorLink()
{
    stopTimer();
}

void EditorLink::setLiveEditor (CVTRGUI* editor) noexcept
{
    {
        const juce::SpinLock::ScopedLockType lock (liveEditorLock);
        liveEditor = editor;
    }

    // The engine reports changes from any thread, the audio thread included, by raising
    // a flag; this timer takes it to the editor on the message thread.
    if (editor != nullptr)
        startTimer (50);
    else
        stopTimer();
}

CVTRGUI* EditorLink::getLiveEditor() const noexcept
{
    const juce::SpinLock::ScopedLockType lock (liveEditorLock);
    return liveEditor;
}

EditorLink::AudioThreadAccess::AudioThreadAccess (EditorLink& owner) noexcept
    : lock (owner.liveEditorLock)
{
    if (lock.isLocked() && owner.liveEditor != nullptr && owner.liveEditor->isShownForMidi())
        fed = owner.liveEditor;
}

void EditorLink::requestRefresh() noexcept
{
    refreshPending.store (true);
}

void EditorLink::withEditor (std::function<void (CVTRGUI&)> work)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (auto* editor = getLiveEditor())
            work (*editor);

        return;
    }

    if (getLiveEditor() == nullptr)
        return;

    messageLink->post ([this, work = std::move (work)]
    {
        if (auto* editor = getLiveEditor())
            work (*editor);
    });
}

void EditorLink::postProgress (float fraction)
{
    loadingProgress = fraction;

    if (getLiveEditor() != nullptr && ! progressPostPending.exchange (true))
    {
        messageLink->post ([this]
        {
            progressPostPending = false;

            if (auto* editor = getLiveEditor())
                editor->setLoadingProgress (loadingProgress.load());
        });
    }
}

void EditorLink::rebuildSkinWhenEngineFree()
{
    skinRebuildPending = true;
    tryRebuildSkin();
}

void EditorLink::tryRebuildSkin()
{
    if (! skinRebuildPending)
        return;

    // A job holds the lock for as long as it rebuilds the engine or applies a state; the
    // face is read from the engine only when neither happens.
    const juce::ScopedTryLock edits (editLock);

    if (! edits.isLocked())
        return;

    skinRebuildPending = false;

    if (auto* editor = getLiveEditor())
        editor->rebuildSkin();
}

void EditorLink::close()
{
    stopTimer();
}

void EditorLink::timerCallback()
{
    tryRebuildSkin();

    // The editor keeps away from the engine while a job is rebuilding it; the flag waits.
    if (engineBusy())
        return;

    if (refreshPending.exchange (false))
        if (auto* editor = getLiveEditor())
            editor->refreshFromEngine();
}
