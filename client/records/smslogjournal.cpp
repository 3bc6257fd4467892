#include "client/records/smslogjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/journallines.h"
#include "client/records/recordfields.h"
#include "client/records/sendlog.h"
#include "platform/base/safefile.h"
#include "platform/db/connection.h"

namespace records {
namespace {

QString dateText(const QDateTime& d) { return platform::db::toStoredDate(d); }
QDateTime dateOf(const QJsonValue& v) { return platform::db::fromStoredDate(v.toString()); }

// A JSON string of `text`, escaped as JSON asks.
void appendText(QByteArray& out, QStringView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Written field by field rather than through QJsonObject: a batch writes one per acknowledged
// message before the next goes, and building the object costs more than the rest of the row's
// way to the journal.
QByteArray lineOf(const clsSentItem& s, const QString& run, qint64 seq) {
    QByteArray out;
    out.reserve(256 + s.MessageSent().size() * 3);
    const auto text = [&out](const char* key, QStringView value) {
        out += key;
        appendText(out, value);
    };
    const auto number = [&out](const char* key, qint64 value) {
        out += key;
        out += QByteArray::number(value);
    };
    out += "{\"kind\":\"sent\"";
    number(",\"msgId\":", s.MsgID());
    text(",\"dateSent\":", dateText(s.DateSent()));
    text(",\"toPhone\":", s.ToPhone());
    text(",\"toName\":", s.ToName());
    number(",\"account\":", s.AccountNo());
    number(",\"subAccount\":", s.SubAccountNo());
    text(",\"message\":", s.MessageSent());
    text(",\"whenToDeliver\":", dateText(s.WhenToDeliver()));
    number(",\"contactId\":", s.ContactID());
    text(",\"externalId\":", s.ExternalID());
    text(",\"run\":", run);
    number(",\"seq\":", seq);
    out += "}\n";
    return out;
}

clsSentItem sentOf(const QJsonObject& o) {
    clsSentItem s;
    s.MsgID(o.value(QStringLiteral("msgId")).toInt());
    s.DateSent(dateOf(o.value(QStringLiteral("dateSent"))));
    s.ToPhone(o.value(QStringLiteral("toPhone")).toString());
    s.ToName(o.value(QStringLiteral("toName")).toString());
    s.AccountNo(o.value(QStringLiteral("account")).toInt());
    s.SubAccountNo(o.value(QStringLiteral("subAccount")).toInt());
    s.MessageSent(o.value(QStringLiteral("message")).toString());
    s.WhenToDeliver(dateOf(o.value(QStringLiteral("whenToDeliver"))));
    s.ContactID(o.value(QStringLiteral("contactId")).toInt());
    s.ExternalID(o.value(QStringLiteral("externalId")).toString());
    return s;
}

QJsonObject toJson(const clsReply& r) {
    return {{QStringLiteral("kind"), QStringLiteral("reply")},
            {QStringLiteral("dateReceived"), dateText(r.DateRecieved())},
            {QStringLiteral("repliedToMsgId"), r.RepliedToMsgID()},
            {QStringLiteral("fromName"), r.RepliedFromName()},
            {QStringLiteral("reply"), r.MessageReply()},
            {QStringLiteral("fromPhone"), r.RepliedFromPhoneNo()},
            {QStringLiteral("account"), r.SMSAcNo()},
            {QStringLiteral("subAccount"), r.SMSSubAcNo()},
            {QStringLiteral("read"), r.ReplyRead()}};
}

clsReply replyOf(const QJsonObject& o) {
    clsReply r;
    r.DateRecieved(dateOf(o.value(QStringLiteral("dateReceived"))));
    r.RepliedToMsgID(o.value(QStringLiteral("repliedToMsgId")).toInt());
    r.RepliedFromName(o.value(QStringLiteral("fromName")).toString());
    r.MessageReply(o.value(QStringLiteral("reply")).toString());
    r.RepliedFromPhoneNo(o.value(QStringLiteral("fromPhone")).toString());
    r.SMSAcNo(o.value(QStringLiteral("account")).toInt());
    r.SMSSubAcNo(o.value(QStringLiteral("subAccount")).toInt());
    r.ReplyRead(o.value(QStringLiteral("read")).toBool());
    return r;
}

QByteArray lineOf(const clsReply& r, const QString& run, qint64 seq) {
    QJsonObject o = toJson(r);
    o.insert(QStringLiteral("run"), run);
    o.insert(QStringLiteral("seq"), seq);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

using platform::files::isFileAt;
using platform::files::openInSharedFolder;

// Cuts the file back to `to` when it still ends at `end`.
bool cutBack(int fd, qint64 end, qint64 to) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, to) == 0;
}

// Adds `bytes` at the end of the journal open on `fd` (O_APPEND) in one write, after a '\n' when
// the journal ends in a line cut by a kill, so that the cut line spoils nothing after it.
// Returns where the bytes begin in the file; -1 when they are not all there, and then what was
// written goes again (on a nearly full disk, a region that did not fit would leave no room for a
// line).
qint64 addAtEnd(int fd, const char* bytes, qint64 size) {
    struct stat st {};
    char last = '\n';
    const bool cut = ::fstat(fd, &st) == 0 && st.st_size > 0 &&
                     ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && last != '\0';
    char newline = '\n';
    iovec parts[2] = {{&newline, cut ? 1U : 0U},
                      {const_cast<char*>(bytes), static_cast<size_t>(size)}};
    const ssize_t n = ::writev(fd, parts, 2);
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (n == (cut ? 1 : 0) + size) return end < 0 ? -1 : end - size;
    if (n > 0 && end >= n) cutBack(fd, end, end - n);
    return -1;
}

// Gives each line of the journal open on `fd` to `take`, reading a piece at a time. A hole (a
// region of a sparse file never written) reads as zero bytes and is passed over unread.
void forEachLine(int fd, const journal::LineSplitter::Take& take) {
    journal::LineSplitter lines;
    char buffer[65536];
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole is left
        if (data > at) {
            lines.end(take);
            at = data;
        }
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lines.feed(buffer, n, take);
        at += n;
    }
    lines.end(take);
}

// Cuts the zero bytes off the end of a journal whose writer is gone: a killed appender leaves
// the rest of its region, which nothing will fill.
void cutZeroEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    char buffer[65536];
    off_t end = st.st_size;
    while (end > 0) {
        const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buffer));
        const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(end - from), from);
        if (n != end - from) return;
        const char* p = buffer + n;
        while (p > buffer && p[-1] == '\0') --p;
        if (p > buffer) {
            end = from + (p - buffer);
            break;
        }
        end = from;
    }
    if (end < st.st_size) (void)::ftruncate(fd, end);
}

