#include "client/reminders/pickuprun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "client/messaging/messagegate.h"
#include "client/messaging/outbox.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "client/records/keptoutbox.h"
#include "client/records/notices.h"
#include "client/records/sendlog.h"
#include "client/records/settingsapp.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickupmemory.h"
#include "client/reminders/reminderlog.h"
#include "platform/base/filesystem.h"
#include "platform/base/paths.h"
#include "platform/base/sharedfolder.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {

namespace {

using namespace pickup;

// No more files are taken at a tick once this long has gone on them.
constexpr qint64 TickBudgetMs = 1000;

// The pickup as the background cycle runs it, in one object: its scan and what that keeps
// between ticks, the claims on files to review whose review is up in this copy (not taken up
// again while it is), who shows a file to review, the watch on a file's steps, and when kept
// runs were last taken up.
struct PickupRunState {
    PickupRunState() {
        scan.onListing = [this] {
            if (stepWatch) stepWatch("listed");
        };
    }
    PickupScan scan;
    QHash<QString, QPointer<QObject>> onReview;
    PickupReviewer reviewer;
    std::function<void(const char*)> stepWatch;
    // What a tick's budget is measured by, in milliseconds; empty: the steady clock.
    std::function<qint64()> tickClock;
    QElapsedTimer resumed;
    bool kindsRegistered = false;
    // The files whose claim the disk failed, with the error: each told once.
    std::set<QString> claimFaultsTold;
};
PickupRunState& run() {
    static PickupRunState state;
    return state;
}

qint64 tickMs() {
    if (run().tickClock) return run().tickClock();
    static QElapsedTimer steady;
    if (!steady.isValid()) steady.start();
    return steady.elapsed();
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
            // The share's connection comes back, and the file is taken then.
            return platform::files::isLostConnection(error);
    }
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

// The run a file's messages are kept as: the file as every PC that reads it sees it alike (the
// name it was dropped under, its last change as the share gives it, its size and a digest of its
// bytes), the same for every copy that reads it, before or after a stop, on any PC; never by the
// node one mount gives it. A file dropped again later under the same name has another time.
QString runKeyOf(int fd, const QString& droppedName) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QString();
    return QStringLiteral("%1|%2|%3.%4|%5|%6")
        .arg(PickupRunKind, digest(platform::files::bytesOfName(droppedName)))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_size))
        .arg(prefixDigest(fd, st.st_size));
}

