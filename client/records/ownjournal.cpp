/*
 * Keeps one journal per journal folder for this copy, in a process-wide map keyed by the folder's
 * path, and tracks the numbered rows written to it. A JournalRun takes its folder's journal, opens
 * it, names itself after the journal's id and marks its run live. Each append records the row's
 * number in the run's deque, settled() drops the numbers the database now holds, and the
 * destructor clears the live mark. Once no run has numbers outstanding, removeIfSettled deletes
 * the file. forgettable() and forgot() report and advance which of the copy's numbers may leave
 * the database.
 */
#include "client/records/ownjournal.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/foldernames.h"
#include "client/records/journalrows.h"
#include "platform/base/sharedfolder.h"

namespace records {
namespace {

QString randomId() {
    // 64 random bits as 16 zero-padded lowercase hex digits, so 0x1a becomes "000000000000001a".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
}

// The id a copy starts with in every folder.
const QString& startId() {
    // Made once per process, so every folder's journal starts under the same id, and
    // IsOwnJournalName can fall back on it before any journal exists.
    static const QString id = randomId();
    return id;
}

QString journalName(const QString& id) { return QStringLiteral("SMSLog.%1.journal").arg(id); }

std::mutex formerLock;
// Names given up by open(), with their "-new" forms, shared by every folder; formerLock guards it
// because IsOwnJournalName reads it too.
QSet<QString>& formerNames() {
    static QSet<QString> names;
    return names;
}

std::mutex journalsLock;
// The shared_ptr keeps a journal alive while a JournalRun still holds it.
std::map<QString, std::shared_ptr<OwnJournal>>& ownJournals() {
    static std::map<QString, std::shared_ptr<OwnJournal>> journals;
    return journals;
}

}  // namespace

OwnJournal::OwnJournal(std::shared_ptr<const platform::files::SharedFolder> folder)
    : folder_(std::move(folder)), id_(startId()) {}

OwnJournal::~OwnJournal() = default;

QString OwnJournal::name() const { return journalName(id_); }
QString OwnJournal::path() const { return folder_->shown(name()); }
bool OwnJournal::opened() const { return appender_ != nullptr; }

bool OwnJournal::open(QString* why, int* error) {
    if (appender_) return true;
    // A few names at most: whoever holds one cannot foresee the next.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A fresh appender on each attempt, because name() changes once id_ is renewed.
        auto appender = std::make_unique<JournalAppender>(folder_, name());
        if (appender->open()) {
            appender_ = std::move(appender);
            return true;
        }
        if (why) *why = appender->error();
        if (error) *error = appender->errorNumber();
        // A run under way names the journal's copy in its rows: its journal keeps its name.
        const bool live =
            std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r.second.live; });
        // A failure other than a held name, or a live run, ends the attempts; the last why and
        // error describe that failure.
        if (!appender->held() || live) return false;
        const QString held = name();
        {
            const std::lock_guard<std::mutex> l(formerLock);
            formerNames().insert(held);
            formerNames().insert(held + QStringLiteral("-new"));
        }
        // The old id stays so forgettable() still lists its "p" run.
        pastIds_ << id_;
        id_ = randomId();
        journalfile::tellOnce(
            QStringLiteral("%1 This copy of SMS Orlimar journals its rows in %2 from now on; "
                           "nothing of what holds the old name is read or written.")
                .arg(appender->error(), folder_->shown(name())));
    }
    return false;
}

bool OwnJournal::append(Run& run, qint64 seq, const QByteArray& line, QString* why) {
    if (!open(why)) return false;
    // The number joins run.journaled only after the line is appended, so a failed append leaves
    // nothing to settle.
    if (!appender_->append(line)) {
        if (why) *why = appender_->error();
        return false;
    }
    run.journaled.push_back(seq);
    return true;
}

bool OwnJournal::sync(QString* why) {
    // With no journal open this fails and leaves why untouched.
    if (appender_ && appender_->sync()) return true;
    if (why && appender_) *why = appender_->error();
    return false;
}

bool OwnJournal::reserve(qint64 size, QString* why, int* error) {
    if (!open(why, error)) return false;
    if (appender_->reserve(size)) return true;
    if (why) *why = appender_->error();
    if (error) *error = appender_->errorNumber();
    return false;
}

int OwnJournal::forEachLine(const journal::LineSplitter::Take& take) const {
    // With no journal open, take is never called and 0 is returned, as for a read of nothing.
    return appender_ ? appender_->forEachLine(take) : 0;
}

qint64 OwnJournal::keptSeqFor(const QByteArray& body) {
    const auto it = unsynced_.constFind(body);
    // A body waiting for a retry gets its earlier number again; any other gets the next one, e.g.
    // keptSeq_ 5 gives 6.
    return it != unsynced_.cend() ? it.value() : ++keptSeq_;
}

