#include "client/records/smslogjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Whether the file open on `fd` is the one at `path`.
bool isFileAt(int fd, const QString& path) {
    struct stat open {};
    struct stat at {};
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &at) == 0 &&
           open.st_dev == at.st_dev && open.st_ino == at.st_ino;
}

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

QByteArray readAll(int fd) {
    QByteArray text;
    char buffer[65536];
    for (qint64 at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, n);
        at += n;
    }
    return text;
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

bool isCopyJournalName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^SMSLog\\.[0-9a-f]{16}\\.journal$"));
    return pattern.match(name).hasMatch();
}

// This copy's rows journaled one at a time (KeepSentItem, KeepReply) form one run.
const QString& keptRun() {
    static const QString run = QLatin1Char('p') + copyId();
    return run;
}
std::atomic<qint64> keptSeq{0};

QString newRunId() {
    return QStringLiteral("b%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
}

// Lines that are not rows of the log go where a person can look at them, and the send log says
// where they came from.
void setAside(const QList<QByteArray>& lines, const QString& from) {
    if (lines.isEmpty()) return;
    const QString path = QFileInfo(from).dir().absoluteFilePath(SmsLogRejectedFile);
    bool kept = false;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        QByteArray bytes;
        for (const QByteArray& line : lines) bytes += line + '\n';
        kept = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() &&
               ::fsync(fd) == 0;
        ::close(fd);
    }
    AppendSendLog(QString(), 1,
                  kept ? QStringLiteral("%1 lines of %2 are not rows of the Sent Items log or of "
                                        "the replies; they were set aside in %3")
                             .arg(lines.size())
                             .arg(QFileInfo(from).fileName(), SmsLogRejectedFile)
                       : QStringLiteral("%1 lines of %2 are not rows of the Sent Items log or of "
                                        "the replies and could not be set aside in %3")
                             .arg(lines.size())
                             .arg(QFileInfo(from).fileName(), SmsLogRejectedFile));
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
    QByteArray contents() const { return appender_ ? appender_->contents() : QByteArray(); }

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
    int fd = -1;                      // another writer's journal, locked; -1 for this copy's
    std::shared_ptr<OwnJournal> own;  // this copy's
    QList<QByteArray> lines;
    QList<QByteArray> rejected;   // lines that are not rows
    int waiting = 0;              // rows it keeps for a later replay
    int considered = 0;           // rows this replay tried to write
    QHash<QString, qint64> done;  // this copy's: per run, the last row the database holds
};

// The journals of the current folder whose writers are gone, each held under its lock, oldest
// first ("SMSLog.journal" of earlier versions before the others); then this copy's own, whose
// lines are read only when `ownLines` is set (a count takes its own rows from memory).
std::vector<Source> replayable(bool ownLines = true) {
    std::vector<Source> sources;
    const QDir folder(QDir::currentPath());
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = QFileInfo(ownJournalIn(folder.path())).fileName();
    QStringList names = folder.entryList({QStringLiteral("SMSLog*.journal")},
                                         QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    std::stable_partition(names.begin(), names.end(),
                          [](const QString& n) { return n == SmsLogJournalFile; });
    for (const QString& name : names) {
        if (name == ownName || (name != SmsLogJournalFile && !isCopyJournalName(name))) continue;
        Source s;
        s.path = folder.absoluteFilePath(name);
        s.fd = ::open(QFile::encodeName(s.path).constData(), O_RDWR | O_CLOEXEC);
        if (s.fd < 0) continue;
        // A journal whose writer lives is its writer's; one removed meanwhile was replayed.
        if (::flock(s.fd, LOCK_EX | LOCK_NB) != 0 || !isFileAt(s.fd, s.path)) {
            ::close(s.fd);
            continue;
        }
        s.lines = journal::LinesOf(readAll(s.fd));
        sources.push_back(std::move(s));
    }
    if (ownLines && own && own->opened()) {
        Source s;
        s.path = own->path();
        s.own = own;
        s.lines = journal::LinesOf(own->contents());
        sources.push_back(std::move(s));
    }
    return sources;
}

// Lets the other writers' journals go, removing those that keep nothing.
void release(std::vector<Source>& sources, bool replayed) {
    for (Source& s : sources) {
        if (s.fd < 0) continue;
        if (replayed && s.waiting == 0) {
            setAside(s.rejected, s.path);
            ::unlink(QFile::encodeName(s.path).constData());
        }
        ::close(s.fd);
        s.fd = -1;
    }
}

template <typename Record>
Kept keep(Record& record, QString* why) {
    if (JournalEntries() == 0) {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        if (record.TrySave(why)) return Kept::InDatabase;
    } else if (why) {
        *why = QStringLiteral("earlier rows are still waiting in %1").arg(SmsLogJournalFile);
    }
    const std::shared_ptr<OwnJournal> own = ownJournal(true);
    const qint64 seq = ++keptSeq;
    return own->append(own->run(keptRun()), seq, lineOf(record, keptRun(), seq)) && own->sync()
               ? Kept::InJournal
               : Kept::Lost;
}

}  // namespace

