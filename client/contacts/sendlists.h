#pragma once
// The text work of the group send, the simple message list and the message builder: which
// members qualify, the merges, dropped contact text and the message-list file. Plain functions
// over text, so the windows stay thin and the parsers of outside text can be fuzzed alone.
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace contacts {

// The text without trailing blanks (blanks, tabs and line ends).
QString RightTrim(const QString& text);

// ---- Group send ---------------------------------------------------------------------------
// The merge fields of the groups window, in the order they are offered.
inline const QStringList& GroupMergeFields() {
    static const QStringList f{QStringLiteral("<<Firstname>>"), QStringLiteral("<<Surname>>"),
                               QStringLiteral("<<Title>>"), QStringLiteral("<<Salutation>>")};
    return f;
}
// A member row is sent to when its "Include" cell is exactly "-1" and its phone cell reads as a
// phone number (MSMS::ReadAccountPhone, in the account's country).
bool QualifiesForGroupSend(const QString& include, const QString& mobilePhone);
// Why a member row chosen for the send (its "Include" cell exactly "-1") is not sent to, as a
// sentence that names the country the number was judged in; "" when it is sent to or was not
// chosen.
QString GroupSendLeftOut(const QString& include, const QString& mobilePhone);
// The box that names the members a group send left out, one a line ("name: why"). It stays on
// a screen however many there are: past GroupSendLeftOutListed it names the first ones, says
// how many more, and sends the user to the error log, where the send wrote every one.
constexpr qsizetype GroupSendLeftOutListed = 20;
QString GroupSendLeftOutBox(const QStringList& leftOut);
// The same kind of box for any list: `heading`, then the lines, the first ones of a long list
// with how many more and where the error log keeps every one.
QString ListedInBox(const QString& heading, const QStringList& lines);
// The template merged for one member: fields replaced one after the other (surname, first
// name, title, salutation; exact case), trailing blanks removed, CR LF written as "||".
QString MergeGroupTemplate(const QString& tpl, const QString& surname, const QString& firstName,
                           const QString& title, const QString& salutation);

// One contact of dropped transfer text as the groups window stores it.
struct DroppedMember {
    QString surname;
    QString firstName;
    QString phone;  // digits only, after the "+" of a number written with one
};
// Contacts dropped as transfer text: one line of four TAB-separated fields per contact, each
// ended by CR. A last line without its CR is kept when it has its four fields; lines of fewer
// fields (plain text, empty lines) are passed over. Without surname and first name the display
// name is split at its first blank into first name and surname.
std::vector<DroppedMember> ParseGroupDrop(const QString& text);

// ---- Simple message list ------------------------------------------------------------------
struct MessageListEntry {
    QString phone;    // the digits after "+"
    QString message;  // up to the closing quote before a line end; its line breaks as CR LF
    // Not in the list's layout: the number goes on after a blank, dash or bracket, or the
    // message holds a line that starts another entry ("+", digits, then a quote, or a comma
    // and a quote; a comma alone where the entry itself is laid out so): its closing quote was
    // missing, or the file is a spreadsheet's two columns.
    bool runOn = false;
    // The file ends inside the entry: after its digits, or in a message whose quote never
    // closes (a copy that stopped short). What was read of it is not the whole message.
    bool cut = false;
};
// Scans a message-list file's text: "+", the digits, one separating character, the message up
// to a line end (CR LF, LF, CR or CR CR LF) that follows a quote (that quote dropped): a straight
// double quote or a typographic one (U+201C, U+201D, U+201E), of the kind that opened the
// message (any kind when none did). The text ends at a ^Z and before
// the NULs, blanks and line ends after the last entry; a last entry the text ends inside is
// marked cut. Any length is read.
std::vector<MessageListEntry> ParseMessageListText(const QString& text);
// The message as the simple list sends it: trailing blanks removed, LF as "||", CR dropped.
QString SimpleListMessageText(const QString& message);

// ---- Message builder ----------------------------------------------------------------------
inline const QStringList& BuilderMergeFields() {
    static const QStringList f{QStringLiteral("<<Time>>"), QStringLiteral("<<Duration>>"),
                               QStringLiteral("<<ToName>>"), QStringLiteral("<<Date>>"),
                               QStringLiteral("<<Day>>")};
    return f;
}
// The builder's merge: the template without trailing blanks with <<Time>>, <<Duration>>,
// <<ToName>> (trimmed), <<Date>> (the date box's text) and <<Day>> (the day's short name in the
// default locale) replaced in that order. A day that is not valid gives empty <<Date>> and
// <<Day>>.
QString MergeBuilderTemplate(const QString& tpl, const QString& time, const QString& duration,
                             const QString& toName, const QString& dateText, const QDate& day);
// CR LF pairs written as "||", the service's line break, after trailing blanks are removed.
QString ServiceMessageText(const QString& message);

}  // namespace contacts
