/*
 * Keeps each sent message and reply that the service has accepted. It first tries SMSLog.MDB,
 * writing the record in one transaction with its identity (a run named 'p' plus the own journal's
 * id, and a row number). If that fails, or if journal rows are already waiting, the record is
 * appended to this copy's journal and synced instead. Identities of settled rows are deleted from
 * SentLogRow in batches, and only after the database has taken a row. StoreSentItems keeps a batch
 * in order by stopping at the first row that could not be kept anywhere. The replay entry points
 * are thin wrappers over ReplayJournals, each followed by a trim.
 */
#include "client/records/keeprows.h"

#include <sys/stat.h>

#include <QDir>
#include <algorithm>
#include <mutex>
#include <type_traits>

#include "client/records/countwords.h"
#include "client/records/journalrows.h"
#include "client/records/ownjournal.h"
#include "client/records/recordfields.h"
#include "client/records/replayworker.h"
#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"

namespace records {
namespace {

// Writes the record into SMSLog.MDB with its identity, in one transaction, through `cn`, which
// stays open when it was kept. A commit that reports a failure may have been kept all the same (a
// sync that failed after the log took the rows): the identity, looked for again, tells.
template <typename Record>
bool saveWithIdentity(platform::db::Connection& cn, Record& record, const QString& run, qint64 seq,
                      QString& why) {
    // When ClaimRow returns false, the record is not written, yet the commit still runs and the
    // row counts as kept.
    try {
        cn.open(detail::SmsLogConnectionText());
        cn.beginTransaction();
        if (ClaimRow(cn, run, seq) && !record.TrySaveOn(cn, &why)) {
            cn.rollback();
            return false;
        }
        cn.commit();
        return true;
    } catch (const platform::RuntimeError& e) {
        why = e.description();
    }
    // Reached only after an exception. The transaction is rolled back and the connection closed,
    // and then the identity's presence decides whether the row was kept.
    try {
        if (cn.isOpen() && cn.inTransaction()) cn.rollback();
        cn.close();
        return IsRowKept(run, seq);
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// DatabaseOnly never falls back to the journal: a refused row comes back as Lost along with the
// database's reason.
enum class Stores { Either, DatabaseOnly };

// `cn` is left open when the row went into the database.
template <typename Record>
Stored store(platform::db::Connection& cn, Record& record, QString* why,
             Stores stores = Stores::Either) {
    if constexpr (std::is_same_v<Record, clsSentItem>) record.fillAccount();
    const std::shared_ptr<OwnJournal> own = ownJournal(true);
    QString run = QLatin1Char('p') + own->id();
    // A record tried again after it was not kept keeps the number it had: written or
    // journalled twice, it is one identity, which the database takes once.
    qint64 seq = own->keptSeqFor(journal::LineOf(record, run, 0));
    QString reason;
    // The database is tried only when no journal row waits, so a new row can never land ahead of
    // older journalled ones.
    if (JournalEntries() == 0) {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        if (saveWithIdentity(cn, record, run, seq, reason)) {
            own->kept(journal::LineOf(record, run, 0));
            return Stored::InDatabase;
        }
        reason = CauseOfRefusal(reason);
        NoteRefusal(reason);
    } else {
        reason = EarlierRowsWaiting();
    }
    if (stores == Stores::DatabaseOnly) {
        if (why) *why = reason;
        return Stored::Lost;
    }
    QString journalWhy;
    const bool opened = own->open(&journalWhy);
    // Opening can rename the journal, so the run and seq are worked out again before anything is
    // appended.
    if (QLatin1Char('p') + own->id() != run) {
        // The journal took a new name, and its rows name it: a new identity, as nothing of the
        // record went anywhere under the old one.
        run = QLatin1Char('p') + own->id();
        seq = own->keptSeqFor(journal::LineOf(record, run, 0));
    }
    // This seq-0 line is the key that kept and notSynced take, the same one keptSeqFor was asked
    // with.
    const QByteArray body = journal::LineOf(record, run, 0);
    const bool appended =
        opened && own->append(own->run(run), seq, journal::LineOf(record, run, seq), &journalWhy);
    // Only an append that was also synced counts as InJournal. In that case why carries the
    // database's reason, not a journal error.
    if (appended) {
        if (own->sync(&journalWhy)) {
            own->kept(body);
            if (why) *why = reason;
            return Stored::InJournal;
        }
    }
    // Any append or sync failure ends here. An appended but unsynced row is Unsynced, and one
    // never appended is Lost.
    own->notSynced(body, seq);
    // Trailing full stops are dropped so the two reasons join into one sentence, such as "locked;
    // and disk full".
    const auto bare = [](QString text) {
        while (text.endsWith(QLatin1Char('.'))) text.chop(1);
        return text;
    };
    if (why) *why = QStringLiteral("%1; and %2").arg(bare(reason), bare(journalWhy));
    return appended ? Stored::Unsynced : Stored::Lost;
}

}  // namespace

namespace {

// Rows kept one at a time between two trims of their identities.
constexpr qint64 kIdentitiesATrim = 64;

// The row's own connection, still open, does the trim that follows it.
template <typename Record>
Stored storeAndTrim(Record& record, QString* why) {
    platform::db::Connection cn;
    const Stored stored = store(cn, record, why);
    if (stored == Stored::InDatabase) {
        // The trim waits until at least 64 single rows have settled. For example, after = 10 and
        // upTo = 74 gives 64, so it trims.
        const OwnJournal::Forgettable f = ownJournal(true)->forgettable();
        if (!f.empty() && f.upTo - f.after >= kIdentitiesATrim) ForgetSettledIdentities(&cn);
    }
    try {
        cn.close();
    } catch (const platform::RuntimeError&) {
    }
    return stored;
}

}  // namespace

void ForgetSettledIdentities(platform::db::Connection* open) {
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    if (!own) return;
    const OwnJournal::Forgettable f = own->forgettable();
    if (f.empty()) return;
    // Called on the window's thread, and nothing is lost by waiting for a quieter moment.
    constexpr int TrimLockWaitMs = 20;
    platform::db::Connection mine;
    // A caller's connection is used between its transactions only: the trim commits, or rolls
    // back, on its own.
    if (open && (!open->isOpen() || open->inTransaction())) open = nullptr;
    platform::db::Connection& cn = open ? *open : mine;
    int callersWait = -1;
    try {
        const platform::db::ShortLockWait wait(TrimLockWaitMs);
        if (open)
            callersWait = cn.waitForLocks(TrimLockWaitMs);
        else
            cn.open(detail::SmsLogConnectionText());
        if (cn.tableExists(QStringLiteral("SentLogRow"))) {
            cn.beginTransaction();
            // Runs listed in f.runs lose all their identity rows at once.
            for (const QString& run : f.runs)
                cn.execute(QStringLiteral("DELETE FROM SentLogRow WHERE Run = ?"), {run});
            QString spared;
            QVariantList numbers;
            for (const qint64 seq : f.spared) {
                // This adds one placeholder per spared number. For spared {5, 9}, the text is "
                // AND Seq NOT IN (?, ?)" and the parameters are run, after, upTo, 5, 9.
                spared += spared.isEmpty() ? QStringLiteral(" AND Seq NOT IN (?") : QStringLiteral(", ?");
                numbers << seq;
            }
            if (!spared.isEmpty()) spared += u')';
            for (const QString& run : f.oneAtATime)
                cn.execute(QStringLiteral("DELETE FROM SentLogRow WHERE Run = ? AND Seq > ? AND "
                                          "Seq <= ?") +
                               spared,
                           QVariantList{run, f.after, f.upTo} + numbers);
            cn.commit();
        }
        // The trim is marked done only after a commit, or when the table is absent. After an
        // exception nothing is forgotten, so the next call tries the same range again.
        own->forgot(f);
    } catch (const platform::RuntimeError&) {
        try {
            if (cn.isOpen() && cn.inTransaction()) cn.rollback();
        } catch (const platform::RuntimeError&) {
        }
    }
    if (callersWait >= 0) cn.waitForLocks(callersWait);
    if (!open) {
        try {
            mine.close();
        } catch (const platform::RuntimeError&) {
        }
    }
}

Stored StoreSentItem(clsSentItem& item, QString* why) { return storeAndTrim(item, why); }
Stored StoreReply(clsReply& reply, QString* why) { return storeAndTrim(reply, why); }
bool StoreReplyInDatabase(clsReply& reply, QString* why) {
    platform::db::Connection cn;
    const bool kept = store(cn, reply, why, Stores::DatabaseOnly) == Stored::InDatabase;
    try {
        cn.close();
    } catch (const platform::RuntimeError&) {
    }
    return kept;
}

// Rows are stored one by one, and the loop stops at the first Lost row. Afterwards, rows holds the
// unsynced rows first and then every row from the lost one on. For example, with five rows, where
// index 1 is Unsynced and index 2 is Lost, the result is [r1, r2, r3, r4], with unsynced = 1 and
// lost = 3.
StoredInOrder StoreSentItems(std::vector<clsSentItem>& rows) {
    StoredInOrder out;
    std::vector<clsSentItem> unsynced;
    std::size_t next = 0;
    for (; next < rows.size(); ++next) {
        QString why;
        platform::db::Connection cn;
        const Stored k = store(cn, rows[next], &why);
        if (k == Stored::Lost) {
            out.why = why;
            break;
        }
        if (k == Stored::Unsynced) {
            unsynced.push_back(rows[next]);
            out.unsyncedWhy = why;
        } else if (k == Stored::InJournal) {
            ++out.inJournal;
            out.why = why;
        }
    }
    out.unsynced = static_cast<int>(unsynced.size());
    out.lost = static_cast<int>(rows.size() - next);
    // On an empty range all_of returns true; the flag is only read when lost > 0.
    out.lostInOutbox = std::all_of(rows.begin() + static_cast<std::ptrdiff_t>(next), rows.end(),
                                   [](const clsSentItem& r) { return r.OutboxID() > 0; });
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(next));
    rows.insert(rows.begin(), unsynced.begin(), unsynced.end());
    return out;
}

// Each non-empty part of the batch's outcome becomes a paragraph for the user, and the paragraphs
// are joined with CRLF.
QString StoredInOrder::told() const {
    QStringList parts;
    if (lost > 0)
        parts << ForCount(lost,
                          QStringLiteral("Neither the Sent Items log nor %2 could take %1 sent "
                                         "messages: %3.\r\nThe service accepted them, so they "
                                         "were sent, ")
                                  .arg(lost) +
                              (lostInOutbox
                                   ? QStringLiteral(
                                         "and the outbox holds them: the program asks the service "
                                         "about them and writes their record once a store can "
                                         "take it; Retry tries to keep it now. Do not send them "
                                         "again.")
                                   : QStringLiteral(
                                         "but their record is lost unless Retry can keep it.")))
                     .arg(QDir::toNativeSeparators(JournalPath()), why);
    if (unsynced > 0) parts << UnsyncedText(static_cast<std::size_t>(unsynced), unsyncedWhy);
    return parts.join(QStringLiteral("\r\n"));
}

// The journal's path is shown with native separators, followed by the reason the sync failed.
QString UnsyncedText(std::size_t rows, const QString& why) {
    return ForCount(static_cast<qsizetype>(rows),
                    QStringLiteral(
                        "%1 sent messages are in %2, but the disk did not confirm that it holds "
                        "them: %3.\r\nThe service accepted them, so they were sent. Their record "
                        "is written into the Sent Items log at the next start unless the disk "
                        "lost it; Retry writes it to the disk again, and it is logged once either "
                        "way.")
                        .arg(rows))
        .arg(QDir::toNativeSeparators(JournalPath()), why);
}

namespace {
// A reply's line is its fields and a text of a few hundred characters; the room covers many.
constexpr qint64 kReplyRoom = 64 * 1024;
}  // namespace

// Room for many reply lines is reserved in the own journal before a reply is taken. error starts
// at 0 and is set only by reserve.
bool RoomForReply(QString* why, int* error) {
    if (error) *error = 0;
    return ownJournal(true)->reserve(kReplyRoom, why, error);
}

// The own journal is removed when nothing in it waits, then settled identities are trimmed.
void ReleaseReplyRoom() {
    if (const std::shared_ptr<OwnJournal> own = ownJournal(false)) own->removeIfSettled();
    ForgetSettledIdentities();
}

// The mutex lets only one count run at a time. The count adds the rows of replayable journals to
// the own journal's waiting rows, then releases the sources it opened.
int JournalEntries() {
    static std::mutex counting;
    const std::lock_guard<std::mutex> l(counting);
    journals::Look look;
    std::vector<journals::Source> sources = journals::replayable(look);
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const int n = journals::countRows(sources, true) + (own ? own->waiting() : 0);
    journals::release(sources, false);
    return n;
}

// This collects the outbox ids of sent rows in the own journal. Replies, unreadable lines and ids
// of 0 or less are skipped.
std::set<qint64> JournaledOutboxMessages() {
    std::set<qint64> ids;
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    if (!own) return ids;
    own->forEachLine([&ids](const QByteArray& line) {
        const std::optional<journal::Row> row = journal::RowOf(line);
        if (!row || !row->sent) return;
        const auto id =
            static_cast<qint64>(row->o.value(QLatin1String(journal::key::outboxId)).toDouble());
        if (id > 0) ids.insert(id);
    });
    return ids;
}

// The last refusal is used as the reason, without its full stop; when none was noted, a generic
// reason stands in.
QString EarlierRowsWaiting() {
    QString reason = LastRefusal();
    if (reason.isEmpty()) reason = QStringLiteral("the database has not taken them yet");
    if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
    return QStringLiteral(
               "earlier rows still wait for the database (%1); this one waits behind "
               "them in %2")
        .arg(reason, QDir::toNativeSeparators(JournalPath()));
}

// Journals found with tidying on are read first; any whose file is now empty is removed through
// its open descriptor.
void TidyJournals() {
    journals::Look look;
    look.tidy = true;
    std::vector<journals::Source> sources = journals::replayable(look);
    for (journals::Source& s : sources) {
        // Its zero end is cut by now: a journal that keeps nothing holds no bytes.
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && st.st_size == 0) s.folder->remove(s.name, nullptr, s.fd);
    }
    journals::release(sources, false);
}

bool DeadJournalsWaiting() { return journals::deadJournalsWaiting(); }

namespace {

// why is overwritten only when the replay gave a reason, and the replies are moved into the
// caller's vector.
int replay(ReplayOptions options, std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    options.lockWaitMs = lockWaitMs;
    ReplayResult result = ReplayJournals(options);
    if (why && !result.why.isEmpty()) *why = result.why;
    if (replies)
        for (clsReply& r : result.replies) replies->push_back(std::move(r));
    return result.left;
}

}  // namespace

// Journals of copies that are gone are left to the background worker, started here when any wait.
// Only the own journal is replayed on this thread.
int ReplayOwnJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    if (DeadJournalsWaiting()) EarlierRowsReplay::instance().start();
    ReplayOptions options;
    options.deadJournals = false;
    const int left = replay(options, replies, why, lockWaitMs);
    ForgetSettledIdentities();
    return left;
}

// Replays both kinds of journal, then trims the identities this replay settled.
int ReplayJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    const int left = replay({}, replies, why, lockWaitMs);
    ForgetSettledIdentities();
    return left;
}

}  // namespace records
