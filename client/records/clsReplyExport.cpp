#include "client/records/clsReplyExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <mutex>
#include <optional>

#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/notices.h"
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

// The exchange folder the Received folder lies in: the working folder's own descriptor when the
// setting is empty or names it.
std::shared_ptr<const platform::files::SharedFolder> exchangeFolder(const QString& setting) {
    const std::shared_ptr<const platform::files::SharedFolder> working =
        records::WorkingFolderFiles();
    const QString resolved = platform::paths::resolve(setting);
    if (setting.isEmpty() || working->isFolderAt(resolved)) return records::WorkingExchangeFiles();
    return records::ExchangeFolderFiles(resolved);
}

const QString ReceivedName = QStringLiteral("Received");

// Why what stands under "Received" in `base` may not be given the replies, naming whose it is;
// "" when it may (or nothing is there). A folder of the user's, root's or one the user may
// write as one of its group takes them; a link, or another user's folder that the user could
// write only because anyone may, was put there by someone else, and the replies (patients'
// answers) are not left where that user keeps them.
QString receivedRefusal(const platform::files::SharedFolder& base) {
    std::optional<struct stat> found;
    base.list([&](const QString& name, const struct stat& st) {
        if (platform::paths::sameName(name, ReceivedName)) found = st;
    });
    if (!found) return QString();
    const struct stat& st = *found;
    const bool own = st.st_uid == ::geteuid() || st.st_uid == 0;
    QString what;
    if (S_ISLNK(st.st_mode)) {
        what =
            QStringLiteral("a link that %1 put there").arg(platform::files::ownerText(st.st_uid));
    } else if (!S_ISDIR(st.st_mode)) {
        what = QStringLiteral("not a folder but a file of %1")
                   .arg(platform::files::ownerText(st.st_uid));
    } else if (!own) {
        const std::unique_ptr<platform::files::SharedFolder> sub =
            base.folder(ReceivedName, records::ExchangeFolderNames());
        const bool groupWrites =
            (st.st_mode & S_IWGRP) && sub->isOpen() && sub->sharingGroup().has_value();
        if (groupWrites) return QString();
        what = QStringLiteral("a folder of %1 that %2")
                   .arg(platform::files::ownerText(st.st_uid),
                        (st.st_mode & S_IWOTH) ? QStringLiteral("anyone may write")
                                               : QStringLiteral("you may not write"));
    } else {
        return QString();
    }
    return QStringLiteral(
               "Replies cannot be handed on to the program that sent their messages: %1 is %2. "
               "Ask %3, or whoever looks after %4, to remove it or to let your group write "
               "it. The replies themselves are kept in the Replies log.")
        .arg(QDir::toNativeSeparators(base.shown(base.spelled(ReceivedName))), what,
             platform::files::ownerText(st.st_uid), QDir::toNativeSeparators(base.path()));
}

// The Received folder, opened within the exchange folder `base` (a link there is not
// followed).
std::shared_ptr<const platform::files::SharedFolder> receivedFolder(
    const QString& setting, const std::shared_ptr<const platform::files::SharedFolder>& base) {
    static std::mutex lock;
    static QString heldFor;
    static std::shared_ptr<const platform::files::SharedFolder> heldWorking;
    static std::shared_ptr<const platform::files::SharedFolder> heldBase;
    static std::shared_ptr<const platform::files::SharedFolder> held;
    const std::shared_ptr<const platform::files::SharedFolder> working =
        records::WorkingFolderFiles();
    const std::lock_guard<std::mutex> hold(lock);
    // Kept only while it is still the folder under the name: the other program may rename it
    // aside and make a new one (or put one, or a link, in its place) at any time, and it reads
    // only the one under the name.
    if (held && held->isOpen() && heldFor == setting && heldWorking == working &&
        heldBase->stillHolds(ReceivedName, *held))
        return held;
    held = base->folder(ReceivedName, records::ExchangeFolderNames());
    heldBase = base;
    heldFor = setting;
    heldWorking = working;
    return held;
}

// Written whole under a new name beside it and renamed into place: the other program never
// reads half a line, and a link someone put at the name in the shared folder is replaced, not
// written through.
void writeExport(const platform::files::SharedFolder& folder, const QString& name,
                 const QString& text, bool forFolderGroup) {
    if (!folder.isOpen())
        throw platform::RuntimeError(platform::err::PathNotFound, QStringLiteral("Path not found"));
    QString why;
    // The Received folder's files are read by the other program, which may run as another user
    // of the folder's group; in the working folder the file is the user's alone, as its others.
    const bool saved = forFolderGroup ? folder.writeForFolderGroup(name, text.toUtf8(), &why)
                                      : folder.write(name, text.toUtf8(), &why);
    if (!saved) throw platform::RuntimeError(platform::err::PermissionDenied, why);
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
    std::shared_ptr<const platform::files::SharedFolder> out;
    if (plainPrefix) {
        out = records::WorkingFolderFiles();
    } else {
        const std::shared_ptr<const platform::files::SharedFolder> base = exchangeFolder(setting);
        // Told once, until it is mended; each reply not handed on leaves a line in the log.
        const QString refusal = receivedRefusal(*base);
        records::TellUntilMended(QStringLiteral("Received ") + base->path(), refusal.isEmpty(),
                                 QString(), refusal, false);
        if (!refusal.isEmpty()) {
            records::detail::Step([&] {
                basGeneral::WriteProgramLog(QStringLiteral("clsReplyExport.Save ") + refusal, true);
            });
            return;
        }
        out = receivedFolder(setting, base);
    }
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
        QStringLiteral("ReplyReceived ") + shownFolder, n <= LastNumber, QString(),
        QStringLiteral("Replies cannot be handed on to the program that sent their messages: "
                       "every name from %1%2.CSV to %1%3.CSV in %4 is held by files of other "
                       "users (%5). Ask them, or whoever looks after %4, to move those files "
                       "out of it. The replies themselves are kept in the Replies log.")
            .arg(prefix)
            .arg(1)
            .arg(LastNumber)
            .arg(shownFolder, owners.join(QStringLiteral(", "))),
        false);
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
            writeExport(*out, prefix + QString::number(n) + QStringLiteral(".CSV"), ExportLine(),
                        !plainPrefix);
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
