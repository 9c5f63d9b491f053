/*
 * Lets worker threads hand work and questions to the JUCE message thread through callAsync, where
 * each queued lambda holds a shared_ptr to the link so the link outlives its queue entries.
 * runLock is held while queued work runs and while close sets the flag, so once close returns no
 * queued work starts. stateLock guards the closed flag and the list of waiting Replies. ask
 * registers a Reply, blocks on it and then removes it, while close and answerWaiting send an empty
 * answer to every Reply registered at that moment.
 */
#include "plugin/MessageThreadLink.h"

#include <algorithm>

//==============================================================================
void MessageThreadLink::Reply::send (const juce::String& answer)
{
    {
        // The flag and the text change together under the mutex, so wait's predicate never sees
        // done without the text.
        const std::lock_guard<std::mutex> lock (mutex);

        // A later send from the question, close or answerWaiting is dropped, so the first answer
        // is kept.
        if (done)
            return;

        done = true;
        text = answer;
    }

    answered.notify_all();
}

bool MessageThreadLink::Reply::isAnswered() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return done;
}

juce::String MessageThreadLink::Reply::wait()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate covers spurious wake-ups and returns at once when the answer came before wait
    // was reached.
    answered.wait (lock, [this] { return done; });
    return text;
}

//==============================================================================
std::shared_ptr<MessageThreadLink> MessageThreadLink::create()
{
    // post and ask call shared_from_this, so a link must be owned by a shared_ptr; the private
    // constructor rules out make_shared.
    return std::shared_ptr<MessageThreadLink> (new MessageThreadLink());
}

bool MessageThreadLink::isClosed() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return closed;
}

void MessageThreadLink::post (std::function<void()> work)
{
    if (isClosed())
        return;

    juce::MessageManager::callAsync ([self = shared_from_this(), work = std::move (work)]
    {
        // The closed check and the work both run under runLock, so close cannot complete between
        // them.
        const juce::ScopedLock running (self->runLock);

        if (! self->isClosed())
            work();
    });
}

juce::String MessageThreadLink::ask (std::function<void (const ReplyPtr&)> question,
                                     const std::function<bool()>& stillWanted)
{
    auto reply = std::make_shared<Reply>();

    {
        const std::lock_guard<std::mutex> lock (stateLock);

        // Checking closed and registering under one lock means close either finds this reply or
        // ask returns empty here.
        if (closed)
            return {};

        waiting.push_back (reply);
    }

    // This runs after registration, so a caller that clears stillWanted and then calls
    // answerWaiting is seen either here or by answerWaiting.
    if (stillWanted && ! stillWanted())
        reply->send ({});

    const bool posted = juce::MessageManager::callAsync ([self = shared_from_this(), reply, question = std::move (question)]
    {
        const juce::ScopedLock running (self->runLock);

        if (self->isClosed() || reply->isAnswered())
            reply->send ({});
        else
            question (reply);
    });

    // When callAsync cannot post, answering here keeps wait below from blocking forever.
    if (! posted)
        reply->send ({});

    auto answer = reply->wait();

    {
        const std::lock_guard<std::mutex> lock (stateLock);
        waiting.erase (std::remove (waiting.begin(), waiting.end(), reply), waiting.end());
    }

    return answer;
}

void MessageThreadLink::close()
{
    std::vector<ReplyPtr> unanswered;

    {
        // Waits for posted work that is running on another thread; on the message thread
        // itself nothing else can be running.
        const juce::ScopedLock running (runLock);
        const std::lock_guard<std::mutex> lock (stateLock);
        closed = true;
        // The copy is answered after both locks are released, so each send runs outside stateLock
        // and runLock.
        unanswered = waiting;
    }

    for (auto& reply : unanswered)
        reply->send ({});
}

void MessageThreadLink::answerWaiting()
{
    std::vector<ReplyPtr> unanswered;

    {
        const std::lock_guard<std::mutex> lock (stateLock);
        unanswered = waiting;
    }

    for (auto& reply : unanswered)
        reply->send ({});
}
