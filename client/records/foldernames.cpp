#include "client/records/foldernames.h"

#include <QDir>
#include <mutex>

#include "platform/base/paths.h"

namespace records {

using platform::files::FolderName;
using platform::files::NameKind;

const std::vector<FolderName>& WorkingFolderNames() {
    static const std::vector<FolderName> names = [] {
        std::vector<FolderName> n;
        const auto own = [&](const char* pattern, qint64 limit = 0) {
            n.push_back({QString::fromUtf8(pattern), NameKind::Own, limit});
        };
        // Databases, with the side files SQLite makes beside them.
        for (const char* db : {"SMSLog.MDB", "Groups.MDB"})
            for (const char* side : {"", "-wal", "-shm", "-journal"})
                own((QByteArray(db) + side).constData());
        // Journals of rows the log database could not take yet, and what becomes of them.
        own("SMSLog*.journal*");
        // Text logs and the socket trace.
        for (const char* log :
             {"Client Send Log.TXT", "Client Send Errors.Txt", "Client Error Log.TXT",
              "SMS_Error_Log.TXT", "SMSOrlimar_Err_Log.TXT", "TrayControlErr.TXT", "SMSOrlimar.LOG",
              "MSOrlimarErr.log", "Activity.log"})
            own(log);
        // Exports of the Sent Items and Replies logs, and the printed error log.
        own("Sent_Msg_log_*.csv");
        own("Replies_log_*.csv");
        own("SMS Error Log.pdf");
        // Replies handed on to another program, when its folder text is a plain name prefix.
        own("*ReplyReceived_*.csv");
        // The reminder templates, the site's query and update settings, skins.
        own("Template1.TPL", readlimit::kTemplate);
        own("KivMsgTemplate.TXT", readlimit::kTemplate);
        own("SQLQuery.TXT", readlimit::kQuery);
        own("UpdateSettings.ini", readlimit::kSettings);
        own("*.sty", readlimit::kSkin);
        // Version-1 files, read once and renamed aside.
        for (const char* v1 : {"SMSOut", "SMSIN", "Contacts.DAT"}) own(v1, readlimit::kVersion1);
        for (const char* old : {"SMSOut.OLD", "SMSin.OLD", "Contacts.old"}) own(old);
        n.push_back({QStringLiteral("Updates"), NameKind::Folder, 0});
        return n;
    }();
    return names;
}

const std::vector<FolderName>& ExchangeFolderNames() {
    static const std::vector<FolderName> names = {
        // "Send*.csv" and "SilentSend*.csv", after the prefix of the exchange folder's setting.
        {QStringLiteral("*Send*.csv"), NameKind::Drop, readlimit::kPickup},
        // Claimed by this program while it is read.
        {QStringLiteral("*Send*.csv.taken"), NameKind::Drop, readlimit::kPickup},
        // Kept, not sent: a message left out, or a file refused for its form.
        {QStringLiteral("Refused *"), NameKind::Drop, 0},
        // Replies handed on to another program (its "Received" folder); ours, 0600.
        {QStringLiteral("*ReplyReceived_*.csv"), NameKind::Own, 0},
    };
    return names;
}

std::shared_ptr<const platform::files::SharedFolder> WorkingFolderFiles() {
    static std::mutex lock;
    static std::shared_ptr<const platform::files::SharedFolder> folder;
    const QString current = QDir::currentPath();
    const std::lock_guard<std::mutex> hold(lock);
    if (!folder || folder->path() != current)
        folder =
            std::make_shared<const platform::files::SharedFolder>(current, WorkingFolderNames());
    return folder;
}

PlacedFile PlaceFile(const QString& programPath) {
    QString p = programPath;
    p.replace(u'\\', u'/');
    // A drive letter names nothing here.
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) p = p.mid(2);
    const qsizetype slash = p.lastIndexOf(u'/');
    PlacedFile placed;
    placed.name = p.mid(slash + 1);
    const QString folder = slash < 0 ? QString() : p.left(slash);
    if (folder.isEmpty() && slash < 0) {
        placed.folder = WorkingFolderFiles();
        return placed;
    }
    // Only a folder named apart from the working folder is looked up, each part in any case.
    const QString resolved =
        platform::paths::resolve(folder.isEmpty() ? QStringLiteral("/") : folder);
    if (resolved == QDir::currentPath())
        placed.folder = WorkingFolderFiles();
    else
        placed.folder =
            std::make_shared<const platform::files::SharedFolder>(resolved, WorkingFolderNames());
    return placed;
}

bool PlacedFile::openToAppend(QFile& f, QString* why) const {
    if (!folder->isOpen() || name.isEmpty() || name == u'.' || name == QLatin1String("..")) {
        if (why)
            *why = QStringLiteral("%1 was not opened: its folder cannot be opened.")
                       .arg(folder->shown(name));
        return false;
    }
    return folder->openToAppend(name, f, why);
}

std::unique_ptr<platform::files::SharedFolder> ExchangeFolderFiles(const QString& path) {
    return std::make_unique<platform::files::SharedFolder>(path, ExchangeFolderNames());
}

}  // namespace records
