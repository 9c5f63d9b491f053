#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** How the processor's worker threads reach the message thread without ever outliving it.

    Work is posted to the message queue and runs there only while the link is open; the
    owner closes the link first thing in its destructor, so posted work never meets a
    destroyed owner. A worker can also ask a question and wait for its answer, which the
    message thread may give at once or later (after a dialog, say); closing the link
    answers every waiting question with an empty string, so a worker never waits on a
    message thread that is busy tearing the owner down. */
class MessageThreadLink : public std::enable_shared_from_this<MessageThreadLink>
{
public:
    /** One pending question: answered once, by whoever comes first. */
    class Reply
    {
    public:
        /** The first answer counts; later ones are ignored. Any thread. */
        void send (const juce::String& answer);
        bool isAnswered() const;

    private:
        friend class MessageThreadLink;
        juce::String wait();

        mutable std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        juce::String text;
    };

    using ReplyPtr = std::shared_ptr<Reply>;

    static std::shared_ptr<MessageThreadLink> create();

    /** Runs work on the message thread later, unless the link has been closed by then. */
    void post (std::function<void()> work);

    /** From a worker thread: runs question on the message thread and blocks until the
        Reply handed to it has been sent, or the link is closed (the answer is then empty).
        Returns at once with an empty answer once the link is closed, or when
        stillWanted, checked once the question is registered, says no. A question that
        is registered is answered by answerWaiting; so a caller that first makes
        stillWanted false and then calls answerWaiting never leaves a question waiting. */
    juce::String ask (std::function<void (const ReplyPtr&)> question,
                      const std::function<bool()>& stillWanted = {});

    /** Stops all further work and answers every waiting question with an empty string.
        After it returns no posted work starts. Call it from the message thread (or, when
        the owner dies elsewhere, from that thread: it then waits for work already running). */
    void close();

    bool isClosed() const;

    /** Answers every question waiting now with an empty string; the link stays open.
        A question whose answer came before it ran on the message thread does not run.
        Any thread. */
    void answerWaiting();

private:
    MessageThreadLink() = default;

    juce::CriticalSection runLock;          // held while posted work runs, and by close()
    mutable std::mutex stateLock;           // closed flag and the waiting replies
    bool closed = false;
    std::vector<ReplyPtr> waiting;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadLink)
};
