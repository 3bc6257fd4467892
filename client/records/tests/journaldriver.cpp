// One step of a day's keeping of sent messages and replies, run as a program of its own so that
// a test can run it under the failing disk (testpeers/iofault) or kill it, and then start again
// without faults and count. What the user would be told of a row not kept is printed:
//   LOST <id>     a box said its record could not be kept
//   UNSURE <id>   a box said it is in the journal, which the disk did not confirm
// Steps (in the working folder <folder>, rows numbered <first> .. <first>+<count>-1):
//   batch <first> <count>         a batch's sent-log writer; rows it could not keep go through
//                                 the box ("BOX <rows>"), answered Retry once, then Abort
//   locked-batch <first> <count>  the same while another program holds the database's write lock
//   keep <first> <count>          single messages kept one by one (the Sent Items path)
//   locked-keep <first> <count>   the same while another program holds the database's lock
//   replies <first> <count>       a replies collection keeping each reply
//   own-replay <first> <count>    single messages kept while the database is locked, then the
//                                 window's replay of its own journal
//   dead <first> <count>          a copy that journals a batch and is killed before it writes
//   worker                        the worker's replay of dead copies' journals
//   backup                        the daily backup of SMSLog.MDB
//   create                        SMSLog.MDB made with its tables, as the program makes it
//   start                         a start: tidying, then every journal replayed
//   dump                          "S <id> <times>" per sent message, "R <id> <times>" per reply,
//                                 "O <id> <state>" per message of the kept outbox (its state's
//                                 blanks as "_")
// With ORLIMAR_COUNT_LOCK_WAITS set, the last line is "WAITS <n>": how often SQLite slept
// waiting for a lock, which tells how many writes waited out a lock without a clock.
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/records/journalfile.h"
#include "client/records/journalreplay.h"
#include "client/records/replayworker.h"
#include "client/records/sendlog.h"
#include "client/records/sentlogwriter.h"
#include "client/records/signedinaccount.h"
#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "replyrows.h"

namespace {

class DriverAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QStringLiteral("1234567"); }
    int SubAcNo() const override { return 3; }
};

clsSentItem sentRow(int id) {
    clsSentItem s;
    s.MsgID(id);
    s.DateSent(QDateTime(QDate(2024, 7, 1), QTime(8, 30)));
    s.ToPhone(QStringLiteral("0413%1").arg(id, 6, 10, QLatin1Char('0')));
    s.ToName(QStringLiteral("Patient %1").arg(id));
    s.MessageSent(QStringLiteral("Your appointment %1 is tomorrow at 10:30.").arg(id));
    s.ExternalID(QStringLiteral("ext-%1").arg(id));
    return s;
}

void told(const char* what, int id, const QString& why = QString()) {
    std::printf("%s %d %s\n", what, id, qPrintable(why));
    std::fflush(stdout);
}

// The box of a row the log did not take: Retry once, then Abort.
template <typename Record>
void keepWithBox(Record record, int id, records::Stored (*keep)(Record&, QString*)) {
    QString why;
    records::Stored kept = keep(record, &why);
    if (kept == records::Stored::Lost || kept == records::Stored::Unsynced)
        kept = keep(record, &why);
    if (kept == records::Stored::Lost) told("LOST", id, why);
    if (kept == records::Stored::Unsynced) told("UNSURE", id, why);
}

void batch(int first, int count) {
    std::vector<clsSentItem> lost;
    {
        records::SentLogWriter writer;
        for (int id = first; id < first + count; ++id) writer.add(sentRow(id));
        lost = writer.finish().lost;
    }
    // The batch's box names every row left at once: Retry once, then Abort.
    for (int answer = 0; !lost.empty(); ++answer) {
        const records::StoredInOrder kept = records::StoreSentItems(lost);
        if (lost.empty()) break;
        std::printf("BOX %zu\n", lost.size());
        if (answer == 0) continue;
        for (std::size_t i = 0; i < lost.size(); ++i)
            told(static_cast<int>(i) < kept.unsynced ? "UNSURE" : "LOST", lost[i].MsgID(),
                 kept.told());
        break;
    }
}