// This copy's name in the names of its journals.
const QString& copyId() {
    static const QString id =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    return id;
}

QString ownJournalIn(const QString& folder) {
    return QDir(folder).absoluteFilePath(QStringLiteral("SMSLog.%1.journal").arg(copyId()));
}

// The copy whose journal `name` is: "" for the shared journal of earlier versions, and for a
// name that is no journal.
QString copyOfJournal(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^SMSLog\\.([0-9a-f]{16})\\.journal$"));
    return pattern.match(name).captured(1);
}

// This copy's rows journaled one at a time (KeepSentItem, KeepReply) form one run.
const QString& keptRun() {
    static const QString run = QLatin1Char('p') + copyId();
    return run;
}
std::atomic<qint64> keptSeq{0};

// A writer's run names the copy it belongs to, so that only that copy's journal can move its mark.
QString newRunId() {
    return QStringLiteral("b%1.%2").arg(copyId()).arg(QRandomGenerator::system()->generate64(), 16,
                                                      16, QChar(u'0'));
}

// The copy whose journal alone may hold rows of `run`: this version's runs name it. Runs of
// earlier versions name none, but "p<copy>" (a copy's single rows) was written into that copy's
// journal, or into the journal the copies shared.
QString copyOfRun(const QString& run) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:p([0-9a-f]{16})|b([0-9a-f]{16})\\.[0-9a-f]{16})$"));
    const QRegularExpressionMatch m = pattern.match(run);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : QString();
}

// Whether a row of `run` may be in the journal of `copy` ("" for the shared one).
bool rowBelongsIn(const QString& run, const QString& copy) {
    const QString owner = copyOfRun(run);
    if (owner.isEmpty()) return true;
    return copy.isEmpty() ? run.startsWith(QLatin1Char('p')) : owner == copy;
}

// Lines that are no rows are held for the set-aside file up to this much; a journal with more
// is kept whole for a person to look at rather than held in memory.
constexpr qint64 kMaxRejectedBytes = 4LL * 1024 * 1024;

