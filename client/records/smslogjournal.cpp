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
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/recordfields.h"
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

// Bumped by every rewrite of the journal, so that an appender reopens it.
std::atomic<int> journalGeneration{0};

std::mutex liveLock;
QSet<QString>& liveRuns() {
    static QSet<QString> runs;
    return runs;
}
QSet<QString> liveSnapshot() {
    const std::lock_guard<std::mutex> l(liveLock);
    return liveRuns();
}

// This program's rows journaled one at a time (KeepSentItem, KeepReply) form one run.
const QString& ownRun() {
    static const QString run =
        QStringLiteral("p%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    return run;
}
std::atomic<qint64> ownSeq{0};

QJsonObject numbered(QJsonObject row, const QString& run, qint64 seq) {
    row.insert(QStringLiteral("run"), run);
    row.insert(QStringLiteral("seq"), seq);
    return row;
}

// '\n' ends a line; zero bytes (the unwritten part of an appender's region, or of a line a kill
// cut) belong to no line.
QList<QByteArray> journalLines() {
    QFile f(JournalPath());
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    const QByteArray text = f.readAll();
    const char* const end = text.constData() + text.size();
    for (const char* p = text.constData(); p < end;) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\0') ++q;
        if (q > p) {
            QByteArray line(p, q - p);
            if (!line.trimmed().isEmpty()) lines << line;
        }
        p = q + 1;
    }
    return lines;
}

QByteArray lineOf(const clsReply& r, const QString& run, qint64 seq) {
    return QJsonDocument(numbered(toJson(r), run, seq)).toJson(QJsonDocument::Compact) + '\n';
}

// Taken by whoever adds at the journal's end or cuts it, so that a cut never takes bytes added
// after the journal's size was looked at.
class EndLock {
public:
    explicit EndLock(int fd) : fd_(fd) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~EndLock() { ::flock(fd_, LOCK_UN); }
    EndLock(const EndLock&) = delete;
    EndLock& operator=(const EndLock&) = delete;

private:
    int fd_;
};

// Cuts the journal back to `to` when it still ends at `end`, so that nothing another writer
// added is lost. The caller holds the EndLock.
bool cutBack(int fd, qint64 end, qint64 to) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, to) == 0;
}

// Adds `bytes` at the end of the journal open on `fd` (O_APPEND) in one write, after a '\n' when
// the journal ends in a line cut by a kill, so that the cut line spoils nothing after it.
// Returns where the bytes begin in the file; -1 when they are not all there, and then what was
// written goes again unless something came after it (on a nearly full disk, a region that did
// not fit would leave no room for a line). The caller holds the EndLock.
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

// Appends the lines and puts them on the disk before returning.
bool append(const QString& path, const QByteArray& lines) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    bool ok = false;
    {
        const EndLock lock(fd);
        ok = addAtEnd(fd, lines.constData(), lines.size()) >= 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Replaces the journal by `lines` (none: removes it).
void rewrite(const QList<QByteArray>& lines) {
    ++journalGeneration;
    if (lines.isEmpty()) {
        QFile::remove(JournalPath());
        return;
    }
    QSaveFile f(JournalPath());
    if (!f.open(QIODevice::WriteOnly)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QByteArray& line : lines) f.write(line + '\n');
    f.commit();
}

template <typename Record>
Kept keep(Record& record, QString* why) {
    if (JournalEntries() == 0) {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        if (record.TrySave(why)) return Kept::InDatabase;
    } else if (why) {
        *why = QStringLiteral("earlier rows are still waiting in %1").arg(SmsLogJournalFile);
    }
    const QByteArray line = lineOf(record, ownRun(), ++ownSeq);
    return append(JournalPath(), line) ? Kept::InJournal : Kept::Lost;
}

// The run of a journal line; empty for lines of earlier versions.
QString runOf(const QJsonObject& o) { return o.value(QStringLiteral("run")).toString(); }

}  // namespace

QString JournalPath() { return QDir::current().absoluteFilePath(SmsLogJournalFile); }

Kept KeepSentItem(clsSentItem& item, QString* why) { return keep(item, why); }
Kept KeepReply(clsReply& reply, QString* why) { return keep(reply, why); }

QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq) {
    return lineOf(row, run, seq);
}

JournalAppender::JournalAppender(QString path) : path_(std::move(path)) {
    const QFileInfo f(path_);
    ownOnly_ = !f.exists() || f.size() == 0;
}

JournalAppender::~JournalAppender() { release(true); }

bool JournalAppender::open() {
    generation_ = journalGeneration.load();
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC,
                 S_IRUSR | S_IWUSR);
    return fd_ >= 0;
}

bool JournalAppender::append(const QByteArray& line) {
    if (fd_ >= 0 && generation_ != journalGeneration.load()) {
        release(false);  // the file it wrote to is gone from the path
        ownOnly_ = false;
    }
    if (fd_ < 0 && !open()) return false;
    const qint64 size = line.size();
    if ((!map_ || regionEnd_ - at_ < size) && (unmapped_ || !grow(size))) {
        const EndLock lock(fd_);
        const qint64 from = addAtEnd(fd_, line.constData(), size);
        if (from != ownEnd_) ownOnly_ = false;
        if (from < 0) return false;
        ownEnd_ = from + size;
        return true;
    }
    // The line is whole in the file or, at a kill inside the copy, what was not copied is still
    // zero bytes, and a cut line reads as no row.
    std::memcpy(map_ + (at_ - mapFrom_), line.constData(), static_cast<size_t>(size));
    at_ += size;
    return true;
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
    // its room now, so a full disk refuses here and not in a copy into the mapping; and an
    // append lands after whatever another writer added.
    const EndLock lock(fd_);
    const qint64 from = addAtEnd(fd_, longer.isEmpty() ? zeros : longer.constData(), length);
    if (from != ownEnd_) ownOnly_ = false;
    if (from < 0) {
        unmapped_ = true;
        return false;
    }
    ownEnd_ = from + length;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 mapFrom = from - from % page;
    const auto mapLength = static_cast<size_t>(ownEnd_ - mapFrom);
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
        // The region goes again unless something came after it.
        if (cutBack(fd_, ownEnd_, from)) ownEnd_ = from;
        return false;
    }
    map_ = static_cast<char*>(m);
    mapFrom_ = mapFrom;
    at_ = from;
    regionEnd_ = ownEnd_;
    return true;
}

