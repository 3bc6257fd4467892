/*
 * Parses and builds the SMS service's fixed-column text lines. Incoming lines are cut with
 * columns, counted from 1, and numeric fields go through leadingNumber, so short or padded lines
 * give empty strings and zeros instead of errors. The answer builders pad fields to fixed widths.
 * The last helpers tell, for each two-digit request code, its shortest length, whether that length
 * is exact, and which of a slot's two ports takes it.
 */
#include "testpeers/smsservice/protocol.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace testpeers::smsservice {

// from is 1-based: columns("0201234", 3, 5) gives "01234"; a start past the end gives an empty
// string, a width past the end is cut short, and a negative width takes the rest.
QString columns(const QString& text, int from, int width) {
    if (from < 1 || from > text.size()) return {};
    return width < 0 ? text.mid(from - 1) : text.mid(from - 1, width);
}

// Reads an optional sign, then digits up to the first non-digit, so " 42abc" gives 42 and "abc"
// gives 0; reading stops once the value reaches 10^12, which keeps it within long long.
long long leadingNumber(const QString& text) {
    const QString t = text.trimmed();
    long long n = 0;
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    for (; i < t.size() && t[i].isDigit() && n < 1'000'000'000'000LL; ++i)
        n = n * 10 + t[i].digitValue();
    return negative ? -n : n;
}

// Two leading digits give the code, "05" giving 5; anything else gives -1.
int requestCode(const QString& line) {
    if (line.size() < 2 || !line[0].isDigit() || !line[1].isDigit()) return -1;
    return line[0].digitValue() * 10 + line[1].digitValue();
}

namespace {
QString rightTrimmed(QString s) {
    while (!s.isEmpty() && s.back() == ' ') s.chop(1);
    return s;
}
}  // namespace

// Code in columns 1-2, version 3-7, account 8-14, sub-account 15-17, password 18-27, sub-password
// 28-37; passwords lose only trailing spaces.
Header parseHeader(const QString& line) {
    Header h;
    h.code = requestCode(line);
    h.version = columns(line, 3, 5);
    h.account = static_cast<int>(leadingNumber(columns(line, 8, 7)));
    h.subAccount = static_cast<int>(leadingNumber(columns(line, 15, 3)));
    h.password = rightTrimmed(columns(line, 18, 10));
    h.subPassword = rightTrimmed(columns(line, 28, 10));
    return h;
}

RequestLine parseRequestLine(const QString& line) {
    RequestLine r;
    r.header = parseHeader(line);
    // The schedule is kept untrimmed, and the message is everything from column 145 to the end.
    r.schedule = columns(line, 38, 13);
    r.msgId = static_cast<int>(leadingNumber(columns(line, 51, 9)));
    r.phone = columns(line, 60, 25).trimmed();
    r.callBack = columns(line, 85, 25).trimmed();
    r.programCode = static_cast<int>(leadingNumber(columns(line, 110, 10)));
    r.name = columns(line, 120, 25).trimmed();
    r.message = columns(line, 145);
    return r;
}

ReplySettings parseReplySettings(const QString& line) {
    ReplySettings s;
    s.subAccount = static_cast<int>(leadingNumber(columns(line, 4, 4)));
    // A flag is set only by exactly "1"; anything else, a short line included, reads as false.
    s.toComputer = columns(line, 28, 1) == "1";
    s.pushed = columns(line, 29, 1) == "1";
    s.replyPort = static_cast<int>(leadingNumber(columns(line, 30, 5)));
    s.forwardToPhone = static_cast<int>(leadingNumber(columns(line, 35, 1)));
    s.forwardPhone = columns(line, 36, 15).trimmed();
    s.toEmail = static_cast<int>(leadingNumber(columns(line, 51, 1)));
    s.email = columns(line, 52);
    return s;
}

CardPayment parseCardPayment(const QString& line) {
    CardPayment p;
    p.cardNumber = columns(line, 4, 19);
    p.scheme = columns(line, 24, 1);
    p.expiry = columns(line, 26, 5);
    // Only columns 32-33 are read, so the amount is at most 99.
    p.amount = static_cast<int>(leadingNumber(columns(line, 32, 2)));
    p.name = columns(line, 35);
    return p;
}

