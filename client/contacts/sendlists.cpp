#include "client/contacts/sendlists.h"

#include <QLocale>
#include <QStringList>

#include "client/messaging/clientlogs.h"
#include "client/messaging/phonenumbers.h"
#include "platform/base/storedforms.h"
#include "platform/base/text.h"

namespace contacts {
namespace {

QString digitsOf(const QString& text) {
    QString d;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') d.append(c);
    return d;
}

QString replaceAll(QString text, const QString& field, const QString& value) {
    return text.replace(field, value, Qt::CaseSensitive);
}

}  // namespace

QString RightTrim(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace()) --n;
    return text.left(n);
}

bool QualifiesForGroupSend(const QString& include, const QString& mobilePhone) {
    return include == QLatin1String("-1") && !MSMS::ReadAccountPhone(mobilePhone).digits.isEmpty();
}

QString GroupSendLeftOut(const QString& include, const QString& mobilePhone) {
    if (include != QLatin1String("-1") || QualifiesForGroupSend(include, mobilePhone))
        return QString();
    const QString phone = mobilePhone.trimmed();
    if (phone.isEmpty()) return QStringLiteral("There is no phone number.");
    return MSMS::ReadAccountPhone(phone).refusal;
}

QString GroupSendLeftOutBox(const QStringList& leftOut) {
    return ListedInBox(QStringLiteral("Members not sent to:"), leftOut);
}

QString ListedInBox(const QString& heading, const QStringList& leftOut) {
    QString box = heading + QStringLiteral("\r\n") +
                  leftOut.mid(0, GroupSendLeftOutListed).join(QStringLiteral("\r\n"));
    if (leftOut.size() > GroupSendLeftOutListed)
        box += QStringLiteral(
                   "\r\n... and %1 more.\r\n\r\nAll %2 are listed in the error log (Setup, "
                   "\"Trouble Shooting - Connection Logs\"), kept in the file \"%3\".")
                   .arg(QLocale(QLocale::English).toString(leftOut.size() - GroupSendLeftOutListed),
                        QLocale(QLocale::English).toString(leftOut.size()), MSMS::SendErrorLogFile);
    return box;
}

QString MergeGroupTemplate(const QString& tpl, const QString& surname, const QString& firstName,
                           const QString& title, const QString& salutation) {
    QString m = RightTrim(tpl);
    m = replaceAll(m, QStringLiteral("<<Surname>>"), surname);
    m = replaceAll(m, QStringLiteral("<<Firstname>>"), firstName);
    m = replaceAll(m, QStringLiteral("<<Title>>"), title);
    m = replaceAll(m, QStringLiteral("<<Salutation>>"), salutation);
    return ServiceMessageText(m);
}

std::vector<DroppedMember> ParseGroupDrop(const QString& text) {
    std::vector<DroppedMember> out;
    for (QString line : text.split(u'\r')) {
        // Text from elsewhere may end its lines with CR LF: the LF is not part of a surname.
        if (line.startsWith(u'\n')) line.remove(0, 1);
        const QStringList f = line.split(u'\t');
        if (f.size() < 4) continue;
        DroppedMember m{f[0], f[1], MSMS::DigitsKeepingPlus(f[3])};
        if (m.surname.isEmpty() && m.firstName.isEmpty()) {
            const QString display = f[2].trimmed();
            const qsizetype blank = display.indexOf(u' ');
            if (blank < 0) {
                m.firstName = display;
            } else {
                m.firstName = display.left(blank);
                m.surname = display.mid(blank + 1);
            }
        }
        out.push_back(m);
    }
    return out;
}

