#include "client/records/clsReplyExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <mutex>

#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/recordfields.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"

namespace {

constexpr int LastNumber = 9999;
const QString Suffix = QStringLiteral(".csv");

// Clean data is written as it stands; a field holding a comma, quote or line break is quoted
// with its inner quotes doubled, so the other program reads one record of the right fields.
QString field(const QString& v) {
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\r') && !v.contains(u'\n'))
        return v;
    return u'"' + QString(v).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// The number of an export file's name, 0 when it has none of 1 to 9999.
int numberOf(const QString& name, qsizetype prefixSize) {
    const QString digits = name.mid(prefixSize, name.size() - prefixSize - Suffix.size());
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= LastNumber && QString::number(n) == digits ? n : 0;
}

// The Received folder, opened within the exchange folder (a link there is not followed): the
// working folder's own descriptor when the setting is empty or names it.
std::shared_ptr<const platform::files::SharedFolder> receivedFolder(const QString& setting) {
    static std::mutex lock;
    static QString heldFor;
    static std::shared_ptr<const platform::files::SharedFolder> heldWorking;
    static std::shared_ptr<const platform::files::SharedFolder> heldBase;
    static std::shared_ptr<const platform::files::SharedFolder> held;
    const std::shared_ptr<const platform::files::SharedFolder> working =
        records::WorkingFolderFiles();
    const std::lock_guard<std::mutex> hold(lock);
    const QString name = QStringLiteral("Received");
    // Kept only while it is still the folder under the name: the other program may rename it
    // aside and make a new one (or put one, or a link, in its place) at any time, and it reads
    // only the one under the name.
    if (held && held->isOpen() && heldFor == setting && heldWorking == working &&
        heldBase->stillHolds(name, *held))
        return held;
    std::shared_ptr<const platform::files::SharedFolder> base;
    if (const QString resolved = platform::paths::resolve(setting);
        setting.isEmpty() || working->isFolderAt(resolved))
        base = records::WorkingExchangeFiles();
    else
        base = records::ExchangeFolderFiles(resolved);
    held = base->folder(name, records::ExchangeFolderNames());
    heldBase = base;
    heldFor = setting;
    heldWorking = working;
    return held;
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
    const QString setting = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("ExternalApp"), QStringLiteral("Folder"), QString());
    QString folder = setting.isEmpty() ? records::StartFolder() : setting;
    if (folder.size() > 1) {
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'\\';
        folder += QStringLiteral("Received\\");
    }

    // A one-character folder text is a plain name prefix, as the names were always built.
    const bool plainPrefix = folder.size() <= 1;
    const std::shared_ptr<const platform::files::SharedFolder> out =
        plainPrefix ? records::WorkingFolderFiles() : receivedFolder(setting);
    const QString prefix = (plainPrefix ? folder : QString()) + QStringLiteral("ReplyReceived_");

    // Only the user's own export files count as taken; a name another user holds is passed
    // over, and when they hold every one, the user hears whose they are.
    QSet<int> held;
    std::vector<platform::files::FolderEntry> own;
    QStringList owners;
    for (const platform::files::FolderEntry& e : out->entries(prefix + QStringLiteral("*.csv"))) {
        const int n = numberOf(e.name, prefix.size());
        if (n == 0) {
            if (e.ownFile) own.push_back(e);
            continue;
        }
        held.insert(n);
        if (e.ownFile)
            own.push_back(e);
        else if (const QString who = platform::files::ownerText(e.owner); !owners.contains(who))
            owners += who;
    }
    int n = 1;
    while (n <= LastNumber && held.contains(n)) ++n;
    if (n > LastNumber) {
        for (const platform::files::FolderEntry& e : own) {
            QString why;
            if (!out->remove(e.name, &why))
                throw platform::RuntimeError(platform::err::PermissionDenied, why);
            held.remove(numberOf(e.name, prefix.size()));
        }
        n = 1;
        while (n <= LastNumber && held.contains(n)) ++n;
    }
    const QString shownFolder = QDir::toNativeSeparators(out->path());
    records::TellUntilMended(
        QStringLiteral("ReplyReceived ") + shownFolder, n <= LastNumber,
        QStringLiteral("Replies cannot be handed on to the program that sent their messages: "
                       "every name from %1%2.CSV to %1%3.CSV in %4 is held by files of other "
                       "users (%5). Ask them, or whoever looks after %4, to move those files "
                       "out of it. The replies themselves are kept in the Replies log.")
            .arg(prefix)
            .arg(1)
            .arg(LastNumber)
            .arg(shownFolder, owners.join(QStringLiteral(", "))));
    if (n > LastNumber) {
        // Told above; the program log keeps each reply that was not handed on.
        records::detail::Step([&] {
            basGeneral::WriteProgramLog(
                QStringLiteral("clsReplyExport.Save every reply file name in %1 is held by "
                               "other users' files")
                    .arg(shownFolder),
                true);
        });
        return;
    }

    const QString file =
        folder + QStringLiteral("ReplyReceived_") + QString::number(n) + QStringLiteral(".CSV");
    records::detail::Step(
        [&] {
            writeExport(*out, prefix + QString::number(n) + QStringLiteral(".CSV"), ExportLine());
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
