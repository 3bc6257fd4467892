#pragma once
// A message file dropped by another program: one record per message, no header line, the
// fields message id, phone, name, when to send and message text, separated as the file itself
// shows ("," ";" or tab).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "client/records/datetext.h"

namespace reminders {

// The fields of a message file's record.
inline constexpr int PickupFields = 5;

struct PickupRecord {
    QString messageId, toPhone, toName, whenToSend, message;
    qint64 line = 0;     // where it began in the file, from 1
    int fieldCount = 0;  // up to the last that holds text
    // A quote in it, or on a line before it, was never closed: it ran to the file's end, so
    // the records from it on were not read as their writer meant them.
    bool quoteNeverClosed = false;
    qint64 unclosedQuoteLine = 0;  // where that quote stands
    // Its text is neither UTF-8 nor Windows-1252 but a DOS or Mac code page's, and no code page
    // was set for the files: its letters were read as other characters.
    bool otherCodePage = false;
    // What the When To Send dates of the whole file show of their writer (the order of day and
    // month, the era of its years).
    records::DatesSeen whenSeen{};
};

struct PickupFile {
    // The records that may be sent.
    std::vector<PickupRecord> records;
    // The records the reader refused (more fields than it counts), which are not among
    // `records`, as a sentence naming their lines in `shownName`; "" when there were none.
    QString refused;
    std::size_t refusedCount = 0;  // how many records were refused
    // The records read but stopped before the sender, each named by its line and why
    // ("Line 3 of Send1.csv (message P3): The message is empty.").
    QStringList stopped;
    // The line on which the last record read began (those passed over too); 0 when none was. A
    // record left unfinished at the file's end (its quote still open) is not counted.
    qint64 lastLine = 0;
    // The line of the first record left unfinished at the file's end (a quote still open),
    // when those records were held back rather than stopped; 0 when there was none.
    qint64 unfinishedLine = 0;
    // Why the file could not be read to its end, naming it ("" when it was): nothing of it is
    // then among `records`, as what was read is not the whole file.
    QString unread;
    // Why the file is no file of messages (MostStoppedRecords), naming it by counts ("" when it
    // is one): nothing of it is then among `records`.
    QString notMessages;
};

// How a file is read beyond its records' lines.
struct PickupReading {
    // The records that begin on a line up to this one are passed over: they were read before.
    qint64 readThrough = 0;
    // Lines the reader refuses up to this one were named at an earlier read.
    qint64 namedThrough = 0;
    // A record still unfinished at the file's end is held back, not stopped: its writer may be
    // at it yet.
    bool holdUnfinished = false;
    // Whether a whole record was dealt with at an earlier read (it is then passed over); every
    // whole record after `readThrough` is asked about once, in the file's order.
    std::function<bool(const PickupRecord&)> readBefore;
    // The code page the writer of the files uses for text that is not UTF-8 (the pickup's
    // "CodePage" setting: "CP850", "CP437", "MACINTOSH"...); "" for Windows-1252.
    QByteArray codePage;
    // Why the sender's gate stops a record ("" when it lets it go), asked of each record as it
    // is read, so that a file that is mostly not messages is known before it is read through.
    std::function<QString(const PickupRecord&)> gate;
};

// A file more of whose records are stopped than go, once more than this many are stopped, is
// not a file of messages (binary bytes after a writer's crash, another program's file): it is
// refused whole, named by counts, and not read on.
inline constexpr int MostStoppedRecords = 40;

// The code page of the pickup's files as set for the program that writes them: "CodePage" of
// the pickup's section; "" when none is set.
QByteArray PickupCodePage();

// Every record of the file; none when it cannot be read. A refused or stopped record does not
// end the file: the records after it are read. A record of nothing but empty fields is no
// message and is passed over.
PickupFile ReadPickupFile(const QString& path, const QString& shownName);
// The same from the file open on `fd` (taken over and closed). The records that begin on a
// line up to `readThrough` are passed over: they were read from the file before.
PickupFile ReadPickupFile(int fd, const QString& shownName, qint64 readThrough = 0);
PickupFile ReadPickupFile(int fd, const QString& shownName, const PickupReading& reading);

// The delivery moment a "When To Send" field names: digits in the order the file's dates show
// (`fileOrder`), else as the regional settings write dates (day first, or month first where
// they put the month first); invalid (at once) when the field is empty or holds no date's look.
// Nothing when it looks like a date or a time but does not name a day (unread, a time alone, or
// two days where the file's dates are written both ways): such a message would otherwise go at
// once.
std::optional<QDateTime> WhenToSendMoment(const QString& field, records::DatesSeen file = {});

// Why the record may not be sent as read (its form, its moment), as a sentence; "" when it may.
QString PickupRecordRefusal(const PickupRecord& record);

}  // namespace reminders