namespace {

// The list's quotes: the straight one, and the typographic ones editors put in its place
// (TextEdit's smart quotes, Word's text pasted into Notepad, where Windows-1252 gives them the
// bytes 0x93, 0x94 and 0x84).
bool isQuote(QChar c) {
    return c == u'"' || c == QChar(0x201C) || c == QChar(0x201D) || c == QChar(0x201E);
}

bool isTypographicQuote(QChar c) { return isQuote(c) && c != u'"'; }

// The quotes that may close a message: those of the kind that opened it, so that a typographic
// quote ending a line of a straight-quoted message is text (and the other way round); any,
// when no quote opened it.
enum class Opener { None, Straight, Typographic };
Opener openerOf(QChar c) {
    if (c == u'"') return Opener::Straight;
    return isQuote(c) ? Opener::Typographic : Opener::None;
}
bool closes(QChar c, Opener opener) {
    switch (opener) {
        case Opener::Straight:
            return c == u'"';
        case Opener::Typographic:
            return isTypographicQuote(c);
        case Opener::None:
            break;
    }
    return isQuote(c);
}

// The characters between a spreadsheet's columns as its text exports write them: the comma, the
// semicolon of locales whose decimal mark is a comma, and the tab of "Unicode text".
bool isColumnSeparator(QChar c) { return c == u',' || c == u';' || c == u'\t'; }

// Whether an entry's start begins at `i`: "+", digits, then a quote, or a column separator and a
// quote. A message that holds one ran into the next entry. In a file of a spreadsheet's two
// columns (`twoColumns`: the separator after a number, before an unquoted message) that
// separator alone after the digits starts an entry too; elsewhere "+61299990000, or reply" is a
// line of a message.
bool entryStartsAt(const QString& text, qsizetype i, QChar twoColumns) {
    if (i >= text.size() || text.at(i) != u'+') return false;
    qsizetype d = i + 1;
    while (d < text.size() && text.at(d).isDigit() && text.at(d).unicode() < 0x80) ++d;
    if (d == i + 1 || d >= text.size()) return false;
    if (isQuote(text.at(d))) return true;
    if (!isColumnSeparator(text.at(d))) return false;
    return text.at(d) == twoColumns || (d + 1 < text.size() && isQuote(text.at(d + 1)));
}

// The straight quotes that end `q`.
qsizetype trailingQuotes(const QString& q) {
    qsizetype n = 0;
    while (n < q.size() && q.at(q.size() - 1 - n) == u'"') ++n;
    return n;
}

// Whether `text` is a spreadsheet's quoted cell so far: each of its quotes written twice.
// A quote standing alone shows a list written by hand or by an older tool, whose quotes are
// the message's own.
bool quotesWrittenTwice(QStringView text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == u'"') {
            ++run;
        } else {
            if (run % 2 == 1) return false;
            run = 0;
        }
    }
    return run % 2 == 0;
}

// Whether the quoted cell `q` closes at a line end: a quote written twice is text, so only an
// odd run of them closes it; in a message whose quotes are its own, any quote does.
bool quotedCellCloses(const QString& q) {
    const qsizetype run = trailingQuotes(q);
    if (run == 0) return false;
    return !quotesWrittenTwice(QStringView(q).chopped(run)) || run % 2 == 1;
}

// What may follow the last entry: the ^Z with which DOS-era writers ended their text, NULs,
// blanks and line ends.
bool isFiller(QChar c) {
    return c == QChar(0) || c == QChar(0x1A) || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Where the text ends: before the filler after the last entry. A ^Z with entries after it
// (a file another was added to) ends nothing.
qsizetype textEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && isFiller(text.at(end - 1))) --end;
    return end;
}

}  // namespace

