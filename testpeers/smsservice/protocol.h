#pragma once
// The service's side of the wire format: reading the fixed-width request lines and writing
// the answers the client reads. Columns are counted from 1, as the client builds them.
#include <QDateTime>
#include <QList>
#include <QString>

namespace testpeers::smsservice {

// Columns `from` .. `from + width - 1` of the text; short text gives what there is.
QString columns(const QString& text, int from, int width = -1);
// The leading whole number of the text, blanks ignored; 0 when there is none.
long long leadingNumber(const QString& text);
// The request code of a line: its first two characters as digits, -1 when they are not.
int requestCode(const QString& line);

// Columns 1-37, shared by the request lines and the request header.
struct Header {
    int code = -1;
    QString version;  // "00005"
    int account = 0;
    int subAccount = 0;
    QString password;     // blanks on the right removed
    QString subPassword;  // blanks on the right removed
};
Header parseHeader(const QString& line);

// A whole request line of codes 01, 02, 10, 21 and 31.
struct RequestLine {
    Header header;
    QString schedule;  // columns 38-50 as sent; blank when delivery is immediate
    int msgId = 0;
    QString phone;     // trimmed
    QString callBack;  // trimmed
    int programCode = 0;
    QString name;     // trimmed
    QString message;  // from column 145, unchanged
};
RequestLine parseRequestLine(const QString& line);

// The settings a request 07 uploads ("07 " then the record).
struct ReplySettings {
    int subAccount = 0;
    bool toComputer = false;
    bool pushed = false;
    int replyPort = 0;
    int forwardToPhone = 0;
    QString forwardPhone;  // trimmed
    int toEmail = 0;
    QString email;
};
ReplySettings parseReplySettings(const QString& line);

// A card payment of request 57 ("57 " then the card payment text).
struct CardPayment {
    QString cardNumber;
    QString scheme;  // "1" Visa, "0" MasterCard
    QString expiry;  // "mm/yy"
    int amount = 0;
    QString name;
};
CardPayment parseCardPayment(const QString& line);
// Empty when the payment can be taken, else the reason it is declined.
QString checkCardPayment(const CardPayment& payment, const QDate& today);

// One reply waiting at the service for an account.
struct Reply {
    QString fromPhone;
    QString fromName;
    int repliedToMsgId = 0;
    QDateTime received;
    QString text;
    // When set, this text is handed out unchanged as the whole answer (malformed replies).
    QString rawAnswer;
};
// The answer to request 06 that carries the reply: "06 Ok From: phone - name MessageID:" with
// the id in ten columns, a 17-column label, the time in 18 columns, then "Message:" and the text.
QString replyAnswer(const Reply& reply);

struct ServerEntry {
    QString host;
    int port = 0;
};
// "05 Ok IP1 host PRT1 port IP2 host PRT2 port IP3 host PRT3 port".
QString serverListAnswer(const QList<ServerEntry>& servers);

// "10 Ok Balance: " then the amount from column 16.
QString balanceAnswer(const QString& amount);

// "51 Ok " then the account number in columns 7-15 and the password in columns 19-27.
QString signUpAnswer(int account, int password);

// "58 " then the biller code in columns 4-13 and the reference from column 14.
QString paymentReferenceAnswer(const QString& billerCode, const QString& reference);

// How many characters a request of the code has at least; requests of the codes whose length
// is fixed are cut at it when more follows in the same read.
int leastLength(int code);
bool hasFixedLength(int code);

// Which port the client uses for each code: false the stored port P, true P + 1; 02 goes on
// either.
bool usesSecondPort(int code);
bool goesOnEitherPort(int code);

}  // namespace testpeers::smsservice
