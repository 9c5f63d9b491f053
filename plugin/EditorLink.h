#pragma once

#include "plugin/MessageThreadLink.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class CVTRGUI;

/** The processor's way to its editor.

    The editor registers itself when it is built and withdraws first thing in its
    destructor (setLiveEditor). The framework's own active-editor lock is private, so the
    pointer lives here, under a spin lock of our own.

    Threads:
    - setLiveEditor, getLiveEditor and everything that touches the editor: message thread.
    - The audio thread reaches the editor only through AudioThreadAccess, which try-locks:
      a block that meets an editor being opened or closed simply doesn't feed it.
    - requestRefresh: any thread, the audio thread included (it raises a flag that a
      timer on the message thread takes to the editor).
    - withEditor and postProgress: any other thread; the work runs on the message
      thread only while the processor lives and an editor is registered. Nothing here
      waits for the message thread. */
class EditorLink : private juce::Timer
{
public:
    /** editLock: the processor's lock around engine edits, held while the face is rebuilt. */
    EditorLink (std::shared_ptr<MessageThreadLink> link, std::function<bool()> engineBusy,
                juce::CriticalSection& editLock);
    ~EditorLink() override;

    void setLiveEditor (CVTRGUI* editor) noexcept;
    CVTRGUI* getLiveEditor() const noexcept;

    /** Audio thread: the editor to feed with MIDI during one block, or null. */
    class AudioThreadAccess
    {
    public:
        explicit AudioThreadAccess (EditorLink& owner) noexcept;
        CVTRGUI* editor() const noexcept { return fed; }

    private:
        juce::SpinLock::ScopedTryLockType lock;
        CVTRGUI* fed = nullptr;
    };

    /** The engine reported changed parameters or active groups. Any thread, never waits. */
    void requestRefresh() noexcept;

    /** Runs work with the editor on the message thread: at once when called there, else
        posted. Nothing runs when no editor is registered by then. */
    void withEditor (std::function<void (CVTRGUI&)> work);

    /** Progress of a load, taken to the editor's overlay (the latest value only). */
    void postProgress (float fraction);

    /** Message thread: rebuilds the editor's face from the engine now if no job holds the
        engine (the edit lock is tried, never waited for), else as soon as the refresh
        timer finds it free. */
    void rebuildSkinWhenEngineFree();

    /** Stops the refresh timer; nothing reaches an editor afterwards. Message thread. */
    void close();

private:
    void timerCallback() override;
    void tryRebuildSkin();

    std::shared_ptr<MessageThreadLink> messageLink;
    std::function<bool()> engineBusy;
    juce::CriticalSection& editLock;

    mutable juce::SpinLock liveEditorLock;
    CVTRGUI* liveEditor = nullptr;

    std::atomic<float> loadingProgress { 0.0f };
    std::atomic<bool> progressPostPending { false };
    std::atomic<bool> refreshPending { false };
    bool skinRebuildPending = false;   // message thread

    JUCE_DECLARE_NON_COPYABLE (EditorLink)
};
