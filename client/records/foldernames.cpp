#include "client/records/foldernames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "client/records/workingfolder.h"
#include "platform/base/filesystem.h"
#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/ui/notices.h"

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
        // Their daily backups, and a day's copy that failed its check, kept beside them.
        for (const char* bak : {"SMSLog.BAK", "Groups.BAK"}) own(bak);
        own("*.BAK.damaged-*");
        // Journals of rows the log database could not take yet, and what becomes of them.
        own("SMSLog*.journal*");
        // Text logs and the socket trace.
        for (const char* log :
             {"Client Send Log.TXT", "Client Send Errors.Txt", "Client Error Log.TXT",
              "SMS_Error_Log.TXT", "SMSOrlimar_Err_Log.TXT", "TrayControlErr.TXT", "SMSOrlimar.LOG",
              "MSOrlimarErr.log", "Activity.log"}) {
            own(log);
            // The log's lines before it last reached its size.
            own((QByteArray(log) + ".old").constData());
        }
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
        // The folder the other program takes them from.
        {QStringLiteral("Received"), NameKind::Folder, 0},
    };
    return names;
}

namespace {

struct HeldFolders {
    std::mutex lock;
    std::shared_ptr<const platform::files::SharedFolder> working;
    std::shared_ptr<const platform::files::SharedFolder> exchange;  // of `working`
    std::shared_ptr<const platform::files::SharedFolder> journals;  // of `journalsOf`
    std::shared_ptr<const platform::files::SharedFolder> journalsOf;
    QString journalProblem;
};

// The private folder of `working`'s journals; null with `problem` set when it cannot be had.
std::shared_ptr<const platform::files::SharedFolder> openJournalFolder(
    const platform::files::SharedFolder& working, QString& problem) {
    using platform::files::preparePrivateFolder;
    const QString data = userDataFolder();
    const QFileInfo dataInfo(data);
    if (!dataInfo.isDir() &&
        (!QDir().mkpath(dataInfo.absolutePath()) ||
         (::mkdir(QFile::encodeName(data).constData(), 0700) != 0 && errno != EEXIST))) {
        problem = QStringLiteral("%1 could not be made").arg(QDir::toNativeSeparators(data));
        return nullptr;
    }
    // The working folder as it is found now, whatever link or name led to it.
    QString key = QDir(working.path()).canonicalPath();
    if (key.isEmpty()) key = QDir(working.path()).absolutePath();
    const QString hashed = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
    // Another user who may change the data folder could remove the journals, rows not yet kept
    // anywhere else, between two starts.
    struct stat dataStatus {};
    // The user's own is made hers alone, as the data folder is when it is the working folder.
    if (::stat(QFile::encodeName(data).constData(), &dataStatus) == 0 &&
        dataStatus.st_uid == ::geteuid() && (dataStatus.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(data).constData(), 0700);
    if (::stat(QFile::encodeName(data).constData(), &dataStatus) == 0) {
        unsigned id = 0;
        const platform::files::OtherWriter writer =
            platform::files::otherWriterAt(QFile::encodeName(data), dataStatus, &id);
        if (writer != platform::files::OtherWriter::None) {
            problem = platform::files::otherWriterText(writer, dataStatus,
                                                       QDir::toNativeSeparators(data), id);
            return nullptr;
        }
    }
    platform::files::PreparedFolder top = preparePrivateFolder(data, QStringLiteral("Journals"));
    if (top.path.isEmpty()) {
        problem = top.refusal;
        return nullptr;
    }
    platform::files::PreparedFolder own = preparePrivateFolder(top.path, hashed);
    if (own.path.isEmpty()) {
        problem = own.refusal;
        return nullptr;
    }
    auto folder =
        std::make_shared<const platform::files::SharedFolder>(own.path, JournalFolderNames());
    struct stat st {};
    // Held by its descriptor from now on: checked there, not by its path again.
    if (!folder->isOpen() || !folder->statFolder(&st) || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        problem = QStringLiteral("%1 is not a folder only this user may open")
                      .arg(QDir::toNativeSeparators(own.path));
        return nullptr;
    }
    return folder;
}

HeldFolders& held() {
    static HeldFolders h;
    return h;
}

}  // namespace

std::shared_ptr<const platform::files::SharedFolder> WorkingFolderFiles() {
    HeldFolders& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    // Compared by what the folder is, not by its name: after a rename it is the same folder,
    // taken again from the current one only so that messages give its new name.
    const QString current = QDir::currentPath();
    if (!h.working || !h.working->isFolderAt(QStringLiteral(".")) || h.working->path() != current) {
        h.working = platform::files::SharedFolder::current(current, WorkingFolderNames());
        h.exchange.reset();
    }
    return h.working;
}

const std::vector<FolderName>& JournalFolderNames() {
    static const std::vector<FolderName> names = {
        {QStringLiteral("SMSLog*.journal*"), NameKind::Own, 0},
    };
    return names;
}

std::shared_ptr<const platform::files::SharedFolder> JournalFolderFiles() {
    const std::shared_ptr<const platform::files::SharedFolder> working = WorkingFolderFiles();
    HeldFolders& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    if (h.journalsOf != working) {
        h.journalsOf = working;
        h.journalProblem.clear();
        h.journals = openJournalFolder(*working, h.journalProblem);
        if (!h.journals) h.journals = working;
    }
    return h.journals;
}

QString JournalFolderProblem() {
    JournalFolderFiles();
    HeldFolders& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    return h.journalProblem;
}

std::shared_ptr<const platform::files::SharedFolder> WorkingExchangeFiles() {
    const std::shared_ptr<const platform::files::SharedFolder> working = WorkingFolderFiles();
    HeldFolders& h = held();
    const std::lock_guard<std::mutex> hold(h.lock);
    if (!h.exchange || h.working != working)
        h.exchange =
            std::make_shared<const platform::files::SharedFolder>(*working, ExchangeFolderNames());
    return h.exchange;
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
    if (const auto working = WorkingFolderFiles(); working->isFolderAt(resolved))
        placed.folder = working;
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
    if (!folder->openToAppend(name, f, why)) return false;
    // Years of lines: a log over its size goes aside as "<name>.old" (the one before it goes)
    // and starts again. Only the file just opened is moved, never one put under the name since.
    if (f.size() >= LogSizeLimit && folder->isFileAt(f.handle(), name) && setAside()) {
        f.close();
        return folder->openToAppend(name, f, why);
    }
    return true;
}

namespace {

const QString RefusedLogs = QStringLiteral("refused logs");
const QString LogsNotSetAside = QStringLiteral("logs not set aside");

}  // namespace

bool PlacedFile::setAside() const {
    const QString old = name + QStringLiteral(".old");
    QString why;
    bool clear = true;
    // Only the user's own older lines give way. Anything else under that name (a link, a folder,
    // another user's file) is left as it is, and the log is written on where it is.
    const platform::files::OpenedFile there = folder->open(old, O_RDONLY);
    if (there) {
        clear = folder->remove(old, &why, there.fd);
        ::close(there.fd);
    } else if (there.fault == platform::files::FileFault::ManyLinks) {
        // A second name of a file of the user's: the name goes, the file keeps its other one.
        clear = folder->remove(old, &why);
    } else if (there.fault != platform::files::FileFault::Missing) {
        clear = false;
        why = there.why;
    }
    // Never over a name someone put there meanwhile.
    if (clear && !folder->rename(name, old, &why)) clear = false;
    if (clear) {
        platform::ui::ForgetNotice(LogsNotSetAside, folder->shown(old));
        return true;
    }
    if (platform::ui::ClaimNotice(LogsNotSetAside, folder->shown(old)))
        platform::ui::PostNotice(
            {QString(), QStringLiteral("The log %1 has reached its size and could not be set "
                                       "aside as %2, so it is written on and keeps growing "
                                       "until this is put right. %3")
                            .arg(folder->shown(name), folder->shown(old), why)});
    return false;
}

bool PlacedFile::openLog(QFile& f) const {
    QString why;
    const bool opened = openToAppend(f, &why);
    if (!opened) NoteLogRefused(folder->shown(name), why);
    return opened;
}

QByteArray LogEntryCut(const QByteArray& bytes) {
    if (bytes.size() <= LogEntryLimit) return bytes;
    const QByteArray tail = QByteArrayLiteral(" [cut: %1 more bytes not kept]\n");
    // Room for the note and the count; a UTF-8 character's following bytes are never its start.
    qsizetype keep = LogEntryLimit - tail.size() - 20;
    while (keep > 0 && (uchar(bytes.at(keep)) & 0xC0) == 0x80) --keep;
    return bytes.left(keep) + QByteArray(tail).replace("%1", QByteArray::number(bytes.size() - keep));
}

bool PlacedFile::appendLog(QFile& f, const QByteArray& whole, QString* why, bool synced) const {
    if (!f.isOpen()) return false;
    const QByteArray bytes = LogEntryCut(whole);
    // A log made by this write is found after a power cut only once its name is on the disk.
    const bool made = f.size() == 0;
    errno = 0;
    bool written = f.write(bytes) == bytes.size();
    written = f.flush() && written;
    int error = written ? 0 : errno;
    QString cause = f.errorString();
    if (written && synced &&
        (::fdatasync(f.handle()) != 0 || (made && !folder->syncEntries()))) {
        written = false;
        error = errno;
        cause = QString::fromLocal8Bit(::strerror(errno));
    }
    f.close();
    written = written && f.error() == QFileDevice::NoError;
    if (written) return true;
    // A lost share or a failing disk is told as itself: asking after room would send her to
    // free space on a disk that has plenty.
    const QString fault = platform::files::folderWriteFault(error, folder->path());
    const QString text =
        fault.isEmpty()
            ? QStringLiteral("%1 could not take the lines written to it (%2).")
                  .arg(folder->shown(name), cause)
            : QStringLiteral("%1 could not take the lines written to it: %2.")
                  .arg(folder->shown(name), fault);
    if (why)
        *why = text;
    else
        NoteLogRefused(folder->shown(name), text);
    return false;
}

void BeginLogBatch() {
    platform::ui::ForgetNotices(RefusedLogs);
    platform::ui::ForgetNotices(LogsNotSetAside);
}

void NoteLogRefused(const QString& shown, const QString& why) {
    if (!platform::ui::ClaimNotice(RefusedLogs, shown)) return;
    platform::ui::PostNotice({QString(), QStringLiteral("The log %1 cannot be written, so what it "
                                                        "would record is lost until this is put "
                                                        "right. %2")
                                             .arg(shown, why)});
}

std::unique_ptr<platform::files::SharedFolder> ExchangeFolderFiles(const QString& path) {
    // The working folder as the exchange folder is the one entered at start, not its path.
    if (const auto working = WorkingFolderFiles(); working->isFolderAt(path))
        return std::make_unique<platform::files::SharedFolder>(*working, ExchangeFolderNames());
    return std::make_unique<platform::files::SharedFolder>(path, ExchangeFolderNames());
}

}  // namespace records
