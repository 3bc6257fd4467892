#pragma once
// The FTP server's replies as curl hands them over, line by line: whole replies for error texts,
// and the folder of a "257" reply. Servers are outside input, so any bytes are taken.
#include <QByteArray>
#include <QString>

namespace platform::ftp {

class ReplyReader {
public:
    // One line (its line end included or not). True when the line ended a reply. Lines outside
    // a reply that do not start with a reply code (curl's own) are passed over.
    bool addLine(QByteArray line);
    void clear() { *this = ReplyReader(); }
    // The last whole reply, its lines joined by CR LF, and its code (0 before the first).
    const QString& lastReply() const { return lastReply_; }
    int lastCode() const { return lastCode_; }

private:
    // A reply longer than this keeps its start: enough for any message, bounded for any server.
    static constexpr qsizetype MaxReply = 8192;
    QByteArray text_;
    QByteArray openCode_;  // the code of a multi-line reply still open
    QString lastReply_;
    int lastCode_ = 0;
};

// The folder named by a "257" reply: the text between the first quote and its closing quote,
// doubled quotes standing for one; "" when there is none.
QString FolderOfPwdReply(const QString& reply);

}  // namespace platform::ftp
