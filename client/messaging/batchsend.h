#pragma once
// The batch send: logs in with request 02 and sends the lines of request 01 one at a time over
// one connection, each after the service has answered the one before, logging every
// acknowledged message. Runs with or without a window (FrmSendMessageArray shows it).
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "client/messaging/conversation.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/messagerecord.h"

namespace records {
class SentLogWriter;
}

namespace MSMS {

// How a batch is sent and reported.
struct BatchOptions {
    qint16 job = 3;           // the mode after the login: 3 sends the lines
    bool logSend = true;      // each line sent is handed to the main window's send log
    bool show = false;        // progress and the optional boxes are shown
    bool notMainForm = true;  // not started by the main window: the outcome is told in a box
    // A line whose connection broke before its acknowledgement goes again once on the next
    // connection; without, the batch ends there and its sender finds out what became of it.
    bool resendInDoubt = true;
    // A line the service refuses for itself (its number, its text) is passed over and the
    // batch goes on (lineRefused tells it); without, any refusal ends the batch.
    bool goOnPastRefusal = false;
    // Asked before each line after the first: false ends the batch there, nothing more sent
    // (its sender no longer holds the messages).
    std::function<bool()> beforeLine = {};
    // Once beforeLine said no: who holds the rest now, in words ("process 4711 of user ann on
    // pc1"); "" or none when not known.
    std::function<QString()> heldBy = {};
    // When she answers No to trying again: takes the lines never handed to the service (their
    // outbox ids) out of what is kept for later, so nothing goes against her word; false when
    // they could not be taken out (they stay kept and go on their own).
    std::function<bool(const std::vector<qint64>&)> withdraw = {};
    // The last moment the kept messages may go, told in the box that says they are kept;
    // invalid: none is told.
    QDateTime keptUntil = {};
};

// Why a batch stopped before its last line, when the service said so.
struct BatchStop {
    enum class Cause { None, LoginRefused, Refused, NotOurs } cause = Cause::None;
    QString words;  // the cause in words, with what the service said
    // The outbox id of the line the batch handed over last without an acknowledgement (its
    // connection went, or the service refused it): the service is asked about it before it goes
    // again. 0 none.
    qint64 inDoubt = 0;
};

class BatchSend : public Conversation {
    Q_OBJECT
public:
    // One record per message, each with the request line it goes as.
    BatchSend(std::vector<MessageRecord> records, BatchOptions options, ConversationContext context,
              QObject* parent = nullptr);
    ~BatchSend() override;
    static FrameProfile Profile();

    // Rows an earlier batch left in the journal go into the log first, then the first slot.
    void Start() override;

    // The batch's records, record i describing line i, each marked once the service
    // acknowledged it; one blank record once the batch is complete.
    const std::vector<MessageRecord>& SendQueue() const { return sendQueue_; }
    const BatchOptions& options() const { return options_; }
    int acknowledgedIndex() const { return acknowledged_; }
    int nextLineIndex() const { return nextLine_; }
    bool complete() const { return complete_; }
    BatchStop stop() const;
    // Why the batch stopped short at a message the service took whose row no store could
    // keep, as a clause; "" when it did not.
    const QString& unkeptStop() const { return unkeptStop_; }

signals:
    // The service refused line `index` for its own number or text: `why` in words. With
    // goOnPastRefusal the batch goes on past it; without, the batch stops there.
    void lineRefused(int index, const QString& why);

protected:
    void LoginNotAccepted(qint16 code, const QString& answer) override;
    void LoginAccepted() override;
    void JobAnswer(const QString& answer) override;
    void SocketError(int code, const QString& text) override;
    void AnswerContinued(const QString& answer, const QString& rest) override;
    void SecondAnswer(const QString& second) override;
    bool ClosedAfterAnswer() override;
    void Ending() override;
    QString FailureNotice(const QString& trouble) const override;

private:
    int lineCount() const { return static_cast<int>(sendQueue_.size()); }
    bool SendNextQueued();
    // Hands the acknowledged record `index` to the sent-log writer. False when neither the
    // journal nor the log holds its row: the batch goes no further.
    bool Log(int index);
    void EndOfBatch();
    void CloseThenEnd();
    // The line that went without an acknowledgement on a connection now gone; -1 none.
    int lineInDoubt() const { return nextLine_ > acknowledged_ ? acknowledged_ : -1; }
    QString LineName(int index) const;
    QString Trouble() const;
    // The sentence of a stopped batch's box about its `unsent` lines a kept run sends later on
    // its own; empty where nothing is kept for later.
    QString KeptNote(int unsent) const;
    // ", until <moment> at the latest ..." where the kept messages have a last moment; "" else.
    // `one`: said of one message.
    QString KeptUntil(bool one) const;
    // After her No: the lines never handed to the service are withdrawn; how many were.
    int Withdraw();
    int withdrawn_ = 0;
    bool SettleSentLog();
    QString JournalNote(int waiting) const;
    // Takes in what the sent-log writer (or a retry) says of rows it could not put in the log.
    void NoteKept(int inJournal, const QString& why, int unsynced, const QString& unsyncedWhy);
    // The time of an acknowledgement. The log keeps minutes, so the clock is read once per
    // minute of the batch rather than once per message (a local time costs a time-zone look-up).
    QDateTime MinuteNow();

