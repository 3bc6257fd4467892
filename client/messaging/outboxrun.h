#pragma once
// A run over the kept outbox (client/records/keptoutbox.h): every batch, whether she sends it
// (the Send pane, a group, a list, a reviewed file or reminder list) or it goes unattended (the
// daily reminders, the pickup of dropped files). Its messages are kept with its claim before the
// first goes; it sends those still "to send" through the batch sender, never one whose moment
// went by, asks the service about the one a broken connection left in doubt before sending it
// again, and when the service cannot take them it tells the user (records::Tell, which never
// waits) how many wait and why, and tries again on its own until they are sent. Nothing of it
// lives only in this object: a restart, a later look or another copy finishes it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "client/messaging/batchsend.h"
#include "client/messaging/conversation.h"
#include "client/records/keptoutbox.h"

class QTimer;

namespace MSMS {

// How the user is told of a kind of run.
struct RunWords {
    QString title;        // the box's and balloon's title: "Appointment reminders"
    QString messages;     // what waits, plural: "appointment reminders"
    QString notSentHead;  // heads the list of refused ones: "These patients were not reminded"
    // When an unattended run whose messages could not be kept is made again.
    QString madeAgain = QStringLiteral("They are made again at the next try.");
    // Heads the list of those whose moment went by: "%1 reminders for bookings already over
    // were not sent" (%1 the number).
    QString expiredHead = QStringLiteral("%1 messages whose moment had gone by were not sent");
    // The same for one, where its words are not the plural's with the first noun made singular.
    QString expiredHeadOne{};
    // Told when a run a copy of the program left unfinished as it ended is taken up (%1 the
    // number still to go); empty: taken up without a word.
    QString takenUp{};
    // Added to the box that says they wait: how long they may still go, where the kind's
    // messages lapse by a rule of their own (not shown when the waiting ones share one moment,
    // which the box names instead).
    QString keptFor{};
};

// A message handed to a run: what it is for (`sourceKind`, `sourceKey`, unique in the run) and
// what goes (a message id of 0: a new one).
struct RunMessage {
    QString sourceKind;
    QString sourceKey;
    records::OutgoingMessage message;
    // From this moment on it is worthless and never sent (a reminder: its appointment's start).
    // Invalid: never worthless (her own batches are kept until sent).
    QDateTime expiresAt;
    // `sourceKey` names the same thing in every run of its kind (a booking): whichever run
    // reaches it first keeps it, and no other run sends it again.
    bool onceAcrossRuns = false;
};

// Lays a kept run's messages out again from their source, before a later attempt to send them:
// the messages of `sourceKind` as the source gives them now (one no longer there is dropped);
// an empty `sourceKind`: none of the run's messages comes from a source.
// False when the source cannot be read now (`why` says why): nothing is sent until it can.
using RunRelay = std::function<bool(const QString& key, QString& sourceKind,
                                    std::vector<RunMessage>& now, QString& why)>;

enum class RunStart {
    Sending,      // kept and on its way (or waiting for the service)
    Finished,     // made before: nothing of it waits
    HeldByOther,  // another copy is making it
    Failed,       // could not be kept: told to the user, nothing sent
};

// The record a message goes as, under `account`; a message without an id gets a new one.
MessageRecord RecordOf(const records::OutgoingMessage& m, const AccountSettings& account);
// The message a record carries, without its account.
records::OutgoingMessage OutgoingOf(const MessageRecord& r);

// A message laid out: as it is kept (`kept`: its phone and name trimmed, its id given; refused,
// with the reason, when the gate or its request line stops it) and the record it goes as, its
// request line built under the account. The one place a message meets the gate: what is kept
// as laid out is sent as laid out, and only its line is built again for a later batch.
struct LaidMessage {
    records::KeptMessage kept;
    MessageRecord record;
};
LaidMessage LayOut(const RunMessage& m, const AccountSettings& account);
// A message whose record was laid out already (LayOut, LayOutMessages), as it is kept.
LaidMessage LaidOutAs(const RunMessage& m, MessageRecord laidOut);

class OutboxRun : public QObject {
    Q_OBJECT
public:
    // What a run waits for before its messages can go: told in the box's last sentence.
    enum class WaitsFor { Service, Database, Other };
    // What a kind of run says, and what is done once one of it is finished (the daily reminders
    // record the day as made).
    // `relay`, when given, lays the messages out again before each attempt after the first.
    static void RegisterKind(const QString& kind, RunWords words,
                             std::function<void(const QString& key)> finished = {},
                             RunRelay relay = {});
    // Lays out again, before each attempt after the first, the messages of runs of `kind` (a
    // kind told in its own words or not).
    static void RegisterRelay(const QString& kind, RunRelay relay);

