#include "client/reminders/pickupmemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "client/records/settingsapp.h"
#include "client/reminders/pickupshared.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"

namespace reminders::pickup {

namespace {

// The entries a list of names told once keeps.
constexpr qsizetype RememberedUntaken = 1000;

}  // namespace

const QString PickupSection = QStringLiteral("ExternalApp");

QStringList rememberedList(const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, key)
        .split(u' ', Qt::SkipEmptyParts);
}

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

namespace {

const QString FilesWentKey = QStringLiteral("SentFiles");
// A file put back from a backup is put back within weeks; the record keeps at most so many files.
constexpr qint64 FilesWentKeptDays = 62;
constexpr qsizetype FilesWentKept = 3000;

}  // namespace

// An entry: the run key, when it went (seconds since 1970), a digest of the working folder it
// went from, how many messages it held and its name (hex of its UTF-8), ":" between them.
static QString workingFolderDigest() { return digest(QDir::currentPath().toUtf8()).left(12); }

void rememberFileWent(const QString& runKey, const QDateTime& when, int messages,
                      const QString& name) {
    const qint64 oldest = when.toSecsSinceEpoch() - FilesWentKeptDays * 86400;
    QStringList kept;
    for (const QString& entry : rememberedList(FilesWentKey))
        if (entry.section(u':', 1, 1).toLongLong() >= oldest && entry.section(u':', 0, 0) != runKey)
            kept << entry;
    kept << QStringLiteral("%1:%2:%3:%4:%5")
                .arg(runKey)
                .arg(when.toSecsSinceEpoch())
                .arg(workingFolderDigest())
                .arg(messages)
                .arg(QString::fromLatin1(name.toUtf8().toHex()));
    if (kept.size() > FilesWentKept) kept = kept.mid(kept.size() - FilesWentKept);
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, FilesWentKey,
                                    kept.join(u' '));
}

static FileWent fileWentOf(const QString& entry) {
    return {entry.section(u':', 0, 0),
            QDateTime::fromSecsSinceEpoch(entry.section(u':', 1, 1).toLongLong()),
            entry.section(u':', 3, 3).toInt(),
            QString::fromUtf8(QByteArray::fromHex(entry.section(u':', 4, 4).toLatin1()))};
}

QDateTime whenFileWent(const QString& runKey) {
    for (const QString& entry : rememberedList(FilesWentKey))
        if (entry.section(u':', 0, 0) == runKey) return fileWentOf(entry).when;
    return {};
}

std::vector<FileWent> filesWentFromHere() {
    std::vector<FileWent> out;
    const QString here = workingFolderDigest();
    for (const QString& entry : rememberedList(FilesWentKey))
        if (entry.section(u':', 2, 2) == here) out.push_back(fileWentOf(entry));
    return out;
}

namespace {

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

}  // namespace

QString recordDigest(const PickupRecord& r) {
    const QString fields =
        QStringList{r.messageId, r.toPhone, r.toName, r.whenToSend, r.message}.join(QChar(0x1f));
    return digest(fields.toUtf8()).left(12);
}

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

bool changedSince(const struct stat& now, const struct stat& then) {
    return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != then.st_mtim.tv_nsec;
}