// The key a run of the file open on `fd` was kept under: the one an earlier version knew it by
// (its node, birth and last change; or its name, last change to the second, size and bytes) where
// a run stands under it, so that what that version kept or finished of the file is found after
// an update; else the key every PC sees alike.
QString keptRunKeyOf(int fd, const QString& droppedName) {
    const QString key = runKeyOf(fd, droppedName);
    struct stat st {};
    if (key.isEmpty() || ::fstat(fd, &st) != 0) return key;
    const QString bytes = key.section(u'|', -1);
    const QString earlier[] = {
        QStringLiteral("%1|%2|%3|%4.%5|%6|%7")
            .arg(PickupRunKind, nodeOf(st), birthOf(fd))
            .arg(qlonglong(st.st_mtim.tv_sec))
            .arg(qlonglong(st.st_mtim.tv_nsec))
            .arg(qlonglong(st.st_size))
            .arg(bytes),
        QStringLiteral("%1|%2|%3|%4|%5")
            .arg(PickupRunKind, digest(platform::files::bytesOfName(droppedName)))
            .arg(qlonglong(st.st_mtim.tv_sec))
            .arg(qlonglong(st.st_size))
            .arg(bytes),
    };
    for (const QString& old : earlier) {
        const records::ClaimOutcome o = records::KeptOutbox::Look(old).outcome;
        if (o != records::ClaimOutcome::NoRun && o != records::ClaimOutcome::Failed) return old;
    }
    return key;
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
    m.deliverAt = WhenToSendMoment(r.whenToSend, r.whenSeen).value_or(QDateTime());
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

// The lines of a notice, one a line: the first few, then how many more, so that a file of many
// stopped records gives a notice she can read and a log entry of a line's size.
QString listedLines(const QStringList& lines) {
    constexpr qsizetype Shown = 20;
    if (lines.size() <= Shown) return lines.join(QStringLiteral("\r\n"));
    return lines.mid(0, Shown).join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n... and %1 more.")
               .arg(QLocale(QLocale::English).toString(lines.size() - Shown));
}

// The records of `file` left out (refused by its reader, or `stopped` by the gate), named, and
// what became of the others; "" when none was.
QString leftOutText(const PickupFile& file, const QStringList& stopped, bool review) {
    if (file.refused.isEmpty() && stopped.isEmpty()) return QString();
    const QString others = review ? QStringLiteral("listed for sending") : QStringLiteral("sent");
    if (stopped.isEmpty())
        return QStringLiteral("%1: %2 left out and the other messages are %3.")
            .arg(file.refused,
                 file.refusedCount == 1 ? QStringLiteral("that message is")
                                        : QStringLiteral("those messages are"),
                 others);
    QStringList why = stopped;
    if (!file.refused.isEmpty()) why.prepend(file.refused + u'.');
    const std::size_t left = file.refusedCount + std::size_t(stopped.size());
    return QStringLiteral("%1\r\n%2 left out and the other messages are %3.")
        .arg(listedLines(why),
             left == 1 ? QStringLiteral("That message is") : QStringLiteral("Those messages are"),
             others);
}

// Lets the file go once its messages are kept (or shown): removed when all of it went, else
// kept under a name the scan passes over so that the others are not sent again. What the user
// is told of it.
std::function<QString()> settleOf(const platform::files::SharedFolder& folder, const QString& name,
                                  const QString& shown, const std::shared_ptr<int>& read,
                                  const struct stat& before,
                                  const std::optional<UntakenRead>& rememberOnceKept,
                                  bool nameUnfinished, const QString& leftOut,
                                  const QStringList& stopped) {
    return [&folder, name, shown, read, before, rememberOnceKept, nameUnfinished, leftOut,
            stopped]() -> QString {
        if (rememberOnceKept) rememberUntakenRead(*rememberOnceKept, folder);
        QString told;
        if (nameUnfinished) {
            // Every other record was dealt with before, and the file stays as its writer left it.
            told = QStringLiteral(
                       "%1\r\nNothing from that line on has been sent; should its writer "
                       "finish that message, it is sent then.")
                       .arg(listedLines(stopped));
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
}

// Notes what of an untaken file goes, before a message of it goes (`rememberOnceKept` gets
// what is remembered once they are kept). True when nothing was added since it was read but
// filler, rows sent before or a record not yet finished.
bool noteUntakenRead(UntakenPlan& untaken, const PickupFile& file, const QStringList& stopped,
                     const std::vector<PickupMessage>& messages,
                     std::optional<UntakenRead>* rememberOnceKept,
                     const platform::files::SharedFolder& folder, const QString& shown) {
    // Remembered before a message goes, so that nothing is sent twice, whatever happens;
    // only what goes counts, so lines refused, in this file or in others, push nothing out.
    UntakenRead& now = untaken.now;
    for (const PickupMessage& m : messages) now.records << recordDigest(m.read);
    now.lastLine = std::max(file.lastLine, untaken.sentThrough);
    now.unfinished = file.unfinishedLine;
    // A file that gave nothing to send or name (empty, or filler alone) needs no entry: it
    // is read again at the next start, and again gives nothing. One with messages is
    // remembered once they are kept: a stop before that reads it again, and finds them
    // kept under the same key.
    if (!messages.empty())
        *rememberOnceKept = now;
    else if (untaken.known || !stopped.isEmpty() || !file.refused.isEmpty() ||
             file.unfinishedLine > 0)
        rememberUntakenRead(now, folder);
    // Its writer may be at it yet: a later scan tells whether it was left so.
    if (file.unfinishedLine > 0) LookAgainAtPickupFile(shown);
    return untaken.known && messages.empty() && file.refused.isEmpty() && stopped.isEmpty();
}

// Sets `reading` to read a file that could not be taken from its folder against what went of it
// before: the records sent then (`earlier`, kept in `untaken`) are passed over. False when
// nothing was added since and no record left unfinished is to be named: it is not read again.
bool readAgainstUntaken(int fd, const QString& shown, const platform::files::SharedFolder& folder,
                        std::optional<UntakenPlan>& untaken, QStringList& earlier,
                        PickupReading& reading, bool& nameUnfinished) {
    untaken = untakenPlan(fd, shown);
    if (untaken->unchanged) {
        // Nothing was added; a record left unfinished at its end is left so by its writer, and
        // named now, once.
        nameUnfinished = untaken->was.unfinished > 0;
        if (!nameUnfinished) {
            if (untaken->was.knowsRecords && untaken->now.entry() != untaken->was.entry())
                rememberUntakenRead(untaken->now, folder);  // seen at this start
            return false;
        }
    }
    if (!untaken->known)
        LogNote(QStringLiteral("Message file %1 could not be taken from its folder; it is sent "
                               "once and then left there.")
                    .arg(shown));
    earlier = untaken->now.records;
    reading.namedThrough = untaken->namedThrough;
    reading.holdUnfinished = !nameUnfinished;
    reading.readBefore = [&untaken, &earlier](const PickupRecord& r) {
        const QString d = recordDigest(r);
        if (r.line > untaken->sentThrough) return earlier.removeOne(d);
        // Sent by a version that kept no records: known by its content from now on.
        untaken->now.records << d;
        return true;
    };
    return true;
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
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    reading.gate = [&account](const PickupRecord& r) {
        const MSMS::MessageRecord laid = MSMS::RecordOf(outgoingOf(r), account);
        return MSMS::GateRefusal(laid.ToPhone, laid.Message);
    };
    QStringList earlier;  // the records sent before, each passed over once
    bool nameUnfinished = false;
    if (untakenFile &&
        !readAgainstUntaken(opened.fd, shown, folder, untaken, earlier, reading, nameUnfinished)) {
        result.alreadySent = true;
        ::close(opened.fd);
        return result;
    }
    // The name is removed only while it is still the file read.
    const auto read =
        std::shared_ptr<int>(new int(::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0)), [](int* fd) {
            if (*fd >= 0) ::close(*fd);
            delete fd;
        });
    result.runKey = keptRunKeyOf(*read, QFileInfo(shown).fileName());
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
    if (!file.notMessages.isEmpty()) return refuseWhole(file.notMessages + u'.');
    QStringList stopped = file.stopped;
    result.messages = layOut(file.records, shownName, reading.namedThrough, stopped);
    result.whole = file.refused.isEmpty() && stopped.isEmpty() && !nameUnfinished;
    std::optional<UntakenRead> rememberOnceKept;
    if (untaken && noteUntakenRead(*untaken, file, stopped, result.messages, &rememberOnceKept,
                                   folder, shown)) {
        result.alreadySent = true;
        return result;
    }
    // What was left out, named.
    if (!nameUnfinished) result.leftOut = leftOutText(file, stopped, review);
    result.settle = settleOf(folder, name, shown, read, before, rememberOnceKept, nameUnfinished,
                             result.leftOut, stopped);
    return result;
}


}  // namespace

namespace {

// How long a message of a dropped file may still go after its moment (or its file's reading):
// the file names none after which it is worthless.
constexpr int PickupKeptHours = 24;

void step(const char* name) {
    if (run().stepWatch) run().stepWatch(name);
}

void registerPickupRuns() {
    if (run().kindsRegistered) return;
    run().kindsRegistered = true;
    RunWords words{QStringLiteral("Message files"), QStringLiteral("messages from message files"),
                   QStringLiteral("These messages from message files were not sent"),
                   QStringLiteral("The file stays in the folder and is read again each minute "
                                  "until the database takes them.")};
    words.keptFor = QStringLiteral("Each goes only within %1 hours of the moment it was to go "
                                   "(or of when its file was read); after that it is not sent.")
                        .arg(PickupKeptHours);
    OutboxRun::RegisterKind(PickupRunKind, std::move(words));
}

// The pickup's kept runs a stop or the service left unfinished are taken up at the first scan,
// and every quarter minute after it: another copy in the folder may have stopped meanwhile.
void resumeKeptRuns() {
    QElapsedTimer& since = run().resumed;
    if (since.isValid() && since.elapsed() < 15000) return;
    since.start();
    registerPickupRuns();
    OutboxRun::ResumeWaiting(PickupRunKind, SendContext());
}

// The files that went from the working folder whose runs its log no longer knows: the folder
// was put back from a copy made before they went (or its log lost), so what of them was still
// waiting then will not go, and Sent Items does not list them. Named once; looked for at the
// first scan in the folder and whenever its log is another file.
void tellFilesWentUnknownHere() {
    static QString checked;
    struct stat st {};
    const QString here =
        QDir::currentPath() + u'|' +
        (::stat("SMSLog.MDB", &st) == 0
             ? QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino))
             : QString());
    if (checked == here) return;
    checked = here;
    QStringList files;
    // Newest first: a log put back knows every file that went before the copy was made, so the
    // look ends at the first file it knows (one opening of the log each, not one per file kept).
    const std::vector<FileWent> went = filesWentFromHere();
    for (auto f = went.rbegin(); f != went.rend(); ++f) {
        const records::ClaimOutcome known = records::KeptOutbox::Look(f->runKey).outcome;
        if (known == records::ClaimOutcome::Failed) {
            checked.clear();  // the log is held or unreadable now: looked at again next scan
            return;
        }
        if (known != records::ClaimOutcome::NoRun) break;
        // A run still at work in this copy keeps what of it waited in the file now there, and
        // says so itself: nothing of it is lost.
        if (OutboxRun::Running(f->runKey)) continue;
        if (!rememberOnce(QStringLiteral("UnknownHereTold"), digest(f->runKey.toUtf8()))) continue;
        files.prepend(QStringLiteral("%1, taken for sending on %2 at %3 (%4)")
                          .arg(platform::files::shownName(f->name),
                               QLocale().toString(f->when.date(), QLocale::ShortFormat),
                               QLocale().toString(f->when.time(), QLocale::ShortFormat),
                               f->messages == 1 ? QStringLiteral("1 message")
                                                : QStringLiteral("%1 messages").arg(f->messages)));
    }
    if (files.isEmpty()) return;
    const QString told =
        QStringLiteral("The Sent Items database of this folder (SMSLog.MDB) has no record of "
                       "these message files, though they were taken for sending from it: it may "
                       "have been put back from an older copy. Sent Items does not list their "
                       "messages, and any of them still waiting to go then will not go now; "
                       "check with the service's own records which went:\r\n") +
        files.join(QStringLiteral("\r\n"));
    records::AppendSendLog(QString(), 0, told);
    records::Tell(QStringLiteral("Message files"), told);
}

}  // namespace

