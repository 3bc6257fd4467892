#pragma once
// A stand-in for the SMS service, run inside a test's event loop (or by sms-service-peer), or
// on a thread of its own.
//
// Up to three server slots, each listening on its port P and on P + 1; accounts with their
// sub-accounts and passwords; every request code answered the way the client expects; every
// request recorded; replies queued per account and handed out on request 06, ending with 99;
// announcements of waiting replies on a client's reply port; and faults on request: refused
// or unanswered connections, connections dropped after n answers, delayed, split, replaced
// (wrong code, garbage) or missing answers.
#include <QDate>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "testpeers/smsservice/protocol.h"

class QTcpServer;
class QTcpSocket;

namespace testpeers::smsservice {

struct Account {
    int number = 0;
    QString password;
    int subAccount = 0;  // 0: the main account
    QString subPassword;
};

// A request as it arrived.
struct Request {
    int slot = 0;             // 1 to 3
    bool secondPort = false;  // came in on P + 1
    int connection = 0;       // numbered from 1 in the order connections were accepted
    QString text;
};

// A message taken with request 01.
struct Message {
    int slot = 0;
    RequestLine line;
    bool cancelled = false;
};

// Changes the answers to requests of one code (or of every code).
struct AnswerRule {
    int code = -1;  // the request code whose answers it changes; -1 every code
    int slot = 0;   // 0 every slot
    int skip = 0;   // leave alone this many of the answers it matches from when it is added
    int uses = -1;  // how many answers it changes; -1 all
    std::optional<QString> text =
        std::nullopt;     // send this instead (wrong code, garbage, "ok" for "Ok")
    bool silent = false;  // send nothing at all
    int delayMs = 0;      // wait this long before answering
    int splitAt = 0;      // > 0: send this many characters, the rest after splitGapMs
    int splitGapMs = 150;
    int dripMs = 0;  // > 0: send one character at a time, this long apart
    // Written after the answer in a write of its own, splitGapMs later (a line end, say).
    QString suffix = {};
    // Reset the connection this long after the answer's last character went (-1: never).
    int resetAfterMs = -1;
    // Close the connection, or only its sending half (the service still reads), this long
    // after the answer's last character went (-1: never).
    int closeAfterMs = -1;
    int halfCloseAfterMs = -1;
    // The answer (with its suffix) cut at these characters, each piece written the given time
    // after the one before: {at, pause}, ascending. Takes the place of splitAt.
    QList<QPair<int, int>> pieces = {};
    // Close, half-close or reset once this many characters went (-1: never); the rest is not
    // written.
    int endAt = -1;
    enum class End { Close, HalfClose, Reset } endHow = End::Close;
    // Write the whole answer a second time, this long after the first (-1: never).
    int againMs = -1;
};

// Ends connections after a number of answers: the next request that arrives is recorded but
// not answered, and the connection is closed (or reset).
struct DropRule {
    int afterAnswers = 0;
    bool reset = false;   // reset instead of an orderly close
    int slot = 0;         // 0 every slot
    int connections = 1;  // how many connections it applies to, from the next accepted; -1 all
};

class SmsServicePeer : public QObject {
    Q_OBJECT
public:
    explicit SmsServicePeer(QObject* parent = nullptr);
    ~SmsServicePeer() override;

    // Moves the peer (without a parent, before its first slot) to a thread of its own: its
    // timed writes then go when they are due however busy its owner's thread is, every member
    // below may be called from the owner's thread and waits for the peer's, and the signals
    // come from the peer's thread.
    void runOnThreadOfItsOwn();