class HeldLock {
public:
    HeldLock() {
        sqlite3_open_v2("SMSLog.MDB", &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~HeldLock() { release(); }
    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// SQLite waits for a lock by sleeping through its file layer.
std::atomic<long> lockSleeps = 0;
sqlite3_vfs* plainVfs = nullptr;
sqlite3_vfs countingVfs{};

void countLockWaits() {
    plainVfs = sqlite3_vfs_find(nullptr);
    countingVfs = *plainVfs;
    countingVfs.zName = "counting-lock-waits";
    countingVfs.xSleep = [](sqlite3_vfs*, int us) {
        ++lockSleeps;
        return plainVfs->xSleep(plainVfs, us);
    };
    sqlite3_vfs_register(&countingVfs, 1);
}

void dump() {
    platform::db::Connection cn;
    cn.open(records::SmsLogFile);
    for (const auto& [tag, sql] :
         {std::pair{"S", "SELECT MsgID AS Id, COUNT(*) AS N FROM SentSMSMessage GROUP BY MsgID"},
          std::pair{"R",
                    "SELECT RepliedToMsgID AS Id, COUNT(*) AS N FROM SMSReply GROUP BY "
                    "RepliedToMsgID"}}) {
        platform::db::RowSet rs = cn.query(QString::fromLatin1(sql));
        for (; !rs.eof(); rs.moveNext())
            std::printf("%s %lld %lld\n", tag, rs.number(QStringLiteral("Id")),
                        rs.number(QStringLiteral("N")));
        rs.close();
    }
    platform::db::RowSet kept =
        cn.query(QStringLiteral("SELECT MsgID, State FROM OutboxMessage ORDER BY ID"));
    for (; !kept.eof(); kept.moveNext())
        std::printf("O %lld %s\n", kept.number(QStringLiteral("MsgID")),
                    qPrintable(kept.text(QStringLiteral("State")).replace(u' ', u'_')));
    kept.close();
    cn.close();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) return 2;
    const bool countingWaits = qEnvironmentVariableIsSet("ORLIMAR_COUNT_LOCK_WAITS");
    if (countingWaits) countLockWaits();
    DriverAccount account;
    records::setCurrentAccountSource(&account);
    records::RegisterDatabaseSchemas();
    records::SetReplayTransactionRows(qEnvironmentVariableIntValue("ORLIMAR_REPLAY_TRANSACTION_ROWS"));
    records::journalfile::SetReadPieceBytes(qEnvironmentVariableIntValue("ORLIMAR_JOURNAL_READ_BYTES"));
    const QByteArray step = argv[2];
    const int first = argc > 3 ? std::atoi(argv[3]) : 0;
    const int count = argc > 4 ? std::atoi(argv[4]) : 0;
    if (step == "batch") {
        batch(first, count);
    } else if (step == "locked-batch") {
        HeldLock lock;
        batch(first, count);
    } else if (step == "locked-keep") {
        HeldLock lock;
        for (int id = first; id < first + count; ++id)
            keepWithBox<clsSentItem>(sentRow(id), id, records::StoreSentItem);
    } else if (step == "keep" || step == "replies") {
        for (int id = first; id < first + count; ++id) {
            if (step == "keep")
                keepWithBox<clsSentItem>(sentRow(id), id, records::StoreSentItem);
            else
                keepWithBox<clsReply>(replyRow(id), id, records::StoreReply);
        }
    } else if (step == "reply-room") {
        QString why;
        const bool room = records::RoomForReply(&why);
        std::printf("room %d %s\n", room ? 1 : 0, qPrintable(why));
    } else if (step == "own-replay") {
        {
            HeldLock lock;
            for (int id = first; id < first + count; ++id)
                keepWithBox<clsSentItem>(sentRow(id), id, records::StoreSentItem);
        }
        QString why;
        const int left = records::ReplayOwnJournal(nullptr, &why, 0);
        std::printf("left %d %s\n", left, qPrintable(why));
    } else if (step == "dead") {
        records::JournalRun run;
        for (int id = first; id < first + count; ++id)
            if (!run.append(id - first + 1,
                            records::JournalLine(sentRow(id), run.id(), id - first + 1)))
                told("LOST", id);
        std::fflush(stdout);
        ::_exit(0);  // killed: nothing written, nothing removed
    } else if (step == "worker") {
        auto& worker = records::EarlierRowsReplay::instance();
        QObject::connect(&worker, &records::EarlierRowsReplay::finished, &app,
                         [&](qint64 written, int left, const QString& why) {
                             std::printf("written %lld left %d %s\n", written, left,
                                         qPrintable(why));
                             app.quit();
                         });
        QTimer::singleShot(0, &app, [&] {
            worker.start();
            if (!worker.running()) app.quit();
        });
        app.exec();
        worker.stop();
    } else if (step == "backup") {
        try {
            platform::db::backupDatabase(records::SmsLogFile, *records::WorkingFolderFiles(),
                                         records::SmsLogBackupFile);
        } catch (const platform::RuntimeError& e) {
            std::printf("backup failed %s\n", qPrintable(e.description()));
        }
    } else if (step == "start") {
        records::TidyJournals();
        QString why;
        const int left = records::ReplayJournal(nullptr, &why, 5000);
        std::printf("left %d %s\n", left, qPrintable(why));
    } else if (step == "create") {
        platform::db::Connection cn;
        cn.open(records::SmsLogFile, true);
        cn.close();
    } else if (step == "dump") {
        dump();
    } else if (step == "sendlog") {
        for (int n = first; n < first + count; ++n)
            records::AppendSendLog(QString(), 1, QStringLiteral("line %1").arg(n));
    } else {
        return 2;
    }
    platform::db::releaseIdleHandles();
    if (countingWaits) std::printf("WAITS %ld\n", lockSleeps.load());
    std::fflush(stdout);
    records::setCurrentAccountSource(nullptr);
    return 0;
}
