#pragma once
// The seam in front of the desktop's secret store. A store only starts jobs and reports when
// they end; the blocking calls below own the deadline, because a secret service behind a locked
// keyring can leave a job unanswered for ever and the window must not freeze on it.
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

namespace platform::settings {

class SecretStore {
public:
    enum class Result { Ok, NotFound, Failed, TimedOut };
    struct ReadResult {
        Result result;
        QString value;
    };

    virtual ~SecretStore() = default;

    // Each runs a local event loop (user input held back) until the store answers or
    // `deadlineMs` passes. An answer that arrives after the deadline is dropped.
    ReadResult read(const QString& service, const QString& name, int deadlineMs);
    Result write(const QString& service, const QString& name, const QString& value, int deadlineMs);
    // Removing an entry that does not exist is Ok.
    Result remove(const QString& service, const QString& name, int deadlineMs);

    // The deadline the last call waited against, and how many calls ran out of theirs: what
    // the callers waited for, told without a clock.
    int lastDeadlineMs() const { return lastDeadlineMs_; }
    int callsTimedOut() const { return callsTimedOut_; }

protected:
    // Called at most once, now or later on this thread; it may outlive the waiting call.
    using Done = std::function<void(Result, const QString& value)>;
    virtual void startRead(const QString& service, const QString& name, Done done) = 0;
    virtual void startWrite(const QString& service, const QString& name, const QString& value,
                            Done done) = 0;
    virtual void startRemove(const QString& service, const QString& name, Done done) = 0;

private:
    ReadResult noted(ReadResult result, int deadlineMs);

    int lastDeadlineMs_ = -1;
    int callsTimedOut_ = 0;
};

// The desktop's secret service through QtKeychain (never its plain-text fallback).
class KeychainSecretStore : public SecretStore {
protected:
    void startRead(const QString& service, const QString& name, Done done) override;
    void startWrite(const QString& service, const QString& name, const QString& value,
                    Done done) override;
    void startRemove(const QString& service, const QString& name, Done done) override;
};

// A store held in this process, for tests of everything above the seam. It can be told to
// fail every job, or to leave every job unanswered (the locked keyring); unanswered jobs are
// kept so a test can answer them late.
class InProcessSecretStore : public SecretStore {
public:
    enum class Behaviour { Answer, Fail, NeverAnswer };
    explicit InProcessSecretStore(Behaviour behaviour = Behaviour::Answer)
        : behaviour_(behaviour) {}

    void setBehaviour(Behaviour behaviour) { behaviour_ = behaviour; }
    int jobsStarted() const { return jobsStarted_; }
    bool contains(const QString& service, const QString& name) const;
    QString value(const QString& service, const QString& name) const;
    int size() const;
    // Answers every job left unanswered so far, with `result`.
    void answerPending(Result result);

protected:
    void startRead(const QString& service, const QString& name, Done done) override;
    void startWrite(const QString& service, const QString& name, const QString& value,
                    Done done) override;
    void startRemove(const QString& service, const QString& name, Done done) override;

private:
    // True when the job is to be carried out now; otherwise `done` has been dealt with.
    bool begin(Done& done);
    static QString entryName(const QString& service, const QString& name);

    Behaviour behaviour_;
    int jobsStarted_ = 0;
    QHash<QString, QString> entries_;
    std::vector<Done> pending_;
};

}  // namespace platform::settings
