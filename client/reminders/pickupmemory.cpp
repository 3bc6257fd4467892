#include "client/reminders/pickupmemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "client/records/settingsapp.h"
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

}  // namespace reminders::pickup
