/*
 * Turns the Send pane's text into what it shows, sends and reads back: the counter caption and its
 * spoken description, recipient entries joined and split on EntrySeparator, dropped tab-separated
 * lines made into entries, and messages with CR LF turned into the "||" break and auto-sign texts
 * added or stripped. It also reads pushed and recent replies into entries and puts stored dates
 * into the grid's "dd/MM/yyyy hh:mm AP" form. The functions share the Break, CrLf and DateFormat
 * constants, so what one writes another reads: RecentReplyEntry reads RecentReplyText's lines, and
 * ReadGridDate reads GridDateText's dates.
 */
#include "client/sendpane/sendtext.h"

#include <QLocale>
#include <vector>

#include "client/contacts/sendlists.h"
#include "platform/base/localmoment.h"

namespace sendpane {

namespace {

const QString Break = QStringLiteral("||");
const QString CrLf = QStringLiteral("\r\n");
const QString DateFormat = QStringLiteral("dd/MM/yyyy hh:mm AP");

// A stored date in a form other than the usual one (seconds left off, a 'T').
QDateTime storedDate(const QString& s) {
    // Tries Qt's ISO form first, then a space-separated form with seconds; an invalid result means
    // neither read it.
    QDateTime d = platform::ReadLocalMoment(s.trimmed(), Qt::ISODate);
    if (!d.isValid())
        d = platform::ReadLocalMoment(s.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return d;
}

// The four fields of a transfer line, false when it has fewer.
bool transferFields(QString line, QString& displayName, QString& phone) {
    // Text from elsewhere may end its lines with CR LF: the LF belongs to no field.
    if (line.startsWith(u'\n')) line.remove(0, 1);
    // Field 2 is the display name and field 3 the phone; any fields after the fourth are ignored,
    // so "a\tb\tAnn\t0412" gives Ann and 0412.
    const QStringList f = line.split(u'\t');
    if (f.size() < 4) return false;
    displayName = f[2];
    phone = f[3];
    return true;
}

}  // namespace

QString MessageCounterCaption(const QString& text) {
    const MessageParts p = CountMessageParts(text);
    // Ten GSM characters in one part give "10 (459)/(1 msgs)"; Unicode text also gets the first
    // character outside the GSM alphabet before the closing bracket.
    QString caption = QStringLiteral("%1 (459)/(%2 msgs").arg(text.size()).arg(p.parts);
    if (p.unicode) caption += QStringLiteral(" Unicode: ") + p.firstOutside;
    return caption + u')';
}

QString MessageCounterDescription(const QString& text) {
    const MessageParts p = CountMessageParts(text);
    const QString count =
        p.parts == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(p.parts);
    if (!p.unicode) return QStringLiteral("Goes as %1 in the GSM alphabet").arg(count);
    return QStringLiteral(
               "Goes as %1 in Unicode (70 characters alone, 67 a part) because of \"%2\"")
        .arg(count, p.firstOutside);
}

QString RecipientEntry(const QString& phone, const QString& name) {
    if (name.isEmpty()) return phone;
    return phone + u' ' + EntrySeparator + u' ' + name;
}

void SplitRecipientEntry(const QString& entry, QString& phone, QString& name) {
    // Only the first separator splits, and it is taken as one character; trimming drops the spaces
    // RecipientEntry puts around it, and an entry without one is all phone with an empty name.
    const qsizetype at = entry.indexOf(EntrySeparator);
    if (at < 0) {
        phone = entry.trimmed();
        name.clear();
        return;
    }
    phone = entry.left(at).trimmed();
    name = entry.mid(at + 1).trimmed();
}

QStringList DroppedRecipientEntries(const QString& text) {
    QStringList entries;
    // A CR LF ending leaves the LF at the start of the next line, which transferFields drops;
    // lines with fewer than four fields or a blank phone are skipped, so text of neither kind
    // gives an empty list.
    for (const QString& line : text.split(u'\r')) {
        QString display, phone;
        if (!transferFields(line, display, phone)) continue;
        // Whether it is a number is the gate's to say, in the account's country, by name.
        if (phone.trimmed().isEmpty()) continue;
        const QString name = display.trimmed();
        entries << (name.isEmpty() ? phone : RecipientEntry(phone, name));
    }
    return entries;
}

bool NumberBoxDrop(const QString& text, QString& displayName, QString& phone) {
    if (text.isEmpty()) return false;
    QString d, p;
    // Only the text before the first CR counts; the phone is judged blank after trimming but
    // handed back as it stands.
    if (!transferFields(text.section(u'\r', 0, 0), d, p)) return false;
    if (p.trimmed().isEmpty()) return false;
    displayName = d;
    phone = p;
    return true;
}

QString WireMessage(const QString& message) {
    QString m = contacts::RightTrim(message);
    // "Hi\r\nBob" becomes "Hi||Bob"; a lone LF is left as it is.
    m.replace(CrLf, Break);
    return m;
}

QString TypedRecipientMessage(const QString& message, const AutoSignTexts& sign) {
    QString m = WireMessage(message);
    // The end text goes on first, so the result reads start||message||end.
    if (sign.endApplies()) m += Break + sign.endText;
    if (sign.startApplies()) m = sign.startText + Break + m;
    return m;
}

QString WindowSignedMessage(const QString& message, const AutoSignTexts& sign) {
    QString m = message;
    if (sign.startApplies()) m = sign.startText + Break + m;
    if (sign.endApplies()) m += CrLf + sign.endText;
    return m;
}

QString ContactSignedMessage(const QString& message, const QString& msgStart,
                             const QString& msgEnd) {
    QString m = message;
    // Start or end texts that are only whitespace count as absent.
    if (!msgStart.trimmed().isEmpty()) m = msgStart + Break + m;
    if (!msgEnd.trimmed().isEmpty()) m += CrLf + msgEnd;
    return m;
}

QString StripWindowAutoSign(QString text, const AutoSignTexts& sign) {
    // The end is stripped before the start, and each only when the text is longer than that sign
    // text. "Hi||Thanks" with end text "Thanks" loses both, leaving "Hi". A trailing "||" goes
    // even when the text did not end with the sign text.
    if (sign.endOn) {
        const qsizetype l = sign.endText.size();
        if (l > 0 && l < text.size()) {
            if (text.endsWith(sign.endText)) text.chop(l);
            if (text.endsWith(Break)) text.chop(2);
        }
    }
    if (sign.startOn) {
        const qsizetype l = sign.startText.size();
        if (l > 0 && l < text.size()) {
            if (text.startsWith(sign.startText)) text.remove(0, l);
            if (text.startsWith(Break)) text.remove(0, 2);
        }
    }
    return text;
}

void PushedReplyParts(const QString& text, QString& from, QString& reply) {
    const qsizetype f = text.indexOf(QLatin1String("From:"));
    const qsizetype m = text.indexOf(QLatin1String("Message:"));
    from.clear();
    reply.clear();
    // "From:" is 5 characters and "Message:" 8: "From:0412 Message:Hi" gives from "0412 " and
    // reply "Hi". From stays empty when "From:" is missing or comes after "Message:".
    if (f >= 0 && m >= f + 5) from = text.mid(f + 5, m - f - 5);
    if (m >= 0) reply = text.mid(m + 8);
}

QString ReplyFromCellEntry(const QString& fromCell) {
    QString e = fromCell.trimmed();
    // The result keeps the trailing space added here; the leading spaces dropped below are already
    // gone after the trim.
    e.replace(QStringLiteral(" - "), QStringLiteral(" ") + EntrySeparator + u' ');
    e += u' ';
    qsizetype lead = 0;
    while (lead < e.size() && e.at(lead) == u' ') ++lead;
    return e.mid(lead);
}

QString RecentReplyText(const QString& phone, const QString& name, const QDateTime& received,
                        bool read) {
    // Unread replies are marked by a leading ">> "; RecentReplyEntry looks for "From :" and so
    // ignores the mark.
    return (read ? QString() : QStringLiteral(">> ")) + GridDateText(received) +
           QStringLiteral("  From : ") + phone + QStringLiteral(" - ") + name;
}

QString RecentReplyEntry(const QString& itemText) {
    const qsizetype at = itemText.indexOf(QLatin1String("From :"));
    if (at < 0) return {};
    QString e = itemText.mid(at + 6).trimmed();
    // The first dash after "From :" is taken as the one RecentReplyText put between phone and
    // name.
    const qsizetype dash = e.indexOf(u'-');
    if (dash >= 0) e[dash] = EntrySeparator;
    return e;
}

QString GridDateText(const QDateTime& value) {
    // The date 0 stands for a date never set (a status not yet checked).
    if (!value.isValid() || value == QDateTime(QDate(1899, 12, 30), QTime(0, 0))) return {};
    return QLocale::c().toString(value, DateFormat);
}

bool ReadGridDate(const QString& text, QDateTime& value) {
    // On failure the value is left untouched.
    const QDateTime v = platform::ReadLocalMoment(text.trimmed(), DateFormat);
    if (!v.isValid()) return false;
    value = v;
    return true;
}

QString StoredDateToGrid(const QString& s) {
    const auto digit = [&](int i) { return s.at(i) >= u'0' && s.at(i) <= u'9'; };
    // Only the first 16 characters are checked, so seconds or anything else after the minutes are
    // ignored.
    const bool plain = s.size() >= 16 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(10) == u' ' &&
                       s.at(13) == u':' && digit(0) && digit(1) && digit(2) && digit(3) &&
                       digit(5) && digit(6) && digit(8) && digit(9) && digit(11) && digit(12) &&
                       digit(14) && digit(15);
    if (!plain) {
        if (s.trimmed().isEmpty()) return {};
        return GridDateText(storedDate(s));
    }
    int hour = (s.at(11).unicode() - u'0') * 10 + (s.at(12).unicode() - u'0');
    // Impossible hours and the zero date take the full parse, where GridDateText turns the zero
    // date into empty text.
    if (hour > 23 || s.startsWith(QLatin1String("1899-12-30"))) return GridDateText(storedDate(s));
    const bool pm = hour >= 12;
    // Hour 14 gives 02 PM, hour 0 gives 12 AM and hour 12 gives 12 PM.
    hour %= 12;
    if (hour == 0) hour = 12;
    // One allocation: the characters are placed where "dd/MM/yyyy hh:mm AP" wants them.
    QString out(19, u' ');
    QChar* o = out.data();
    const QChar* in = s.constData();
    o[0] = in[8], o[1] = in[9], o[2] = u'/', o[3] = in[5], o[4] = in[6], o[5] = u'/';
    o[6] = in[0], o[7] = in[1], o[8] = in[2], o[9] = in[3];
    o[11] = QChar(u'0' + hour / 10), o[12] = QChar(u'0' + hour % 10), o[13] = u':';
    o[14] = in[14], o[15] = in[15], o[17] = pm ? u'P' : u'A', o[18] = u'M';
    return out;
}

int StoredYear(const QString& stored) {
    // A dash at position 4 means the year is read straight off the first four characters; toInt
    // gives 0 when they are not digits.
    if (stored.size() > 4 && stored.at(4) == u'-') return stored.left(4).toInt();
    // Most deliveries are immediate: an empty field must not cost a date parse.
    if (stored.trimmed().isEmpty()) return 0;
    const QDateTime d = storedDate(stored);
    return d.isValid() ? d.date().year() : 0;
}

QString CancelRefusal(const QString& whenToDeliverCell, const QDateTime& now) {
    QDateTime when;
    if (!ReadGridDate(whenToDeliverCell, when)) return NotDelayedMessage;
    // A delivery time up to 180 seconds past still counts as not passed: with now at 10:00, a time
    // of 9:58 can be cancelled. An empty result means the cancel may go ahead.
    if (when < now.addSecs(-180)) return AlreadyPassedMessage;
    return {};
}

}  // namespace sendpane
