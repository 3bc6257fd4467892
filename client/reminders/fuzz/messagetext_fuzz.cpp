// Message texts from dropped files and merged templates on their way to the service: whatever
// the text, no CR and no LF may remain, and nothing else may change.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "client/reminders/messagingadapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString in =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString out = reminders::ServiceMessageText(in);
    if (out.contains(u'\r') || out.contains(u'\n')) std::abort();
    QString expected = in;
    while (expected.endsWith(u' ')) expected.chop(1);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("||"));
    expected.replace(u'\n', QStringLiteral("||"));
    expected.remove(u'\r');
    if (out != expected) std::abort();
    return 0;
}
