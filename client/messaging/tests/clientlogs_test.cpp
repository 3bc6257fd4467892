#include "client/messaging/clientlogs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <functional>

#include "platform/base/error.h"
#include "platform/testsupport/filemode.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void fill(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

}  // namespace

TEST(ClientLogs, LineLayout) {
    testsupport::TempCurrentFolder dir;
    EXPECT_EQ(LogTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), "5-Mar-2024 14:07:09");
    LogSendItem("", -2147467259, "FrmX Load");
    const QString line = QString::fromUtf8(contents(dir.file(SendLogFile)));
    static const QRegularExpression layout(
        R"(^\d{1,2}-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d\tItem -2147467259\tFrmX Load\r\n$)");
    EXPECT_TRUE(layout.match(line).hasMatch()) << line.toStdString();
}

// What a log line quotes of the service's text: on one line, readable, and bounded.
TEST(ClientLogs, ServiceTextIsQuotedOnOneLineWithinBounds) {
    const QString junk = QString(ServiceTextLogChars + 5, QChar(0xFF));
    const QString binary = QString(ServiceTextLogChars, QChar(1));
    const struct {
        QString text;
        QString quoted;
    } cases[] = {
        {QStringLiteral("21 Ok Message 5 cancelled"), QStringLiteral("21 Ok Message 5 cancelled")},
        {QStringLiteral("\u00e9t\u00e9 \u20ac5"), QStringLiteral("\u00e9t\u00e9 \u20ac5")},
        {QString::fromUtf16(u"02\x00\r\nx\x7f\u0085\uffff", 9),
         QStringLiteral("02\\x00\\x0d\\x0ax\\x7f\\x85\\uffff")},
        {junk,
         junk.left(ServiceTextLogChars) + QStringLiteral(" ... [cut: 1005 characters in all]")},
        {binary, QStringLiteral("\\x01").repeated(ServiceTextLogChars / 4) +
                     QStringLiteral(" ... [cut: 1000 characters in all]")},
        // A backslash is doubled; a format character and a lone surrogate are escaped, a
        // printable character beyond 0xFFFF stays whole.
        {QString::fromUtf16(u"a\\x0d\u200b\xd800"
                            u"b\U0001F600",
                            10),
         QString::fromUtf16(u"a\\\\x0d\\u200b\\ud800b\U0001F600")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceTextForLog(c.text), c.quoted) << c.quoted.left(60).toStdString();
}

// The quote of a service text must be told apart from the text it stands for and stay on one
// line in any reader. Wrong now: a backslash is not escaped, so an answer holding the four
// characters "\x0d" is logged as one holding a carriage return; and the line and paragraph
// separators U+2028 and U+2029 count as printable, so they go into the log as they came and
// break the line in editors that honour them.
TEST(ClientLogs, ServiceTextQuotesAreUnambiguousAndStayOnOneLine) {
    EXPECT_NE(ServiceTextForLog(QStringLiteral("02 \\x0d")), ServiceTextForLog(u"02 \r"))
        << ServiceTextForLog(u"02 \r").toStdString();
    for (const char16_t separator : {u'\u2028', u'\u2029'}) {
        const QString quoted =
            ServiceTextForLog(QStringLiteral("02 Ok") + QChar(separator) + QStringLiteral("03 Ok"));
        EXPECT_FALSE(quoted.contains(QChar(separator))) << quoted.toStdString();
    }
}

TEST(ClientLogs, SendLogStartsAgainOnlyAboveTheLimit) {
    struct Case {
        qint64 size;
        bool kept;
    };
    for (const Case c : {Case{SendLogLimit, true}, Case{SendLogLimit + 1, false}}) {
        testsupport::TempCurrentFolder dir;
        fill(dir.file(SendLogFile), c.size);
        LogSendItem("   ", 2, "new line");
        const QByteArray after = contents(dir.file(SendLogFile));
        EXPECT_EQ(after.startsWith("xxx"), c.kept) << c.size;
        EXPECT_TRUE(after.endsWith("\tItem 2\tnew line\r\n"));
        if (!c.kept) {
            EXPECT_LT(after.size(), 100);
        }
    }
}

// Past its limit the send log keeps the newest lines of each kind: a flood of one kind (a host
// on the network making the listener write) never pushes her other lines out, and the flood's
// own newest lines stay too, in their order.
TEST(ClientLogs, SendLogKeepsTheNewestOfEachKindPastTheLimit) {
    const struct {
        const char* name;
        int herLines;   // "Item 1" lines before the flood
        int floodLines;  // "Item 2" lines after them
        int herAfter;   // "Item 1" lines after the flood
    } cases[] = {
        {"her lines before a flood", 50, 30000, 0},
        {"her lines on both sides", 20, 30000, 20},
        {"a flood alone", 0, 30000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempCurrentFolder dir;
        QByteArray log;
        const auto line = [&](int item, const QByteArray& text) {
            log += "5-Mar-2024 14:07:09\tItem " + QByteArray::number(item) + '\t' + text + "\r\n";
        };
        for (int i = 0; i < c.herLines; ++i) line(1, "her line " + QByteArray::number(i));
        for (int i = 0; i < c.floodLines; ++i) line(2, "flood " + QByteArray::number(i));
        for (int i = 0; i < c.herAfter; ++i) line(1, "her later " + QByteArray::number(i));
        ASSERT_GT(log.size(), SendLogLimit);
        QFile f(dir.file(SendLogFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(log);
        f.close();
        LogSendItem(QString(), 2, "new line");
        const QByteArray after = contents(dir.file(SendLogFile));
        EXPECT_LE(after.size(), SendLogLimit / 2 + 100);
        for (int i = 0; i < c.herLines; ++i)
            EXPECT_TRUE(after.contains("\tItem 1\ther line " + QByteArray::number(i) + "\r\n")) << i;
        for (int i = 0; i < c.herAfter; ++i)
            EXPECT_TRUE(after.contains("\tItem 1\ther later " + QByteArray::number(i) + "\r\n"));
        EXPECT_TRUE(after.contains("\tflood " + QByteArray::number(c.floodLines - 1) + "\r\n"));
        EXPECT_FALSE(after.contains("\tflood 0\r\n"));
        EXPECT_TRUE(after.endsWith("\tItem 2\tnew line\r\n"));
        // Whole lines, oldest first.
        EXPECT_TRUE(after.startsWith("5-Mar-2024"));
        EXPECT_LT(after.indexOf("flood " + QByteArray::number(c.floodLines - 2) + "\r\n"),
                  after.indexOf("flood " + QByteArray::number(c.floodLines - 1) + "\r\n"));
    }
}

TEST(ClientLogs, BatchErrorPathRules) {
    testsupport::TempCurrentFolder dir;
    QString path;
    LogBatchError(path, 3, "first");
    EXPECT_EQ(path, BatchErrorLogFile);
    EXPECT_TRUE(contents(dir.file(BatchErrorLogFile)).endsWith("\tBatch 3\tfirst\r\n"));

    QString blanks = "   ";
    LogBatchError(blanks, 4, "nowhere");
    EXPECT_EQ(blanks, "   ");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{BatchErrorLogFile});

    LogBatchError(UnreadErrorLogFile, 5, "other");
    EXPECT_TRUE(contents(dir.file(UnreadErrorLogFile)).endsWith("\tBatch 5\tother\r\n"));
}

TEST(ClientLogs, ErrorLogHasNoSizeLimit) {
    testsupport::TempCurrentFolder dir;
    fill(dir.file(BatchErrorLogFile), SendLogLimit + 10);
    LogBatchError("", 1, "kept");
    EXPECT_EQ(contents(dir.file(BatchErrorLogFile)).left(3), "xxx");
}

// The caller goes on; the user hears once that the log is not written. Only the client error
// log's failure reaches its caller.
TEST(ClientLogs, LogFailuresAreSilentExceptTheClientErrorLog) {
    testsupport::TempCurrentFolder dir;
    platform::ui::MsgBoxScript boxes;
    QDir(dir.path()).mkdir("TrayControlErr.TXT");
    EXPECT_NO_THROW(LogSendItem("TrayControlErr.TXT", 1, "x"));
    EXPECT_NO_THROW(LogBatchError("TrayControlErr.TXT", 1, "x"));
    EXPECT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_THROW(LogClientError("TrayControlErr.TXT", 1, "x"), platform::RuntimeError);
    EXPECT_EQ(boxes.prompts().size(), 1u);
    LogClientError("", 1, "written");
    EXPECT_TRUE(contents(dir.file(ClientErrorLogFile)).endsWith("\tItem 1\twritten\r\n"));
}

// The logs hold recipients' numbers and message text.
TEST(ClientLogs, LogsAreCreatedReadableByTheUserAlone) {
    testsupport::UsualUmask umask;
    testsupport::TempCurrentFolder dir;
    const struct {
        QString file;
        std::function<void()> write;
    } cases[] = {
        {SendLogFile, [] { LogSendItem("", 1, "0412 345 678 See you at 10"); }},
        {BatchErrorLogFile, [] { LogBatchError("", 1, "0412 345 678 refused"); }},
        {ClientErrorLogFile, [] { LogClientError("", 1, "0412 345 678 not sent"); }},
    };
    for (const auto& c : cases) {
        c.write();
        EXPECT_EQ(testsupport::modeOf(dir.file(c.file)), 0600) << c.file.toStdString();
    }
}
