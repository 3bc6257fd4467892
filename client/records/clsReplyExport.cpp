#include "client/records/clsReplyExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/recordfields.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"
#include "platform/settings/settings.h"

namespace {

constexpr int LastNumber = 9999;
const QString Suffix = QStringLiteral(".csv");

bool isExportName(const QString& lowerName, const QString& prefix) {
    return lowerName.startsWith(prefix) && lowerName.endsWith(Suffix);
}

// Clean data is written as it stands; a field holding a comma, quote or line break is quoted
// with its inner quotes doubled, so the other program reads one record of the right fields.
QString field(const QString& v) {
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\r') && !v.contains(u'\n'))
        return v;
    return u'"' + QString(v).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// The numbers already taken, read from one listing of the folder (names compare without case).
QSet<int> takenNumbers(const QString& folder, const QString& prefix) {
    QSet<int> taken;
    const QDir dir(folder);
    if (!dir.exists()) return taken;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString lower = name.toLower();
        if (!isExportName(lower, prefix)) continue;
        const QString digits =
            lower.mid(prefix.size(), lower.size() - prefix.size() - Suffix.size());
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && n >= 1 && n <= LastNumber && QString::number(n) == digits) taken.insert(n);
    }
    return taken;
}

// The folder the exports go to: the working folder itself when the folder text is a plain name
// prefix, else the exchange folder another program reads them from.
std::shared_ptr<const platform::files::SharedFolder> exportFolder(const QString& nativeFolder,
                                                                  bool plainPrefix) {
    if (plainPrefix) return records::WorkingFolderFiles();
    return records::ExchangeFolderFiles(nativeFolder);
}

// Written whole under a new name beside it and renamed into place: the other program never
// reads half a line, and a link someone put at the name in the shared folder is replaced, not
// written through.
void writeExport(const platform::files::SharedFolder& folder, const QString& name,
                 const QString& text) {
    if (!folder.isOpen())
        throw platform::RuntimeError(platform::err::PathNotFound, QStringLiteral("Path not found"));
    QString why;
    if (!folder.write(name, text.toUtf8(), &why))
        throw platform::RuntimeError(platform::err::PermissionDenied, why);
}

}  // namespace

QString clsReplyExport::ExportLine() const {
    QString when = whenReceived_;
    QDateTime t;
    if (records::ReadDateText(whenReceived_, t))
        when = t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return field(externalId_) + u',' + field(fromPhone_) + QStringLiteral(", ") + field(fromName_) +
           u',' + field(when) + QStringLiteral(", \"") +
           QString(reply_).replace(u'"', QLatin1String("\"\"")) + u'"';
}

void clsReplyExport::Save() {
    QString folder = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("ExternalApp"), QStringLiteral("Folder"), QString());
    if (folder.isEmpty()) folder = records::StartFolder();
    if (folder.size() > 1) {
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'\\';
        folder += QStringLiteral("Received\\");
    }

    // A one-character folder text is a plain name prefix, as the names were always built.
    const bool plainPrefix = folder.size() <= 1;
    const QString nativeFolder =
        plainPrefix ? QDir::currentPath() : platform::paths::resolve(folder);
    const QString prefix =
        ((plainPrefix ? folder : QString()) + QStringLiteral("ReplyReceived_")).toLower();
    const QSet<int> taken = takenNumbers(nativeFolder, prefix);
    int n = 1;
    while (n <= LastNumber && taken.contains(n)) ++n;
    const std::shared_ptr<const platform::files::SharedFolder> out =
        exportFolder(nativeFolder, plainPrefix);
    if (n > LastNumber) {
        const QDir dir(nativeFolder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QString lower = name.toLower();
            if (!isExportName(lower, prefix)) continue;
            QString why;
            if (!out->remove(name, &why))
                throw platform::RuntimeError(platform::err::PermissionDenied, why);
        }
        n = 1;
    }

    const QString file =
        folder + QStringLiteral("ReplyReceived_") + QString::number(n) + QStringLiteral(".CSV");
    records::detail::Step(
        [&] {
            writeExport(*out, QFileInfo(platform::paths::resolve(file)).fileName(), ExportLine());
            savedFile_ = file;
        },
        [](const platform::RuntimeError& e) {
            // The reply is already stored; the export's loss must leave a trace.
            records::detail::Step([&] {
                basGeneral::WriteProgramLog(
                    QStringLiteral("clsReplyExport.Save ") + e.description(), true);
            });
        });
}
