#include "client/reminders/pickuprun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include "client/messaging/hosts.h"
#include "client/messaging/outbox.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "client/records/keptoutbox.h"
#include "client/records/notices.h"
#include "client/records/sendlog.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderlog.h"
#include "platform/base/paths.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {

namespace {

// ---- The scan ---------------------------------------------------------------------------------

// A drop is claimed under its name and this suffix while it is read and kept.
const QString ClaimedSuffix = QStringLiteral(".taken");
// A claim on a file to review is taken up from a copy that stopped once it is this old: a copy
// at work lets its claim go within moments. (A silent file's claim is taken up at once: its
// messages are kept under a key the file's bytes give, so a copy racing for it keeps nothing
// twice.)
constexpr qint64 ReviewClaimLeftSeconds = 30;

bool isClaim(const QString& path) { return path.endsWith(ClaimedSuffix, Qt::CaseInsensitive); }

// The pickup folder is looked at on every tick of the background cycle; an idle tick costs one
// stat. The folder's path is found again (a look-up per folder level) only when its text or the
// current folder changes or what was seen of it changed, and a folder that held no pickup file
// (or is not there) is looked into again only once it, or the deepest folder of its path that
// is there, has changed.
class PickupFolder {
public:
    // The files of `folder` + "Send*.csv", then those of `folder` + "SilentSend*.csv", each in
    // name order, as the exchange folder's object lists them.
    std::array<QStringList, 2> files(const QString& folder) {
        const QString key = folder + u'|' + QDir::currentPath();
        if (key == key_ && nothingLastTime_ && unchanged()) return {};
        QString p = folder;
        p.replace(u'\\', u'/');
        const qsizetype slash = p.lastIndexOf(u'/');
        const QString prefix = p.mid(slash + 1);
        if (key != key_ || !isFolder(path_)) {
            if (slash < 0)
                path_ = QDir::currentPath();
            else
                path_ = slash == 0 ? QStringLiteral("/") : platform::paths::resolve(p.left(slash));
        }
        key_ = key;
        watched_ = path_;
        while (!isFolder(watched_) && watched_ != QFileInfo(watched_).path())
            watched_ = QFileInfo(watched_).path();
        std::array<QStringList, 2> found;
        everyName_.clear();
        if (watched_ == path_) {
            const std::unique_ptr<platform::files::SharedFolder> exchange =
                records::ExchangeFolderFiles(path_);
            const QString patterns[2] = {prefix + QStringLiteral("Send*.csv"),
                                         prefix + QStringLiteral("SilentSend*.csv")};
            // A claim a stopped copy left behind comes before the drops: a new drop of its
            // name cannot be claimed while it is there.
            std::array<QStringList, 2> claims;
            everyName_ = exchange->everyName();
            exchange->list([&](const QString& name, const struct stat& st) {
                for (int i = 0; i < 2; ++i) {
                    if (platform::paths::matchesName(patterns[i], name)) found[i] << name;
                    if (S_ISREG(st.st_mode) &&
                        platform::paths::matchesName(patterns[i] + ClaimedSuffix, name))
                        claims[i] << name;
                }
            });
            const QDir d(path_);
            for (int i = 0; i < 2; ++i) {
                for (QStringList* names : {&claims[i], &found[i]}) {
                    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
                        return a.compare(b, Qt::CaseInsensitive) < 0;
                    });
                    for (QString& f : *names) f = d.absoluteFilePath(f);
                }
                found[i] = claims[i] + found[i];
            }
        }
        // A change within the grain of the time stamps after this look may carry the same
        // stamp: such a stamp is not trusted, and the next tick looks again.
        nothingLastTime_ = found[0].isEmpty() && found[1].isEmpty() && stamp(watchedStamp_) &&
                           settled(watchedStamp_);
        return found;
    }

    // Every name the last listing found, pickup files or not.
    const QStringList& everyName() const { return everyName_; }

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed{};
    };
    static bool isFolder(const QString& path) {
        struct stat st {};
        return ::stat(platform::files::bytesOfName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool stamp(Stamp& out) const {
        struct stat st {};
        if (::stat(platform::files::bytesOfName(watched_).constData(), &st) != 0) return false;
        out = {st.st_dev, st.st_ino, st.st_mtim};
        return true;
    }
    static bool settled(const Stamp& s) {
        constexpr qint64 GrainNs = 2'000'000'000;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 age = (qint64(now.tv_sec) - s.changed.tv_sec) * 1'000'000'000 +
                           (now.tv_nsec - s.changed.tv_nsec);
        return age > GrainNs;
    }
    bool unchanged() const {
        Stamp now;
        return stamp(now) && now.device == watchedStamp_.device &&
               now.inode == watchedStamp_.inode &&
               now.changed.tv_sec == watchedStamp_.changed.tv_sec &&
               now.changed.tv_nsec == watchedStamp_.changed.tv_nsec;
    }

    QString key_;
    QString path_;
    QString watched_;
    Stamp watchedStamp_;
    bool nothingLastTime_ = false;
    QStringList everyName_;
};

PickupFolder& pickupFolder() {
    static PickupFolder folder;
    return folder;
}

// A file as it was handed on: a file that is still there unchanged on a later tick could not
// be claimed, and is not handed on again. Its node and last status change tell a new file of the
// same name, bytes and times (a prepared file copied in again) from the one handed on.
QString fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(platform::files::bytesOfName(path).constData(), &st) != 0) return path;
    return QStringLiteral("%1|%2|%3|%4.%5|%6.%7")
        .arg(QFileInfo(path).absoluteFilePath())
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

// How long a file must have been left alone before it is taken: longer than a writer pauses
// between pieces (a program appending a line at a time, closing the file after each, or a copy
// to a network share). The environment may set it (in milliseconds) where writers are slower.
qint64 writerPauseNs() {
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("ORLIMAR_PICKUP_QUIET_MS", &ok);
    return (ok && ms >= 0 ? ms : 5000) * 1'000'000;
}