QString JournalPath() { return ownJournalIn(QDir::currentPath()); }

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
        int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // Made and locked under another name first: no replay can take a journal of a
            // live writer before its lock is on it.
            const QByteArray made = name + "-new";
            fd = ::open(made.constData(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
            if (fd < 0) return false;
            ::fchmod(fd, S_IRUSR | S_IWUSR);
            bool placed = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (placed && ::link(made.constData(), name.constData()) != 0)
                placed = errno != EEXIST && ::rename(made.constData(), name.constData()) == 0;
            ::unlink(made.constData());
            if (!placed || !isFileAt(fd, path_)) {
                ::close(fd);
                continue;
            }
            fd_ = fd;
            return true;
        }
        if (fd < 0) return false;
        // Another copy replaying it, or writing it: not this appender's to write.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        if (isFileAt(fd, path_)) {
            fd_ = fd;
            return true;
        }
        ::close(fd);  // replayed and removed before the lock was taken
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

QByteArray JournalAppender::contents() const { return fd_ >= 0 ? readAll(fd_) : QByteArray(); }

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
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    int n = own ? own->waiting() : 0;
    std::vector<Source> sources = replayable(false);
    for (const Source& s : sources)
        if (!s.own) n += static_cast<int>(s.lines.size());
    release(sources, false);
    return n;
}

int ReplayJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    std::vector<Source> sources = replayable();
    std::vector<clsReply> written;
    const platform::db::ShortLockWait wait(lockWaitMs);
    platform::db::Connection cn;
    bool refused = false;
    const bool anyLines = std::any_of(sources.begin(), sources.end(),
                                      [](const Source& s) { return !s.lines.isEmpty(); });
    if (anyLines) {
        try {
            cn.open(detail::SmsLogConnectionText());
            cn.beginTransaction();
        } catch (const platform::RuntimeError& e) {
            if (why) *why = e.description();
            refused = true;
        }
    }
    const bool inTransaction = anyLines && !refused;
    QHash<QString, qint64> marks;  // per run: the last row the database holds
    QSet<QString> moved;           // runs whose mark this replay moves
    try {
        for (Source& s : sources) {
            QHash<QByteArray, qint64> seen;  // rows of earlier versions: how often each came
            for (const QByteArray& line : s.lines) {
                std::optional<journal::Row> row = journal::RowOf(line);
                if (!row) {
                    s.rejected << line;
                    continue;
                }
                if (row->run.isEmpty()) {
                    row->run = journal::LineRun(line);
                    row->seq = ++seen[line];
                }
                if (s.own && !s.own->unsettled(row->run, row->seq)) continue;
                // A live writer writes its rows itself; the mark keeps either from writing a row
                // the other wrote.
                const bool counted = !(s.own && s.own->isLive(row->run));
                if (counted) ++s.considered;
                // Once the database refuses a row, the rest wait with it, in their order.
                if (refused) {
                    if (counted) ++s.waiting;
                    continue;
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
            }
        }
        if (inTransaction) {
            for (const QString& run : moved) SetLoggedUpTo(cn, run, marks.value(run));
            cn.commit();
            cn.close();
        }
    } catch (const platform::RuntimeError& e) {
        // Nothing of this replay is in the database: every journal stays as it was.
        if (why) *why = e.description();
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