    // Keeps `messages` as the run `key` of `kind` with this copy's claim and sends them with
    // `context`; a key taken before is finished from where it stands instead (its messages as
    // first kept). `first` says how the first batch goes: shown, the user sent them, so it goes
    // in the batch-send window with its boxes; what is left after it goes on without a window,
    // as any run's.
    static RunStart Start(const QString& key, const QString& kind,
                          const std::vector<RunMessage>& messages,
                          const ConversationContext& context, const BatchOptions& first = {});
    // The same for messages laid out already (LayOut, under the account of `context`): kept as
    // they are, and her first batch goes with their records as laid out.
    static RunStart Start(const QString& key, const QString& kind,
                          std::vector<LaidMessage> laid, const ConversationContext& context,
                          const BatchOptions& first = {});
    // A key no run had before, for a batch that is its own run.
    static QString NewKey(const QString& kind);
    // Goes on with every unfinished run of `kind` that is this copy's or whose owner stopped;
    // the number of runs taken up.
    static int ResumeWaiting(const QString& kind, const ConversationContext& context);
    // Whether the last Start of `key` could not keep its messages (the database refused them),
    // or the run was recorded as not made (SetStartFailed): nothing of it went, and it is to be
    // made again.
    static bool StartFailed(const QString& key);
    // Records that the run `key` could not be made at all (its appointments could not be read),
    // or, with `failed` false, that it could: a failed one is made again at the next test.
    static void SetStartFailed(const QString& key, bool failed);
    // The notice group under which each run copied from another PC is asked about once while
    // the program runs: forgotten, it is asked about again (as at the next start).
    static const QString CopiedRunsAsked;
    // This copy's live run of `key`, or nullptr.
    static OutboxRun* Running(const QString& key);
    // Ends every live run of this copy where it stands, whatever folder it is kept in: its
    // messages stay kept as they are, for a later look to take up. Not from a run's own handler
    // (tests: what one test left at work must not go on in the next one's folder).
    static void EndAll();

    // The waits between tries while the service does not take the messages: the first, then
    // doubled up to the longest.
    static void SetRetryDelays(int firstMs, int longestMs);
    // The moment a run judges a message's expiry and delivery moment by (the reminders' clock,
    // which tests replace); an empty function: the system clock.
    static void SetClock(std::function<QDateTime()> clock);

    const QString& key() const { return key_; }
    // The time left until this run tries again while it waits (the service or the database
    // could not take its messages yet); 0 while a try is under way; -1 once it has ended.
    int nextTryInMs() const;

signals:
    void finished(const QString& key);

private:
    OutboxRun(QString key, QString kind, ConversationContext context, bool doubt,
              const BatchOptions& first = {});
    ~OutboxRun() override;

    // Where a run stands; entered only through enter(), which starts or stops the wait for the
    // next try.
    enum class State {
        Looking,  // finding what is left, and whether the first of it may have gone
        Asking,   // the service is asked whether the message in doubt reached it
        Sending,  // a batch of it is under way
        Waiting,  // until the next try: the service or the database could not take it yet
        Ended,    // finished, or gone on in another copy
    };
    void enter(State next, int waitMs = 0);