// What is wrong with a journal is told once per run of the program, not at every look.
void tellOnce(const QString& path, const QString& text) {
    static std::mutex lock;
    static QSet<QString> told;
    {
        const std::lock_guard<std::mutex> l(lock);
        if (told.contains(path + text)) return;
        told.insert(path + text);
    }
    AppendSendLog(QString(), 1, text);
}

// Lines that are not rows of the log go where a person can look at them, and the send log says
// where they came from.
void setAside(const QList<QByteArray>& lines, const QString& from) {
    if (lines.isEmpty()) return;
    const QString path = QFileInfo(from).dir().absoluteFilePath(SmsLogRejectedFile);
    bool kept = false;
    const platform::files::OpenedFile f = openInSharedFolder(path, O_WRONLY | O_APPEND | O_CREAT);
    if (f) {
        QByteArray bytes;
        for (const QByteArray& line : lines) bytes += line + '\n';
        kept =
            ::write(f.fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() &&
            ::fsync(f.fd) == 0;
        ::close(f.fd);
    }
    AppendSendLog(QString(), 1,
                  kept ? QStringLiteral("%1 lines of %2 are not rows of the Sent Items log or of "
                                        "the replies; they were set aside in %3")
                             .arg(lines.size())
                             .arg(QFileInfo(from).fileName(), SmsLogRejectedFile)
                       : QStringLiteral("%1 lines of %2 are not rows of the Sent Items log or of "
                                        "the replies and could not be set aside in %3 (%4)")
                             .arg(lines.size())
                             .arg(QFileInfo(from).fileName(), SmsLogRejectedFile,
                                  f ? QStringLiteral("it could not be written") : f.why));
}

}  // namespace

// This copy's journal in one folder and what it knows of the rows in it.
class OwnJournal {
public:
    struct Run {
        std::deque<qint64> journaled;  // rows in the journal the database may not hold yet
        bool live = false;
    };

    explicit OwnJournal(QString folder) : path_(ownJournalIn(folder)) {}
    const QString& path() const { return path_; }
    // Whether this copy has written the journal since it was last removed.
    bool opened() const { return appender_ != nullptr; }

    Run& run(const QString& id) { return runs_[id]; }
    bool append(Run& run, qint64 seq, const QByteArray& line) {
        if (!appender_) appender_ = std::make_unique<JournalAppender>(path_);
        if (!appender_->append(line)) return false;
        run.journaled.push_back(seq);
        return true;
    }
    bool sync() { return appender_ && appender_->sync(); }
    void forEachLine(const journal::LineSplitter::Take& take) const {
        if (appender_) appender_->forEachLine(take);
    }

    void settle(Run& run, qint64 upTo) {
        while (!run.journaled.empty() && run.journaled.front() <= upTo) run.journaled.pop_front();
    }
    // A row the database may not hold yet.
    bool unsettled(const QString& id, qint64 seq) const {
        const auto it = runs_.find(id);
        if (it == runs_.end()) return true;  // not one of ours: the database's mark decides
        return !it->second.journaled.empty() && seq >= it->second.journaled.front();
    }
    bool isLive(const QString& id) const {
        const auto it = runs_.find(id);
        return it != runs_.end() && it->second.live;
    }
    int waiting() const {
        std::size_t n = 0;
        for (const auto& [id, run] : runs_)
            if (!run.live) n += run.journaled.size();
        return static_cast<int>(n);
    }
    // Once the database holds every row in it, the journal goes; a live run's next row makes it
    // anew.
    void removeIfSettled() {
        for (const auto& [id, run] : runs_)
            if (!run.journaled.empty()) return;
        if (appender_) appender_->remove();
        appender_.reset();
        std::erase_if(runs_, [](const auto& r) { return !r.second.live; });
    }

private:
    QString path_;
    std::unique_ptr<JournalAppender> appender_;
    std::map<QString, Run> runs_;
};