// Empty when the payment passes; otherwise the message of the first failed check, in order: number
// format, scheme, expiry format, expiry month, amount.
QString checkCardPayment(const CardPayment& p, const QDate& today) {
    static const QRegularExpression card(QStringLiteral("^\\d{4}-\\d{4}-\\d{4}-\\d{4}$"));
    static const QRegularExpression expiry(QStringLiteral("^(\\d\\d)/(\\d\\d)$"));
    if (!card.match(p.cardNumber).hasMatch()) return QStringLiteral("Invalid card number");
    if (p.scheme != "0" && p.scheme != "1") return QStringLiteral("Unknown card type");
    const auto m = expiry.match(p.expiry);
    const int month = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (month < 1 || month > 12) return QStringLiteral("Invalid expiry date");
    // An expiry MM/YY is compared by the first day of its month against the first day of today's
    // month, so the card still passes during its whole expiry month.
    const QDate lastMonth(2000 + m.captured(2).toInt(), month, 1);
    if (lastMonth < QDate(today.year(), today.month(), 1)) return QStringLiteral("Card expired");
    if (p.amount < 1) return QStringLiteral("No amount");
    return {};
}

QString replyAnswer(const Reply& r) {
    // When set, rawAnswer is sent instead of the formatted answer.
    if (!r.rawAnswer.isEmpty()) return r.rawAnswer;
    const QString sender = r.fromName.isEmpty() ? r.fromPhone : r.fromPhone + " - " + r.fromName;
    // The service's own clock.
    const QString when = r.received.toTimeZone(QTimeZone(QByteArrayLiteral("Australia/Sydney")))
                             .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // The message id is right-justified to 10 characters and the time padded or cut to 18, so
    // "Message:" always follows at the same distance after the sender.
    return QStringLiteral("06 Ok From: ") + sender + QStringLiteral(" MessageID:") +
           QString::number(r.repliedToMsgId).rightJustified(10, ' ') +
           QStringLiteral(" Time Received : ") + when.leftJustified(18, ' ', true) +
           QStringLiteral("Message:") + r.text;
}

QString serverListAnswer(const QList<ServerEntry>& servers) {
    QString answer = QStringLiteral("05 Ok");
    for (int i = 0; i < 3; ++i) {
        const ServerEntry e = i < servers.size() ? servers[i] : ServerEntry{"0.0.0.0", 0};
        answer += QStringLiteral(" IP%1 %2 PRT%1 %3").arg(i + 1).arg(e.host).arg(e.port);
    }
    return answer;
}

QString balanceAnswer(const QString& amount) { return QStringLiteral("10 Ok Balance: ") + amount; }

QString signUpAnswer(int account, int password) {
    // Account 42 with password 7 gives "51 Ok " plus 42 right-justified in 9 spaces, three spaces,
    // and "000000007".
    return QStringLiteral("51 Ok ") + QString::number(account).rightJustified(9, ' ') +
           QStringLiteral("   ") + QString::number(password).rightJustified(9, '0');
}

QString paymentReferenceAnswer(const QString& billerCode, const QString& reference) {
    // The biller code is padded or cut to exactly 10 characters, so the reference always starts at
    // column 14.
    return QStringLiteral("58 ") + billerCode.leftJustified(10, ' ', true) + reference;
}

int leastLength(int code) {
    switch (code) {
        case 1:
        case 2:
        case 10:
        case 21:
        case 31:
            return 144;
        case 5:
            return 2;
        case 6:
            return 17;
        case 7:
            return 51;
        case 41:
        case 58:
            return 37;
        case 51:
            return 204;
        case 57:
            return 34;
        // Codes not listed need only their two code characters.
        default:
            return 2;
    }
}

bool hasFixedLength(int code) {
    // For these codes leastLength is also the only accepted length.
    return code == 2 || code == 5 || code == 6 || code == 10 || code == 21 || code == 31 ||
           code == 58;
}

bool usesSecondPort(int code) {
    // The listed codes go to the slot's second port (P + 1), every other code to P.
    switch (code) {
        case 6:
        case 10:
        case 21:
        case 31:
        case 41:
        case 57:
        case 58:
            return true;
        default:
            return false;
    }
}

// Code 2 is accepted on either port.
bool goesOnEitherPort(int code) { return code == 2; }

}  // namespace testpeers::smsservice
