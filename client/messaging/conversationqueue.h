#pragma once
// The conversations of one kind of request, one at a time, and what a request made while one
// is under way does (see conversation.h).
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

namespace MSMS {

class Conversation;

enum class Reentry {
    Queue,    // runs after the running one; an equal request already waiting is not added again
    Follow,   // runs after the running one, every request kept
    Join,     // the running conversation serves the new caller too: nothing new starts
    Restart,  // the running one is stopped and the new request starts at slot 1
};
// Join and Restart let the running conversation have the last word: a request's Joiner is
// asked whether the running one takes the new caller on (true: nothing new starts) or not
// (false: the new request starts in its place). With no Joiner, Join joins and Restart restarts.

class ConversationQueue : public QObject {
    Q_OBJECT
public:
    // Makes the conversation when its turn comes, so it reads the context as it is then;
    // nullptr when the request cannot be made (the queue goes on with the next).
    using Factory = std::function<Conversation*()>;
    using Joiner = std::function<bool(Conversation& running)>;

    explicit ConversationQueue(Reentry policy, QObject* parent = nullptr);
    ~ConversationQueue() override;

    // `key` tells equal requests apart for Queue; "" never equals another.
    void submit(Factory make, const QString& key = QString(), Joiner join = {});
    // Runs `make` after what runs and waits now, whatever the policy; it takes the place of a
    // waiting request with the same key, so the latest values win.
    void after(Factory make, const QString& key);
    Conversation* running() const { return running_; }
    std::size_t waiting() const { return waiting_.size(); }
    bool busy() const { return running_ != nullptr || starting_; }
    Reentry policy() const { return policy_; }

signals:
    // Emitted before the conversation's first step, so a view can show it from the start.
    void started(MSMS::Conversation* conversation);
    // Nothing runs and nothing waits.
    void idle();

private:
    struct Request {
        Factory make;
        QString key;
    };
    void startNext();
    void onFinished();

    Reentry policy_;
    Conversation* running_ = nullptr;
    bool starting_ = false;
    std::deque<Request> waiting_;
};

}  // namespace MSMS
