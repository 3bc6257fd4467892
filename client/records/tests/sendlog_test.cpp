#include "client/records/sendlog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SendLog, BlankPathWritesTheDefaultLogOneLinePerCall) {
    testsupport::TempCurrentFolder folder;
    records::AppendSendLog(QStringLiteral("   "), -2147467259, QStringLiteral("first"));
    records::AppendSendLog(QString(), 2, QStringLiteral("two\r\nlines"));
    const QString log =
        QString::fromUtf8(contents(folder.file(QStringLiteral("Client Send Log.TXT"))));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);  // the text's own line break, and the empty rest after the last
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tItem -2147467259\tfirst")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tItem 2\ttwo")));
    EXPECT_EQ(lines[2], QStringLiteral("lines"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{1,2}-[A-Z][a-z]{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\t"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
}

// Past the limit the log keeps its newer half, from a whole line on: its recent history stays.
TEST(SendLog, PastTheLimitKeepsItsNewerHalf) {
    testsupport::TempCurrentFolder folder;
    for (qint64 lines : {10000, 10001}) {  // 100 bytes a line: the limit, and one line past it
        const QString path = folder.file(QStringLiteral("Client Send Errors.Txt"));
        QByteArray old;
        for (qint64 i = 0; i < lines; ++i)
            old += QByteArray::number(i).rightJustified(98, '.') + "\r\n";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        records::AppendSendLog(QStringLiteral(" Client Send Errors.Txt "), 1,
                               QStringLiteral("new"));
        const QByteArray after = contents(path);
        EXPECT_TRUE(after.endsWith("\tItem 1\tnew\r\n"));
        if (lines == 10000) {
            EXPECT_TRUE(after.startsWith(old));
        } else {
            EXPECT_LE(after.size(), 500100);
            EXPECT_GE(after.size(), 499900);
            EXPECT_TRUE(
                after.contains(QByteArray::number(lines - 1).rightJustified(98, '.') + "\r\n"));
            EXPECT_TRUE(old.contains("\r\n" + after.left(100)));  // from a whole line on
        }
    }
}

// The caller goes on; the user hears once that the log is not written.
TEST(SendLog, UnwritableFileIsIgnored) {
    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    for (int i = 0; i < 2; ++i)
        EXPECT_NO_THROW(records::AppendSendLog(QStringLiteral("no such folder/log.txt"), 1,
                                               QStringLiteral("x")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("no such folder"))));  // nothing is made
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("log.txt")));
    // The next line still reaches its own log.
    records::AppendSendLog(QString(), 2, QStringLiteral("after"));
    EXPECT_TRUE(contents(folder.file(QStringLiteral("Client Send Log.TXT")))
                    .endsWith("\tItem 2\tafter\r\n"));
}

}  // namespace
