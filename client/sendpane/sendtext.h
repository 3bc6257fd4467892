#pragma once
// The text rules of the Send, Sent Messages and Replies panes: the message counter, recipient
// entries, dropped contact text, auto-sign texts, the service's pushed reply text and the
// delivery time of a sent row. Plain functions, so the panes stay thin and the parsers of
// outside text can be fuzzed alone.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "client/messaging/messageparts.h"

namespace sendpane {

// The character that parts phone and name in a recipient entry.
inline constexpr QChar EntrySeparator = QChar(23);
// The most characters a message may hold, and what one part of a long message holds.
inline constexpr int MessageLimit = 459;

// The parts an SMS of a text is billed as (client/messaging/messageparts.h).
using MSMS::CountMessageParts;
using MSMS::MessageParts;

// "n (459)/(k msgs)" for a text of the GSM alphabet; "n (459)/(k msgs Unicode: c)" for one that
// goes as UCS-2, c being the first character outside the alphabet. n counts the characters
// typed.
QString MessageCounterCaption(const QString& text);
// What the counter says to a screen reader beside its caption.
QString MessageCounterDescription(const QString& text);

// phone, a blank, the separator, a blank and the name; the phone alone when there is no name.
QString RecipientEntry(const QString& phone, const QString& name);
// The trimmed text before the first separator and the trimmed text after it; an entry
// without one is all phone.
void SplitRecipientEntry(const QString& entry, QString& phone, QString& name);

// The entries a drop of contact transfer text on the recipient list adds, in order: one per
// line of four TAB-separated fields with a phone (the gate reads it). A last line
// without its final CR is kept like the others.
QStringList DroppedRecipientEntries(const QString& text);
// A drop on the number box: the display name and phone of the first line when it has four
// fields and a phone.
bool NumberBoxDrop(const QString& text, QString& displayName, QString& phone);

// The window's signature texts: ticked and with a trimmed text that is not empty.
struct AutoSignTexts {
    bool endOn = false;
    QString endText;
    bool startOn = false;
    QString startText;
    bool endApplies() const { return endOn && !endText.trimmed().isEmpty(); }
    bool startApplies() const { return startOn && !startText.trimmed().isEmpty(); }
};

// The message as the service takes it: trailing blanks removed, every CR LF written as "||".
QString WireMessage(const QString& message);
// The typed recipient's message: the wire text with the window's end text behind "||" and
// its start text and "||" in front.
QString TypedRecipientMessage(const QString& message, const AutoSignTexts& sign);
// A list entry's message when the window's texts apply (no contact signature): start text,
// "||", the message, CR LF, end text (the CR LF becomes "||" on the wire).
QString WindowSignedMessage(const QString& message, const AutoSignTexts& sign);
// A contact's own texts: start, "||", message; message, CR LF, end; each when not blank.
QString ContactSignedMessage(const QString& message, const QString& msgStart,
                             const QString& msgEnd);
// A sent message with the window's signature texts (as they are now) taken off again.
QString StripWindowAutoSign(QString text, const AutoSignTexts& sign);

// The sender and text of a reply the service pushed ("From: ... Message: ...").
void PushedReplyParts(const QString& text, QString& from, QString& reply);

// A replies-grid From cell ("phone - name") as a recipient entry: " - " becomes the separator
// between blanks, one blank is added at the end and leading blanks go.
QString ReplyFromCellEntry(const QString& fromCell);

// One line of the recent-replies list.
QString RecentReplyText(const QString& phone, const QString& name, const QDateTime& received,
                        bool read);
// The entry "Reply" under the reply view puts on the list: what follows "From :", trimmed,
// with its first "-" as the separator; empty when the line has no "From :".
QString RecentReplyEntry(const QString& itemText);

// The grids' date text and its reading.
QString GridDateText(const QDateTime& value);
bool ReadGridDate(const QString& text, QDateTime& value);
// A stored date ("yyyy-MM-dd HH:mm:ss") as grid text, without a date parse for the common form:
// the grids turn hundreds of thousands of them at a load. Empty for an empty field.
QString StoredDateToGrid(const QString& stored);
// The year of a stored date, 0 when it has none.
int StoredYear(const QString& stored);

// Why a cancel of a sent row cannot go: "" when it can.
QString CancelRefusal(const QString& whenToDeliverCell, const QDateTime& now);
inline const QString NotDelayedMessage = QStringLiteral(
    "The message was not sent with a delayed delivery.\r\nSee the 'When To Deliver' column.");
inline const QString AlreadyPassedMessage =
    QStringLiteral("The scheduled delivery time has already passed.");

}  // namespace sendpane
