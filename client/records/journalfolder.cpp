#include "client/records/journalfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "platform/base/sharedfolder.h"

namespace records::journals {
namespace {

using platform::files::SharedFolder;

// The copy whose journal alone may hold rows of `run`: this version's runs name it. Runs of
// earlier versions name none, but "p<copy>" (a copy's single rows) was written into that copy's
// journal, or into the journal the copies shared.
QString copyOfRun(const QString& run) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:p([0-9a-f]{16})|b([0-9a-f]{16})\\.[0-9a-f]{16})$"));
    const QRegularExpressionMatch m = pattern.match(run);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : QString();
}

bool isJournalName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^SMSLog(?:\\.[0-9a-f]{16})?\\.journal(?:\\.too-large)?$|^SMSLog\\.[0-"
                       "9a-f]{16}\\.journal-new$"));
    return name.startsWith(QLatin1String("SMSLog")) && pattern.match(name).hasMatch();
}

// The names of journals in a folder, read once and again only when the folder changes: a count
// is made at every kept row, and a shared folder may hold any number of names put there by
// others. Only the user's own regular files are candidates; the others are noted once per start,
// in one line.
class JournalNames {
public:
    const QStringList& of(const SharedFolder& folder) {
        struct stat st {};
        if (!folder.statFolder(&st)) {
            names_.clear();
            folder_.clear();
            return names_;
        }
        const Key key{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        const auto now = std::chrono::steady_clock::now();
        if (folder_ == folder.path() && key_ == key &&
            (settled_ || now - readAt_ < std::chrono::milliseconds(100)))
            return names_;
        folder_ = folder.path();
        readAt_ = now;
        // A folder's time moves in steps of a clock tick (two seconds on some file systems): a
        // name added in the tick of this read would leave it as it is, so a listing of a folder
        // changed just now is read again, at most every tenth of a second, until it settles.
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        settled_ = wall.tv_sec - st.st_mtim.tv_sec >= 2;
        key_ = key;
        // The send log's note of foreign names may have made its file here: no journal name.
        if (read(folder) && folder.statFolder(&st))
            key_ = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        return names_;
    }

    // The names as one listing finds them now.
    QStringList look(const SharedFolder& folder) {
        folder_ = folder.path();
        settled_ = false;
        key_ = {};
        read(folder);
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

    // Whether the send log was written.
    bool read(const SharedFolder& folder) {
        names_.clear();
        int others = 0;  // files of other users
        int odd = 0;     // links, special files, files with a second name
        QString example;
        folder.list([&](const QString& name, const struct stat& st) {
            if (!isJournalName(name)) return;
            if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) {
                names_ << name;
                return;
            }
            // What holds this copy's own name is told of when the copy finds it.
            if (IsOwnJournalName(name)) return;
            if (example.isEmpty()) example = name;
            ++(st.st_uid != ::geteuid() ? others : odd);
        });
        if (others + odd == 0 || noted_.contains(folder_)) return false;
        noted_.insert(folder_);
        QStringList what;
        if (others > 0)
            what << (others == 1 ? QStringLiteral("1 belongs to another user")
                                 : QStringLiteral("%1 belong to another user").arg(others));
        if (odd > 0)
            what << (odd == 1 ? QStringLiteral("1 is a link, a special file or a file with a "
                                               "second name")
                              : QStringLiteral("%1 are links, special files or files with a "
                                               "second name")
                                    .arg(odd));
        AppendSendLog(
            QString(), 1,
            (others + odd == 1
                 ? QStringLiteral("1 journal name in %2 is not a journal of this user's (%3): "
                                  "%4; nothing of it is read or written into %5 by this user; "
                                  "another user's rows wait for that user's next start.")
                 : QStringLiteral("%1 journal names in %2 are not journals of this user's (%3), "
                                  "such as %4: nothing of them is read or written into %5 by "
                                  "this user; another user's rows wait for that user's next "
                                  "start.")
                       .arg(others + odd))
                .arg(QDir::toNativeSeparators(folder_), what.join(QStringLiteral("; ")), example,
                     SmsLogFile));
        return true;
    }

    QString folder_;
    Key key_;
    bool settled_ = false;  // the folder had not changed for a while when it was read
    std::chrono::steady_clock::time_point readAt_;
    QStringList names_;
    QSet<QString> noted_;  // folders whose foreign names the send log has told of
};

std::mutex namesLock;
JournalNames& journalNames() {
    static JournalNames names;
    return names;
}

// A copy killed while making its journal leaves it under its making name; nobody holds it.
void removeLeftover(const SharedFolder& folder, const QString& name) {
    const platform::files::OpenedFile f = folder.open(name, O_RDONLY);
    if (!f) return;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0) folder.remove(name, nullptr, f.fd);
    ::close(f.fd);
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
    bool operator==(const CountedJournal& o) const {
        return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};
std::mutex countedLock;
std::map<QString, CountedJournal>& countedJournals() {
    static std::map<QString, CountedJournal> counted;
    return counted;
}

// The rows of the sources, from the count kept of each while its file stays the same.
int countRowsOf(const std::vector<Source>& sources, bool forget) {
    const std::lock_guard<std::mutex> l(countedLock);
    auto& counted = countedJournals();
    std::map<QString, CountedJournal> still;
    int n = 0;
    for (const Source& s : sources) {
        if (s.own) {
            n += s.own->waiting();
            continue;
        }
        struct stat st {};
        if (::fstat(s.fd, &st) != 0) continue;
        CountedJournal now{st.st_dev,         st.st_ino,          st.st_size,
                           st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0};
        const auto it = counted.find(s.folder->shown(s.name));
        if (it != counted.end() && it->second == now)
            now.rows = it->second.rows;
        else
            now.rows = journalfile::countLines(s.fd);
        n += now.rows;
        still.emplace(s.folder->shown(s.name), now);
    }
    if (forget)
        counted.swap(still);
    else
        for (auto& [name, c] : still) counted[name] = c;
    return n;
}

// The journals that `names` of `folder` name, whose writers are gone, each held under its lock,
// into `sources`; the copies one of whose journals another holds into `busy`.
void takeDead(const std::shared_ptr<const SharedFolder>& folder, const QStringList& names,
              bool tidy, std::vector<Source>& sources, QSet<QString>& busy) {
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = own && own->folder() == folder ? own->name() : QString();
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String("-new"))) {
            if (tidy && name != ownName + QLatin1String("-new")) removeLeftover(*folder, name);
            continue;
        }
        if (name == ownName) continue;
        Source s;
        s.name = name;
        s.folder = folder;
        s.copy = copyOfJournal(name);
        platform::files::OpenedFile f = folder->open(name, O_RDWR);
        if (!f) {
            if (f.fault != platform::files::FileFault::Missing)
                journalfile::tellOnce(f.why + QStringLiteral(" Nothing of it was read."));
            continue;
        }
        s.fd = f.fd;
        // A journal whose writer lives is its writer's; one removed meanwhile was replayed.
        if (::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
            busy.insert(s.copy);
            ::close(s.fd);
            continue;
        }
        if (!folder->isFileAt(s.fd, name)) {
            ::close(s.fd);
            continue;
        }
        if (tidy) journalfile::cutZeroEnd(s.fd);
        struct stat st {};
        if (::fstat(s.fd, &st) == 0) s.bytes = st.st_size;
        sources.push_back(std::move(s));
    }
}

