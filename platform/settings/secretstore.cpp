/*
 * Turns the store's callback-driven jobs into blocking calls. Each public call hands waitFor a
 * starter that launches a job with a completion callback, then runs a local event loop until that
 * callback fires or a single-shot timer ends the wait. The callback and the waiting call share one
 * Pending block through a shared_ptr, so a callback arriving after the wait still finds live
 * memory and is ignored. noted records each call's deadline and counts timeouts. The in-process
 * store answers at once, fails at once, or keeps callbacks for answerPending.
 */
#include "platform/settings/secretstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace platform::settings {

namespace {

// Shared between the waiting call and the store's callback, which may fire after the wait.
struct Pending {
    // Set by the first answer or by the timeout; any answer after that returns at once.
    bool finished = false;
    SecretStore::Result result = SecretStore::Result::Failed;
    QString value;
    QPointer<QEventLoop> loop;
};

SecretStore::ReadResult waitFor(
    const std::function<void(std::function<void(SecretStore::Result, const QString&)>)>& start,
    int deadlineMs) {
    // Store jobs are driven by the event loop; without an application there is none.
    if (QCoreApplication::instance() == nullptr) return {SecretStore::Result::Failed, {}};

    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    start([pending](SecretStore::Result result, const QString& value) {
        if (pending->finished) return;
        pending->finished = true;
        pending->result = result;
        pending->value = value;
        if (pending->loop) pending->loop->quit();
    });
    // A store that answers inside start, as the in-process store does for Answer and Fail, has
    // already finished, so no loop is run.
    if (!pending->finished) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A negative deadline is clamped to 0, so the timer fires on the loop's first pass and
        // only an answer already queued can win.
        timer.start(std::max(0, deadlineMs));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Cleared before the local loop goes out of scope, so a late callback finds no loop to quit.
    pending->loop = nullptr;
    if (!pending->finished) {
        // A callback from answerPending after this point hits the early return in the lambda.
        pending->finished = true;  // a late answer is ignored
        return {SecretStore::Result::TimedOut, {}};
    }
    return {pending->result, pending->value};
}

}  // namespace

SecretStore::ReadResult SecretStore::noted(ReadResult result, int deadlineMs) {
    lastDeadlineMs_ = deadlineMs;
    // Only TimedOut is counted; Failed leaves callsTimedOut_ unchanged.
    if (result.result == Result::TimedOut) ++callsTimedOut_;
    return result;
}

SecretStore::ReadResult SecretStore::read(const QString& service, const QString& name,
                                          int deadlineMs) {
    // The captured references are used only while start runs inside waitFor.
    return noted(waitFor([&](Done done) { startRead(service, name, std::move(done)); }, deadlineMs),
                 deadlineMs);
}

SecretStore::Result SecretStore::write(const QString& service, const QString& name,
                                       const QString& value, int deadlineMs) {
    return noted(waitFor([&](Done done) { startWrite(service, name, value, std::move(done)); },
                         deadlineMs),
                 deadlineMs)
        .result;
}

SecretStore::Result SecretStore::remove(const QString& service, const QString& name,
                                        int deadlineMs) {
    return noted(waitFor([&](Done done) { startRemove(service, name, std::move(done)); },
                         deadlineMs),
                 deadlineMs)
        .result;
}

// --- InProcessSecretStore ---

QString InProcessSecretStore::entryName(const QString& service, const QString& name) {
    // Service "s" and name "n" give the key "s\nn".
    return service + QLatin1Char('\n') + name;
}

bool InProcessSecretStore::contains(const QString& service, const QString& name) const {
    return entries_.contains(entryName(service, name));
}

QString InProcessSecretStore::value(const QString& service, const QString& name) const {
    return entries_.value(entryName(service, name));
}

int InProcessSecretStore::size() const { return static_cast<int>(entries_.size()); }

void InProcessSecretStore::answerPending(Result result) {
    // Taking the jobs out first means a callback that starts a new job adds to a fresh pending_
    // rather than to the vector being looped over.
    auto jobs = std::move(pending_);
    pending_.clear();
    for (auto& done : jobs) done(result, QString());
}

bool InProcessSecretStore::begin(Done& done) {
    // Counted for every behaviour, including jobs that fail or are kept unanswered.
    ++jobsStarted_;
    switch (behaviour_) {
        case Behaviour::Answer:
            return true;
        case Behaviour::Fail:
            done(Result::Failed, QString());
            return false;
        case Behaviour::NeverAnswer:
            // Kept without being called, so the waiting call runs into its deadline.
            pending_.push_back(std::move(done));
            return false;
    }
    // Reached only for a value outside the listed enumerators; done is left uncalled.
    return false;
}

void InProcessSecretStore::startRead(const QString& service, const QString& name, Done done) {
    if (!begin(done)) return;
    const auto it = entries_.constFind(entryName(service, name));
    if (it == entries_.constEnd())
        done(Result::NotFound, QString());
    else
        done(Result::Ok, *it);
}

void InProcessSecretStore::startWrite(const QString& service, const QString& name,
                                      const QString& value, Done done) {
    if (!begin(done)) return;
    entries_.insert(entryName(service, name), value);
    done(Result::Ok, QString());
}

void InProcessSecretStore::startRemove(const QString& service, const QString& name, Done done) {
    if (!begin(done)) return;
    // Removing a name that is not there changes nothing and still answers Ok.
    entries_.remove(entryName(service, name));
    done(Result::Ok, QString());
}

}  // namespace platform::settings
