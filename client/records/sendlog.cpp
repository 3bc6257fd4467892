#include "client/records/sendlog.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"

namespace records {

void AppendSendLog(const QString& path, qint32 item, const QString& text) {
    QString name = path.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Client Send Log.TXT");
    const QString file = platform::paths::resolve(name);
    QFile f(file);
    // Each step runs even when an earlier one failed: the log never disturbs its caller.
    if (platform::files::openToAppend(f) && f.size() > 1000000) {
        f.close();
        QFile::remove(file);
        f.setFileName(file);  // a file opened on its descriptor keeps no name
        platform::files::openToAppend(f);
    }
    if (!f.isOpen()) return;
    const QString line = QLocale::system().toString(QDateTime::currentDateTime(),
                                                    QStringLiteral("d-MMM-yyyy HH:mm:ss")) +
                         QStringLiteral("\tItem ") + QString::number(item) + u'\t' + text +
                         QStringLiteral("\r\n");
    f.write(line.toUtf8());
}

}  // namespace records