void SetPickupTickClock(std::function<qint64()> ms) {
    run().tickClock = std::move(ms);
}

void SetPickupStepWatch(std::function<void(const char* step)> watch) {
    run().stepWatch = std::move(watch);
}

void RegisterPickupReviewer(PickupReviewer reviewer) { run().reviewer = std::move(reviewer); }

namespace {

// The next files to take, `most` at the most.
std::vector<PickedFile> nextFiles(int most) {
    return run().scan.next(
        [](const QString& claim) {
            const auto at = run().onReview.constFind(claim);
            return at != run().onReview.cend() && !at->isNull();
        },
        most);
}

}  // namespace

std::optional<PickedFile> NextPickupFile() {
    std::vector<PickedFile> next = nextFiles(1);
    if (next.empty()) return std::nullopt;
    return std::move(next.front());
}

void LookAgainAtPickupFile(const QString& path) { run().scan.lookAgain(path); }

namespace {

// The message of the record `r` as it is kept: which record (its line in the file, and the
// writer's own id for it) and what goes.
RunMessage runMessageOf(const PickupRecord& r, const OutgoingMessage& goes) {
    RunMessage k;
    k.sourceKind = QStringLiteral("file record");
    k.sourceKey = QStringLiteral("%1|%2").arg(r.line).arg(r.messageId);
    k.message = goes;
    // The file names no moment after which its message is worthless: some hours after the
    // moment it was to go, or after it was taken.
    k.expiresAt =
        (goes.deliverAt.isValid() ? goes.deliverAt : Now()).addSecs(PickupKeptHours * 3600);
    return k;
}

// The name a dropped file is claimed under. One another user planted in a sticky folder is no
// claim of ours: the claim goes under a free name beside it.
QString claimName(const platform::files::SharedFolder& folder, const QFileInfo& info) {
    QString claimed = info.fileName() + ClaimedSuffix;
    for (int n = 2; n < 10; ++n) {
        struct stat st {};
        if (::lstat(platform::files::bytesOfName(info.dir().filePath(claimed)).constData(),
                    &st) != 0 ||
            mayBeOurClaim(folder, st))
            break;
        claimed = QStringLiteral("%1 (%2).%3%4")
                      .arg(info.completeBaseName())
                      .arg(n)
                      .arg(info.suffix(), ClaimedSuffix);
    }
    return claimed;
}

// The disk failed the claim's rename (`refused`, an errno): told once for the file and fault.
void tellClaimFault(const QString& path, int refused) {
    const QString cause = QString::fromLocal8Bit(::strerror(refused));
    if (run().claimFaultsTold.insert(fileIdentity(path) + u'|' + QString::number(refused)).second)
        tellWaiting(QStringLiteral("The message file %1 could not be taken for sending: %2. "
                                   "Nothing of it was sent; it is tried again at the next "
                                   "scan, every few seconds.")
                        .arg(platform::files::shownName(QDir::toNativeSeparators(path)),
                             platform::files::isLostConnection(refused)
                                 ? QStringLiteral("the connection to the shared folder's "
                                                  "server ended (%1)")
                                       .arg(cause)
                                 : cause));
}

// Why the files of `folder` are left there once sent: its rights, or a share that renames no
// file (`refused`, the rename's errno).
QString folderKeepsFilesText(const QString& folder, int refused) {
    const bool rights = refused == EACCES || refused == EPERM;
    const platform::files::FileSystemPlace place = platform::files::fileSystemOf(folder);
    if (refused == EROFS)
        return QStringLiteral("The folder %1 is read-only on this PC (%2), so the message files "
                              "other programs leave there cannot be taken. Each file is sent "
                              "once and left there; to have them removed once sent, ask whoever "
                              "set up this PC's connection to the folder to connect it for "
                              "writing.")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(::strerror(refused)));
    // A rename the file system does not know is its own limit, on a share or a local disk.
    return rights
               ? QStringLiteral("The folder %1 does not let you take the message files "
                                "other programs leave there. Each file is sent once "
                                "and left there; to have them removed once sent, ask "
                                "the folder's owner to let you rename files in it.")
                     .arg(QDir::toNativeSeparators(folder))
               : QStringLiteral("The folder %1 is on %2, which cannot rename a file "
                                "for this program (%3). Each message file is sent once "
                                "and left there.")
                     .arg(QDir::toNativeSeparators(folder),
                          platform::files::describeFileSystem(place),
                          QString::fromLocal8Bit(::strerror(refused)));
}

}  // namespace