std::vector<MessageListEntry> ParseMessageListText(const QString& whole) {
    const QString text = whole.left(textEnd(whole));
    enum class State { Plus, Digits, Message } state = State::Plus;
    std::vector<MessageListEntry> entries;
    QString q;
    bool hasMessage = false;       // the entry being read got its message
    Opener opener = Opener::None;  // the quote that opened the entry's message
    // The separator of an entry laid out as a spreadsheet's two columns; none for other entries.
    QChar twoColumns;
    // The message is a spreadsheet's quoted cell (a separator, then a straight quote), where a
    // quote of the text is written twice.
    bool quotedCell = false;
    const auto dropClosingQuote = [&opener, &quotedCell](QString& s) {
        if (quotedCell && !s.isEmpty() && s.back() == u'"') {
            s.chop(1);
            if (quotesWrittenTwice(s)) s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        } else if (s.size() > 1 && closes(s.back(), opener)) {
            s.chop(1);
        }
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (state) {
            case State::Plus:
                if (c == u'+') {
                    state = State::Digits;
                } else if (!isFiller(c) && !entries.empty()) {
                    // Text between an entry's end and the next "+": the entry closed at a quote
                    // inside its message, or the file is not in the list's layout.
                    entries.back().runOn = true;
                }
                break;
            case State::Digits:
                if (c >= u'0' && c <= u'9') {
                    q.append(c);
                } else {
                    // A number written with blanks, dashes or brackets goes on after the
                    // character that ended its digits: the entry is not in the layout.
                    const bool broken = !isQuote(c) && i + 1 < n && text.at(i + 1) >= u'0' &&
                                        text.at(i + 1) <= u'9' &&
                                        platform::text::lineEndAt(text, i) == 0;
                    entries.push_back({q, QString(), broken});
                    hasMessage = false;
                    // After a column separator the message may open with a quote of its own.
                    const bool separator = isColumnSeparator(c);
                    opener = openerOf(separator && i + 1 < n ? text.at(i + 1) : c);
                    twoColumns = separator && opener == Opener::None ? c : QChar();
                    quotedCell = separator && opener == Opener::Straight;
                    q.clear();
                    state = State::Message;
                    // That quote opens the message and is no part of it.
                    if (separator && opener != Opener::None) ++i;
                    // A line end right after the digits is no message text.
                    if (const qsizetype end = platform::text::lineEndAt(text, i); end > 1)
                        i += end - 1;
                }
                break;
            case State::Message: {
                const qsizetype end = platform::text::lineEndAt(text, i);
                if (end == 0) {
                    q.append(c);
                    break;
                }
                // The closing quote and a line end of any kind end the entry.
                const bool closed = quotedCell ? quotedCellCloses(q)
                                               : i > 0 && closes(text.at(i - 1), opener);
                i += end - 1;
                if (closed) {
                    dropClosingQuote(q);
                    entries.back().message = q;
                    hasMessage = true;
                    q.clear();
                    state = State::Plus;
                } else {
                    q.append(QStringLiteral("\r\n"));
                    if (entryStartsAt(text, i + 1, twoColumns)) entries.back().runOn = true;
                }
                break;
            }
        }
    }
    // The text ends inside the last entry: after its number, or before the quote that closes a
    // message a quote opened. What was read stays with the entry, marked cut; a last line
    // end alone is no part of an entry and may be missing.
    if (state == State::Digits) entries.push_back({q, QString(), false, true});
    if (state == State::Message && !entries.empty() && !hasMessage) {
        const bool closed =
            quotedCell ? quotedCellCloses(q) : q.size() > 1 && closes(q.back(), opener);
        entries.back().cut = !closed && opener != Opener::None;
        dropClosingQuote(q);
        entries.back().message = q;
    }
    return entries;
}

QString SimpleListMessageText(const QString& message) {
    QString m = RightTrim(message);
    m.replace(u'\n', QStringLiteral("||"));
    m.remove(u'\r');
    return m;
}

QString MergeBuilderTemplate(const QString& tpl, const QString& time, const QString& duration,
                             const QString& toName, const QString& dateText, const QDate& day) {
    const bool valid = day.isValid() && !dateText.isEmpty();
    QString m = RightTrim(tpl);
    m = replaceAll(m, QStringLiteral("<<Time>>"), time);
    m = replaceAll(m, QStringLiteral("<<Duration>>"), duration);
    m = replaceAll(m, QStringLiteral("<<ToName>>"), toName.trimmed());
    m = replaceAll(m, QStringLiteral("<<Date>>"), valid ? dateText : QString());
    m = replaceAll(m, QStringLiteral("<<Day>>"),
                   valid ? platform::StoredText(day, QStringLiteral("ddd")) : QString());
    return m;
}

QString ServiceMessageText(const QString& message) {
    QString m = RightTrim(message);
    m.replace(QStringLiteral("\r\n"), QStringLiteral("||"));
    return m;
}

}  // namespace contacts
