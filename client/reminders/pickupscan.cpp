#include "client/reminders/pickupscan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <csignal>
#include <map>

#include "client/records/basGeneral.h"
#include "client/records/clsCSV_Read.h"
#include "client/records/foldernames.h"
#include "client/records/keptoutbox.h"
#include "client/records/notices.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/clock.h"
#include "client/reminders/pickupmemory.h"
#include "client/reminders/pickupshared.h"
#include "client/reminders/pickupwriters.h"
#include "client/reminders/reminderlog.h"
#include "platform/base/filesystem.h"
#include "platform/base/paths.h"
#include "platform/base/sharedfolder.h"
#include "platform/settings/settings.h"

namespace reminders::pickup {

// A drop is claimed under its name and this suffix while it is read and kept.
const QString ClaimedSuffix = QStringLiteral(".taken");

namespace {

// A claim on a file to review that no copy holds (holdClaim) is taken up once it is this old: it
// may be an earlier version's, which held no lock. (A silent file's claim no copy holds is taken
// up at once.)
constexpr qint64 ReviewClaimLeftSeconds = 30;

}  // namespace

bool isClaim(const QString& path) { return path.endsWith(ClaimedSuffix, Qt::CaseInsensitive); }

// ---- Other programs' copies and locks beside a drop ------------------------------------------

// The drop a sync client's conflict copy stands for (Syncthing's "<name>.sync-conflict-<date>-
// <time>-<device>.<ext>", Nextcloud's and ownCloud's "<name> (conflicted copy <date> <time>)
// .<ext>" and "<name>_conflict-<date>-<time>.<ext>", Dropbox's "<name> (<who>'s conflicted copy
// <date>).<ext>"); "" when `name` is no such copy.
static QString conflictCopyOf(const QString& name) {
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

// A name as the folder matches names: ASCII letters in either case are one.
static QString nameKey(const QString& name) {
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

// The pickup folder is looked at on every tick of the background cycle; an idle tick costs one
// stat. The folder's path is found again (a look-up per folder level) only when its text or the
// current folder changes or what was seen of it changed, and the folder (or, while it is not
// there, the deepest folder of its path that is) is listed again only once it has changed: a
// folder of thousands of waiting files is listed once per change, not at every tick.
class PickupFolder {
public:
    // The files of `folder` + "Send*.csv", then those of `folder` + "SilentSend*.csv", each in
    // name order, as the exchange folder's object lists them. `listed` is called when the
    // folder is listed anew.
    std::array<QStringList, 2> files(const QString& folder, const std::function<void()>& listed) {
        const QString key = folder + u'|' + QDir::currentPath();
        // On a share the mount answers the folder's time and its listing from caches of its own
        // that expire apart (sshfs: 20 s each): a listing may be older than the time it was
        // stamped with, and a file it lacks moves no time of the folder's. There a listing holds
        // a while only, by this PC's clock.
        const bool listingHolds =
            !onShare_ || (listedAt_.isValid() && listedAt_.msecsTo(Now()) < ShareListingMs &&
                          listedAt_ <= Now());
        if (key == key_ && trusted_ && unchanged() && listingHolds) return found_;
        if (listed) listed();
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
        if (key != key_ || !listedAt_.isValid())
            onShare_ = platform::files::fileSystemOf(path_).isShare();
        listedAt_ = Now();
        key_ = key;
        watched_ = path_;
        while (!isFolder(watched_) && watched_ != QFileInfo(watched_).path())
            watched_ = QFileInfo(watched_).path();
        std::array<QStringList, 2> found;
        QStringList everyName;
        if (watched_ == path_) {
            const std::unique_ptr<platform::files::SharedFolder> exchange =
                records::ExchangeFolderFiles(path_);
            const QString patterns[2] = {prefix + QStringLiteral("Send*.csv"),
                                         prefix + QStringLiteral("SilentSend*.csv")};
            // A claim a stopped copy left behind comes before the drops: a new drop of its
            // name cannot be claimed while it is there.
            std::array<QStringList, 2> claims;
            everyName = exchange->everyName();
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
        // What stands beside the drops, looked up by name at every tick.
        names_.clear();
        copyOf_.clear();
        copyBeside_.clear();
        for (const QString& name : std::as_const(everyName)) {
            names_.insert(nameKey(name), name);
            if (const QString of = conflictCopyOf(name); !of.isEmpty()) {
                copyOf_.insert(name, of);
                if (!copyBeside_.contains(nameKey(of))) copyBeside_.insert(nameKey(of), name);
            }
        }
        // A change within the grain of the time stamps after this look may carry the same
        // stamp: such a stamp is not trusted, and the next tick looks again.
        trusted_ = stamp(watchedStamp_) && settled(watchedStamp_);
        found_ = found;
        return found;
    }

    // The folder as the last look found it.
    const QString& path() const { return path_; }
    // Whether the last listing found a file of the name (in either letter case).
    bool has(const QString& name) const { return names_.contains(nameKey(name)); }
    // The drop the file `name` is a sync client's conflict copy of; "" when it is none.
    QString copyOf(const QString& name) const {
        if (const auto at = copyOf_.constFind(name); at != copyOf_.cend()) return *at;
        return names_.contains(nameKey(name)) ? QString() : conflictCopyOf(name);
    }
    // A sync client's conflict copy of the drop `name` the last listing found; "" when none.
    QString conflictCopyBeside(const QString& name) const {
        return copyBeside_.value(nameKey(name));
    }
    // An office program's lock file for the drop `name` the last listing found: LibreOffice's
    // ".~lock.<name>#", Microsoft Office's "~$<name>" (which drops the name's first letters
    // when it is long); "" when none.
    QString lockFileBeside(const QString& name) const {
        for (const QString& lock :
             {QStringLiteral(".~lock.") + name + u'#', QStringLiteral("~$") + name,
              QStringLiteral("~$") + name.mid(1), QStringLiteral("~$") + name.mid(2)})
            if (const auto at = names_.constFind(nameKey(lock)); at != names_.cend()) return *at;
        return {};
    }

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
    bool trusted_ = false;  // the listing holds until the folder's stamp moves
    // How long a listing of a folder on a share holds, whatever its stamp says.
    static constexpr qint64 ShareListingMs = 10'000;
    bool onShare_ = false;
    QDateTime listedAt_;
    std::array<QStringList, 2> found_;
    QHash<QString, QString> names_;       // every name the listing found, by its key
    QHash<QString, QString> copyOf_;      // a conflict copy -> the drop it stands for
    QHash<QString, QString> copyBeside_;  // a drop's key -> its first conflict copy
};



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
static qint64 writerPauseNs() {
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("ORLIMAR_PICKUP_QUIET_MS", &ok);
    return (ok && ms >= 0 ? ms : 5000) * 1'000'000;
}

// Whether the folder is on a network share: the times of its files are then the server's clock
// (or the writing PC's), which this PC's clock may be minutes apart from.
static bool onShare(const QString& folder) {
    static QHash<QString, bool> known;
    const auto at = known.constFind(folder);
    if (at != known.cend()) return *at;
    const bool share = platform::files::fileSystemOf(folder).isShare();
    known.insert(folder, share);
    return share;
}

// What a share's mount tells of a file may be what it cached seconds ago (sshfs keeps sizes and
// times for 20 s): a listing of the folder brings them from the server, and the kernel is asked
// to take them anew.
static void seeAfresh(const QString& folder, int fd) {
    if (DIR* d = ::opendir(platform::files::bytesOfName(folder).constData())) {
        while (::readdir(d)) {
        }
        ::closedir(d);
    }
    struct statx sx {};
    (void)::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &sx);
}

// How long this PC has seen the file at `path` keep its size and last change (by its own clock,
// never against the file's times): a file first seen, or seen changed, has just been written.
static qint64 unchangedForNs(const QString& path, const struct stat& st) {
    struct Seen {
        off_t size = 0;
        timespec changed{};
        QDateTime since;
    };
    static QHash<QString, Seen> seen;
    const QDateTime now = Now();
    if (seen.size() > 10000) seen.clear();
    const auto at = seen.find(path);
    if (at == seen.end() || at->size != st.st_size || at->changed.tv_sec != st.st_mtim.tv_sec ||
        at->changed.tv_nsec != st.st_mtim.tv_nsec) {
        seen.insert(path, Seen{st.st_size, st.st_mtim, now});
        return 0;
    }
    return at->since.msecsTo(now) * 1'000'000;
}

// What the scan makes of a file.
enum class Judged {
    Finished,    // taken now (a file that cannot be opened for another reason too: its take
                 // names what is wrong with it)
    Writing,     // its writer may still be at it
    Unended,     // left alone, but its last line has no end: its writer may be adding to it
    Unreadable,  // the user may not read it
};

// A file whose last line has no end is waited for this many writer's pauses once left alone:
// a writer that closes the file after each piece and pauses inside a record would otherwise
// have the record sent cut, with the rest landing in a file of its own. Files written whole
// without a final line end (a program joining its lines) go after the wait.
constexpr qint64 UnendedPauses = 60;

// The line of a quote opened at a field's start that the file (open on `fd`, as `st` shows it)
// ends inside; 0 when every quote closes. A line end inside a quoted message does not end its
// record: a writer that pauses there has left the record unended. Read once per version of a
// file, however many ticks it waits.
static qint64 openQuoteLine(int fd, const struct stat& st) {
    static QHash<QString, qint64> known;
    const QString key = QStringLiteral("%1|%2|%3|%4.%5")
                            .arg(qulonglong(st.st_dev))
                            .arg(qulonglong(st.st_ino))
                            .arg(qlonglong(st.st_size))
                            .arg(qlonglong(st.st_mtim.tv_sec))
                            .arg(qlonglong(st.st_mtim.tv_nsec));
    if (const auto at = known.constFind(key); at != known.cend()) return *at;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 0;
    ::lseek(copy, 0, SEEK_SET);
    clsCSV_Read reader;
    reader.setBoxPerFailedRead(false);
    reader.setSeparatorFromFile(true);
    reader.setDescriptor(copy, QString());
    while (reader.LoadNextLine()) {
    }
    // A file that could not be read through tells nothing; its take names what is wrong.
    const qint64 line = reader.ReadFailure().isEmpty() ? reader.UnclosedQuoteLine() : 0;
    if (known.size() > 10000) known.clear();
    known.insert(key, line);
    return line;
}

// Whether the file's writer may still be at it: another program holds it open for writing
// (a read lease is refused), or it changed within the writer's pause. A file whose last line
// has no end, or that ends inside a quoted field, is Unended until it has been left alone for
// UnendedPauses pauses (`unendedLeftNs` gets how much longer, `quoteLine` the line of the open
// quote, 0 for a last line without its end). Taken now, whatever is written after would be cut
// off; it is taken on a later tick. `checked` gets the file as it was judged, for the claim to
// take that very file.
static Judged judge(const QString& path, struct stat* checked, qint64* unendedLeftNs = nullptr,
                    qint64* quoteLine = nullptr) {
    const QFileInfo info(path);
    const platform::files::OpenedFile f =
        records::ExchangeFolderFiles(info.absolutePath())->open(info.fileName(), O_RDONLY);
    if (!f) {
        const bool denied =
            f.fault == platform::files::FileFault::Failed &&
            ::faccessat(AT_FDCWD, platform::files::bytesOfName(path).constData(), R_OK,
                        AT_EACCESS) != 0 &&
            errno == EACCES;
        if (denied && checked) ::lstat(platform::files::bytesOfName(path).constData(), checked);
        return denied ? Judged::Unreadable : Judged::Finished;
    }
    // A read lease is refused while any descriptor of the file is open for writing. Should a
    // writer open it in the moment the lease is held, the break comes as SIGURG, which is
    // ignored unless handled, rather than SIGIO, which would end the program.
    bool busy = false;
    Judged judged = Judged::Finished;
    ::fcntl(f.fd, F_SETSIG, SIGURG);
    if (::fcntl(f.fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(f.fd, F_SETLEASE, F_UNLCK);
    else if (errno == EAGAIN)
        busy = true;
    const bool share = onShare(info.absolutePath());
    if (share) seeAfresh(info.absolutePath(), f.fd);
    struct stat st {};
    timespec now{};
    if (!busy && ::fstat(f.fd, &st) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        const qint64 age = share
                               ? unchangedForNs(path, st)
                               : (qint64(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                                     (now.tv_nsec - st.st_mtim.tv_nsec);
        const qint64 pause = writerPauseNs();
        // The last character: a byte, or a UTF-16LE unit (a text byte before a NUL), as
        // PowerShell and .NET write "Unicode" files.
        char last[2] = {'\n', '\n'};
        const qint64 tail = std::min<qint64>(st.st_size, 2);
        const bool read =
            ::pread(f.fd, last + 2 - tail, std::size_t(tail), st.st_size - tail) == tail;
        const char c = last[1] == '\0' && last[0] != '\0' ? last[0] : last[1];
        const bool wholeRecord =
            st.st_size == 0 || (read && (c == '\n' || c == '\r' || c == '\x1a' || c == '\0'));
        if (age < pause) {
            busy = true;
        } else if (age < UnendedPauses * pause) {
            const qint64 quoted = wholeRecord ? openQuoteLine(f.fd, st) : 0;
            if (!wholeRecord || quoted > 0) {
                judged = Judged::Unended;
                if (unendedLeftNs) *unendedLeftNs = UnendedPauses * pause - age;
                if (quoteLine) *quoteLine = quoted;
            }
        }
        if (checked) *checked = st;
    }
    ::close(f.fd);
    return busy ? Judged::Writing : judged;
}

// Whether a claimed name (as `st` shows it) may be one this program made: in a sticky folder a
// drop can be renamed only by its owner, so there another user's claim is theirs, planted, and
// never taken up as a stopped copy's.
bool mayBeOurClaim(const platform::files::SharedFolder& folder, const struct stat& st) {
    struct stat f {};
    return st.st_uid == ::geteuid() || !folder.statFolder(&f) || !(f.st_mode & S_ISVTX);
}

namespace {
// This copy's claims, by path: the descriptor its lock is on, and its row among the claims every
// PC sees where the folder is on a share ("" where not).
struct HeldClaim {
    int fd = -1;
    QString shared;
};
std::map<QString, HeldClaim>& heldClaims() {
    static std::map<QString, HeldClaim> held;
    return held;
}

// The lock on `fd`; false when another holder has it.
bool lockClaim(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// The claim `claim` on the file open on `fd` as every PC names it, where `folder` is on a share:
// a lock there is this host's alone (a FUSE mount), so the claim is a row of the working
// folder's log too. "" on a local disk, where the lock holds.
QString sharedClaimKey(const platform::files::SharedFolder& folder, const QString& claim, int fd) {
    if (!platform::files::fileSystemOf(folder.path()).isShare()) return QString();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QString();
    return QStringLiteral("%1|%2|%3")
        .arg(digest(platform::files::bytesOfName(QFileInfo(claim).fileName())))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec));
}
}  // namespace

bool holdClaim(const platform::files::SharedFolder& folder, const QString& name,
               const QString& claim) {
    if (heldClaims().count(claim)) return true;
    const platform::files::OpenedFile f = folder.open(name, O_RDONLY);
    if (!f) return true;
    if (!lockClaim(f.fd)) {
        ::close(f.fd);
        return false;
    }
    HeldClaim held{f.fd, sharedClaimKey(folder, claim, f.fd)};
    if (!held.shared.isEmpty()) {
        const SharedClaim taken = TakeSharedClaim(held.shared);
        if (taken == SharedClaim::HeldElsewhere || taken == SharedClaim::Unknown) {
            ::close(f.fd);
            return false;
        }
        if (taken == SharedClaim::NoDatabase) held.shared.clear();
    }
    heldClaims()[claim] = held;
    return true;
}

void releaseClaim(const QString& claim) {
    const auto at = heldClaims().find(claim);
    if (at == heldClaims().end()) return;
    if (!at->second.shared.isEmpty()) DropSharedClaim(at->second.shared);
    ::close(at->second.fd);
    heldClaims().erase(at);
}

bool claimHeldElsewhere(const QString& path) {
    if (heldClaims().count(path)) return false;
    const QFileInfo info(path);
    const std::unique_ptr<platform::files::SharedFolder> folder =
        records::ExchangeFolderFiles(info.absolutePath());
    const platform::files::OpenedFile f = folder->open(info.fileName(), O_RDONLY);
    if (!f) return false;
    bool held = !lockClaim(f.fd);
    if (!held)
        if (const QString key = sharedClaimKey(*folder, path, f.fd); !key.isEmpty())
            held = SharedClaimHeldElsewhere(key);
    ::close(f.fd);  // lets go of the lock this look took
    return held;
}

void beatHeldClaims() {
    static QElapsedTimer since;
    if (since.isValid() &&
        since.elapsed() < qint64(records::KeptOutbox::StaleAfterSeconds()) * 1000 / 4)
        return;
    since.start();
    std::vector<QString> keys;
    for (const auto& [path, held] : heldClaims())
        if (!held.shared.isEmpty()) keys.push_back(held.shared);
    BeatSharedClaims(keys);
    // A copy that died holding a claim left its row: it would stay for good unless the same
    // file came again.
    PruneSharedClaims();
}

// Whether the claim on `path` is old enough to be a stopped copy's (ReviewClaimLeftSeconds).
static bool claimLeftBehind(const QString& path) {
    struct stat st {};
    timespec now{};
    if (::lstat(platform::files::bytesOfName(path).constData(), &st) != 0 ||
        ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return qint64(now.tv_sec) - st.st_ctim.tv_sec >= ReviewClaimLeftSeconds;
}

// Tells the user of a message file that waits: a box while the main window is up, else the
// tray; the program log either way. The box does not wait for an answer.
void tellWaiting(const QString& text) {
    records::Tell(QStringLiteral("SMS Orlimar message file waits"), text);
}

// Tells the user of a file whose writer has kept at it too long.
static void tellStillBeingWritten(const QString& path, bool review) {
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

// Tells the user of a file left with its last line unended, or inside a quoted field opened on
// `quoteLine`: it waits for the rest of that record, and goes as it stands at `goesAt` should
// nothing more come.
static void tellUnended(const QString& path, const QDateTime& goesAt, qint64 quoteLine) {
    if (quoteLine > 0) {
        tellWaiting(QStringLiteral("The message file %1 ends inside a quoted text that opens on "
                                   "line %2 and is not closed yet, so the program writing the "
                                   "file may still be adding to that message, and nothing of the "
                                   "file has been sent. Should nothing more be written to it, "
                                   "it is sent as it stands at %3, and what follows that quote "
                                   "is named to you rather than sent.")
                        .arg(platform::files::shownName(QDir::toNativeSeparators(path)))
                        .arg(quoteLine)
                        .arg(QLocale().toString(goesAt.time(), QLocale::ShortFormat)));
        return;
    }
    qint64 lines = 1;
    const QFileInfo info(path);
    if (const platform::files::OpenedFile f =
            records::ExchangeFolderFiles(info.absolutePath())->open(info.fileName(), O_RDONLY)) {
        QFile file;
        if (file.open(f.fd, QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(16 * 1024 * 1024);
            lines += bytes.count('\n') + bytes.count('\r') - bytes.count("\r\n");
        }
        ::close(f.fd);
    }
    tellWaiting(QStringLiteral("The message file %1 ends in the middle of a line: line %2 has no "
                               "line end, so the program writing the file may still be adding "
                               "to that message, and nothing of the file has been sent. Should "
                               "nothing more be written to it, it is sent as it stands at %3.")
                    .arg(platform::files::shownName(QDir::toNativeSeparators(path)))
                    .arg(lines)
                    .arg(QLocale().toString(goesAt.time(), QLocale::ShortFormat)));
}

PickupScan::PickupScan() : folder_(std::make_unique<PickupFolder>()) {}
PickupScan::~PickupScan() = default;

std::vector<PickedFile> PickupScan::next(
    const std::function<bool(const QString& claim)>& underReview, int most) {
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
    std::vector<PickedFile> picked;
    QStringList pickedIds;
    waiting_ = 0;
    // Files the user may not read: named together, once, and passed over until they change.
    QStringList unreadable;
    // A file to review still being written holds back the silent ones too: they go only when
    // no file to review waits, or once its writer has kept at it too long.
    bool reviewWaits = false;
    const QDateTime now = Now();
    const std::array<QStringList, 2> files = folder_->files(folder, onListing);
    shownFolder_ = folder_->path();
    QSet<QString> stillTold;
    // Named once while it stands.
    const auto tellOnce = [&](const QString& key, const QString& text) {
        stillTold.insert(key);
        if (!told_.contains(key)) tellWaiting(text);
    };
    // Work is taken only from those she trusts: a Send folder another user made in a folder
    // others may write is theirs, and so is every file in it.
    struct stat folderSt {};
    const bool folderSeen =
        !shownFolder_.isEmpty() &&
        ::stat(platform::files::bytesOfName(shownFolder_).constData(), &folderSt) == 0;
    if (const struct stat& st = folderSt; folderSeen && !TrustedWriter(st.st_uid)) {
        tellOnce(QStringLiteral("folder|") + shownFolder_,
                 QStringLiteral("The message folder %1 was made by another user, %2, so nothing "
                                "in it is sent: anyone who made it could send on your account. "
                                "If %2 is your practice program, add its name to Writers "
                                "beside Folder in the ExternalApp settings; otherwise remove "
                                "the folder.")
                     .arg(platform::files::shownName(QDir::toNativeSeparators(shownFolder_)),
                          platform::files::ownerText(st.st_uid)));
        told_ = std::move(stillTold);
        return {};
    }
    // Whether a file is sent without review is told by its name alone. Where others may write
    // the folder and it is not sticky, any of them may rename a file of hers or of a writer she
    // named (a file to review to a silent name): every file there is reviewed, and she is told
    // why, once while it stands.
    const QString renamers = folderSeen && !(folderSt.st_mode & S_ISVTX)
                                 ? OtherWritersText(folderSt, shownFolder_)
                                 : QString();
    if (!renamers.isEmpty() && !files[1].isEmpty())
        tellOnce(QStringLiteral("renamers|%1|%2:%3|")
                         .arg(shownFolder_)
                         .arg(qulonglong(folderSt.st_dev))
                         .arg(qulonglong(folderSt.st_ino)) +
                     renamers,
                 QStringLiteral("The message folder %1 may be changed by %2, not only by you and "
                                "the writers named for it, and any of them could rename a file "
                                "in it: the files there named to be sent without review "
                                "(SilentSend) are shown to you for review like the others. To "
                                "have them sent without review, make the folder writable by you "
                                "and its writers alone, or set its sticky bit (chmod +t).")
                     .arg(platform::files::shownName(QDir::toNativeSeparators(shownFolder_)),
                          renamers));
    for (const bool silentName : {false, true}) {
        const bool review = !silentName || !renamers.isEmpty();
        for (const QString& f : files[silentName ? 1 : 0]) {
            if (review && isClaim(f) && (underReview(f) || !claimLeftBehind(f))) continue;
            // A copy still at work holds it: it is that copy's to show or send.
            if (isClaim(f) && claimHeldElsewhere(f)) continue;
            const QFileInfo info(f);
            const QString dropName =
                isClaim(f) ? info.fileName().chopped(ClaimedSuffix.size()) : info.fileName();
            const auto shown = [&](const QString& name) {
                return platform::files::shownName(
                    QDir::toNativeSeparators(info.dir().filePath(name)));
            };
            // A sync client's conflict copy is another version of a drop, never a drop of its
            // own: sent too, every message would go twice.
            if (const QString of = folder_->copyOf(dropName); !of.isEmpty()) {
                // Beside its file, it is named with it.
                if (folder_->has(of)) continue;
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
            if (const QString copy = folder_->conflictCopyBeside(dropName); !copy.isEmpty()) {
                tellOnce(f + u'|' + copy,
                         QStringLiteral("The message file %1 has a sync client's conflict copy "
                                        "beside it, %2: either may hold the messages meant to go, "
                                        "so neither is sent. Remove the one that is wrong and the "
                                        "other is sent (renamed to %3 if it is the copy).")
                             .arg(shown(dropName), shown(copy),
                                  platform::files::shownName(dropName)));
                continue;
            }
            const QString id = fileIdentity(f);
            if (handedOver_.contains(id)) {
                stillThere.insert(id);
                continue;
            }
            if (const auto again = keepAgainAt_.constFind(id);
                again != keepAgainAt_.cend() && now < *again) {
                stillToKeep.insert(id, *again);
                continue;
            }
            // A file to review is taken alone; silent ones, several at a time.
            const bool full = int(picked.size()) >= most || (!picked.empty() && picked[0].review);
            if (full || (!review && reviewWaits)) {
                if (full) ++waiting_;
                // Not looked at this time: how long it has been written keeps counting.
                if (const auto b = busy_.constFind(f); b != busy_.cend())
                    stillBusy.insert(f, *b);
                continue;
            }
            // Open in an office program: what she saves there comes as another file, so this
            // one waits until the program lets it go.
            if (const QString lock = folder_->lockFileBeside(dropName); !lock.isEmpty()) {
                Busy busy = busy_.value(f, Busy{now, false});
                if (busy.since.secsTo(now) >= HeldBackSeconds && !busy.told) {
                    busy.told = true;
                    tellWaiting(QStringLiteral("The message file %1 has been open in another "
                                               "program for over %2 minutes (its lock file %3 "
                                               "stands), so it is not sent yet. It is sent once "
                                               "that program closes it.")
                                    .arg(shown(dropName))
                                    .arg(HeldBackSeconds / 60)
                                    .arg(shown(lock)));
                }
                stillBusy.insert(f, busy);
                continue;
            }
            struct stat checked {};
            qint64 unendedLeftNs = 0;
            qint64 quoteLine = 0;
            const Judged judged = judge(f, &checked, &unendedLeftNs, &quoteLine);
            // Neither hers nor a writer's she named: named to her, once, and never sent.
            if (judged != Judged::Writing && !TrustedWriter(checked.st_uid)) {
                tellOnce(id, QStringLiteral("The message file %1 was written by another user, %2, "
                                            "who is neither you nor a writer named for the pickup "
                                            "folder, so its messages are not sent. If %2 is your "
                                            "practice program, add its name to Writers beside "
                                            "Folder in the ExternalApp settings; otherwise "
                                            "remove the file.")
                                 .arg(shown(info.fileName()),
                                      platform::files::ownerText(checked.st_uid)));
                continue;
            }
            // Her own file, or a writer's, that others may write: its bytes could be theirs.
            if (judged != Judged::Writing && OthersMayWrite(checked, f)) {
                tellOnce(id, QStringLiteral("The message file %1 may be written by %2, not only "
                                            "by its owner %3, so its messages are not sent: "
                                            "anyone who can write it could send on your "
                                            "account. Have the program that writes it make its "
                                            "files writable by their owner alone (or by a group "
                                            "named in Writers beside Folder in the ExternalApp "
                                            "settings); otherwise remove the file.")
                                 .arg(shown(info.fileName()), OtherWritersText(checked, f),
                                      platform::files::ownerText(checked.st_uid)));
                continue;
            }
            if (judged == Judged::Finished) {
                picked.push_back(PickedFile{f, review, checked.st_dev, checked.st_ino,
                                            qint64(checked.st_size), checked.st_mtim});
                pickedIds << id;
                continue;
            }
            if (judged == Judged::Unreadable) {
                unreadable << QStringLiteral("%1 (%2)").arg(
                    shown(info.fileName()), platform::files::ownerText(checked.st_uid));
                stillThere.insert(id);
                continue;
            }
            // Its writer is at it: held back a while, then named, once.
            Busy busy = busy_.value(f, Busy{now, false});
            const bool overdue = busy.since.secsTo(now) >= HeldBackSeconds;
            if (overdue && !busy.told) {
                busy.told = true;
                if (judged == Judged::Unended)
                    tellUnended(f, now.addMSecs(unendedLeftNs / 1'000'000), quoteLine);
                else
                    tellStillBeingWritten(f, review);
            }
            stillBusy.insert(f, busy);
            if (review && !overdue) reviewWaits = true;
        }
    }
    handedOver_ = std::move(stillThere);
    busy_ = std::move(stillBusy);
    keepAgainAt_ = std::move(stillToKeep);
    told_ = std::move(stillTold);
    for (const QString& id : std::as_const(pickedIds)) handedOver_.insert(id);
    if (!unreadable.isEmpty()) tellUnreadable(unreadable);
    return picked;
}

void PickupScan::tellUnreadable(const QStringList& files) {
    // A long list is cut: the box must fit on the screen.
    constexpr qsizetype Listed = 20;
    QStringList lines = files.mid(0, Listed);
    if (files.size() > Listed)
        lines << QStringLiteral("and %1 more.").arg(files.size() - Listed);
    tellWaiting(
        (files.size() == 1
             ? QStringLiteral("A message file could not be read, so nothing was sent from it. "
                              "It is left where it is and sent once you may read it; ask its "
                              "owner to let you read it:")
             : QStringLiteral("%1 message files could not be read, so nothing was sent from "
                              "them. They are left where they are and sent once you may read "
                              "them; ask their owners to let you read them:")
                   .arg(files.size())) +
        QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")));
}

void PickupScan::tellWaitingFiles(int count) {
    if (count < WaitingToldFrom) {
        waitingTold_ = false;
        return;
    }
    if (waitingTold_) return;
    waitingTold_ = true;
    tellWaiting(QStringLiteral("%1 message files are waiting in %2. They are taken several at a "
                               "time, every few seconds, so the last of them goes some minutes "
                               "from now; nothing needs doing.")
                    .arg(count)
                    .arg(platform::files::shownName(QDir::toNativeSeparators(shownFolder_))));
}

void PickupScan::lookAgain(const QString& path) { handedOver_.remove(fileIdentity(path)); }

void PickupScan::keepAgainLater(const QString& path) {
    const QString id = fileIdentity(path);
    handedOver_.remove(id);
    keepAgainAt_.insert(id, Now().addSecs(KeepAgainSeconds));
}

}  // namespace reminders::pickup