// Whether the file's writer may still be at it: another program holds it open for writing
// (a read lease is refused), it changed within the writer's pause, or it does not end in a
// whole record (a line end) and changed within three such pauses. Taken now, whatever is
// written after would be cut off; it is taken on a later tick. `checked` gets the file as it
// was judged, for the claim to take that very file.
bool stillBeingWritten(const QString& path, struct stat* checked) {
    const QFileInfo info(path);
    const platform::files::OpenedFile f =
        records::ExchangeFolderFiles(info.absolutePath())->open(info.fileName(), O_RDONLY);
    if (!f) return false;  // the pickup names what is wrong with it
    // A read lease is refused while any descriptor of the file is open for writing. Should a
    // writer open it in the moment the lease is held, the break comes as SIGURG, which is
    // ignored unless handled, rather than SIGIO, which would end the program.
    bool busy = false;
    ::fcntl(f.fd, F_SETSIG, SIGURG);
    if (::fcntl(f.fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(f.fd, F_SETLEASE, F_UNLCK);
    else if (errno == EAGAIN)
        busy = true;
    struct stat st {};
    timespec now{};
    if (!busy && ::fstat(f.fd, &st) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        const qint64 age = (qint64(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                           (now.tv_nsec - st.st_mtim.tv_nsec);
        const qint64 pause = writerPauseNs();
        char last = '\n';
        const bool wholeRecord =
            st.st_size == 0 ||
            (::pread(f.fd, &last, 1, st.st_size - 1) == 1 &&
             (last == '\n' || last == '\r' || last == '\x1a' || last == '\0'));
        busy = age < (wholeRecord ? pause : 3 * pause);
        if (checked) *checked = st;
    }
    ::close(f.fd);
    return busy;
}

// Whether a claimed name (as `st` shows it) may be one this program made: in a sticky folder a
// drop can be renamed only by its owner, so there another user's claim is theirs, planted, and
// never taken up as a stopped copy's.
bool mayBeOurClaim(const platform::files::SharedFolder& folder, const struct stat& st) {
    struct stat f {};
    return st.st_uid == ::geteuid() || !folder.statFolder(&f) || !(f.st_mode & S_ISVTX);
}

// Whether the claim on `path` is old enough to be a stopped copy's (ReviewClaimLeftSeconds).
bool claimLeftBehind(const QString& path) {
    struct stat st {};
    timespec now{};
    if (::lstat(platform::files::bytesOfName(path).constData(), &st) != 0 ||
        ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return qint64(now.tv_sec) - st.st_ctim.tv_sec >= ReviewClaimLeftSeconds;
}

QSet<QString>& handedOver() {
    static QSet<QString> files;
    return files;
}

// Whether a failed system call failed for a reason that passes (the disk, the memory), not
// for the user's rights in the folder.
bool passingFault(int error) {
    switch (error) {
        case EIO:
        case EBUSY:
        case ENOSPC:
        case EDQUOT:
        case ENOMEM:
        case EINTR:
        case EAGAIN:
        case ESTALE:
            return true;
        default:
            return false;
    }
}

// The files whose claim the disk failed, with the error: each told once.
std::set<QString>& claimFaultsTold() {
    static std::set<QString> told;
    return told;
}

// A claimed file whose messages the database would not keep is read again this long after (the
// pickup's words say "each minute").
constexpr qint64 KeepAgainSeconds = 60;
// Those files, by identity: when each is read again.
QHash<QString, QDateTime>& keepAgainAt() {
    static QHash<QString, QDateTime> files;
    return files;
}

// The claims on files to review whose window is up in this copy: not taken up again while it is.
QHash<QString, QPointer<QWidget>>& onReview() {
    static QHash<QString, QPointer<QWidget>> claims;
    return claims;
}
bool underReview(const QString& claim) {
    const auto at = onReview().constFind(claim);
    return at != onReview().cend() && !at->isNull();
}

// The files found still being written, by path: since when, and whether the user was told.
struct Busy {
    QDateTime since;
    bool told = false;
};
QHash<QString, Busy>& busyFiles() {
    static QHash<QString, Busy> files;
    return files;
}

// The conflict copies named to the user, by drop and copy: named again only once gone and back.
QSet<QString>& toldHolds() {
    static QSet<QString> told;
    return told;
}

// Tells the user of a message file that waits.
void tellWaiting(const QString& text) {
    records::Tell(QStringLiteral("SMS Orlimar message file waits"), text);
}

// Tells the user of a file whose writer has kept at it too long.
void tellStillBeingWritten(const QString& path, bool review) {
    const QString text = review
                             ? QStringLiteral(
                                   "The message file %1 has been changing for over %2 minutes, so "
                                   "it is not sent yet; the files sent without review are no "
                                   "longer held back for it. Ask whoever runs the program that "
                                   "writes it to finish it or remove it.")
                                   .arg(platform::files::shownName(QDir::toNativeSeparators(path)))
                                   .arg(HeldBackSeconds / 60)
                             : QStringLiteral(
                                   "The message file %1 has been changing for over %2 minutes, so "
                                   "it is not sent yet. Ask whoever runs the program that writes "
                                   "it to finish it or remove it.")
                                   .arg(platform::files::shownName(QDir::toNativeSeparators(path)))
                                   .arg(HeldBackSeconds / 60);
    tellWaiting(text);
}

// ---- Other programs' copies and locks beside a drop ------------------------------------------

// The drop a sync client's conflict copy stands for (Syncthing's "<name>.sync-conflict-<date>-
// <time>-<device>.<ext>", Nextcloud's and ownCloud's "<name> (conflicted copy <date> <time>)
// .<ext>" and "<name>_conflict-<date>-<time>.<ext>", Dropbox's "<name> (<who>'s conflicted copy
// <date>).<ext>"); "" when `name` is no such copy.
QString conflictCopyOf(const QString& name) {
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral("^(.*)\\.sync-conflict-\\d{8}-\\d{6}(?:-[A-Z0-9]{7})?(\\.[^.]*)?$"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^(.*) \\([^()]*conflicted copy[^()]*\\)(\\.[^.]*)?$"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^(.*)_conflict-\\d{8}-\\d{6}(\\.[^.]*)?$"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression& form : forms)
        if (const QRegularExpressionMatch m = form.match(name); m.hasMatch())
            return m.captured(1) + m.captured(2);
    return {};
}

// An office program's lock file for the drop `name`: LibreOffice's ".~lock.<name>#", Microsoft
// Office's "~$<name>" (which drops the name's first letters when it is long).
bool isLockFileFor(const QString& lock, const QString& name) {
    using platform::paths::sameName;
    return sameName(lock, QStringLiteral(".~lock.") + name + u'#') ||
           sameName(lock, QStringLiteral("~$") + name) ||
           sameName(lock, QStringLiteral("~$") + name.mid(1)) ||
           sameName(lock, QStringLiteral("~$") + name.mid(2));
}

// What stands beside the drop `name` among the folder's `names` and holds it back.
struct HeldBy {
    QString conflictCopy;  // a sync client's conflict copy of it
    QString lockFile;      // an office program's lock file for it
};
HeldBy heldBy(const QString& name, const QStringList& names) {
    HeldBy held;
    for (const QString& other : names) {
        if (held.conflictCopy.isEmpty() && platform::paths::sameName(conflictCopyOf(other), name))
            held.conflictCopy = other;
        else if (held.lockFile.isEmpty() && isLockFileFor(other, name))
            held.lockFile = other;
    }
    return held;
}

// ---- What is remembered of files the user could not take ---------------------------------------

// Files the user could not take out of the folder (another user's file in a sticky folder,
// another program's folder): each is sent once and left there. What was sent is remembered
// across starts by the file's identity and content.
constexpr qsizetype RememberedUntaken = 1000;
const QString PickupSection = QStringLiteral("ExternalApp");

QStringList rememberedList(const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, key)
        .split(u' ', Qt::SkipEmptyParts);
}

// Adds `entry` to the list under `key`; false when it was there already.
bool rememberOnce(const QString& key, const QString& entry) {
    QStringList list = rememberedList(key);
    if (list.contains(entry)) return false;
    list << entry;
    if (list.size() > RememberedUntaken) list = list.mid(list.size() - RememberedUntaken);
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, key, list.join(u' '));
    return true;
}

QString digest(const QByteArray& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

// What was read of a file the user could not take, remembered across starts so that each of
// its records goes once, whatever its writer does to the file later: the device and node it
// lies on, how many bytes it held, a digest of those bytes, the line on which the last record
// read began, a digest of its path, the start and the day it was last read at, a digest of
// each record sent (a record repeated in the file as often as it is there), the line of a
// record left unfinished at its end and not named yet, and the file's birth where its file
// system keeps one. A record counts as sent only within the file it went from: the same node
// written again in place, or a file saved anew under its name that still begins with every
// byte read before. Entries written before the records were kept have four fields, or five
// with the path: the records through their last line went when the bytes they knew are still
// the file's first.
struct UntakenRead {
    QString node;
    qint64 size = 0;
    QString digest;
    qint64 lastLine = 0;
    QString path;
    qint64 start = 0;
    qint64 day = 0;
    QStringList records;
    qint64 unfinished = 0;
    QString birth;
    bool knowsRecords = true;

    static std::optional<UntakenRead> parse(const QString& entry) {
        const QStringList f = entry.split(u':');
        if (f.size() != 4 && f.size() != 5 && f.size() < 9) return std::nullopt;
        UntakenRead r;
        r.node = f[0];
        r.size = f[1].toLongLong();
        r.digest = f[2];
        r.lastLine = f[3].toLongLong();
        if (f.size() >= 5) r.path = f[4];
        r.knowsRecords = f.size() >= 9;
        if (r.knowsRecords) {
            r.start = f[5].toLongLong();
            r.day = f[6].toLongLong();
            r.records = f[7].split(u',', Qt::SkipEmptyParts);
            r.unfinished = f[8].toLongLong();
        }
        if (f.size() >= 10) r.birth = f[9];
        return r;
    }
    QString entry() const {
        QString e = QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8:%9")
                        .arg(node)
                        .arg(size)
                        .arg(digest)
                        .arg(lastLine)
                        .arg(path)
                        .arg(start)
                        .arg(day)
                        .arg(records.join(u','))
                        .arg(unfinished);
        if (!birth.isEmpty()) e += u':' + birth;
        return e;
    }
    // The same file as `other` remembered: its node, and its birth where both know one (a node
    // freed by a removed file may be a new file's).
    bool sameFile(const UntakenRead& other) const {
        return node == other.node &&
               (birth.isEmpty() || other.birth.isEmpty() || birth == other.birth);
    }
};
const QString UntakenReadsKey = QStringLiteral("SentUntakenFiles");
// The records remembered in all: past so many, the entries of files no longer there go first.
constexpr qsizetype RememberedRecordsInAll = 20000;
// A file not read at so many starts, over so many days, is gone: each start reads every file
// still there once, so one that is there is never so far behind.
constexpr qint64 GoneAfterStarts = 20;
constexpr qint64 GoneAfterDays = 60;

// The number of this start among those that read a file the user could not take.
qint64 thisStart() {
    static const qint64 start = [] {
        const QString key = QStringLiteral("UntakenStarts");
        const qint64 n =
            platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, key).toLongLong() + 1;
        platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, key, QString::number(n));
        return n;
    }();
    return start;
}

// A record as read, whatever line ends or quotes held it.
QString recordDigest(const PickupRecord& r) {
    const QString fields =
        QStringList{r.messageId, r.toPhone, r.toName, r.whenToSend, r.message}.join(QChar(0x1f));
    return digest(fields.toUtf8()).left(12);
}

// The digest of the first `size` bytes of the file open on `fd`; "" when fewer can be read.
QString prefixDigest(int fd, qint64 size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0; at < size;) {
        const std::size_t want = std::size_t(std::min<qint64>(piece.size(), size - at));
        const ssize_t n = ::pread(fd, piece.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return QString();
        hash.addData(QByteArrayView(piece.constData(), n));
        at += n;
    }
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// Whether the file `now` is no longer as it was `then`: its size or its last change moved.
bool changedSince(const struct stat& now, const struct stat& then) {
    return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != then.st_mtim.tv_nsec;
}

QString nodeOf(const struct stat& st) {
    return QStringLiteral("%1-%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

// When the file open on `fd` was made, where its file system keeps that; "" where not.
QString birthOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return QString();
    return QStringLiteral("%1.%2").arg(qlonglong(sx.stx_btime.tv_sec)).arg(sx.stx_btime.tv_nsec);
}

// What is known of a file the user could not take before it is read again.
struct UntakenPlan {
    bool known = false;       // read before, as this file
    bool unchanged = false;   // its bytes are those read before
    UntakenRead was;          // as remembered
    UntakenRead now;          // to remember once read: what it is now, what was sent
    qint64 sentThrough = 0;   // an entry of the older form: the records through here went
    qint64 namedThrough = 0;  // the records and lines refused up to here were named
};

UntakenPlan untakenPlan(int fd, const QString& path) {
    UntakenPlan plan;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return plan;
    plan.now.node = nodeOf(st);
    plan.now.birth = birthOf(fd);
    plan.now.size = qint64(st.st_size);
    plan.now.digest = prefixDigest(fd, st.st_size);
    plan.now.path = digest(platform::files::bytesOfName(QFileInfo(path).absoluteFilePath()));
    plan.now.start = thisStart();
    plan.now.day = QDate::currentDate().toJulianDay();
    std::optional<UntakenRead> byNode, byPath;
    for (const QString& entry : rememberedList(UntakenReadsKey)) {
        std::optional<UntakenRead> r = UntakenRead::parse(entry);
        if (!r) continue;
        if (r->sameFile(plan.now)) {
            byNode = r;
        } else if (!r->path.isEmpty() && r->path == plan.now.path) {
            byPath = r;  // the newest
        }
    }
    // The file it is: first the one whose bytes it still begins with, then the one of its node
    // written again in place. Another file under its name that does not begin with what was
    // read of the old one is a new file: a record in it like one sent from the old one is a
    // message of its own.
    const auto grown = [&](const std::optional<UntakenRead>& r) {
        return r && r->size <= plan.now.size && prefixDigest(fd, r->size) == r->digest;
    };
    bool isGrown = true;
    std::optional<UntakenRead> was;
    if (grown(byNode)) {
        was = byNode;
    } else if (grown(byPath)) {
        was = byPath;
    } else {
        isGrown = false;
        if (byNode && byNode->knowsRecords) was = byNode;
    }
    if (!was) return plan;
    plan.known = true;
    plan.was = *was;
    plan.unchanged = isGrown && was->size == plan.now.size;
    plan.now.records = was->records;
    plan.now.lastLine = was->lastLine;
    plan.now.unfinished = was->unfinished;
    if (!was->knowsRecords) plan.sentThrough = was->lastLine;
    if (isGrown) plan.namedThrough = was->lastLine;
    return plan;
}

// Remembers what was read of an untaken file, in place of what was remembered of it. Past the
// bounds, the oldest entries of files no longer in `folder` go; an entry of a file still there
// never does, whatever others leave there, or its messages would go again.
void rememberUntakenRead(const UntakenRead& read, const platform::files::SharedFolder& folder) {
    QSet<QString> present;
    folder.list([&](const QString&, const struct stat& st) {
        if (S_ISREG(st.st_mode)) present.insert(nodeOf(st));
    });
    QStringList list = rememberedList(UntakenReadsKey);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QString& e) {
                                  const std::optional<UntakenRead> r = UntakenRead::parse(e);
                                  if (!r || r->sameFile(read)) return true;
                                  return r->knowsRecords && !present.contains(r->node) &&
                                         read.start - r->start > GoneAfterStarts &&
                                         read.day - r->day > GoneAfterDays;
                              }),
               list.end());
    list << read.entry();
    const auto recordsOf = [](const QString& e) {
        const std::optional<UntakenRead> r = UntakenRead::parse(e);
        return r ? qsizetype(r->records.size()) : 0;
    };
    qsizetype records = 0;
    for (const QString& e : list) records += recordsOf(e);
    for (qsizetype i = 0; i < list.size() - 1 &&
                          (list.size() > RememberedUntaken || records > RememberedRecordsInAll);) {
        const std::optional<UntakenRead> r = UntakenRead::parse(list[i]);
        if (r && present.contains(r->node)) {
            ++i;
            continue;
        }
        records -= recordsOf(list[i]);
        list.removeAt(i);
    }
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, UntakenReadsKey,
                                    list.join(u' '));
}