// The names of journals an earlier version left in the working folder, from the last look
// there: the working folder is listed at a start and at each replay of dead journals, never
// for a count, since anyone may keep changing it.
QStringList earlierVersionsJournals(const std::shared_ptr<const SharedFolder>& working, bool look) {
    static std::mutex lock;
    static JournalNames names;
    static std::map<QString, QStringList> found;
    const std::lock_guard<std::mutex> l(lock);
    const auto it = found.find(working->path());
    if (!look && it != found.end()) return it->second;
    QStringList now = names.look(*working);
    found[working->path()] = now;
    return now;
}

}  // namespace

QString copyOfJournal(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^SMSLog\\.([0-9a-f]{16})\\.journal(?:\\.too-large)?$"));
    return pattern.match(name).captured(1);
}

bool rowBelongsIn(const QString& run, const QString& copy) {
    const QString owner = copyOfRun(run);
    if (owner.isEmpty()) return true;
    return copy.isEmpty() ? run.startsWith(QLatin1Char('p')) : owner == copy;
}

void forEachLine(Source& s, const journal::LineSplitter::Take& take) {
    const int error = s.own ? s.own->forEachLine(take) : journalfile::forEachLine(s.fd, take);
    if (error != 0 && s.readError == 0) s.readError = error;
}