    std::vector<MessageRecord> sendQueue_;  // record i is line i, RequestLine its text
    BatchOptions options_;
    int acknowledged_ = 0;
    int nextLine_ = 0;
    bool complete_ = false;
    bool stopTold_ = false;  // the user learnt of the stop from a box
    BatchStop stop_;
    QString unkeptStop_;
    // A line whose connection broke before its acknowledgement may have reached the service:
    // each such line is sent again once, no more; these are the lines sent again.
    std::vector<int> resent_;
    bool garbled_ = false;  // the service's answer to a line was not understood
    // A request and its answer are one turn. Once nothing more is asked (the last line
    // acknowledged, or one refused) the connection is watched a moment for a second answer;
    // behind a refusal, for as long as a last answer's rest is waited for.
    void WatchTurn();
    void TurnWatched();
    // A second answer, or one where none was awaited: the answers can no longer be matched to
    // the lines. The batch stops and the service is asked about each line in doubt (request
    // 31) before it is logged as sent or refused.
    void BreakTurn(const QString& extra);
    void AskNextInDoubt();
    void ReportBrokenTurn();
    void Unlog(int index);
    // The service could not be asked about line `index`, whose row was written: its row and its
    // kept message say so, and its run asks again. False when the database did not take it.
    bool MarkInDoubt(int index);
    bool watching_ = false;
    QTimer turnTimer_;  // the turn is watched until it fires
    bool turnBroken_ = false;
    int refusedAt_ = -1;  // the line the refusal was taken for, while the turn is watched
    QString refusal_;
    std::vector<int> doubt_;         // the lines asked about
    std::vector<int> doubtAnswers_;  // MessageTakenCheck::Answer of each, in order
    bool WasResent(int index) const;
    // What the user is told of the lines sent again; "" none.
    QString ResentNote() const;
    int journaled_ = 0;   // accepted messages the Sent Items log could not take
    QString journalWhy_;  // the database's reason
    int unsynced_ = 0;    // of them, those whose journal lines the disk did not confirm
    QString unsyncedWhy_;
    // Writes the acknowledged messages' rows off this thread; made on the first.
    std::unique_ptr<records::SentLogWriter> sentLog_;
    QDateTime minute_;
    QElapsedTimer sinceMinute_;
    qint64 minuteLeftMs_ = 0;
};

// One batch at a time; a batch handed over while one is sent is sent after it, with its own
// records (Reentry::Follow).
ConversationQueue& BatchSends();

// Given a batch when its turn comes, before it starts; false drops it unsent (its sender is
// gone).
using BatchTurn = std::function<bool(BatchSend&)>;

// Sends a batch whose records carry their request lines, at once or after the batch under way.
void SendBatch(std::vector<MessageRecord> records, const BatchOptions& options,
               const ConversationContext& context = ConversationContext::Program(),
               BatchTurn onTurn = {});

}  // namespace MSMS