// Gives the file `name` a free name beside it that neither "Send*.csv" nor "SilentSend*.csv"
// matches, after the name it was dropped under; where it is now.
QString keep(const platform::files::SharedFolder& folder, const QString& name,
             const QString& dropped) {
    const QFileInfo info(dropped);
    for (int n = 1; n < 1000; ++n) {
        const QString kept = n == 1 ? QStringLiteral("Refused %1").arg(info.fileName())
                                    : QStringLiteral("Refused %1 (%2).%3")
                                          .arg(info.completeBaseName())
                                          .arg(n)
                                          .arg(info.suffix());
        if (folder.rename(name, kept, nullptr)) return folder.shown(kept);
        if (!folder.exists(kept)) break;
    }
    return folder.shown(folder.spelled(name));
}

// The run a file's messages are kept as: the file as it is read (its node, birth, last change,
// size and bytes), the same for every copy that reads it, before or after a stop, and another
// for a new file of the same name and bytes.
QString runKeyOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QString();
    return QStringLiteral("%1|%2|%3|%4.%5|%6|%7")
        .arg(PickupRunKind, nodeOf(st), birthOf(fd))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_size))
        .arg(prefixDigest(fd, st.st_size));
}

// ---- Reading a file ---------------------------------------------------------------------------

// What came of reading a file.
struct Loaded {
    std::vector<PickupMessage> messages;  // laid out, to go
    QString told;                         // what the user is told of it; "" when nothing
    bool alreadySent = false;             // a file the user cannot take, dealt with before
    bool whole = false;                   // every record of it goes: letting it go removes it
    bool unread = false;                  // the file could not be read to its end
    bool changedWhileRead = false;        // written to while it was read: nothing of it taken
    QString runKey;                       // the run its messages are kept as
    QString leftOut;                      // the records left out, named; "" when none
    // Lets the file go once its messages are kept or shown; what the user is told of it.
    std::function<QString()> settle;
};

