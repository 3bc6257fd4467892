/*
 * Turns a socket's traffic into masked lines of the trace file. The switch is read once into a
 * file-scope flag, and MakeSocketTrace builds a hook only while that flag is set. The hook sends
 * each outgoing block to SocketTrace::sent and each incoming block to received. Both mask their
 * bytes through the platform's secret masks and append them to the file after the prefix for that
 * direction.
 */
#include "client/messaging/sockettrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "client/records/foldernames.h"
#include "platform/base/text.h"
#include "platform/secrets/secretmask.h"

namespace MSMS {
namespace {

bool traceFlag = false;

}  // namespace

// The arguments after the program's name are joined by blanks, so "trace=on" in any argument and
// in any case switches tracing on.
void ReadTraceSwitch() { ReadTraceSwitch(QCoreApplication::arguments().mid(1).join(u' ')); }

void ReadTraceSwitch(const QString& commandLine) {
    traceFlag = commandLine.toUpper().contains(QStringLiteral("TRACE=ON"));
}

bool TraceOn() { return traceFlag; }

SocketTrace::SocketTrace(const QString& tag, const QDateTime& started, const QString& file)
    : file_(file) {
    // The stamp starts with CR LF so each entry begins a line of its own. Its time is taken once,
    // at construction, so every entry of one trace carries the same time.
    const QString stamp =
        QStringLiteral("\r\n") + started.toString(QStringLiteral("yy/MM/dd HH:mm:ss")) + u' ' + tag;
    outPrefix_ = stamp + QStringLiteral(" OUT : ");
    inPrefix_ = stamp + QStringLiteral(" IN : ");
}

QByteArray SocketTrace::maskRequest(const QByteArray& request) {
    QByteArray out = request;
    platform::secrets::MaskServiceRequest(out.data(), size_t(out.size()));
    return out;
}

QByteArray SocketTrace::maskAnswer(const QByteArray& requestCode, qint64 offset,
                                   const QByteArray& data) {
    QByteArray out = data;
    // The code is the answer's request's first two bytes; a missing byte is passed as a zero char.
    const char code[2] = {requestCode.size() > 0 ? requestCode[0] : char(0),
                          requestCode.size() > 1 ? requestCode[1] : char(0)};
    platform::secrets::MaskServiceAnswer(code, offset, out.data(), size_t(out.size()));
    return out;
}

void SocketTrace::sent(const QByteArray& data) {
    // Resetting the offset makes the next answer's first block count from 0. If an answer arrives
    // as 10 bytes and then 6, the second block is masked as bytes 10 to 15.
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
    // The log is opened again for each write and no handle is kept between writes.
    const records::PlacedFile file = records::PlaceFile(file_);
    if (!file.openLog(f)) return;
    (void)file.appendLog(f, platform::text::toWindows1252(prefix) + data);
}

SocketTraceHook MakeSocketTrace(const QString& tag) {
    if (!TraceOn()) return {};
    // Copies of the hook share this one trace, so lastCode_ and answerOffset_ carry from each send
    // to the blocks received after it.
    auto trace = std::make_shared<SocketTrace>(tag);
    return [trace](bool sent, const QByteArray& data) {
        if (sent)
            trace->sent(data);
        else
            trace->received(data);
    };
}

}  // namespace MSMS
