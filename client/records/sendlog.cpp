#include "client/records/sendlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include "client/records/foldernames.h"
#include "platform/base/storedforms.h"

namespace records {

namespace {

constexpr qint64 kLimit = 1000000;

// Starts the log again from its newer half, from the first whole line in it: what is recent
// stays however many lines came at once (another user of the folder can make the program write
// many). The older part goes only when the newer one is in place.
void keepNewerHalf(const PlacedFile& file) {
    const platform::files::OpenedFile in = file.folder->open(file.name, O_RDONLY);
    if (!in) return;
    QFile old;
    if (!old.open(in.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in.fd);
        return;
    }
    const qint64 size = old.size();
    if (size <= kLimit || !old.seek(size - kLimit / 2)) return;
    QByteArray newer = old.read(kLimit / 2);
    // A read that failed part-way (QFile tells that only when it got nothing) would put less
    // than the newer half in the log's place.
    if (old.error() != QFileDevice::NoError || newer.size() != kLimit / 2) return;
    const qsizetype lineStart = newer.indexOf('\n');
    newer = lineStart < 0 ? QByteArray() : newer.mid(lineStart + 1);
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
        keepNewerHalf(file);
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