namespace {

std::mutex journalsLock;
std::map<QString, std::shared_ptr<OwnJournal>>& ownJournals() {
    static std::map<QString, std::shared_ptr<OwnJournal>> journals;
    return journals;
}

// This copy's journal of the current folder; null when it has none and `make` is not set.
std::shared_ptr<OwnJournal> ownJournal(bool make) {
    const QString folder = QDir::currentPath();
    const std::lock_guard<std::mutex> l(journalsLock);
    auto& journals = ownJournals();
    const auto it = journals.find(folder);
    if (it != journals.end()) return it->second;
    if (!make) return nullptr;
    auto journal = std::make_shared<OwnJournal>(folder);
    journals.emplace(folder, journal);
    return journal;
}

// A journal this copy may replay: its own, or one whose writer is gone, held under its lock.
struct Source {
    QString path;
    QString copy;                     // whose journal it is; "" for the shared one
    int fd = -1;                      // another writer's journal, locked; -1 for this copy's
    std::shared_ptr<OwnJournal> own;  // this copy's
    QList<QByteArray> rejected;       // lines that are not rows, or not rows of this journal's
    qint64 rejectedBytes = 0;
    bool rejectedOverflow = false;  // more of them than are held
    int waiting = 0;                // rows it keeps for a later replay
    int considered = 0;             // rows this replay tried to write
    QHash<QString, qint64> done;    // this copy's: per run, the last row the database holds
};

void forEachLine(const Source& s, const journal::LineSplitter::Take& take) {
    if (s.own)
        s.own->forEachLine(take);
    else
        forEachLine(s.fd, take);
}

// A copy killed while making its journal leaves it under its making name; nobody holds it.
void removeLeftover(const QString& path) {
    const platform::files::OpenedFile f = openInSharedFolder(path, O_RDONLY);
    if (!f) return;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(f.fd, path))
        ::unlink(QFile::encodeName(path).constData());
    ::close(f.fd);
}

// The names of journals in a folder, read once and again only when the folder changes: a count
// is made at every kept row, and a shared folder may hold any number of names put there by
// others. Only the user's own regular files are candidates; the others are noted once per start,
// in one line.
class JournalNames {
public:
    struct Name {
        QString name;
        qint64 modified = 0;  // ns
    };

    // The candidates of the current folder, oldest first ("SMSLog.journal" of earlier versions
    // before the others), with the making names of killed copies.
    const std::vector<Name>& of(const QString& folder) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(folder);
        if (::stat(path.constData(), &st) != 0) {
            names_.clear();
            folder_.clear();
            return names_;
        }
        const Key key{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        const auto now = std::chrono::steady_clock::now();
        if (folder_ == folder && key_ == key &&
            (settled_ || now - readAt_ < std::chrono::milliseconds(100)))
            return names_;
        folder_ = folder;
        readAt_ = now;
        // A folder's time moves in steps of a clock tick (two seconds on some file systems): a
        // name added in the tick of this read would leave it as it is, so a listing of a folder
        // changed just now is read again, at most every tenth of a second, until it settles.
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        settled_ = wall.tv_sec - st.st_mtim.tv_sec >= 2;
        key_ = key;
        // The send log's note of foreign names may have made its file here: no journal name.
        if (read(path) && ::stat(path.constData(), &st) == 0)
            key_ = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        return names_;
    }

private:
    struct Key {
        dev_t device = 0;
        ino_t inode = 0;
        time_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Key&) const = default;
    };

    static bool isJournalName(const QString& name) {
        static const QRegularExpression pattern(
            QStringLiteral("^SMSLog(?:\\.[0-9a-f]{16})?\\.journal(?:\\.too-large)?$|^SMSLog\\.[0-"
                           "9a-f]{16}\\.journal-new$"));
        return name.startsWith(QLatin1String("SMSLog")) && pattern.match(name).hasMatch();
    }

    // Whether the send log was written.
    bool read(const QByteArray& path) {
        names_.clear();
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        int others = 0;  // files of other users
        int odd = 0;     // links, special files, files with a second name
        QString example;
        while (const dirent* e = ::readdir(d)) {
            const QString name = QFile::decodeName(e->d_name);
            if (!isJournalName(name)) continue;
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
                if (example.isEmpty()) example = name;
                ++(st.st_uid != ::geteuid() ? others : odd);
                continue;
            }
            names_.push_back({name, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        }
        ::closedir(d);
        std::stable_sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) {
            const bool sharedA = a.name == SmsLogJournalFile;
            const bool sharedB = b.name == SmsLogJournalFile;
            if (sharedA != sharedB) return sharedA;
            return a.modified < b.modified;
        });
        if (others + odd == 0 || noted_.contains(folder_)) return false;
        noted_.insert(folder_);
        QStringList what;
        if (others > 0) what << QStringLiteral("%1 belong to another user").arg(others);
        if (odd > 0)
            what << QStringLiteral("%1 are links, special files or files with a second name")
                        .arg(odd);
        AppendSendLog(
            QString(), 1,
            QStringLiteral("%1 journal names in %2 are not journals of this user's (%3), such "
                           "as %4: nothing of them is read or written into %5 by this user; "
                           "another user's rows wait for that user's next start.")
                .arg(others + odd)
                .arg(QDir::toNativeSeparators(folder_), what.join(QStringLiteral("; ")), example,
                     SmsLogFile));
        return true;
    }

    QString folder_;
    Key key_;
    bool settled_ = false;  // the folder had not changed for a while when it was read
    std::chrono::steady_clock::time_point readAt_;
    std::vector<Name> names_;
    QSet<QString> noted_;  // folders whose foreign names the send log has told of
};