RunStart HandToSender(const QString& key, const std::vector<PickupMessage>& messages) {
    registerPickupRuns();
    std::vector<MSMS::LaidMessage> kept;
    kept.reserve(messages.size());
    for (const PickupMessage& m : messages) {
        OutgoingMessage goes = outgoingOf(m.read);
        goes.msgId = m.message.MsgID;
        kept.push_back(MSMS::LaidOutAs(runMessageOf(m.read, goes), m.message));
    }
    return OutboxRun::Start(key, PickupRunKind, std::move(kept), SendContext());
}

RunStart SendReviewed(const QString& key, const std::vector<PickupMessage>& messages,
                      const QDateTime& sendAt, int timeZone) {
    registerPickupRuns();
    std::vector<MSMS::LaidMessage> kept;
    kept.reserve(messages.size());
    for (const PickupMessage& m : messages) {
        OutgoingMessage goes = MSMS::OutgoingOf(m.message);
        goes.deliverAt =
            sendAt.isValid() ? sendAt
                             : WhenToSendMoment(m.read.whenToSend, m.read.whenSeen)
                                   .value_or(QDateTime());
        goes.timeZone = sendAt.isValid() ? timeZone : 0;
        kept.push_back(MSMS::LaidOutAs(runMessageOf(m.read, goes), m.message));
    }
    // A file shown without a run of its own is sent as a run of its own all the same.
    const RunStart started =
        OutboxRun::Start(key.isEmpty() ? OutboxRun::NewKey(PickupRunKind) : key, PickupRunKind,
                         std::move(kept), SendContext(), MSMS::BatchOptions{3, true, true, true});
    if (started != RunStart::Failed) step("kept");
    return started;
}