// What the record sends, its text with the service's line breaks.
OutgoingMessage outgoingOf(const PickupRecord& r) {
    OutgoingMessage m;
    m.toPhone = r.toPhone;
    m.toName = r.toName;
    m.message = ServiceMessageText(r.message);
    m.deliverAt = WhenToSendMoment(r.whenToSend).value_or(QDateTime());
    m.externalId = r.messageId;
    return m;
}

// The messages of the records, each with a fresh message id, laid out by the gate; the records
// it stops are named in `stopped` by their lines.
std::vector<PickupMessage> layOut(const std::vector<PickupRecord>& read, const QString& shownName,
                                  qint64 namedThrough, QStringList& stopped) {
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    std::vector<MSMS::MessageRecord> records;
    records.reserve(read.size());
    for (const PickupRecord& r : read) records.push_back(MSMS::RecordOf(outgoingOf(r), account));
    MSMS::LaidOut laid = MSMS::LayOutMessages(std::move(records));
    std::vector<PickupMessage> out;
    out.reserve(laid.records.size());
    std::size_t refusal = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const PickupRecord& r = read[i];
        if (refusal < laid.refused.size() && laid.refused[refusal].index == int(i)) {
            const QString& why = laid.refused[refusal++].why;
            // Named at an earlier read of the same file.
            if (r.line <= namedThrough) continue;
            stopped << (r.messageId.isEmpty()
                            ? QStringLiteral("Line %1 of %2: %3").arg(r.line).arg(shownName, why)
                            : QStringLiteral("Line %1 of %2 (message %3): %4")
                                  .arg(r.line)
                                  .arg(shownName, r.messageId, why));
            continue;
        }
        out.push_back({r, std::move(laid.records[next++])});
    }
    return out;
}

