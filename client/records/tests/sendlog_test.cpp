#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "client/records/sendlog.h"
#include "platform/testsupport/tempfolder.h"

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SendLog, BlankPathWritesTheDefaultLogOneLinePerCall) {
    testsupport::TempCurrentFolder folder;
    records::AppendSendLog(QStringLiteral("   "), -2147467259, QStringLiteral("first"));
    records::AppendSendLog(QString(), 2, QStringLiteral("two\r\nlines"));
    const QString log = QString::fromUtf8(contents(folder.file(QStringLiteral("Client Send Log.TXT"))));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);  // the text's own line break, and the empty rest after the last
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tItem -2147467259\tfirst")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tItem 2\ttwo")));
    EXPECT_EQ(lines[2], QStringLiteral("lines"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}-[A-Z][a-z]{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\t"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
}

TEST(SendLog, StartsAgainOnlyPastTheLimit) {
    testsupport::TempCurrentFolder folder;
    for (qint64 size : {1000000, 1000001}) {
        const QString path = folder.file(QStringLiteral("Client Send Errors.Txt"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(size, 'x'));
        }
        records::AppendSendLog(QStringLiteral(" Client Send Errors.Txt "), 1, QStringLiteral("new"));
        const QByteArray after = contents(path);
        if (size == 1000000) {
            EXPECT_GT(after.size(), size);
            EXPECT_TRUE(after.startsWith(QByteArray(10, 'x')));
        } else {
            EXPECT_LT(after.size(), 100);
            EXPECT_TRUE(after.endsWith("\tItem 1\tnew\r\n"));
        }
    }
}

TEST(SendLog, UnwritableFileIsIgnored) {
    testsupport::TempCurrentFolder folder;
    EXPECT_NO_THROW(records::AppendSendLog(QStringLiteral("no such folder/log.txt"), 1, QStringLiteral("x")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("no such folder"))));  // nothing is made
    // The next line still reaches its own log.
    records::AppendSendLog(QString(), 2, QStringLiteral("after"));
    EXPECT_TRUE(contents(folder.file(QStringLiteral("Client Send Log.TXT"))).endsWith("\tItem 2\tafter\r\n"));
}

}  // namespace
