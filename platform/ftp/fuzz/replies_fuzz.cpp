// libFuzzer target: an FTP server's reply lines.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ftp/ftpreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::ftp::ReplyReader reader;
    // Each piece gets back the line end that split removed, as curl hands lines over; addLine
    // strips it again.
    for (const QByteArray& line : bytes.split('\n')) {
        if (!reader.addLine(line + '\n')) continue;
        // A finished reply must keep a three-digit code, stay within the reader's 8192-character
        // cap, and yield a folder no longer than the reply it was taken from.
        if (reader.lastCode() < 0 || reader.lastCode() > 999) abort();
        if (reader.lastReply().size() > 8192) abort();
        const QString folder = platform::ftp::FolderOfPwdReply(reader.lastReply());
        if (folder.size() > reader.lastReply().size()) abort();
    }
    return 0;
}