namespace {

// What a claimed file came to: its messages read, the claim it is read under ("" when it could
// not be claimed and is sent from where it lies), and why its folder keeps its files.
struct TakenFile {
    Loaded loaded;
    QString claim;
    QString folderKeepsFiles;
};

// Whether the unattended file claimed as `claimed` (dropped as `dropped`) is one whose messages
// went before though the working folder's log knows no run of it: the folder and the exchange
// folder put back from a copy made before it went. It is then kept aside and named, never sent
// again. A file the folder lets it take nothing of (`claimed` empty) is left where it is and
// named once.
bool heldAsGoneBefore(const platform::files::SharedFolder& folder, const QString& claimed,
                      const QString& dropped, const Loaded& loaded) {
    if (loaded.messages.empty() || loaded.runKey.isEmpty()) return false;
    const QDateTime went = whenFileWent(loaded.runKey);
    if (!went.isValid() ||
        records::KeptOutbox::Look(loaded.runKey).outcome != records::ClaimOutcome::NoRun)
        return false;
    if (claimed.isEmpty() &&
        !rememberOnce(QStringLiteral("GoneBeforeTold"), digest(loaded.runKey.toUtf8())))
        return true;
    const QString where =
        claimed.isEmpty()
            ? QStringLiteral("the file is left where it is")
            : QStringLiteral("the file is kept as %1")
                  .arg(QDir::toNativeSeparators(keep(folder, claimed, dropped)));
    const QString told =
        QStringLiteral("%1 is a message file that was taken for sending on %2 at %3, as it was "
                       "then (the same name, contents and last change): it may have been put "
                       "back from a backup. Its %4 not sent again, and %5. To send them again, "
                       "give a copy of it a name beginning with Send and review them first.")
            .arg(platform::files::shownName(QFileInfo(dropped).fileName()),
                 QLocale().toString(went.date(), QLocale::ShortFormat),
                 QLocale().toString(went.time(), QLocale::ShortFormat),
                 loaded.messages.size() == 1
                     ? QStringLiteral("message was")
                     : QStringLiteral("%1 messages were").arg(loaded.messages.size()),
                 where);
    records::AppendSendLog(QString(), 0, told);
    records::Tell(QStringLiteral("Message files"), told);
    return true;
}

// Claims the file `name` of `folder` under `claimed` (a claim left by a stopped copy is read as
// it is) and reads it; nothing when there is nothing to send from it now.
std::optional<TakenFile> claimAndLoad(const PickedFile& picked,
                                      platform::files::SharedFolder& folder, const QFileInfo& info,
                                      const QString& claimed, const QString& claimPath) {
    const QString name = info.fileName();
    TakenFile taken;
    int refused = 0;  // why the claim's rename failed
    const auto claimIt = [&] {
        errno = 0;
        if (folder.rename(name, claimed, nullptr)) return true;
        refused = errno;
        return false;
    };
    if (isClaim(name)) {
        // Left by a copy that stopped before it let the file go: whatever of it was kept
        // is found under the same key.
        const QString dropped = name.left(name.size() - ClaimedSuffix.size());
        taken.claim = claimPath;
        taken.loaded = load(folder, name, info.dir().filePath(dropped), picked.review, false);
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
            folder.rename(claimed, name, nullptr);
            return std::nullopt;
        }
        step("claimed");
        taken.claim = claimPath;
        taken.loaded = load(folder, claimed, picked.path, picked.review, false);
        if (taken.loaded.changedWhileRead) {
            folder.rename(claimed, name, nullptr);
            return std::nullopt;
        }
        if (!picked.review && heldAsGoneBefore(folder, claimed, picked.path, taken.loaded))
            return std::nullopt;
    } else if (refused == ENOENT || !folder.exists(name)) {
        // Another copy of the program took it first. A share's mount may list the file for a
        // while after the other PC's claim renamed it; the rename, made on the server, tells.
        return std::nullopt;
    } else if (struct stat st{};
               ::lstat(platform::files::bytesOfName(info.dir().filePath(claimed)).constData(),
                       &st) == 0 &&
               S_ISREG(st.st_mode)) {
        // An earlier drop of its name is still claimed: that one is taken first.
        LookAgainAtPickupFile(picked.path);
        return std::nullopt;
    } else if (passingFault(refused)) {
        // The disk failed the rename, not the folder's rights: taken at the next scan.
        LookAgainAtPickupFile(picked.path);
        tellClaimFault(picked.path, refused);
        return std::nullopt;
    } else {
        taken.loaded = load(folder, name, picked.path, picked.review, true);
        if (taken.loaded.alreadySent) return std::nullopt;
        if (!picked.review && heldAsGoneBefore(folder, QString(), picked.path, taken.loaded))
            return std::nullopt;
        // A name too long for its claim is the file's own, not the folder's: told for the file.
        if (refused == ENAMETOOLONG) {
            if (rememberOnce(QStringLiteral("UntakenLongNamesTold"),
                             digest(platform::files::bytesOfName(picked.path))))
                taken.folderKeepsFiles =
                    QStringLiteral(
                        "The message file %1 has a name too long for this program to take it "
                        "from its folder %2 (%3): its messages are sent once and the file is "
                        "left there. Files with shorter names are taken and removed once sent.")
                        .arg(platform::files::shownName(info.fileName()),
                             QDir::toNativeSeparators(info.absolutePath()),
                             QString::fromLocal8Bit(::strerror(refused)));
        } else if (rememberOnce(QStringLiteral("UntakenFoldersTold"),
                                digest(platform::files::bytesOfName(info.absolutePath())))) {
            taken.folderKeepsFiles = folderKeepsFilesText(info.absolutePath(), refused);
        }
    }
    if (taken.loaded.alreadySent || taken.loaded.changedWhileRead) return std::nullopt;
    return taken;
}