    void attempt();
    // The retry's attempt: once a thread of its own found the log free of another program's
    // lock (else the run waits again), so the window's thread never waits for that lock.
    void attemptOnceLogFree();
    // Asks her, once while the program runs and without waiting, whether this PC sends the run
    // `claim` found copied from another PC; held meanwhile, and unless she says so.
    static void askAboutCopy(const QString& key, const QString& kind, const records::Claim& claim,
                             const ConversationContext& context);
    // Tells the user the run a stopped copy left goes on now, where its kind says so.
    void tellTakenUp();
    // Marks the messages whose moment went by expired and names them to the user once.
    void expireDue();
    // Lays the messages out again from their source; false when it cannot be read (told, and
    // tried again later).
    bool relay();
    // The claim is still this copy's; when another copy took the run, this one ends.
    bool stillOurs();
    // The run's record is gone from the log while this copy runs it: the file was put back from
    // an older copy or removed. What waited when this copy last looked is kept in it again, the
    // first of it asked about before it goes; false when there is nothing to keep or it cannot
    // be kept now.
    bool keptAgain();
    // Why this copy stops the run, for the program log: `owner` went on with it, or the log of
    // the working folder now is not the one it is kept in.
    QString stopNote(const QString& owner) const;
    // Takes the messages whose rows wait in this copy's journal as sent.
    void noteJournaled();
    // Asks the service whether it has `asked`; `rowWritten`: its row says "in doubt".
    void askAbout(const records::KeptMessage& asked, bool rowWritten);
    void send(const std::vector<records::KeptMessage>& waiting);
    void batchEnded(Outcome outcome, const BatchStop& stop);
    // Tells the user once that `waiting` messages wait (with `sent`, that they went and only
    // their rows wait), then tries again after a while.
    void waitAndRetry(const QString& why, int waiting, bool sent = false,
                      WaitsFor waitsFor = WaitsFor::Database);
    void finish();
    // Notes how many of the run had gone when she was told the rest wait.
    void noteSentWhenTold();
    void end();
    // ", until <moment> at the latest ..." for her own batch's messages; "" else.
    QString keptUntilText() const;

    QString key_;
    QString kind_;
    ConversationContext context_;
    // The message that may have reached the service without its answer: its outbox id, or
    // kFirstWaiting after a kill or a takeover (the first still to send); 0 none.
    static constexpr qint64 kFirstWaiting = -1;
    qint64 doubt_ = 0;
    State state_ = State::Looking;
    bool told_ = false;        // the user was told that messages wait
    bool toldTakenUp_ = false;  // the user was told the run goes on after a stop
    // How many of its messages had gone, or ended otherwise, when she was told; sent -1: not
    // known.
    struct Ends {
        qint64 sent = -1;
        qint64 expired = 0;
        qint64 refused = 0;
        qint64 dropped = 0;
    };
    Ends endsWhenTold_;
    Ends endsNow() const;
    QString endedText(const Ends& now) const;
    BatchOptions next_;        // how the next batch goes: her first shown, any later not
    bool shownEnded_ = false;  // the last batch went in that window, which told its own end
    // The messages were laid out by this object's maker just now: the first attempt sends
    // them as they are; every later one reads their source again.
    bool freshlyKept_ = false;
    // Their records as laid out, by message id, for that first batch.
    std::map<qint32, MessageRecord> laidOut_;
    QStringList refusedNames_;  // refused by the service in the last batch, named at its end
    int retryMs_ = 0;
    QStringList batchBoxes_;  // what the last batch would have shown
    QString unkeptStop_;      // why the last batch stopped at a row no store kept
    int journalWaits_ = 0;
    // Messages found taken whose rows wait in the journal: not asked about or sent again.
    std::set<qint64> inJournal_;
    // What was still to go when this copy last looked, as kept: kept again should the log lose
    // the run's record (keptAgain).
    std::vector<records::KeptMessage> lastWaiting_;
    // The whole path of the log the run is kept in. Another folder's log has no record of it and
    // is no older copy of its own: the run is never kept again there.
    QString keptIn_;
    bool toldKeptAgain_ = false;
    bool probing_ = false;  // a thread is finding whether the log is free
    QTimer* retry_ = nullptr;
    QTimer* beat_ = nullptr;
};

}  // namespace MSMS