void OwnJournal::notSynced(const QByteArray& body, qint64 seq) { unsynced_.insert(body, seq); }

void OwnJournal::kept(const QByteArray& body) { unsynced_.remove(body); }

void OwnJournal::settle(Run& run, qint64 upTo) {
    while (!run.journaled.empty() && run.journaled.front() <= upTo) run.journaled.pop_front();
}

bool OwnJournal::unsettled(const QString& id, qint64 seq) const {
    const auto it = runs_.find(id);
    if (it == runs_.end()) return true;  // not one of ours: the database's mark decides
    // With a front of 7, seq 6 is settled and seq 9 is not; an empty deque settles everything.
    return !it->second.journaled.empty() && seq >= it->second.journaled.front();
}

bool OwnJournal::isLive(const QString& id) const {
    const auto it = runs_.find(id);
    return it != runs_.end() && it->second.live;
}

int OwnJournal::waiting() const {
    std::size_t n = 0;
    for (const auto& [id, run] : runs_)
        if (!run.live) n += run.journaled.size();
    return static_cast<int>(n);
}

void OwnJournal::removeIfSettled() {
    // Any outstanding number keeps the file; live runs with empty deques do not.
    for (const auto& [id, run] : runs_)
        if (!run.journaled.empty()) return;
    if (appender_) appender_->remove();
    appender_.reset();
    // Ended "p" runs are not listed here; their rows are forgotten by number ranges instead.
    for (const auto& [id, run] : runs_)
        if (!run.live && !id.startsWith(QLatin1Char('p')) && !endedRuns_.contains(id))
            endedRuns_ << id;
    // Only live runs stay, so their JournalRun finds them again.
    std::erase_if(runs_, [](const auto& r) { return !r.second.live; });
}

OwnJournal::Forgettable OwnJournal::forgettable() const {
    Forgettable f;
    // Nothing is forgettable while a journal is open or a run is under way.
    if (appender_ ||
        std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r.second.live; }))
        return f;
    f.runs = endedRuns_;
    for (const QString& id : pastIds_ + QStringList{id_}) f.oneAtATime << QLatin1Char('p') + id;
    f.after = forgottenUpTo_;
    f.upTo = keptSeq_;
    for (const qint64 seq : unsynced_) f.spared.push_back(seq);
    return f;
}

void OwnJournal::forgot(const Forgettable& f) {
    endedRuns_.removeIf([&f](const QString& id) { return f.runs.contains(id); });
    // A spared number stays above the next `after`, so it is forgotten once it is kept.
    qint64 upTo = f.upTo;
    // Stops below the lowest number still waiting: with f.upTo 10 and 7 waiting, only up to 6
    // counts as forgotten.
    for (const qint64 seq : unsynced_) upTo = std::min(upTo, seq - 1);
    // max keeps the mark from moving back when an older report arrives.
    forgottenUpTo_ = std::max(forgottenUpTo_, upTo);
}

std::shared_ptr<OwnJournal> ownJournal(bool make) {
    const std::shared_ptr<const platform::files::SharedFolder> folder = JournalFolderFiles();
    const std::lock_guard<std::mutex> l(journalsLock);
    auto& journals = ownJournals();
    const auto it = journals.find(folder->path());
    if (it != journals.end()) return it->second;
    if (!make) return nullptr;
    auto journal = std::make_shared<OwnJournal>(folder);
    journals.emplace(folder->path(), journal);
    return journal;
}

bool IsOwnJournalName(const QString& name) {
    {
        const std::lock_guard<std::mutex> l(formerLock);
        if (formerNames().contains(name)) return true;
    }
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    // With no journal yet, the name compared is the one the first journal will take.
    const QString current = journalName(own ? own->id() : startId());
    return name == current || name == current + QStringLiteral("-new");
}

QString JournalPath() { return ownJournal(true)->path(); }

QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq) {
    return journal::LineOf(row, run, seq);
}

JournalRun::JournalRun() : journal_(ownJournal(true)) {
    // Opened first, so the run is named after the journal it goes into.
    journal_->open(&error_);
    // The run id is "b", the journal's id, a dot and a random part.
    id_ = QStringLiteral("b%1.%2").arg(journal_->id(), randomId());
    journal_->run(id_).live = true;
}

JournalRun::~JournalRun() {
    // The run stops being live before removal is tried, so its settled rows no longer keep the
    // file.
    journal_->run(id_).live = false;
    journal_->removeIfSettled();
}

bool JournalRun::append(qint64 seq, const QByteArray& line) {
    return journal_->append(journal_->run(id_), seq, line, &error_);
}

bool JournalRun::sync() { return journal_->sync(&error_); }

void JournalRun::settled(qint64 upTo) {
    // Removal is tried after every settle, so the file goes as soon as the last outstanding row is
    // held.
    journal_->settle(journal_->run(id_), upTo);
    journal_->removeIfSettled();
}

}  // namespace records