Loaded load(const platform::files::SharedFolder& folder, const QString& name, const QString& shown,
            bool review, bool untakenFile) {
    Loaded result;
    // Another program's file may be another user's, but only a regular file of one name and
    // of a message file's size is read; one refused for its form is kept, never deleted, so a
    // writer that put it there another way loses nothing.
    // A file that cannot be read whole is kept and nothing of it is sent; one that cannot be
    // taken from its folder stays refused: it is named once, not at every scan.
    const auto refuseWhole = [&](const QString& why) {
        if (untakenFile) {
            result.alreadySent = !rememberOnce(QStringLiteral("SentUntaken"),
                                               digest((shown + u'\n' + why).toUtf8()));
            if (result.alreadySent) return result;
        }
        result.told = QStringLiteral("%1 Nothing was sent from it; it is kept as %2.")
                          .arg(why, QDir::toNativeSeparators(keep(folder, name, shown)));
        records::AppendSendLog(QString(), 0, result.told);
        return result;
    };
    const platform::files::OpenedFile opened = folder.open(name, O_RDONLY);
    if (!opened) {
        if (opened.fault == platform::files::FileFault::Missing) return result;
        return refuseWhole(opened.why);
    }
    std::optional<UntakenPlan> untaken;
    PickupReading reading;
    reading.codePage = PickupCodePage();
    QStringList earlier;  // the records sent before, each passed over once
    bool nameUnfinished = false;
    if (untakenFile) {
        untaken = untakenPlan(opened.fd, shown);
        if (untaken->unchanged) {
            // Nothing was added; a record left unfinished at its end is left so by its writer,
            // and named now, once.
            nameUnfinished = untaken->was.unfinished > 0;
            if (!nameUnfinished) {
                result.alreadySent = true;
                if (untaken->was.knowsRecords && untaken->now.entry() != untaken->was.entry())
                    rememberUntakenRead(untaken->now, folder);  // seen at this start
                ::close(opened.fd);
                return result;
            }
        }
        if (!untaken->known)
            LogNote(QStringLiteral("Message file %1 could not be taken from its folder; it is "
                                   "sent once and then left there.")
                        .arg(shown));
        earlier = untaken->now.records;
        reading.namedThrough = untaken->namedThrough;
        reading.holdUnfinished = !nameUnfinished;
        reading.readBefore = [&](const PickupRecord& r) {
            const QString d = recordDigest(r);
            if (r.line > untaken->sentThrough) return earlier.removeOne(d);
            // Sent by a version that kept no records: known by its content from now on.
            untaken->now.records << d;
            return true;
        };
    }
    // The name is removed only while it is still the file read.
    const auto read =
        std::shared_ptr<int>(new int(::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0)), [](int* fd) {
            if (*fd >= 0) ::close(*fd);
            delete fd;
        });
    result.runKey = runKeyOf(*read);
    const QString shownName = platform::files::shownName(QFileInfo(shown).fileName());
    struct stat before {};
    ::fstat(*read, &before);
    PickupFile file = ReadPickupFile(opened.fd, shownName, reading);
    // Written to while it was read: what was read may end anywhere. It is looked at again.
    if (struct stat after {}; ::fstat(*read, &after) != 0 || changedSince(after, before)) {
        result.changedWhileRead = true;
        return result;
    }
    if (!file.unread.isEmpty()) {
        result.unread = true;
        return refuseWhole(file.unread + u'.');
    }
    QStringList stopped = file.stopped;
    result.messages = layOut(file.records, shownName, reading.namedThrough, stopped);
    result.whole = file.refused.isEmpty() && stopped.isEmpty() && !nameUnfinished;
    std::optional<UntakenRead> rememberOnceKept;
    if (untaken) {
        // Remembered before a message goes, so that nothing is sent twice, whatever happens;
        // only what goes counts, so lines refused, in this file or in others, push nothing out.
        UntakenRead& now = untaken->now;
        for (const PickupMessage& m : result.messages) now.records << recordDigest(m.read);
        now.lastLine = std::max(file.lastLine, untaken->sentThrough);
        now.unfinished = file.unfinishedLine;
        // A file that gave nothing to send or name (empty, or filler alone) needs no entry: it
        // is read again at the next start, and again gives nothing. One with messages is
        // remembered once they are kept: a stop before that reads it again, and finds them
        // kept under the same key.
        if (!result.messages.empty())
            rememberOnceKept = now;
        else if (untaken->known || !stopped.isEmpty() || !file.refused.isEmpty() ||
                 file.unfinishedLine > 0)
            rememberUntakenRead(now, folder);
        // Its writer may be at it yet: a later scan tells whether it was left so.
        if (file.unfinishedLine > 0) LookAgainAtPickupFile(shown);
        if (untaken->known && result.messages.empty() && file.refused.isEmpty() &&
            stopped.isEmpty()) {
            // Nothing was added since it was read but filler, rows sent before or a record
            // not yet finished.
            result.alreadySent = true;
            return result;
        }
    }
    // What was left out, named.
    if (!nameUnfinished && (!file.refused.isEmpty() || !stopped.isEmpty())) {
        const QString others =
            review ? QStringLiteral("listed for sending") : QStringLiteral("sent");
        if (stopped.isEmpty()) {
            result.leftOut = QStringLiteral("%1: %2 left out and the other messages are %3.")
                                 .arg(file.refused,
                                      file.refusedCount == 1 ? QStringLiteral("that message is")
                                                             : QStringLiteral("those messages are"),
                                      others);
        } else {
            QStringList why = stopped;
            if (!file.refused.isEmpty()) why.prepend(file.refused + u'.');
            const std::size_t left = file.refusedCount + std::size_t(stopped.size());
            result.leftOut = QStringLiteral("%1\r\n%2 left out and the other messages are %3.")
                                 .arg(why.join(QStringLiteral("\r\n")),
                                      left == 1 ? QStringLiteral("That message is")
                                                : QStringLiteral("Those messages are"),
                                      others);
        }
    }
    // Once the messages are kept (or shown), the file is let go: removed when all of it went,
    // else kept under a name the scan passes over so that the others are not sent again.
    result.settle = [&folder, name, shown, read, before, rememberOnceKept, nameUnfinished,
                     leftOut = result.leftOut, stopped]() -> QString {
        if (rememberOnceKept) rememberUntakenRead(*rememberOnceKept, folder);
        QString told;
        if (nameUnfinished) {
            // Every other record was dealt with before, and the file stays as its writer left it.
            told = QStringLiteral(
                       "%1\r\nNothing from that line on has been sent; should its writer "
                       "finish that message, it is sent then.")
                       .arg(stopped.join(QStringLiteral("\r\n")));
            records::AppendSendLog(QString(), 0, told);
            return told;
        }
        // A file written to after it was read holds more than went: it is kept, never removed.
        if (struct stat now {}; ::fstat(*read, &now) == 0 && changedSince(now, before)) {
            told = QStringLiteral(
                       "%1 was written to after it was taken: the messages read from it are "
                       "%2, what was written after them is not, and the file is kept as %3.")
                       .arg(QFileInfo(shown).fileName(),
                            leftOut.isEmpty() ? QStringLiteral("sent")
                                              : QStringLiteral("dealt with as said"),
                            QDir::toNativeSeparators(keep(folder, name, shown)));
            records::AppendSendLog(QString(), 0, told);
            return leftOut.isEmpty() ? told : leftOut + QStringLiteral("\r\n") + told;
        }
        if (leftOut.isEmpty()) {
            folder.remove(name, nullptr, *read);
            return told;
        }
        told = leftOut + QStringLiteral(" The file is kept as %1.")
                             .arg(QDir::toNativeSeparators(keep(folder, name, shown)));
        records::AppendSendLog(QString(), 0, told);
        return told;
    };
    return result;
}

}  // namespace