std::mutex namesLock;
JournalNames& journalNames() {
    static JournalNames names;
    return names;
}

// The rows of a journal whose writer is gone, counted once for as long as it stays the same file
// of the same size and time.
struct CountedJournal {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    int rows = 0;
};
std::map<QString, CountedJournal>& countedJournals() {
    static std::map<QString, CountedJournal> counted;
    return counted;
}

// The journals of the current folder whose writers are gone, each held under its lock, oldest
// first ("SMSLog.journal" of earlier versions before the others, and those an earlier version
// set aside as too large among them); then this copy's own when `withOwn` (a count takes its own
// rows from memory). Only regular files of this user with one name are taken: another user's
// journal waits for that user. With `tidy` (a replay or the start, never a count) what killed
// copies left is cleared: making names removed, zero ends cut.
std::vector<Source> replayable(bool withOwn, bool tidy) {
    std::vector<Source> sources;
    const QDir folder(QDir::currentPath());
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = QFileInfo(ownJournalIn(folder.path())).fileName();
    std::vector<JournalNames::Name> names;
    {
        const std::lock_guard<std::mutex> l(namesLock);
        names = journalNames().of(folder.path());
    }
    for (const JournalNames::Name& n : names) {
        const QString& name = n.name;
        if (name.endsWith(QLatin1String("-new"))) {
            if (tidy && name != ownName + QLatin1String("-new"))
                removeLeftover(folder.absoluteFilePath(name));
            continue;
        }
        const QString journal =
            name.endsWith(QLatin1String(".too-large")) ? name.chopped(10) : name;
        if (name == ownName) continue;
        Source s;
        s.path = folder.absoluteFilePath(name);
        s.copy = copyOfJournal(journal);
        platform::files::OpenedFile f = openInSharedFolder(s.path, O_RDWR);
        if (!f) {
            if (f.fault != platform::files::FileFault::Missing)
                tellOnce(s.path, f.why + QStringLiteral(" Nothing of it was read."));
            continue;
        }
        s.fd = f.fd;
        // A journal whose writer lives is its writer's; one removed meanwhile was replayed.
        if (::flock(s.fd, LOCK_EX | LOCK_NB) != 0 || !isFileAt(s.fd, s.path)) {
            ::close(s.fd);
            continue;
        }
        if (tidy) cutZeroEnd(s.fd);
        sources.push_back(std::move(s));
    }
    if (withOwn && own && own->opened()) {
        Source s;
        s.path = own->path();
        s.copy = copyId();
        s.own = own;
        sources.push_back(std::move(s));
    }
    return sources;
}

// Lets the other writers' journals go, removing those that keep nothing.
void release(std::vector<Source>& sources, bool replayed) {
    for (Source& s : sources) {
        if (s.fd < 0) continue;
        if (replayed && s.waiting == 0 && s.rejectedOverflow) {
            // Too many lines that are no rows to hold: the journal itself is kept for a person.
            const QString aside = s.path + QStringLiteral(".rejected");
            const bool moved =
                isFileAt(s.fd, s.path) && ::rename(QFile::encodeName(s.path).constData(),
                                                   QFile::encodeName(aside).constData()) == 0;
            AppendSendLog(QString(), 1,
                          QStringLiteral("%1 holds more lines that are not rows of the Sent Items "
                                         "log or of the replies than are set aside one by one; "
                                         "its rows were written, and the journal %2")
                              .arg(QFileInfo(s.path).fileName(),
                                   moved ? QStringLiteral("was kept whole as %1")
                                               .arg(QFileInfo(aside).fileName())
                                         : QStringLiteral("could not be kept aside")));
        } else if (replayed && s.waiting == 0) {
            setAside(s.rejected, s.path);
            if (isFileAt(s.fd, s.path)) ::unlink(QFile::encodeName(s.path).constData());
        }
        ::close(s.fd);
        s.fd = -1;
    }
}

