#include "client/contacts/sendlists.h"

#include <QLocale>
#include <QStringList>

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
    return include == QLatin1String("-1") && digitsOf(mobilePhone.trimmed()).size() > 9;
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
        DroppedMember m{f[0], f[1], digitsOf(f[3])};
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

// Whether an entry's start ("+", digits, then a quote directly, or a comma) begins at `i`: a
// message that holds one ran into the next entry. A comma alone after the digits is how a
// spreadsheet saves a number and a message in two columns.
bool entryStartsAt(const QString& text, qsizetype i) {
    if (i >= text.size() || text.at(i) != u'+') return false;
    qsizetype d = i + 1;
    while (d < text.size() && text.at(d).isDigit() && text.at(d).unicode() < 0x80) ++d;
    if (d == i + 1 || d >= text.size()) return false;
    return isQuote(text.at(d)) || text.at(d) == u',';
}

// Where the text ends: at a ^Z (DOS-era writers ended their text with one), and before the
// NULs, blanks and line ends after the last entry.
qsizetype textEnd(const QString& text) {
    qsizetype end = text.indexOf(QChar(0x1A));
    if (end < 0) end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c != QChar(0) && c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') break;
        --end;
    }
    return end;
}

}  // namespace

std::vector<MessageListEntry> ParseMessageListText(const QString& whole) {
    const QString text = whole.left(textEnd(whole));
    enum class State { Plus, Digits, Message } state = State::Plus;
    std::vector<MessageListEntry> entries;
    QString q;
    bool hasMessage = false;  // the entry being read got its message
    const auto dropClosingQuote = [](QString& s) {
        if (s.size() > 1 && isQuote(s.back())) s.chop(1);
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (state) {
            case State::Plus:
                if (c == u'+') state = State::Digits;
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
                    q.clear();
                    state = State::Message;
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
                const bool closed = i > 0 && isQuote(text.at(i - 1));
                i += end - 1;
                if (closed) {
                    dropClosingQuote(q);
                    entries.back().message = q;
                    hasMessage = true;
                    q.clear();
                    state = State::Plus;
                } else {
                    q.append(QStringLiteral("\r\n"));
                    if (entryStartsAt(text, i + 1)) entries.back().runOn = true;
                }
                break;
            }
        }
    }
    // A last message without its closing quote and line end still belongs to its entry; digits
    // left at the very end belong to no entry.
    if (!q.isEmpty() && state == State::Message && !entries.empty() && !hasMessage) {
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
                   valid ? QLocale().toString(day, QStringLiteral("ddd")) : QString());
    return m;
}

QString ServiceMessageText(const QString& message) {
    QString m = RightTrim(message);
    m.replace(QStringLiteral("\r\n"), QStringLiteral("||"));
    return m;
}

}  // namespace contacts
