/*
 * Runs one conversation at a time from a deque of requests, each holding a factory called only
 * when its turn comes. `submit` starts at once when idle, or else applies the reentry policy;
 * `after` overwrites a waiting request with the same key or appends. `startNext` pops requests
 * until a factory yields a conversation, and `onFinished` schedules the next start through the
 * event loop, with `starting_` keeping `busy()` true in between.
 */
#include "client/messaging/conversationqueue.h"

#include <QTimer>

#include "client/messaging/conversation.h"

namespace MSMS {

ConversationQueue::ConversationQueue(Reentry policy, QObject* parent)
    : QObject(parent), policy_(policy) {}

ConversationQueue::~ConversationQueue() = default;

void ConversationQueue::submit(Factory make, const QString& key, Joiner join) {
    if (!busy()) {
        waiting_.push_front({std::move(make), key});
        startNext();
        return;
    }
    switch (policy_) {
        case Reentry::Queue:
            if (!key.isEmpty())
                for (const Request& r : waiting_)
                    if (r.key == key) return;
            break;
        case Reentry::Follow:
            break;
        case Reentry::Join:
        case Reentry::Restart: {
            // The Joiner is consulted only while a conversation runs and is not over; otherwise
            // Join drops the new request and Restart replaces everything waiting with it.
            const bool joined = running_ && !running_->isOver()
                                    ? (join ? join(*running_) : policy_ == Reentry::Join)
                                    : policy_ == Reentry::Join;
            if (joined) return;
            waiting_.clear();
            waiting_.push_back({std::move(make), key});
            // The replacement now waits alone and starts from `onFinished` once the cancelled
            // conversation has finished.
            if (running_) running_->Cancel();
            return;
        }
    }
    waiting_.push_back({std::move(make), key});
}

void ConversationQueue::after(Factory make, const QString& key) {
    // An empty key matches nothing, so such requests are always added.
    for (Request& r : waiting_)
        if (!key.isEmpty() && r.key == key) {
            r.make = std::move(make);
            return;
        }
    if (!busy()) {
        submit(std::move(make), key);
        return;
    }
    waiting_.push_back({std::move(make), key});
}

void ConversationQueue::startNext() {
    while (!running_ && !waiting_.empty()) {
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        // While the factory runs, `busy()` is true, so a `submit` made from inside it goes through
        // the policy instead of starting recursively.
        starting_ = true;
        Conversation* c = next.make();
        starting_ = false;
        if (!c) continue;
        running_ = c;
        connect(c, &Conversation::finished, this, &ConversationQueue::onFinished);
        emit started(c);
        c->Start();
        return;  // the rest follow once it has finished
    }
    if (!running_) emit idle();
}

// A conversation is never deleted inside its own handler: it goes once control is back in the
// event loop, and the next request starts from there too.
void ConversationQueue::onFinished() {
    Conversation* done = running_;
    // Ignores a finished signal from any conversation other than the running one.
    if (!done || sender() != done) return;
    running_ = nullptr;
    done->deleteLater();
    starting_ = !waiting_.empty();  // a request made meanwhile waits its turn
    QTimer::singleShot(0, this, [this] {
        starting_ = false;
        startNext();
    });
}

}  // namespace MSMS
