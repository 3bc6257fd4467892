#pragma once
// One outgoing SMS or account request, the fixed-width request line built from it and the
// header of requests whose payload the caller writes. The records of a batch being sent are
// the batch's own (BatchSend::SendQueue).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace MSMS {

// Every record built by a sending window carries this program code.
constexpr qint32 ProgramCode = 1357;
// The two characters by which the service receives a line break of a message text.
inline const QString LineBreakMark = QStringLiteral("||");

// A line is 144 characters before the message text; the header is its first 37.
constexpr int RequestLineFixedWidth = 144;
constexpr int RequestHeaderWidth = 37;

// Error number of a record the builders refuse (a value wider than its column).
constexpr long FieldTooWide = 5;

struct MessageRecord {
    qint16 Code = 0;
    qint16 MsgType = 0;
    qint32 AcNo = 0;
    qint16 SubAcNo = 0;
    QString SubAcPassword;
    QString Password;
    qint32 MsgID = 0;
    qint32 ProgramCode = 0;
    QString CallBack;
    QString ToPhone;
    QString Message;
    QDateTime DateSent;     // the date 0 until the record is logged
    bool Sent = false;
    QDateTime DeliverDate;  // date part only; the date 0 for immediate delivery
    QDateTime DeliverTime;  // time of day on the date 0
    qint16 TimeZone = 0;
    QString ToName;
    QString RequestLine;
    qint32 ContactID = 0;
    QString ExternalID;
    qint64 OutboxID = 0;  // the kept outbox's message it sends, 0 none

    MessageRecord();
};

// Sets `record` to be delivered at `when` (to the minute), the wall-clock day and time the
// request line carries. On a day whose midnight a clock change skips, the day itself is kept
// as its first moment: an invalid day would read as "at once".
void SetDelivery(MessageRecord& record, const QDateTime& when);
// The moment SetDelivery set; invalid for a record delivered at once.
QDateTime DeliveryOf(const MessageRecord& record);

// Writes the request line of `record` under `code` into `line` and returns true. A value
// wider than its column (a number with too many digits or negative, a password over 10
// characters, a callback over 25) would move every later field, so such a record is refused:
// false, `line` emptied and the reason in `reason`. The message text has no width.
bool BuildRequestRecord(qint16 code, const MessageRecord& record, QString& line,
                        QString* reason = nullptr);

// The status request (31) about the message `sent` went as: its account, passwords, message
// id and program code, every other field empty, so the line is 144 characters however long
// the message was. Empty when a value is too wide for its column (`reason` says which).
QString StatusLineOf(const MessageRecord& sent, QString* reason = nullptr);

// The first 37 characters of a request, from CurrentAccount. A value too wide for its column
// throws platform::RuntimeError(FieldTooWide, reason).
QString BuildRequestHeader(qint32 code);

// Trailing blanks removed, then blanks added up to `width`; a longer text comes back whole.
QString PadRight(const QString& text, int width);

// A new message id from 1 to 10,000,000, from one generator seeded once per run. No id is
// handed out twice among the last million, so a batch never shares one.
qint32 NewMsgId();

// The bytes of a request on the wire: Windows-1252, one byte per character.
QByteArray RequestBytes(const QString& line);

// The text as the wire will count it: a character outside the 16-bit range is one '?'.
QString WireText(const QString& text);

// Who a message is for as a person reads it: "name (phone)", or the phone alone.
QString RecipientText(const QString& name, const QString& phone);

}  // namespace MSMS