QString nodeOf(const struct stat& st) {
    return QStringLiteral("%1-%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

QString birthOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return QString();
    return QStringLiteral("%1.%2").arg(qlonglong(sx.stx_btime.tv_sec)).arg(sx.stx_btime.tv_nsec);
}


namespace {

// A file's name in its folder, as every PC sees it whatever its mount: what a remembered read of
// it is found by on another PC.
QString nameKeyOf(const QString& name) {
    return digest(platform::files::bytesOfName(QFileInfo(name).fileName()));
}

}  // namespace

UntakenPlan untakenPlan(int fd, const QString& path) {
    UntakenPlan plan;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return plan;
    plan.now.node = nodeOf(st);
    plan.now.birth = birthOf(fd);
    plan.now.size = qint64(st.st_size);
    plan.now.digest = prefixDigest(fd, st.st_size);
    plan.now.path = digest(platform::files::bytesOfName(QFileInfo(path).absoluteFilePath()));
    plan.now.name = nameKeyOf(path);
    plan.now.start = thisStart();
    plan.now.day = QDate::currentDate().toJulianDay();
    // Its device and node, as this PC saw them; its name, as any PC did (an entry of an earlier
    // version knows its path instead).
    std::vector<UntakenRead> byNode, byName;
    for (const StoredRead& row : RememberedReads()) {
        std::optional<UntakenRead> r = UntakenRead::parse(row.entry);
        if (!r) continue;
        r->name = row.name;
        r->stored = row.entry;
        const bool mine = row.reader == ThisReader();
        if (mine && r->sameFile(plan.now))
            byNode.push_back(*r);
        else if (row.name.isEmpty() ? mine && !r->path.isEmpty() && r->path == plan.now.path
                                    : row.name == plan.now.name)
            byName.push_back(*r);
    }
    // The file it is: first the one whose bytes it still begins with (of several, the one that
    // knew most of it), then the one of its node written again in place. Another file under its
    // name that does not begin with what was read of the old one is a new file: a record in it
    // like one sent from the old one is a message of its own.
    const auto grown = [&](const UntakenRead& r) {
        return r.size <= plan.now.size && prefixDigest(fd, r.size) == r.digest;
    };
    bool isGrown = false;
    std::optional<UntakenRead> was;
    for (const std::vector<UntakenRead>* found : {&byNode, &byName})
        for (const UntakenRead& r : *found)
            if ((!was || r.size >= was->size) && grown(r)) was = r;
    if (was) {
        isGrown = true;
    } else if (!byNode.empty() && byNode.back().knowsRecords) {
        was = byNode.back();
    }
    if (!was) return plan;
    plan.known = true;
    plan.was = *was;
    plan.unchanged = isGrown && was->size == plan.now.size;
    plan.now.records = was->records;
    plan.now.lastLine = was->lastLine;
    plan.now.unfinished = was->unfinished;
    plan.now.continues = was->stored;
    if (!was->knowsRecords) plan.sentThrough = was->lastLine;
    if (isGrown) plan.namedThrough = was->lastLine;
    return plan;
}

void rememberUntakenRead(const UntakenRead& read, const platform::files::SharedFolder& folder) {
    QSet<QString> presentNodes, presentNames;
    folder.list([&](const QString& name, const struct stat& st) {
        if (!S_ISREG(st.st_mode)) return;
        presentNodes.insert(nodeOf(st));
        presentNames.insert(nameKeyOf(name));
    });
    KeepRead({0, read.name, ThisReader(), read.entry()}, [&](const std::vector<StoredRead>& rows) {
        std::vector<qint64> drop;
        struct Left {
            qint64 id;
            std::optional<UntakenRead> r;
            bool present;
        };
        std::vector<Left> left;
        for (const StoredRead& row : rows) {
            std::optional<UntakenRead> r = UntakenRead::parse(row.entry);
            const bool mine = row.reader == ThisReader();
            // The file's earlier read, by this PC or the one it went on from, makes way.
            if (!r || (mine && r->sameFile(read)) || row.entry == read.continues ||
                (mine && !read.name.isEmpty() && row.name == read.name)) {
                drop.push_back(row.id);
                continue;
            }
            const bool present = (!row.name.isEmpty() && presentNames.contains(row.name)) ||
                                 (mine && presentNodes.contains(r->node));
            // Another PC counts its starts on its own: only the days tell there.
            if (r->knowsRecords && !present && (!mine || read.start - r->start > GoneAfterStarts) &&
                read.day - r->day > GoneAfterDays) {
                drop.push_back(row.id);
                continue;
            }
            left.push_back({row.id, std::move(r), present});
        }
        qsizetype records = qsizetype(read.records.size());
        for (const Left& l : left) records += qsizetype(l.r->records.size());
        // With the new one, at most so many; the oldest of files no longer there go first.
        for (std::size_t i = 0;
             i < left.size() && (qsizetype(left.size()) + 1 > RememberedUntaken ||
                                 records > RememberedRecordsInAll);) {
            if (left[i].present) {
                ++i;
                continue;
            }
            records -= qsizetype(left[i].r->records.size());
            drop.push_back(left[i].id);
            left.erase(left.begin() + qsizetype(i));
        }
        return drop;
    });
}

}  // namespace reminders::pickup