std::optional<PickedFile> NextPickupFile() {
    QString folder = platform::settings::GetSetting(MSMS::SettingsApp, PickupSection,
                                                    QStringLiteral("Folder"), QString());
    if (folder.isEmpty()) folder = records::StartFolder();
    if (folder.size() > 1) {
        if (!folder.endsWith(u'\\') && !folder.endsWith(u'/')) folder += u'\\';
        folder += QStringLiteral("Send\\");
    }
    // Files that stayed behind after their hand-over are passed over, so the ones after them
    // are not held back; only those still there are remembered.
    QSet<QString> stillThere;
    QHash<QString, Busy> stillBusy;
    QHash<QString, QDateTime> stillToKeep;
    std::optional<PickedFile> next;
    std::optional<QString> nextIdentity;
    // A file to review that is still being written holds back the silent ones too: they go
    // only when no file to review waits, or once its writer has kept at it too long.
    bool reviewWaits = false;
    const QDateTime now = Now();
    const std::array<QStringList, 2> files = pickupFolder().files(folder);
    const QStringList& names = pickupFolder().everyName();
    QSet<QString> stillTold;
    // Named once while it stands.
    const auto tellOnce = [&](const QString& key, const QString& text) {
        stillTold.insert(key);
        if (!toldHolds().contains(key)) tellWaiting(text);
    };
    for (const bool review : {true, false}) {
        for (const QString& f : files[review ? 0 : 1]) {
            if (review && isClaim(f) && (underReview(f) || !claimLeftBehind(f))) continue;
            const QFileInfo info(f);
            const QString dropName =
                isClaim(f) ? info.fileName().chopped(ClaimedSuffix.size()) : info.fileName();
            const auto shown = [&](const QString& name) {
                return platform::files::shownName(
                    QDir::toNativeSeparators(info.dir().filePath(name)));
            };
            // A sync client's conflict copy is another version of a drop, never a drop of its
            // own: sent too, every message would go twice.
            if (const QString of = conflictCopyOf(dropName); !of.isEmpty()) {
                // Beside its file, it is named with it.
                if (std::any_of(names.cbegin(), names.cend(), [&](const QString& n) {
                        return platform::paths::sameName(n, of);
                    }))
                    continue;
                tellOnce(f, QStringLiteral("%1 is a sync client's conflict copy of the message "
                                           "file %2, so its messages are not sent. Remove the "
                                           "copy that is wrong; to send this one, rename it to "
                                           "%2.")
                                .arg(shown(dropName), platform::files::shownName(of)));
                continue;
            }
            if (isClaim(f)) {
                const std::unique_ptr<platform::files::SharedFolder> exchange =
                    records::ExchangeFolderFiles(info.absolutePath());
                if (struct stat st {};
                    ::lstat(platform::files::bytesOfName(f).constData(), &st) == 0 &&
                    !mayBeOurClaim(*exchange, st)) {
                    tellOnce(f, QStringLiteral("%1 was put in the shared folder by another user, "
                                               "%2; it is not a message file of yours and is "
                                               "not sent. Ask them to remove it.")
                                    .arg(shown(info.fileName()),
                                         platform::files::ownerText(st.st_uid)));
                    continue;
                }
            }
            const HeldBy held = heldBy(dropName, names);
            if (!held.conflictCopy.isEmpty()) {
                tellOnce(f + u'|' + held.conflictCopy,
                         QStringLiteral("The message file %1 has a sync client's conflict copy "
                                        "beside it, %2: either may hold the messages meant to go, "
                                        "so neither is sent. Remove the one that is wrong and the "
                                        "other is sent (renamed to %3 if it is the copy).")
                             .arg(shown(dropName), shown(held.conflictCopy),
                                  platform::files::shownName(dropName)));
                continue;
            }
            const QString id = fileIdentity(f);
            if (handedOver().contains(id)) {
                stillThere.insert(id);
                continue;
            }
            if (const auto again = keepAgainAt().constFind(id);
                again != keepAgainAt().cend() && now < *again) {
                stillToKeep.insert(id, *again);
                continue;
            }
            if (next || (!review && reviewWaits)) {
                // Not looked at this time: how long it has been written keeps counting.
                if (const auto b = busyFiles().constFind(f); b != busyFiles().cend())
                    stillBusy.insert(f, *b);
                continue;
            }
            // Open in an office program: what she saves there comes as another file, so this
            // one waits until the program lets it go.
            if (!held.lockFile.isEmpty()) {
                Busy busy = busyFiles().value(f, Busy{now, false});
                if (busy.since.secsTo(now) >= HeldBackSeconds && !busy.told) {
                    busy.told = true;
                    tellWaiting(QStringLiteral("The message file %1 has been open in another "
                                               "program for over %2 minutes (its lock file %3 "
                                               "stands), so it is not sent yet. It is sent once "
                                               "that program closes it.")
                                    .arg(shown(dropName))
                                    .arg(HeldBackSeconds / 60)
                                    .arg(shown(held.lockFile)));
                }
                stillBusy.insert(f, busy);
                continue;
            }
            if (struct stat checked {}; !stillBeingWritten(f, &checked)) {
                next = PickedFile{f, review, checked.st_dev, checked.st_ino,
                                  qint64(checked.st_size), checked.st_mtim};
                nextIdentity = id;
                continue;
            }
            // Its writer is at it: held back a while, then named, once.
            Busy busy = busyFiles().value(f, Busy{now, false});
            const bool overdue = busy.since.secsTo(now) >= HeldBackSeconds;
            if (overdue && !busy.told) {
                busy.told = true;
                tellStillBeingWritten(f, review);
            }
            stillBusy.insert(f, busy);
            if (review && !overdue) reviewWaits = true;
        }
    }
    handedOver() = std::move(stillThere);
    busyFiles() = std::move(stillBusy);
    keepAgainAt() = std::move(stillToKeep);
    toldHolds() = std::move(stillTold);
    if (!next) return std::nullopt;
    handedOver().insert(*nextIdentity);
    return next;
}