std::mutex refusalLock;
QString lastRefusal;  // why the database last refused a row of the journals

void noteRefusal(const QString& why) {
    const std::lock_guard<std::mutex> l(refusalLock);
    lastRefusal = why;
}

template <typename Record>
Kept keep(Record& record, QString* why) {
    if (JournalEntries() == 0) {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        QString reason;
        if (record.TrySave(&reason)) return Kept::InDatabase;
        noteRefusal(reason);
        if (why) *why = reason;
    } else if (why) {
        *why = EarlierRowsWaiting();
    }
    const std::shared_ptr<OwnJournal> own = ownJournal(true);
    const qint64 seq = ++keptSeq;
    return own->append(own->run(keptRun()), seq, lineOf(record, keptRun(), seq)) && own->sync()
               ? Kept::InJournal
               : Kept::Lost;
}

}  // namespace

QString JournalPath() { return ownJournalIn(QDir::currentPath()); }

QString EarlierRowsWaiting() {
    QString reason;
    {
        const std::lock_guard<std::mutex> l(refusalLock);
        reason = lastRefusal;
    }
    if (reason.isEmpty()) reason = QStringLiteral("the database has not taken them yet");
    if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    return QStringLiteral(
               "earlier rows still wait for the database (%1); this one waits behind "
               "them in %2")
        .arg(reason, QDir::toNativeSeparators(JournalPath()));
}

Kept KeepSentItem(clsSentItem& item, QString* why) { return keep(item, why); }
Kept KeepReply(clsReply& reply, QString* why) { return keep(reply, why); }

QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq) {
    return lineOf(row, run, seq);
}

JournalAppender::JournalAppender(QString path) : path_(std::move(path)) {}

JournalAppender::~JournalAppender() { release(true); }

