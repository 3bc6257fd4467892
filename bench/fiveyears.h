/*
 * A benchmark takes a History from FiveYears(HistoryScale()) and passes it to WriteHistory.
 * WriteHistory first has the database layer make SMSLog.MDB and its tables, then writes every
 * table's rows over its own raw sqlite3 handle with detail::Statement, dating each row through
 * detail::stampMinutes. Each row's values and date follow from its index alone, so the same scale
 * writes the same rows. UsePrivateHome and PeakKb stand apart from the writing: one points the
 * home, config and data variables at a temporary folder, the other reads the peak memory
 * afterwards.
 */
#pragma once
// A clinic's working folder as five years of use leave it, written through the program's own
// schema file: SMSLog.MDB is made by the database layer from smslog.sql, then filled through
// sqlite3 in one transaction. In full: 2,000,000 Sent rows (300 a working day and more), 400,000
// replies naming their messages, 50,000 contacts and the kept outbox's finished runs (a run a
// day, 300 messages each). ORLIMAR_HISTORY_SCALE scales every count: 0.01 (CI's) unless set; 1
// is the full five years.
#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "client/records/databasefiles.h"
#include "platform/db/connection.h"

namespace bench {

// A run's own settings and data folders under `home`, never the user's.
inline void UsePrivateHome(const QTemporaryDir& home) {
    // Only the variables are set; the config and data folders under `home` are not made here.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
}

// The process's peak memory (VmHWM) in kB; -1 where the system does not say.
inline long PeakKb() {
    // On systems without /proc the open fails and -1 is returned.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmHWM:    51234 kB" loses its six-character label, is trimmed to "51234 kB",
    // and its first word, 51234, is returned.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    // Reached when the file has no VmHWM line.
    return -1;
}

// Row counts for each table; messagesARun is the same at any scale.
struct History {
    int sent = 0;
    int replies = 0;
    int contacts = 0;
    int runs = 0;
    int messagesARun = 300;
};

// Any value that does not parse as a number, or is zero or negative, falls back to 0.01; "0.5"
// gives 0.5.
inline double HistoryScale() {
    bool ok = false;
    const double s = qEnvironmentVariable("ORLIMAR_HISTORY_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 0.01;
}

// Counts are truncated: at 0.01 this gives 20,000 sent, 4,000 replies, 500 contacts and 18 runs,
// and at 0.0001 it gives 0 runs.
inline History FiveYears(double scale) {
    const auto of = [scale](int n) { return static_cast<int>(n * scale); };
    return {of(2000000), of(400000), of(50000), of(1800), 300};
}

namespace detail {

// 1500 minutes is 1 day and 60 minutes, so "2021-12-02 01:00:00".
inline std::string stampMinutes(long long minutes) {
    // Minutes from 2021-12-01 00:00, as the log stores dates.
    const long long days = minutes / 1440, m = minutes % 1440;
    const QDate d = QDate(2021, 12, 1).addDays(days);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:00", d.year(), d.month(), d.day(),
                  static_cast<int>(m / 60), static_cast<int>(m % 60));
    return b;
}

// Wraps one prepared statement for repeated inserts; binds and steps report no errors.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Statement() { sqlite3_finalize(st_); }
    Statement& text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes sqlite copy the text, so temporaries built in the caller's
        // argument list can be bound.
        sqlite3_bind_text(st_, i, v.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Statement& number(int i, long long v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // sqlite3_reset keeps the bindings, but every caller rebinds each parameter before the next
    // run.
    void run() {
        sqlite3_step(st_);
        sqlite3_reset(st_);
    }

private:
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace detail

// Writes the history of account `account`/`sub` into SMSLog.MDB of `folder`.
inline void WriteHistory(const QString& folder, const History& h, int account, int sub) {
    // The file sits in `folder` under the database layer's own name for the log.
    const QString path = QDir(folder).filePath(records::SmsLogFile);
    records::RegisterDatabaseSchemas();
    {
        // The scoped block closes the layer's connection before the raw handle below writes to the
        // same file.
        platform::db::Connection c;
        c.open(path);
        records::EnsureOwnTables(c);
    }
    // The layer is asked to drop idle handles so none stays open on the file during the raw
    // writes.
    platform::db::releaseIdleHandles();
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // All four tables go in one transaction, committed once at the end, rather than one commit per
    // insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    using detail::stampMinutes;
    // Spread over five years of working hours.
    const long long span = 5LL * 365 * 1440;
    // Places index i of n evenly across the span of 2,628,000 minutes: at(1, 2) is 1,314,000; n of
    // 0 gives 0 instead of dividing by zero.
    const auto at = [&](long long i, long long n) { return n > 0 ? i * span / n : 0; };
    {
        detail::Statement s(db,
                            "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, "
                            "SenderAcNo, SenderSubAcNo, MessageSent, WhenToDeliver, MessageStatus, "
                            "MessageStatusLastUpdate, ContactID, ExternalID) VALUES "
                            "(?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < h.sent; ++i) {
            // Patients repeat in turn; with 500 contacts, message 501 goes to patient 1, and
            // ContactID is patient plus one.
            const int patient = h.contacts > 0 ? i % h.contacts : i;
            const std::string when = stampMinutes(at(i, h.sent));
            // Sent MsgIDs run from 1,000,000 upward, and replies refer to messages by these
            // numbers.
            s.number(1, 1000000 + i)
                .text(2, when)
                .text(3, "04" + std::to_string(10000000 + patient))
                .text(4, "Patient " + std::to_string(patient))
                .number(5, account)
                .number(6, sub)
                .text(7,
                      "Your appointment at the clinic is tomorrow at 10:30. Reply Y to "
                      "confirm or N to cancel. " +
                          std::to_string(i))
                .text(8, i % 7 == 0 ? when : std::string())
                .text(9, "Delivered")
                .text(10, when)
                .number(11, patient + 1)
                .text(12, i % 3 == 0 ? "APT" + std::to_string(i) : std::string())
                .run();
        }
    }
    {
        detail::Statement r(db,
                            "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, "
                            "MessageReply, RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, ReplyRead) "
                            "VALUES (?,?,?,?,?,?,?,?)");
        for (int i = 0; i < h.replies; ++i) {
            // Every fifth message gets a reply, an hour later.
            const int to = h.sent > 0 ? std::min(h.sent - 1, i * 5) : i;
            const int patient = h.contacts > 0 ? to % h.contacts : to;
            // The reply's time is its message's time plus 60 minutes.
            r.text(1, stampMinutes(at(to, std::max(1, h.sent)) + 60))
                .number(2, 1000000 + to)
                .text(3, "Patient " + std::to_string(patient))
                .text(4, i % 2 ? "Y" : "Yes thanks, see you then")
                .text(5, "04" + std::to_string(10000000 + patient))
                .number(6, account)
                .number(7, sub)
                .number(8, i + 20 < h.replies ? -1 : 0)
                .run();
        }
    }
    {
        // UseAutoSign is written as 0 in the statement itself, so each contact binds only four
        // values.
        detail::Statement c(db,
                            "INSERT INTO Contact (Name, EMail, PhoneNo, UseAutoSign, SubAccountNo) "
                            "VALUES (?,?,?,0,?)");
        // Contact i gets the same name and phone that sent messages use for patient i.
        for (int i = 0; i < h.contacts; ++i)
            c.text(1, "Patient " + std::to_string(i))
                .text(2, "patient" + std::to_string(i) + "@example.org")
                .text(3, "04" + std::to_string(10000000 + i))
                .number(4, sub)
                .run();
    }
    {
        // Every run is written as already finished, under the key "reminders <day>".
        detail::Statement run(db,
                              "INSERT INTO OutboxRun (RunKey, Kind, Owner, Beat, State, Made) "
                              "VALUES (?, 'reminders', 'gone', ?, 'finished', ?)");
        detail::Statement m(db,
                            "INSERT INTO OutboxMessage (RunKey, SourceKind, SourceKey, ToPhone, "
                            "ToName, Message, MsgID, State, SentAt) VALUES (?, 'appointment', ?, "
                            "?, ?, ?, ?, 'sent', ?)");
        // Each day's 300 messages go to the same patients 0 to 299, with MsgIDs counted on from
        // 5,000,000 by day and position.
        for (int d = 0; d < h.runs; ++d) {
            const std::string key = "reminders " + std::to_string(d);
            // std::max(1, ...) keeps the divisor positive, though the loop only runs when runs is
            // at least 1.
            const std::string when = stampMinutes(at(d, std::max(1, h.runs)));
            run.text(1, key).text(2, when).text(3, when).run();
            for (int i = 0; i < h.messagesARun; ++i)
                m.text(1, key)
                    .text(2, std::to_string(i))
                    .text(3, "04" + std::to_string(10000000 + i))
                    .text(4, "Patient " + std::to_string(i))
                    .text(5, "Your appointment at the clinic is tomorrow at 10:30.")
                    .number(6, 5000000 + d * h.messagesARun + i)
                    .text(7, when)
                    .run();
        }
    }
    // The raw handle is closed only after the commit, leaving the file complete for the benchmark
    // that opens it next.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace bench