void LookAgainAtPickupFile(const QString& path) { handedOver().remove(fileIdentity(path)); }

namespace {

std::function<void(const char*)>& stepWatch() {
    static std::function<void(const char*)> watch;
    return watch;
}
void step(const char* name) {
    if (stepWatch()) stepWatch()(name);
}

void registerPickupRuns() {
    static const bool once = [] {
        OutboxRun::RegisterKind(
            PickupRunKind,
            {QStringLiteral("Message files"), QStringLiteral("messages from message files"),
             QStringLiteral("These messages from message files were not sent"),
             QStringLiteral("The file stays in the folder and is read again each minute until "
                            "the database takes them.")});
        return true;
    }();
    (void)once;
}

// The pickup's kept runs a stop or the service left unfinished are taken up at the first scan,
// and every quarter minute after it: another copy in the folder may have stopped meanwhile.
void resumeKeptRuns() {
    static QElapsedTimer since;
    if (since.isValid() && since.elapsed() < 15000) return;
    since.start();
    registerPickupRuns();
    OutboxRun::ResumeWaiting(PickupRunKind, SendContext());
}

}  // namespace

void SetPickupStepWatch(std::function<void(const char* step)> watch) {
    stepWatch() = std::move(watch);
}

namespace {

// The message of the record `r` as it is kept: which record (its line in the file, and the
// writer's own id for it) and what goes.
RunMessage runMessageOf(const PickupRecord& r, const OutgoingMessage& goes) {
    RunMessage k;
    k.sourceKind = QStringLiteral("file record");
    k.sourceKey = QStringLiteral("%1|%2").arg(r.line).arg(r.messageId);
    k.message = goes;
    // The file names no moment after which its message is worthless: a day after the moment it
    // was to go, or after it was taken.
    k.expiresAt = goes.deliverAt.isValid() ? goes.deliverAt.addDays(1) : Now().addDays(1);
    return k;
}

}  // namespace

RunStart HandToSender(const QString& key, const std::vector<PickupMessage>& messages) {
    registerPickupRuns();
    std::vector<RunMessage> kept;
    kept.reserve(messages.size());
    for (const PickupMessage& m : messages) {
        const PickupRecord& r = m.read;
        kept.push_back(runMessageOf(r, outgoingOf(r)));
    }
    return OutboxRun::Start(key, PickupRunKind, kept, SendContext());
}

RunStart SendReviewed(const QString& key, const std::vector<PickupMessage>& messages,
                      const QDateTime& sendAt, int timeZone) {
    registerPickupRuns();
    std::vector<RunMessage> kept;
    kept.reserve(messages.size());
    for (const PickupMessage& m : messages) {
        OutgoingMessage goes = MSMS::OutgoingOf(m.message);
        goes.deliverAt =
            sendAt.isValid() ? sendAt : WhenToSendMoment(m.read.whenToSend).value_or(QDateTime());
        goes.timeZone = sendAt.isValid() ? timeZone : 0;
        kept.push_back(runMessageOf(m.read, goes));
    }
    // A file shown without a run of its own is sent as a run of its own all the same.
    const RunStart started =
        OutboxRun::Start(key.isEmpty() ? OutboxRun::NewKey(PickupRunKind) : key, PickupRunKind,
                         kept, SendContext(), MSMS::BatchOptions{3, true, true, true});
    if (started != RunStart::Failed) step("kept");
    return started;
}