bool JournalAppender::open() {
    const QByteArray name = QFile::encodeName(path_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const platform::files::OpenedFile at = openInSharedFolder(path_, O_RDWR | O_APPEND);
        if (at) {
            // Another copy replaying it, or writing it: not this appender's to write.
            if (::flock(at.fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(at.fd);
                return false;
            }
            if (isFileAt(at.fd, path_)) {
                fd_ = at.fd;
                return true;
            }
            ::close(at.fd);  // replayed and removed before the lock was taken
            continue;
        }
        if (at.fault == platform::files::FileFault::Failed) return false;
        // Missing, or something that is no journal of this user's in its place (a link, a FIFO,
        // another user's file): the journal is made new and locked under another name first, so
        // that no replay can take a journal of a live writer before its lock is on it, and then
        // put in the name's place, which replaces what was there without following it.
        const QByteArray made = name + "-new";
        platform::files::OpenedFile fresh = openInSharedFolder(
            path_ + QStringLiteral("-new"), O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        if (!fresh && errno == EEXIST) {
            // The name holds the copy's id: whatever is there was put there by someone else.
            ::unlink(made.constData());
            fresh = openInSharedFolder(path_ + QStringLiteral("-new"),
                                       O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        }
        if (!fresh) return false;
        const bool placed = ::flock(fresh.fd, LOCK_EX | LOCK_NB) == 0 &&
                            ::rename(made.constData(), name.constData()) == 0;
        if (!placed) ::unlink(made.constData());
        if (!placed || !isFileAt(fresh.fd, path_)) {
            ::close(fresh.fd);
            continue;
        }
        fd_ = fresh.fd;
        return true;
    }
    return false;
}

bool JournalAppender::append(const QByteArray& line) {
    if (fd_ < 0 && !open()) return false;
    const qint64 size = line.size();
    if ((!map_ || regionEnd_ - at_ < size) && (unmapped_ || !grow(size)))
        return addAtEnd(fd_, line.constData(), size) >= 0;
    // The line is whole in the file or, at a kill inside the copy, what was not copied is still
    // zero bytes, and a cut line reads as no row.
    std::memcpy(map_ + (at_ - mapFrom_), line.constData(), static_cast<size_t>(size));
    at_ += size;
    return true;
}

bool JournalAppender::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void JournalAppender::forEachLine(const std::function<void(const QByteArray&)>& take) const {
    if (fd_ >= 0) records::forEachLine(fd_, take);
}

bool JournalAppender::grow(qint64 size) {
    constexpr qint64 kRegion = 256 * 1024;
    static char zeros[kRegion];
    if (map_) {
        ::munmap(map_, static_cast<size_t>(regionEnd_ - mapFrom_));
        map_ = nullptr;
    }
    const qint64 length = std::max(kRegion, size);
    QByteArray longer;
    if (length > kRegion) longer = QByteArray(length, '\0');
    // Written rather than made by truncating the file longer: the file system gives the region
    // its room now, so a full disk refuses here and not in a copy into the mapping.
    const qint64 from = addAtEnd(fd_, longer.isEmpty() ? zeros : longer.constData(), length);
    if (from < 0) {
        unmapped_ = true;
        return false;
    }
    const qint64 end = from + length;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 mapFrom = from - from % page;
    const auto mapLength = static_cast<size_t>(end - mapFrom);
    void* m =
        ::mmap(nullptr, mapLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, mapFrom);
#ifdef MADV_POPULATE_WRITE
    // Shared pages come in read-only: made writable now, the first line on each takes no fault.
    if (m != MAP_FAILED && ::madvise(m, mapLength, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
        ::munmap(m, mapLength);
        m = MAP_FAILED;
    }
#endif
    if (m == MAP_FAILED) {
        unmapped_ = true;
        cutBack(fd_, end, from);  // the region goes again
        return false;
    }
    map_ = static_cast<char*>(m);
    mapFrom_ = mapFrom;
    at_ = from;
    regionEnd_ = end;
    return true;
}

void JournalAppender::release(bool trim) {
    if (map_) {
        ::munmap(map_, static_cast<size_t>(regionEnd_ - mapFrom_));
        map_ = nullptr;
        if (trim && at_ < regionEnd_) cutBack(fd_, regionEnd_, at_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void JournalAppender::remove() {
    if (fd_ >= 0 && isFileAt(fd_, path_)) ::unlink(QFile::encodeName(path_).constData());
    release(false);
}

JournalRun::JournalRun() : journal_(ownJournal(true)), id_(newRunId()) {
    journal_->run(id_).live = true;
}

JournalRun::~JournalRun() {
    journal_->run(id_).live = false;
    journal_->removeIfSettled();
}

bool JournalRun::append(qint64 seq, const QByteArray& line) {
    return journal_->append(journal_->run(id_), seq, line);
}

void JournalRun::settled(qint64 upTo) {
    journal_->settle(journal_->run(id_), upTo);
    journal_->removeIfSettled();
}

qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run) {
    if (!cn.tableExists(QStringLiteral("SentLogMark"))) return 0;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT Seq FROM SentLogMark WHERE Run = ?"), {run});
    const qint64 seq = rs.eof() ? 0 : rs.number(QStringLiteral("Seq"));
    rs.close();
    return seq;
}

void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq) {
    cn.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS SentLogMark "
                       "(Run TEXT PRIMARY KEY, Seq INTEGER NOT NULL)"));
    cn.execute(QStringLiteral("INSERT OR REPLACE INTO SentLogMark (Run, Seq) VALUES (?, ?)"),
               {run, seq});
}

int JournalEntries() {
    static std::mutex counting;
    const std::lock_guard<std::mutex> l(counting);
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    int n = own ? own->waiting() : 0;
    std::vector<Source> sources = replayable(false, false);
    auto& counted = countedJournals();
    std::map<QString, CountedJournal> still;
    for (const Source& s : sources) {
        struct stat st {};
        if (::fstat(s.fd, &st) != 0) continue;
        const CountedJournal now{st.st_dev,         st.st_ino,          st.st_size,
                                 st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0};
        const auto it = counted.find(s.path);
        if (it != counted.end() && it->second.device == now.device &&
            it->second.inode == now.inode && it->second.size == now.size &&
            it->second.seconds == now.seconds && it->second.nanoseconds == now.nanoseconds) {
            n += it->second.rows;
            still.insert(*it);
            continue;
        }
        CountedJournal c = now;
        forEachLine(s, [&c](const QByteArray&) { ++c.rows; });
        n += c.rows;
        still.emplace(s.path, c);
    }
    counted.swap(still);
    release(sources, false);
    return n;
}

void TidyJournals() {
    std::vector<Source> sources = replayable(false, true);
    for (Source& s : sources) {
        // Its zero end is cut by now: a journal that keeps nothing holds no bytes.
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && st.st_size == 0 && isFileAt(s.fd, s.path))
            ::unlink(QFile::encodeName(s.path).constData());
    }
    release(sources, false);
}

int ReplayJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    std::vector<Source> sources = replayable(true, true);
    std::vector<clsReply> written;
    const platform::db::ShortLockWait wait(lockWaitMs);
    platform::db::Connection cn;
    bool refused = false;
    const bool anyLines = std::any_of(sources.begin(), sources.end(), [](const Source& s) {
        struct stat st {};
        return s.own || (::fstat(s.fd, &st) == 0 && st.st_size > 0);
    });
    if (anyLines) {
        try {
            cn.open(detail::SmsLogConnectionText());
            cn.beginTransaction();
        } catch (const platform::RuntimeError& e) {
            if (why) *why = e.description();
            noteRefusal(e.description());
            refused = true;
        }
    }
    const bool inTransaction = anyLines && !refused;
    QHash<QString, qint64> marks;  // per run: the last row the database holds
    QSet<QString> moved;           // runs whose mark this replay moves
    try {
        for (Source& s : sources) {
            QHash<QString, qint64> seen;  // rows of earlier versions: how often each came
            forEachLine(s, [&](const QByteArray& line) {
                std::optional<journal::Row> row = journal::RowOf(line);
                // A row numbered in another copy's run would move that run's mark: it
                // belongs in that copy's journal alone.
                if (!row || !rowBelongsIn(row->run, s.copy)) {
                    s.rejectedBytes += line.size();
                    if (s.rejectedBytes > kMaxRejectedBytes)
                        s.rejectedOverflow = true;
                    else
                        s.rejected << line;
                    return;
                }
                if (row->run.isEmpty()) {
                    // Named after its line: equal lines are one run, numbered as they come.
                    row->run = journal::LineRun(line);
                    row->seq = ++seen[row->run];
                }
                if (s.own && !s.own->unsettled(row->run, row->seq)) return;
                // A live writer writes its rows itself; the mark keeps either from writing a row
                // the other wrote.
                const bool counted = !(s.own && s.own->isLive(row->run));
                if (counted) ++s.considered;
                // Once the database refuses a row, the rest wait with it, in their order.
                if (refused) {
                    if (counted) ++s.waiting;
                    return;
                }
                if (!marks.contains(row->run)) marks.insert(row->run, LoggedUpTo(cn, row->run));
                // Written before the journal went.
                bool done = row->seq <= marks.value(row->run);
                if (!done) {
                    if (row->sent) {
                        clsSentItem item = sentOf(row->o);
                        done = item.TrySaveOn(cn, why);
                    } else {
                        clsReply r = replyOf(row->o);
                        done = r.TrySaveOn(cn, why);
                        if (done) written.push_back(r);
                    }
                    if (done) {
                        marks.insert(row->run, row->seq);
                        moved.insert(row->run);
                    }
                }
                if (done) {
                    if (s.own) s.done.insert(row->run, row->seq);
                } else {
                    refused = true;
                    if (counted) ++s.waiting;
                }
            });
        }
        if (inTransaction) {
            for (const QString& run : moved) SetLoggedUpTo(cn, run, marks.value(run));
            cn.commit();
            cn.close();
        }
    } catch (const platform::RuntimeError& e) {
        // Nothing of this replay is in the database: every journal stays as it was.
        if (why) *why = e.description();
        noteRefusal(e.description());
        try {
            cn.rollback();
        } catch (const platform::RuntimeError&) {
        }
        int left = 0;
        for (const Source& s : sources) left += s.considered;
        release(sources, false);
        return left;
    }
    int left = 0;
    for (Source& s : sources) {
        left += s.waiting;
        if (!s.own) continue;
        for (auto it = s.done.cbegin(); it != s.done.cend(); ++it)
            s.own->settle(s.own->run(it.key()), it.value());
        s.own->removeIfSettled();
    }
    release(sources, true);
    if (replies)
        for (clsReply& r : written) replies->push_back(std::move(r));
    return left;
}

}  // namespace records