void JournalAppender::release(bool trim) {
    if (map_) {
        ::munmap(map_, static_cast<size_t>(regionEnd_ - mapFrom_));
        map_ = nullptr;
        if (trim && at_ < regionEnd_) {
            const EndLock lock(fd_);
            if (cutBack(fd_, regionEnd_, at_)) ownEnd_ = at_;
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool JournalAppender::holdsOnlyOwnLines() const {
    if (!ownOnly_ || generation_ != journalGeneration.load()) return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0 || st.st_size != ownEnd_)
        return false;
    // Another program's rewrite puts a new file at the path.
    struct stat own {};
    return fd_ < 0 ||
           (::fstat(fd_, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino);
}

void RegisterLiveRun(const QString& run) {
    const std::lock_guard<std::mutex> l(liveLock);
    liveRuns().insert(run);
}

void UnregisterLiveRun(const QString& run) {
    const std::lock_guard<std::mutex> l(liveLock);
    liveRuns().remove(run);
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

void DropJournalRows(const QString& run, qint64 upTo) {
    const QList<QByteArray> lines = journalLines();
    if (lines.isEmpty()) return;
    QList<QByteArray> left;
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (runOf(o) == run && o.value(QStringLiteral("seq")).toInteger() <= upTo) continue;
        left << line;
    }
    if (left.size() < lines.size()) rewrite(left);
}

bool RemoveJournalOf(const JournalAppender& appender) {
    if (!appender.holdsOnlyOwnLines()) return false;
    rewrite({});
    return true;
}

int JournalEntries() {
    if (QFileInfo(JournalPath()).size() <= 0) return 0;
    const QSet<QString> live = liveSnapshot();
    int n = 0;
    for (const QByteArray& line : journalLines())
        if (live.isEmpty() || !live.contains(runOf(QJsonDocument::fromJson(line).object()))) ++n;
    return n;
}

int ReplayJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    const QList<QByteArray> lines = journalLines();
    if (lines.isEmpty()) return 0;
    const QSet<QString> live = liveSnapshot();
    const auto isLive = [&live](const QString& run) {
        return !run.isEmpty() && live.contains(run);
    };
    QList<QByteArray> keptLines;  // what stays in the journal, in its order
    int waiting = 0;              // of those, rows no live run will write
    std::vector<clsReply> written;
    const platform::db::ShortLockWait wait(lockWaitMs);
    platform::db::Connection cn;
    bool refused = false;
    try {
        cn.open(detail::SmsLogConnectionText());
        cn.beginTransaction();
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
        refused = true;
    }
    const bool inTransaction = !refused;
    QHash<QString, qint64> marks;  // per run: the last row the database holds
    QSet<QString> moved;           // runs whose mark this replay moves
    try {
        for (const QByteArray& line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString run = runOf(o);
            const qint64 seq = o.value(QStringLiteral("seq")).toInteger();
            // Once the database refuses a row, the rest wait with it, in their order.
            if (refused) {
                keptLines << line;
                if (!isLive(run)) ++waiting;
                continue;
            }
            const QString kind = o.value(QStringLiteral("kind")).toString();
            bool done = kind != QLatin1String("sent") && kind != QLatin1String("reply");
            if (!done && !run.isEmpty()) {
                if (!marks.contains(run)) marks.insert(run, LoggedUpTo(cn, run));
                done = seq <= marks.value(run);  // written before the journal was cleaned
            }
            if (!done) {
                if (kind == QLatin1String("sent")) {
                    clsSentItem s = sentOf(o);
                    done = s.TrySaveOn(cn, why);
                } else {
                    clsReply r = replyOf(o);
                    done = r.TrySaveOn(cn, why);
                    if (done) written.push_back(r);
                }
                if (done && !run.isEmpty()) {
                    marks.insert(run, seq);
                    moved.insert(run);
                }
            }
            if (!done) {
                refused = true;
                keptLines << line;
                if (!isLive(run)) ++waiting;
            }
        }
        if (inTransaction) {
            for (const QString& run : moved) SetLoggedUpTo(cn, run, marks.value(run));
            cn.commit();
            cn.close();
        }
    } catch (const platform::RuntimeError& e) {
        // Nothing of this replay is in the database: the journal stays as it was.
        if (why) *why = e.description();
        try {
            cn.rollback();
        } catch (const platform::RuntimeError&) {
        }
        int left = 0;
        for (const QByteArray& line : lines)
            if (!isLive(runOf(QJsonDocument::fromJson(line).object()))) ++left;
        return left;
    }
    if (replies)
        for (clsReply& r : written) replies->push_back(std::move(r));
    if (keptLines.size() < lines.size()) rewrite(keptLines);
    return waiting;
}

}  // namespace records
