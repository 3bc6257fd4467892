#pragma once
// The lines between the chooser and its search host. The window writes the request, then one
// answer for each failed step; the host writes what the search finds. One line a message, its
// fields split by tabs, each field with '%', tabs, line ends and other control bytes written
// as %XX. The window reads the host as it reads any peer: a line has a length cap, the whole
// output a total cap, every field a length cap, and anything else is a fault of the host.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace accounting::searchpipe {

// The longest field (in characters) a line may carry: more than any column shows or a pick
// keeps, so cutting there changes nothing she sees or picks.
constexpr int FieldCap = 1024;
// One line: eight fields at the cap, four UTF-8 bytes a character written as %XX.
constexpr qsizetype LineCap = 8 * FieldCap * 12 + 64;
// Everything one search may write.
constexpr qint64 TotalCap = qint64(1) << 30;

// Host to window.
struct Message {
    enum Kind {
        Row,         // fields: the row's texts, columns 1 to 7
        PassedOver,  // fields: the name and reason as shown
        Failed,      // number, fields: the error's description; the host waits for an answer
        NoMatches,
        Listed,     // number: the records found
        Done,       // the search has ended; nothing follows
        Connected,  // a connection test's steps went through
    } kind;
    qint64 number = 0;
    QStringList fields;
};

QByteArray rowLine(const QStringList& texts);  // texts of columns 1 to 7
QByteArray passedOverLine(const QString& entry);
QByteArray failedLine(long number, const QString& description);
QByteArray noMatchesLine();
QByteArray listedLine(int found);
QByteArray connectedLine();
QByteArray doneLine();

// Window to host: the request (card type, active status, name start, connection, or a test of
// the connection alone) and the answer to a failed step ('R', 'I' or 'A').
QByteArray requestLine(int kind, int activeStatus, const QString& nameStart,
                       const QString& connection);
QByteArray testRequestLine(const QString& connection);
struct Request {
    bool test = false;  // a test of the connection, not a search
    int kind = 0;
    int activeStatus = 1;
    QString nameStart;
    QString connection;
};
// False when the line is not a request.
bool readRequest(const QByteArray& line, Request& out);

// Reads the host's output as it comes, in pieces of any size.
class Reader {
public:
    explicit Reader(qint64 totalCap = TotalCap) : totalCap_(totalCap) {}
    // Appends the whole messages `bytes` completes to `out`; false at the first fault (then
    // fault() says what and nothing more is read).
    bool feed(const char* bytes, qsizetype size, std::vector<Message>& out);
    // True when bytes of an unfinished line are held.
    bool partial() const { return !line_.isEmpty(); }
    const QString& fault() const { return fault_; }

private:
    bool take(const QByteArray& line, std::vector<Message>& out);

    qint64 totalCap_;
    QByteArray line_;
    qint64 total_ = 0;
    bool done_ = false;
    QString fault_;
};

}  // namespace accounting::searchpipe