// Keeps an unattended file's messages and lets the file go, or shows a file to review; tells
// what was left out. `keepsClaim` is set when the claim stays (the file is kept again later, or
// is on show).
void dealWithTaken(const PickedFile& picked,
                   const std::shared_ptr<platform::files::SharedFolder>& folder, TakenFile& taken,
                   const QString& claimPath, bool& keepsClaim) {
    Loaded& loaded = taken.loaded;
    const QString& claim = taken.claim;
    // An unattended file's messages are kept before the file is let go, so that a stop at
    // any moment loses none and sends none twice. Messages that could not be kept leave
    // the file claimed: it is read again a while later, as the box said.
    if (!picked.review && !loaded.messages.empty()) {
        if (HandToSender(loaded.runKey, loaded.messages) == RunStart::Failed) {
            run().scan.keepAgainLater(claimPath);
            keepsClaim = true;
            return;
        }
        rememberFileWent(loaded.runKey, Now(), int(loaded.messages.size()),
                         QFileInfo(picked.path).fileName());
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
            run().onReview.remove(claim);
            settle();
            releaseClaim(claim);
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
    if (picked.review && !loaded.messages.empty() && run().reviewer) {
        // The claim stays while what shows it is up, unless she is done with it at once.
        const auto done = std::make_shared<bool>(false);
        std::function<void()> letGoOnce;
        if (letGo)
            letGoOnce = [done, letGo = std::move(letGo)] {
                *done = true;
                letGo();
            };
        const bool holds = bool(letGoOnce);
        QObject* shown =
            run().reviewer(std::move(loaded.messages), std::move(letGoOnce), loaded.runKey);
        if (holds && !*done) {
            run().onReview.insert(claim, shown);
            keepsClaim = true;
        }
        step("shown");
    }
    // Told from the background scan: no box waits for an answer while files keep coming.
    if (!taken.folderKeepsFiles.isEmpty())
        records::Tell(QStringLiteral("Message files"), taken.folderKeepsFiles, true,
                      ui::Information);
    if (!loaded.told.isEmpty()) records::Tell(QStringLiteral("Message files"), loaded.told);
}

}  // namespace

