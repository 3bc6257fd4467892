#include "platform/ftp/ftpreplies.h"

#include <algorithm>

namespace platform::ftp {
namespace {

bool startsWithCode(const QByteArray& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

bool ReplyReader::addLine(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    const bool coded = startsWithCode(line);
    if (openCode_.isEmpty() && !coded) return false;
    if (text_.size() < MaxReply) {
        if (!text_.isEmpty()) text_ += "\r\n";
        // The separator alone may reach the cap: a negative count would take the whole line.
        text_ += line.left(std::max<qsizetype>(0, MaxReply - text_.size()));
        text_.truncate(MaxReply);
    }
    // A reply ends on a line of its code and a blank; "NNN-" opens a reply of several lines,
    // which only a line of the same code can end.
    const bool endsHere = coded && (line.size() == 3 || line[3] != '-') &&
                          (openCode_.isEmpty() || line.startsWith(openCode_));
    if (!endsHere) {
        if (openCode_.isEmpty()) openCode_ = line.left(3);
        return false;
    }
    lastReply_ = QString::fromLatin1(text_);
    lastCode_ = line.left(3).toInt();
    text_.clear();
    openCode_.clear();
    return true;
}

QString FolderOfPwdReply(const QString& reply) {
    const qsizetype open = reply.indexOf(QLatin1Char('"'));
    if (open < 0) return QString();
    QString dir;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply.at(i) == QLatin1Char('"')) {
            if (i + 1 < reply.size() && reply.at(i + 1) == QLatin1Char('"')) {
                dir += QLatin1Char('"');
                ++i;
                continue;
            }
            return dir;
        }
        dir += reply.at(i);
    }
    return QString();
}

}  // namespace platform::ftp
