#include "client/records/sendlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <vector>
#include <QLocale>

#include "client/records/foldernames.h"
#include "platform/base/storedforms.h"

namespace records {

namespace {

constexpr qint64 kLimit = 1000000;

// Starts the log again from the newest lines of each kind (its item number), each kind in an
// equal share of half the limit: however many lines of one kind came at once (another host on
// the network can make the program write many), they never push the other kinds' recent lines
// out. The older part goes only when the newer one is in place.
void keepNewestOfEachKind(const PlacedFile& file) {
    const platform::files::OpenedFile in = file.folder->open(file.name, O_RDONLY);
    if (!in) return;
    QFile old;
    if (!old.open(in.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in.fd);
        return;
    }
    const qint64 size = old.size();
    const qint64 from = std::max<qint64>(0, size - 2 * kLimit);
    if (size <= kLimit || !old.seek(from)) return;
    const QByteArray bytes = old.read(size - from);
    // A read that failed part-way (QFile tells that only when it got nothing) would put less
    // than the newest lines in the log's place.
    if (old.error() != QFileDevice::NoError || bytes.size() != size - from) return;
    struct Line {
        qsizetype at, length;
        QByteArray kind;
    };
    std::vector<Line> lines;
    // The tail may begin inside a line.
    qsizetype at = from > 0 ? bytes.indexOf('\n') + 1 : 0;
    if (at <= 0 && from > 0) at = bytes.size();
    QHash<QByteArray, qint64> kinds;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArray line = bytes.mid(at, std::min<qsizetype>(end - at, 64));
        const qsizetype tab = line.indexOf('\t');
        const qsizetype next = tab < 0 ? -1 : line.indexOf('\t', tab + 1);
        if (next > tab && line.mid(tab + 1).startsWith("Item ")) {
            lines.push_back({at, end - at, line.mid(tab + 1, next - tab - 1)});
            kinds.insert(lines.back().kind, 0);
        } else if (!lines.empty() && !lines.back().kind.isEmpty()) {
            lines.back().length += end - at;  // a text that held a line end goes on here
        } else {
            lines.push_back({at, end - at, QByteArray()});
            kinds.insert(QByteArray(), 0);
        }
        at = end;
    }
    const qint64 share = kLimit / 2 / std::max<qsizetype>(1, kinds.size());
    std::vector<bool> kept(lines.size(), false);
    for (std::size_t i = lines.size(); i-- > 0;) {
        qint64& used = kinds[lines[i].kind];
        if (used + lines[i].length > share) {
            used = share;  // an older line of the kind would leave a gap in its order
            continue;
        }
        used += lines[i].length;
        kept[i] = true;
    }
    QByteArray newer;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (kept[i]) newer += bytes.mid(lines[i].at, lines[i].length);
    const std::unique_ptr<platform::files::ReplacingFile> replacing =
        file.folder->replace(file.name);
    if (replacing->open() && replacing->write(newer.constData(), newer.size()) == newer.size())
        replacing->commit();
}

}  // namespace

void AppendSendLog(const QString& path, qint32 item, const QString& text) {
    QString name = path.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Client Send Log.TXT");
    const PlacedFile file = PlaceFile(name);
    QFile f;
    // Each step runs even when an earlier one failed: the log never disturbs its caller.
    if (file.openLog(f) && f.size() > kLimit) {
        f.close();
        keepNewestOfEachKind(file);
        file.openLog(f);
    }
    if (!f.isOpen()) return;
    const QString line =
        platform::StoredText(QDateTime::currentDateTime(), QStringLiteral("d-MMM-yyyy HH:mm:ss")) +
        QStringLiteral("\tItem ") + QString::number(item) + u'\t' + text + QStringLiteral("\r\n");
    // Read most after a crash or a power cut: each line is on the disk before the work goes on.
    (void)file.appendLog(f, line.toUtf8(), nullptr, true);
}

}  // namespace records