std::vector<Source> replayable(const Look& look) {
    std::vector<Source> sources;
    const std::shared_ptr<const SharedFolder> folder = JournalFolderFiles();
    const std::shared_ptr<const SharedFolder> working = WorkingFolderFiles();
    if (const QString problem = JournalFolderProblem(); !problem.isEmpty())
        journalfile::tellOnce(QStringLiteral("The journals of rows stay in %1: %2.")
                                  .arg(QDir::toNativeSeparators(working->path()), problem));
    // Copies one of whose files another holds: a run's mark moved by the rows of its files that
    // could be taken would say the rows of the held one are written.
    QSet<QString> busy;
    if (look.withDead) {
        QStringList names;
        {
            const std::lock_guard<std::mutex> l(namesLock);
            names = journalNames().of(*folder);
        }
        takeDead(folder, names, look.tidy, sources, busy);
        if (folder != working)
            takeDead(working, earlierVersionsJournals(working, look.tidy), look.tidy, sources,
                     busy);
    }
    for (auto it = sources.begin(); it != sources.end();) {
        if (!busy.contains(it->copy)) {
            ++it;
            continue;
        }
        ::close(it->fd);
        it = sources.erase(it);
    }
    // A copy's journal and the one an earlier version set aside as too large hold one run's
    // rows in two pieces: the piece with the lower numbers goes first, whichever is newer.
    const auto tooLarge = [](const Source& s) {
        return s.name.endsWith(QLatin1String(".too-large"));
    };
    std::stable_sort(sources.begin(), sources.end(), [&](const Source& a, const Source& b) {
        if (a.copy != b.copy) return a.copy < b.copy;
        return tooLarge(a) && !tooLarge(b);
    });
    for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
        Source& a = sources[i];
        Source& b = sources[i + 1];
        if (a.copy != b.copy || !tooLarge(a) || tooLarge(b)) continue;
        const std::optional<journal::Row> first = journalfile::firstNumberedRow(a.fd);
        const std::optional<journal::Row> second = journalfile::firstNumberedRow(b.fd);
        if (first && second && first->run == second->run && second->seq < first->seq)
            std::swap(a, b);
    }
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    if (look.withOwn && own && own->opened()) {
        Source s;
        s.name = own->name();
        s.folder = own->folder();
        s.copy = own->id();
        s.own = own;
        sources.push_back(std::move(s));
    }
    return sources;
}

void release(std::vector<Source>& sources, bool replayed) {
    for (Source& s : sources) {
        if (s.fd < 0) continue;
        if (replayed && s.waiting == 0 && s.rejectedOverflow) {
            // Too many lines that are no rows to hold: the journal itself is kept for a person.
            // A name already taken (an earlier journal kept whole, or for the shared journal the
            // file of lines set aside one by one) is left as it is: the next free one is used.
            QString aside;
            bool moved = false;
            for (int n = 1; !moved && n <= 1000 && s.folder->isFileAt(s.fd, s.name); ++n) {
                aside = s.name + QStringLiteral(".rejected") +
                        (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
                if (s.folder->exists(aside)) continue;
                moved = s.folder->rename(s.name, aside, nullptr);
                if (!moved && !s.folder->exists(aside)) break;
            }
            AppendSendLog(QString(), 1,
                          QStringLiteral("%1 holds more lines that are not rows of the Sent Items "
                                         "log or of the replies than are set aside one by one; "
                                         "its rows were written, and the journal %2")
                              .arg(s.name, moved ? QStringLiteral("was kept whole as %1").arg(aside)
                                                 : QStringLiteral("could not be kept aside")));
        } else if (replayed && s.waiting == 0 && s.readError == 0) {
            journalfile::setAside(*s.folder, s.rejected, s.name);
            s.folder->remove(s.name, nullptr, s.fd);
        }
        ::close(s.fd);
        s.fd = -1;
    }
}

int countRows(const std::vector<Source>& sources, bool forget) {
    return countRowsOf(sources, forget);
}

bool deadJournalsWaiting() {
    const std::shared_ptr<const SharedFolder> folder = JournalFolderFiles();
    const std::shared_ptr<const SharedFolder> working = WorkingFolderFiles();
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = own ? own->name() : QString();
    QStringList names;
    {
        const std::lock_guard<std::mutex> l(namesLock);
        names = journalNames().of(*folder);
    }
    if (folder != working) names += earlierVersionsJournals(working, false);
    for (const QString& name : names)
        if (name != ownName && !name.endsWith(QLatin1String("-new"))) return true;
    return false;
}

}  // namespace records::journals
