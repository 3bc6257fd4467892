#include "client/records/historytrim.h"

#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <set>

#include "client/records/databasefiles.h"
#include "client/records/keeprows.h"
#include "client/records/keptoutbox.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"

namespace records {

int TrimSettledRuns(platform::db::Connection& cn, const QDateTime& finishedBefore,
                    const std::atomic<bool>* stop) {
    if (!cn.tableExists(QStringLiteral("OutboxRun")) ||
        !cn.tableExists(QStringLiteral("OutboxMessage")))
        return 0;
    const QString before = finishedBefore.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A message a journal still holds waits for its replay, which marks it.
    const std::set<qint64> journaled = JournaledOutboxMessages();
    QVariantList params{before};
    QString spared;
    if (!journaled.empty()) {
        QStringList marks;
        for (qint64 id : journaled) {
            params << id;
            marks << QStringLiteral("?");
        }
        spared = QStringLiteral(" AND ID NOT IN (") + marks.join(u',') + u')';
    }
    // A finished run's Beat is the moment it finished. A few thousand at a time, each its own
    // transaction, so the window's writes and the program's Exit wait for one of them at most.
    constexpr int AtATime = 5000;
    const QString statement =
        QStringLiteral(
            "DELETE FROM OutboxMessage WHERE ID IN (SELECT ID FROM OutboxMessage WHERE "
            "RunKey IN (SELECT RunKey FROM OutboxRun WHERE State = 'finished' AND "
            "Beat < ?)") +
        spared + QStringLiteral(" LIMIT %1)").arg(AtATime);
    int deleted = 0;
    for (;;) {
        if (stop && stop->load()) break;
        const int n = cn.execute(statement, params);
        deleted += n;
        if (n < AtATime) break;
    }
    return deleted;
}

void ForgetSentMessages(platform::db::Connection& cn, const std::vector<qint32>& keys) {
    if (keys.empty() || !cn.tableExists(QStringLiteral("OutboxMessage"))) return;
    constexpr std::size_t KeysAStatement = 500;
    for (std::size_t at = 0; at < keys.size(); at += KeysAStatement) {
        // A message in doubt may be found never to have gone, and then goes again as it was.
        QVariantList params{outboxstate::ToSend, outboxstate::InDoubt};
        QStringList marks;
        for (std::size_t k = at; k < std::min(keys.size(), at + KeysAStatement); ++k) {
            params << keys[k];
            marks << QStringLiteral("?");
        }
        cn.execute(QStringLiteral("UPDATE OutboxMessage SET ToPhone = NULL, ToName = NULL, "
                                  "Message = NULL, CallBack = NULL WHERE State NOT IN (?, ?) AND "
                                  "MsgID IN "
                                  "(SELECT MsgID FROM SentSMSMessage WHERE SentItemRecordNo IN (") +
                       marks.join(u',') + QStringLiteral("))"),
                   params);
    }
}

void TidyLogFile(platform::db::Connection& cn) {
    cn.execute(QStringLiteral("PRAGMA optimize"));
    // Only a file made to vacuum itself in steps has pages to give back this way.
    platform::db::RowSet rs = cn.query(QStringLiteral("PRAGMA auto_vacuum"));
    const bool incremental = !rs.eof() && rs.number(QStringLiteral("auto_vacuum")) == 2;
    rs.close();
    if (incremental) {
        constexpr int PagesAtATime = 2000;
        platform::db::RowSet freed =
            cn.query(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(PagesAtATime));
        while (!freed.eof()) freed.moveNext();
    }
}

void LogUpkeep(const std::atomic<bool>* stop) {
    try {
        platform::db::Connection cn;
        if (!cn.tryOpen(detail::SmsLogConnectionText())) return;
        EnsureOwnTablesOnce(cn);
        TrimSettledRuns(cn, QDateTime::currentDateTimeUtc().addDays(-SettledRunDays), stop);
        if (!stop || !stop->load()) TidyLogFile(cn);
        cn.close();
    } catch (const platform::RuntimeError&) {
        // Tried again at the next start.
    }
    // The thread ends: its idle handle must not outlive it.
    platform::db::releaseIdleHandles();
}

}  // namespace records
