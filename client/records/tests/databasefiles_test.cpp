/*
 * Checks that, once the client's schemas are registered, opening a Jet connection on the SMS log
 * database creates it with four tables whose column lists match exactly and in order. It does so
 * both when the file is absent and asked for in lower case and when it exists with zero bytes. It
 * then checks that a failed tryOpen on the groups database, which has no registered tables, does
 * not create that file.
 */
#include "client/records/databasefiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "client/records/MPracticeOrlimar.h"
#include "platform/db/connection.h"
#include "platform/db/tests/tablecolumns.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform::db;

namespace {

// The client hands the log database's tables to the database layer; a missing or empty
// SMSLog.MDB, under whatever spelling, is created with them.
TEST(LogDatabaseFile, IsCreatedWithTheClientsTablesWhenMissing) {
    // The connection text is given only a file name, so each file lands in this temporary current
    // folder, where folder.file finds it.
    testsupport::TempCurrentFolder folder;
    struct Table {
        const char* name;
        QStringList columns;
    };
    const Table tables[] = {
        {"SentSMSMessage",
         {"SentItemRecordNo", "MsgID", "DateSent", "ToPhone", "ToName", "SenderAcNo",
          "SenderSubAcNo", "MessageSent", "WhenToDeliver", "MessageStatus",
          "MessageStatusLastUpdate", "MessageWhenDelivered", "ContactID", "ExternalID"}},
        {"SMSReply",
         {"ReplyID", "DateReceived", "RepliedToMsgID", "RepliedFromName", "MessageReply",
          "RepliedFromPhoneNo", "Info", "SMSAcNo", "SMSSubAcNo", "ReplyRead"}},
        {"Contact",
         {"ContactID", "Name", "EMail", "PhoneNo", "UseAutoSign", "MsgEnd", "MsgStart",
          "SubAccountNo"}},
        {"ReplyFowardSetting",
         {"ClientNo", "ClientSubAcNo", "EmailWait", "EmailAddress", "SMSWait", "SMSPhone",
          "FAXWait", "FaxPhone", "NagWait", "NoReplySenderID"}},
    };
    records::RegisterDatabaseSchemas();
    // Two passes: the first asks for the name in lower case with no file there, and the second
    // plants a zero-byte file under SmsLogFile before opening.
    for (const QString& name : {QStringLiteral("smslog.mdb"), records::SmsLogFile}) {
        SCOPED_TRACE(name.toStdString());
        if (name == records::SmsLogFile) {
            QFile empty(folder.file(name));
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        Connection c;
        c.open(MPracticeOrlimar::JetConnectionText(name));
        EXPECT_TRUE(QFileInfo::exists(folder.file(name)));
        for (const Table& t : tables) {
            const QString table = QString::fromLatin1(t.name);
            EXPECT_TRUE(c.tableExists(table)) << t.name;
            EXPECT_EQ(dbtest::columnsOf(c, table), t.columns) << t.name;
        }
        // Closing and releasing idle handles before the removal lets the second pass start with
        // neither a file nor a handle left from the first.
        c.close();
        releaseIdleHandles();
        QFile::remove(folder.file(name));
    }
    // The group database has no tables of the client's making: it is never created empty.
    Connection groups;
    EXPECT_FALSE(groups.tryOpen(MPracticeOrlimar::JetConnectionText(records::GroupsFile)));
    EXPECT_FALSE(QFileInfo::exists(folder.file(records::GroupsFile)));
}

}  // namespace
