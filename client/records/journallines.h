#pragma once
// The lines of the sent-log journal as its readers take them (smslogjournal.h): any bytes in,
// since a journal may be left by any version, cut by a kill or spoilt on the disk.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace records::journal {

// The keys of a row's line, the same in every version: lines of earlier versions are read by
// these names, and lines written now must be readable by them.
namespace key {
inline constexpr char kind[] = "kind";
inline constexpr char sent[] = "sent";    // the kind of a sent message's row
inline constexpr char reply[] = "reply";  // the kind of a reply's row
inline constexpr char run[] = "run";
inline constexpr char seq[] = "seq";
inline constexpr char account[] = "account";
inline constexpr char subAccount[] = "subAccount";
// A sent message's row.
inline constexpr char msgId[] = "msgId";
inline constexpr char dateSent[] = "dateSent";
inline constexpr char toPhone[] = "toPhone";
inline constexpr char toName[] = "toName";
inline constexpr char message[] = "message";
inline constexpr char whenToDeliver[] = "whenToDeliver";
inline constexpr char contactId[] = "contactId";
inline constexpr char externalId[] = "externalId";
// The kept outbox's message a sent row records; only in rows that record one.
inline constexpr char outboxId[] = "outboxId";
// A reply's row.
inline constexpr char dateReceived[] = "dateReceived";
inline constexpr char repliedToMsgId[] = "repliedToMsgId";
inline constexpr char fromName[] = "fromName";
inline constexpr char reply_[] = "reply";
inline constexpr char fromPhone[] = "fromPhone";
inline constexpr char read[] = "read";
// What is known of a reply beside its fields (its text may be cut); absent in earlier versions'
// lines, which read as none.
inline constexpr char info[] = "info";
}  // namespace key

// A line that is a whole row of the log.
struct Row {
    bool sent = false;
    QJsonObject o;
    QString run;  // empty: a row of an earlier version, numbered by nobody
    qint64 seq = 0;
};

// The line as a row when it is a whole row of the log: a sent message with every field a
// version of the program wrote and an id or a number, or a reply likewise, numbered in a run or
// (an earlier version's) not at all.
std::optional<Row> RowOf(const QByteArray& line);

// A row of an earlier version carries no run: its run is named after its line, so that it too
// is written once however often its journal is replayed.
QString LineRun(const QByteArray& line);

// '\n' ends a line; zero bytes (the unwritten part of an appender's region, or of a line a kill
// cut) belong to no line, nor do lines of blanks alone.
QList<QByteArray> LinesOf(const QByteArray& text);

// No row comes near this long (a row of the longest message, every character escaped, is some
// 20 KiB): a longer line keeps only its first bytes, which are no row either.
inline constexpr qsizetype MaxLineBytes = 64 * 1024;

// Cuts a journal read a piece at a time into the lines LinesOf gives, so that no more than a
// piece and a line are held at once.
class LineSplitter {
public:
    using Take = std::function<void(const QByteArray& line)>;
    void feed(const char* bytes, qsizetype size, const Take& take);
    // The end of the text, or of a stretch before a hole: the line under way ends there.
    void end(const Take& take);

private:
    QByteArray line_;
};

}  // namespace records::journal
