#pragma once
// Database files for the tests, made and read with SQLite itself rather than the layer under
// test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/db/connection.h"

namespace dbtest {

// The database layer knows no program's files: these tests hand it a log database of their
// own, with the shapes they need (a key that numbers itself, a key of two columns).
inline const char* const kTestLogSchema =
    "CREATE TABLE SentSMSMessage (SentItemRecordNo INTEGER PRIMARY KEY AUTOINCREMENT,"
    " MsgID INTEGER, DateSent TEXT, ToPhone TEXT COLLATE NOCASE, ToName TEXT, SenderAcNo INTEGER,"
    " MessageSent TEXT, MessageStatus TEXT, ContactID INTEGER, ExternalID TEXT);"
    "CREATE TABLE ReplyFowardSetting (ClientNo INTEGER NOT NULL, ClientSubAcNo INTEGER NOT NULL,"
    " EmailWait INTEGER, PRIMARY KEY (ClientNo, ClientSubAcNo));";
inline const bool testLogSchemaHandedOver =
    (platform::db::SetFileSchema(QStringLiteral("SMSLog.MDB"), QString::fromLatin1(kTestLogSchema)),
     true);

inline void runSql(const QString& path, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(h);
}

inline qint64 scalar(const QString& path, const char* sql) {
    sqlite3* h = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return value;
}

// What a statement's first row reads as text, or SQLite's error.
inline QString runSqlText(const QString& path, const char* sql) {
    sqlite3* h = nullptr;
    QString value;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            value = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return value;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first bytes of an Access file of the given generation ("Jet" or "ACE"), then filler.
inline QByteArray accessFileBytes(const char* engine) {
    QByteArray b("\x00\x01\x00\x00", 4);
    b += QByteArray("Standard ") + engine + QByteArray(" DB\0", 4);
    for (int i = 0; b.size() < 4096; ++i) b += static_cast<char>((i * 37 + 11) & 0xff);
    return b;
}

}  // namespace dbtest
