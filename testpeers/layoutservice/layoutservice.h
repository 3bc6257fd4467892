#pragma once
// A second SMS service for tests, written from the wire layout alone: every answer is a code in
// columns 1-2, one byte in column 3 and the request's own words, and where the layout leaves a
// choice open the service takes it as a parameter (Choices). It runs on a thread of its own with
// its own event loop, so the time its writes go never depends on how busy the program under test
// is; what it records is read from any thread.
//
// Requests have no terminator either: a request is taken once its code's least length came
// (the login, balance, cancel and status lines 144 characters, the reply request 17, the server
// list 2) or, for a message line, once the line has gone quiet behind its text.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace testpeers::layoutservice {

// What the layout leaves open, one choice each.
struct Choices {
    QString lineEnd;           // written behind every answer: "", "\r\n" or "\n"
    QChar column3 = u' ';      // the byte between the code and the word: not examined
    bool words = false;        // words behind every code ("02 Ok Logged in", "99 No more replies")
    // What stands between a reply's "06 Ok" and its "From:"; "%1" is the reply's number.
    QString beforeFrom = QStringLiteral(" ");
    QString refusal = QStringLiteral("Error");  // the word of a refusal ("Refused", "No")
    bool newestFirst = false;                   // replies handed out newest first
    // How the status answer writes its "OK", the one word the layout reads in any case.
    enum class OkCase { AsGiven, Upper, Lower } okCase = OkCase::AsGiven;
    // Every answer written in pieces cut at random places (seeded), each a write of its own.
    bool splitAnywhere = false;
    bool nagle = false;           // Nagle's algorithm on the service's side
    bool closeAfterLast = false;  // close the connection behind the last answer of a request
    // How a status of a message the service does not know reads: a refusal, a status in words,
    // or a bare "OK".
    enum class UnknownStatus { Refused, Words, Bare } unknownStatus = UnknownStatus::Refused;
    unsigned seed = 1;

    QString describe() const;
};

struct Reply {
    QString phone;
    QString name;
    int toMessage = 0;
    QDateTime received;
    QString text;
};

// A message line the service accepted.
struct Accepted {
    int msgId = 0;
    QString phone;
    QString text;
    int connection = 0;
};

class LayoutService {
public:
    explicit LayoutService(const Choices& choices = {});
    ~LayoutService();
    LayoutService(const LayoutService&) = delete;
    LayoutService& operator=(const LayoutService&) = delete;

    // Two ports, P and P + 1, on 127.0.0.1; both take every request.
    quint16 port() const;

    void setChoices(const Choices& choices);
    void addAccount(int number, const QString& password, int subAccount = 0);
    void setBalance(const QString& amount);
    // A message to this number is refused with the refusal word and `why`.
    void refuseNumber(const QString& phone, const QString& why);
    void setStatus(int msgId, const QString& status);
    // A message the service took earlier (on another day): status and cancel know it.
    void knowMessage(int msgId);
    void queueReply(const Reply& reply);

    QList<Accepted> accepted() const;
    QList<Reply> handedOut() const;
    int waitingReplies() const;
    QStringList requests() const;  // every request taken, in order
    QList<int> cancelled() const;
    int connections() const;

    // The answer the service gives to `request` (no state changes), for fuzz seeds and tables.
    static QString answerText(const Choices& c, int code, bool ok, const QString& words);
    static QString replyText(const Choices& c, const Reply& r, int number);

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace testpeers::layoutservice
