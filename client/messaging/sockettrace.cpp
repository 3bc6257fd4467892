#include "client/messaging/sockettrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "client/records/foldernames.h"
#include "platform/base/text.h"

namespace MSMS {
namespace {

bool traceFlag = false;

struct Span {
    qint64 from;  // 0-based, inclusive
    qint64 to;    // exclusive; -1 = to the end
};

// The secret columns of each request, 0-based.
std::vector<Span> requestSecrets(const QByteArray& code) {
    static const QList<QByteArray> withPasswords = {"01", "02", "10", "21", "31", "41", "58"};
    if (withPasswords.contains(code)) return {{17, 37}};  // password and sub-account password
    if (code == "51") return {{4, -1}};                   // the applicant's name and contact
    if (code == "57") return {{3, -1}};                   // card number, expiry, name...
    return {};
}

// The secret columns of an answer, counted from the answer's first byte.
std::vector<Span> answerSecrets(const QByteArray& code) {
    if (code == "51") return {{18, 27}};  // the new account's password
    return {};
}

void mask(QByteArray& data, qint64 offset, const std::vector<Span>& spans) {
    for (const Span& s : spans) {
        const qint64 end = s.to < 0 ? offset + data.size() : s.to;
        for (qint64 i = std::max(s.from, offset); i < end && i - offset < data.size(); ++i)
            data[i - offset] = '*';
    }
}

}  // namespace

void ReadTraceSwitch() { ReadTraceSwitch(QCoreApplication::arguments().mid(1).join(u' ')); }

void ReadTraceSwitch(const QString& commandLine) {
    traceFlag = commandLine.toUpper().contains(QStringLiteral("TRACE=ON"));
}

bool TraceOn() { return traceFlag; }

SocketTrace::SocketTrace(const QString& tag, const QDateTime& started, const QString& file)
    : file_(file) {
    const QString stamp =
        QStringLiteral("\r\n") + started.toString(QStringLiteral("yy/MM/dd HH:mm:ss")) + u' ' + tag;
    outPrefix_ = stamp + QStringLiteral(" OUT : ");
    inPrefix_ = stamp + QStringLiteral(" IN : ");
}

QByteArray SocketTrace::maskRequest(const QByteArray& request) {
    QByteArray out = request;
    mask(out, 0, requestSecrets(request.left(2)));
    return out;
}

QByteArray SocketTrace::maskAnswer(const QByteArray& requestCode, qint64 offset,
                                   const QByteArray& data) {
    QByteArray out = data;
    mask(out, offset, answerSecrets(requestCode));
    return out;
}

void SocketTrace::sent(const QByteArray& data) {
    lastCode_ = data.left(2);
    answerOffset_ = 0;
    write(outPrefix_, maskRequest(data));
}

void SocketTrace::received(const QByteArray& data) {
    const QByteArray masked = maskAnswer(lastCode_, answerOffset_, data);
    answerOffset_ += data.size();
    write(inPrefix_, masked);
}

void SocketTrace::write(const QString& prefix, const QByteArray& data) {
    // Tracing must never disturb the conversation: failures are dropped.
    QFile f;
    const records::PlacedFile file = records::PlaceFile(file_);
    if (!file.openLog(f)) return;
    (void)file.appendLog(f, platform::text::toWindows1252(prefix) + data);
}

SocketTraceHook MakeSocketTrace(const QString& tag) {
    if (!TraceOn()) return {};
    auto trace = std::make_shared<SocketTrace>(tag);
    return [trace](bool sent, const QByteArray& data) {
        if (sent)
            trace->sent(data);
        else
            trace->received(data);
    };
}

}  // namespace MSMS