void TakePickupFile(const PickedFile& picked) {
    records::BeginLogBatch();
    try {
        const QFileInfo info(picked.path);
        // Left as it lies until the country is chosen, and taken at the scan after that.
        if (!CountryChosenFor(
                QStringLiteral("pickup"), QStringLiteral("Message files"),
                QStringLiteral("the message files in %1 were not sent")
                    .arg(platform::files::shownName(QDir::toNativeSeparators(info.absolutePath()))))) {
            LookAgainAtPickupFile(picked.path);
            return;
        }
        // Shared with the review window, which lets the file go once she is done with it.
        const std::shared_ptr<platform::files::SharedFolder> folder =
            records::ExchangeFolderFiles(info.absolutePath());
        const QString name = info.fileName();
        const QString claimed = claimName(*folder, info);
        step("claiming");
        // The claim is this copy's from before the rename until the file is let go, unless it
        // stays claimed in this copy (on show, or to be kept later).
        const QString claimPath = isClaim(name) ? picked.path : info.dir().filePath(claimed);
        if (!holdClaim(*folder, name, claimPath)) {
            // Another copy is at it: looked at again while it stands, unchanged or not.
            LookAgainAtPickupFile(picked.path);
            return;
        }
        bool keepsClaim = false;
        const auto letClaimGo = qScopeGuard([&] {
            if (!keepsClaim) releaseClaim(claimPath);
        });
        std::optional<TakenFile> taken = claimAndLoad(picked, *folder, info, claimed, claimPath);
        if (taken) dealWithTaken(picked, folder, *taken, claimPath, keepsClaim);
    } catch (const std::exception& e) {
        records::Tell(QStringLiteral("Message files"), QString::fromUtf8(e.what()));
    }
}

void ScanCsvPickupFolder() {
    try {
        tellFilesWentUnknownHere();
        resumeKeptRuns();
        beatHeldClaims();

        // Many files waiting are taken several a tick, for as long as a tick may keep the
        // program from its windows; those left are taken at the next.
        const std::vector<PickedFile> next = nextFiles(FilesPerTick);
        const qint64 from = tickMs();
        std::size_t taken = 0;
        while (taken < next.size() && (taken == 0 || tickMs() - from < TickBudgetMs))
            TakePickupFile(next[taken++]);
        for (std::size_t i = taken; i < next.size(); ++i) LookAgainAtPickupFile(next[i].path);
        run().scan.tellWaitingFiles(run().scan.waiting() + int(next.size() - taken));
    } catch (...) {
        // The background cycle tries again on its next tick.
    }
}

}  // namespace reminders