void TakePickupFile(const PickedFile& picked) {
    records::BeginLogBatch();
    try {
        const QFileInfo info(picked.path);
        // Shared with the review window, which lets the file go once she is done with it.
        const std::shared_ptr<platform::files::SharedFolder> folder =
            records::ExchangeFolderFiles(info.absolutePath());
        const QString name = info.fileName();
        Loaded loaded;
        QString folderKeepsFiles;
        QString claim;  // the file's name while it is claimed
        // The name it is claimed under. One another user planted in a sticky folder is no claim
        // of ours: the claim goes under a free name beside it.
        QString claimed = name + ClaimedSuffix;
        for (int n = 2; n < 10; ++n) {
            struct stat st {};
            if (::lstat(platform::files::bytesOfName(info.dir().filePath(claimed)).constData(),
                        &st) != 0 ||
                mayBeOurClaim(*folder, st))
                break;
            claimed = QStringLiteral("%1 (%2).%3%4")
                          .arg(info.completeBaseName())
                          .arg(n)
                          .arg(info.suffix(), ClaimedSuffix);
        }
        step("claiming");
        int refused = 0;  // why the claim's rename failed
        const auto claimIt = [&] {
            errno = 0;
            if (folder->rename(name, claimed, nullptr)) return true;
            refused = errno;
            return false;
        };
        if (isClaim(name)) {
            // Left by a copy that stopped before it let the file go: whatever of it was kept
            // is found under the same key.
            const QString dropped = name.left(name.size() - ClaimedSuffix.size());
            claim = picked.path;
            loaded = load(*folder, name, info.dir().filePath(dropped), picked.review, false);
        } else if (claimIt()) {
            // The claim takes the file the scan found finished, or none: another file put under
            // the name since (a writer saving anew) is given its name back and waited for.
            struct stat st {};
            const QByteArray claimedPath = platform::files::bytesOfName(info.dir().filePath(claimed));
            if (picked.size >= 0 &&
                (::lstat(claimedPath.constData(), &st) != 0 || st.st_dev != picked.device ||
                 st.st_ino != picked.inode || st.st_size != picked.size ||
                 st.st_mtim.tv_sec != picked.changed.tv_sec ||
                 st.st_mtim.tv_nsec != picked.changed.tv_nsec)) {
                folder->rename(claimed, name, nullptr);
                return;
            }
            step("claimed");
            claim = info.dir().filePath(claimed);
            loaded = load(*folder, claimed, picked.path, picked.review, false);
            if (loaded.changedWhileRead) {
                folder->rename(claimed, name, nullptr);
                return;
            }
        } else if (!folder->exists(name)) {
            return;  // another copy of the program took it first
        } else if (struct stat st{};
                   ::lstat(platform::files::bytesOfName(info.dir().filePath(claimed)).constData(), &st) == 0 &&
                   S_ISREG(st.st_mode)) {
            // An earlier drop of its name is still claimed: that one is taken first.
            LookAgainAtPickupFile(picked.path);
            return;
        } else if (passingFault(refused)) {
            // The disk failed the rename, not the folder's rights: taken at the next scan.
            LookAgainAtPickupFile(picked.path);
            if (claimFaultsTold().insert(fileIdentity(picked.path) + u'|' +
                                         QString::number(refused)).second)
                tellWaiting(QStringLiteral("The message file %1 could not be taken for sending: %2. "
                                           "Nothing of it was sent; it is tried again at the next "
                                           "scan, every few seconds.")
                                .arg(platform::files::shownName(
                                         QDir::toNativeSeparators(picked.path)),
                                     QString::fromLocal8Bit(::strerror(refused))));
            return;
        } else {
            loaded = load(*folder, name, picked.path, picked.review, true);
            if (loaded.alreadySent) return;
            if (rememberOnce(QStringLiteral("UntakenFoldersTold"),
                             digest(platform::files::bytesOfName(info.absolutePath()))))
                folderKeepsFiles = QStringLiteral(
                                       "The folder %1 does not let you take the message files "
                                       "other programs leave there. Each file is sent once "
                                       "and left there; to have them removed once sent, ask "
                                       "the folder's owner to let you rename files in it.")
                                       .arg(QDir::toNativeSeparators(info.absolutePath()));
        }
        if (loaded.alreadySent || loaded.changedWhileRead) return;
        // An unattended file's messages are kept before the file is let go, so that a stop at
        // any moment loses none and sends none twice. Messages that could not be kept leave
        // the file claimed: it is read again a while later, as the box said.
        if (!picked.review && !loaded.messages.empty()) {
            if (HandToSender(loaded.runKey, loaded.messages) == RunStart::Failed) {
                const QString id =
                    fileIdentity(info.dir().filePath(isClaim(name) ? name : claimed));
                handedOver().remove(id);
                keepAgainAt().insert(id, Now().addSecs(KeepAgainSeconds));
                return;
            }
            step("kept");
        }
        // A file to review whose messages she sent before a stop is let go, never shown again
        // (what went would go twice): they are kept, and go on from where they stand.
        if (picked.review && !loaded.messages.empty() && !loaded.runKey.isEmpty() && [&] {
                const records::ClaimOutcome o = records::KeptOutbox::Look(loaded.runKey).outcome;
                return o != records::ClaimOutcome::NoRun && o != records::ClaimOutcome::Failed;
            }()) {
            if (loaded.settle) loaded.settle();
            step("settled");
            registerPickupRuns();
            OutboxRun::ResumeWaiting(PickupRunKind, SendContext());
            return;
        }
        // A file to review stays claimed while its window is up: a stop before she sends or
        // closes it shows it again at the next start. What it leaves out is named now, and the
        // file kept aside once she is done with it.
        std::function<void()> letGo;
        if (picked.review && !loaded.messages.empty() && !claim.isEmpty() && loaded.settle) {
            letGo = [folder, settle = std::move(loaded.settle), claim] {
                onReview().remove(claim);
                settle();
                step("settled");
            };
            if (!loaded.leftOut.isEmpty())
                loaded.told =
                    loaded.leftOut + QStringLiteral(
                                         " The file is kept under another name once you send "
                                         "them or close the list.");
        } else {
            if (loaded.settle) loaded.told = loaded.settle();
            step("settled");
        }
        // Told once the messages read are on their way (or on show): the file counts as sent
        // by now, so an unattended file must not wait for a box nobody may close before the
        // program ends.
        if (picked.review && !loaded.messages.empty()) {
            auto* w = new FrmSMSPickup;
            ui::Forms::track(w);
            if (letGo) onReview().insert(claim, w);
            w->Review(std::move(loaded.messages), std::move(letGo), loaded.runKey);
            step("shown");
        }
        if (!folderKeepsFiles.isEmpty()) ui::MsgBox(folderKeepsFiles, ui::OKOnly | ui::Information);
        // A file that failed to read at unattended work is a background failure: no box waits
        // for an answer while the scan goes on.
        if (!loaded.told.isEmpty() && loaded.unread && !picked.review)
            records::Tell(QStringLiteral("Message files"), loaded.told);
        else if (!loaded.told.isEmpty())
            ui::MsgBox(loaded.told, ui::OKOnly | ui::Exclamation);
    } catch (const std::exception& e) {
        ui::MsgBox(QString::fromUtf8(e.what()), ui::OKOnly);
    }
}

void ScanCsvPickupFolder() {
    try {
        resumeKeptRuns();
        if (const std::optional<PickedFile> next = NextPickupFile()) TakePickupFile(*next);
    } catch (...) {
        // The background cycle tries again on its next tick.
    }
}

}  // namespace reminders