    // Opens the next slot (at most three) on port and port + 1; port 0 picks a free pair.
    // Returns the slot number, 0 when the ports cannot be had.
    int addSlot(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    int slotCount() const;
    quint16 port(int slot) const;  // P of the slot
    QString host(int slot) const;

    // Faults of a whole slot. Refusing closes its listeners (connections are refused);
    // unresponsive leaves the ports taken but never answers a connection attempt, so the
    // client's connect times out. Both are undone with false.
    void setRefusing(int slot, bool refusing);
    void setUnresponsive(int slot, bool unresponsive);

    void addAccount(const Account& account);
    void setBalance(int account, const QString& amount);
    // A message to `phone` (as its line carries it, trimmed) is refused: "01 Error <why>"; an
    // empty `why` takes it in again.
    void refuseNumber(const QString& phone, const QString& why);
    // Once `count` messages were taken in all, every further one is refused: "01 Error <why>"
    // (the account's credit ran out). A negative count takes every message.
    void setMessageLimit(int count, const QString& why);
    // Answer to 05; by default the peer's own slots, "0.0.0.0" and 0 for slots not opened.
    void setServerList(const QList<ServerEntry>& servers);
    // Status reported by 31 for a message id, instead of the one the peer keeps.
    void setStatus(int msgId, const QString& status);
    void setPaymentReference(const QString& billerCode, const QString& reference);
    // First account number handed out by request 51.
    void setNextAccountNumber(int number);
    // Expiry dates of cards are checked against this day (default today).
    void setToday(const QDate& today);
    // Write answers with Nagle's algorithm on, as a plain server does: a second piece of an
    // answer waits for the client's acknowledgement of the first. Off by default.
    void setNagle(bool on);
    // Reject requests that come on the other port than the client uses for their code.
    void setStrictPorts(bool strict);
    // Bytes written to every connection as soon as it is accepted, before any request (a
    // greeting, NULs); empty, the default, writes nothing.
    void setGreeting(const QByteArray& bytes);

    void queueReply(int account, int subAccount, const Reply& reply);
    int waitingReplies(int account, int subAccount) const;

    // Every answer waits this long before it goes, as over a real network (0, the default: at
    // once); a rule's own delay comes on top.
    void setAnswerDelay(int ms);
    int answerDelay() const;

    // How late, at most, the peer's timed writes went (pieces, drips, delayed answers, timed
    // closes) since the last call, in milliseconds; the count starts again. Unless it runs on a
    // thread of its own, the peer answers from its owner's thread: while that thread is busy
    // or waits for a processor, the writes due meanwhile wait with it.
    qint64 takeMostLateMs();

    void addRule(const AnswerRule& rule);
    void addDrop(const DropRule& rule);
    void clearFaults();

    // Connects to 127.0.0.1:port, sends the notice and reports the client's answer with
    // announced() once the client closes (or after a few seconds).
    void announce(quint16 port, const QString& notice = QStringLiteral("Reply Received"));

    // Copies, as they stand now.
    QList<Request> requests() const;
    QStringList requestTexts(int code = -1) const;
    QList<Message> messages() const;
    // Every reply handed out by request 06, in order: the service holds it no longer.
    QList<Reply> handedOut() const;
    QList<ReplySettings> replySettingsUploads() const;
    QList<QString> forwardingUploads() const;
    QList<CardPayment> payments() const;
    QList<Account> signUps() const;
    int connectionsAccepted() const;
    int openConnections() const;

signals:
    void requestReceived(const testpeers::smsservice::Request& request);
    void answered(int connection, const QString& answer);
    void announced(quint16 port, const QString& answer);

private:
    struct Slot;
    struct Connection;
    class DelayLine;

    // Runs `f` on the peer's thread and hands back what it returns; the caller waits.
    template <typename F>
    auto onOwnThread(F f) const;
    void stopOwnThread();

    bool listenSlot(Slot& slot);
    void onNewConnection(int slot, bool secondPort);
    void onReadyRead(Connection* c);
    void processBuffer(Connection* c);
    void handle(Connection* c, const QString& text);
    QString answerFor(Connection* c, const QString& text);
    void sendAnswer(Connection* c, int code, const QString& answer);
    void finishAnswer(Connection* c);
    // Runs `call` in `ms` on the peer's thread and counts how late it ran.
    void later(int ms, std::function<void()> call);
    void countLate(std::chrono::steady_clock::time_point due);
    void drop(Connection* c, bool reset);
    void forget(Connection* c, bool deleteSocket = true);
    QString checkLogin(const Header& h) const;
    const Account* findAccount(int number, int subAccount) const;
    QString statusOf(int account, int msgId) const;

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<Connection>> connections_;
    QList<Account> accounts_;
    QMap<int, QString> balances_;
    QMap<QString, QString> refusedNumbers_;
    int messageLimit_ = -1;
    QString limitWhy_;
    std::optional<QList<ServerEntry>> serverList_;
    QMap<int, QString> statuses_;
    QString billerCode_ = QStringLiteral("123456");
    QString reference_;
    int nextAccount_ = 9000001;
    QDate today_;
    bool strictPorts_ = true;
    bool nagle_ = false;
    QByteArray greeting_;
    int answerDelayMs_ = 0;
    std::unique_ptr<DelayLine> delays_;
    qint64 mostLateMs_ = 0;
    QMap<QPair<int, int>, QList<Reply>> replies_;
    std::vector<AnswerRule> rules_;
    std::vector<DropRule> drops_;
    QList<Request> requests_;
    QList<Message> messages_;
    QList<Reply> handedOut_;
    QList<ReplySettings> replySettings_;
    QList<QString> forwarding_;
    QList<CardPayment> payments_;
    QList<Account> signUps_;
    int connectionCount_ = 0;
    std::unique_ptr<QThread> thread_;  // the peer's own, when it has one
    QThread* owner_ = nullptr;         // where it came from
};

}  // namespace testpeers::smsservice
