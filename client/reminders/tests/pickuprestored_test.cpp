// The unattended pickup and a message file that went coming back with a copy of the working
// folder and the exchange folder made before it went: never sent again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "client/reminders/tests/pickupends.h"

namespace pickupends {

// The copy made before a file went ("yesterday's") of the working folder (its log, SMSLog.MDB),
// of the exchange folder (the file), of both or of neither is put back after the file went whole,
// or after half of it went and the program stopped; the program starts again. No message goes
// twice. A file put back whose run the working folder no longer knows is kept aside and named to
// her, never sent; one the working folder still knows is finished from where it stands. A working
// folder put back names the files it no longer knows went. Wrong before: with both put back the
// file read as new and every message went again; with the working folder alone put back after
// half went, the rest never went and nothing was said.
TEST_F(PickupEnds, AFileThatWentAndIsPutBackWithTheWorkingFolderIsNamedNotSentAgain) {
    const QString home = QDir::currentPath();
    int row = 0;
    for (const bool half : {false, true})
        for (const bool dataBack : {false, true})
            for (const bool fileBack : {false, true}) {
                ++row;
                SCOPED_TRACE(testing::Message()
                             << "row " << row << (half ? ": half went" : ": went")
                             << (dataBack ? ", working folder put back" : "")
                             << (fileBack ? ", file put back" : ""));
                boxes.clear();
                peer.clearFaults();
                peer.setMessageLimit(-1, QString());
                const QString n = QString::number(row).rightJustified(2, u'0');
                // A working folder of the row's own, and the copy of it made before the file went.
                const QString work = home + QStringLiteral("/work") + n;
                const QString yesterday = home + QStringLiteral("/yesterday") + n;
                ASSERT_TRUE(QDir().mkpath(work));
                ASSERT_TRUE(QDir::setCurrent(work));
                ASSERT_TRUE(QDir().mkpath(yesterday));
                for (const QString& f : QDir(work).entryList(QDir::Files))
                    ASSERT_TRUE(QFile::copy(work + u'/' + f, yesterday + u'/' + f));
                QStringList phones;
                QByteArray file;
                for (int i = 1; i <= 3; ++i) {
                    const QByteArray number = "04200" + n.toLatin1() + "00" + QByteArray::number(i);
                    file += "Y" + QByteArray::number(i) + "," + number + ",P" +
                            QByteArray::number(i) + ",,Yesterday " + QByteArray::number(i) + "\r\n";
                    phones << QStringLiteral("61") + QString::fromLatin1(number.mid(1));
                }
                const QString path = dropped(QStringLiteral("SilentSend1.csv"));
                ASSERT_NO_FATAL_FAILURE(put(path, file));
                ASSERT_NO_FATAL_FAILURE(leftFor(path, 10));
                struct stat asDropped {};
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &asDropped), 0);
                // The exchange folder's copy, as a backup keeps it: bytes and times.
                const QString copy = yesterday + QStringLiteral("-exchange.csv");
                ASSERT_TRUE(QFile::copy(path, copy));
                const timespec times[2] = {asDropped.st_atim, asDropped.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);

                if (half)
                    peer.setMessageLimit(int(peer.messages().size()) + 1,
                                         QStringLiteral("Credit used up"));
                ticks(2);
                ASSERT_TRUE(taken(path));
                if (half) {
                    ASSERT_TRUE(platform::waitUntil([&] { return receivedFor(phones).size() >= 1; },
                                                    15000));
                    // The program stops with the rest waiting.
                    EndRunsOfTheFolder();
                    peer.setMessageLimit(-1, QString());
                } else {
                    ASSERT_TRUE(platform::waitUntil(
                        [&] {
                            return receivedFor(phones).size() >= 3 && !MSMS::BatchSends().busy();
                        },
                        15000));
                    EndRunsOfTheFolder();
                }
                const qsizetype wentBefore = receivedFor(phones).size();

                // Yesterday's copies put back, and the program started again.
                if (dataBack) {
                    ASSERT_TRUE(QDir::setCurrent(home));
                    ASSERT_TRUE(QDir().rename(work, work + QStringLiteral(".aside")));
                    ASSERT_TRUE(QDir().rename(yesterday, work));
                    ASSERT_TRUE(QDir::setCurrent(work));
                }
                if (fileBack) {
                    ASSERT_TRUE(QFile::copy(copy, path));
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0),
                              0);
                }
                ticks(3);
                ASSERT_TRUE(remindertest::SendsAtRest());
                ticks(1);
                const QStringList sent = receivedFor(phones);
                EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), sent.size())
                    << sent.join(u' ').toStdString();
                if (!half) EXPECT_EQ(sent.size(), 3);
                const QStringList told = boxesWith(QStringLiteral("put back from a backup"));
                if (dataBack && fileBack) {
                    EXPECT_EQ(sent.size(), wentBefore);
                    ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'\n').toStdString();
                    EXPECT_TRUE(told[0].contains(QStringLiteral("3 messages were not sent again")))
                        << told[0].toStdString();
                    EXPECT_TRUE(
                        QFileInfo::exists(dropped(QStringLiteral("Refused SilentSend1.csv"))));
                } else {
                    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
                }
                // A working folder put back is named with the files it no longer knows went,
                // whose waiting messages will not go.
                const QStringList older = boxesWith(QStringLiteral("put back from an older copy"));
                if (dataBack) {
                    ASSERT_EQ(older.size(), 1) << boxes.prompts().join(u'\n').toStdString();
                    EXPECT_TRUE(older[0].contains(
                                    QStringLiteral("SilentSend1.csv, taken for sending on")) &&
                                older[0].contains(QStringLiteral("(3 messages)")))
                        << older[0].toStdString();
                } else {
                    EXPECT_TRUE(older.isEmpty()) << older.join(u'\n').toStdString();
                }
                EXPECT_FALSE(QFileInfo::exists(path));
                EndRunsOfTheFolder();
                for (const QString& f :
                     QDir(exchange_ + QStringLiteral("/Send")).entryList(QDir::Files))
                    QFile::remove(exchange_ + QStringLiteral("/Send/") + f);
            }
    QDir::setCurrent(home);
}

}  // namespace pickupends

namespace pickupends {

// The log put back from a copy made before a file was taken, while the file's messages wait in
// this copy for the service: the run still at work keeps them in the file now there and sends
// each once, so the file is not named as one whose waiting messages will not go.
TEST_F(PickupEnds, AFileWhoseRunWaitsHereIsNotNamedLostWhenItsLogIsPutBack) {
    reminders::OutboxRun::SetRetryDelays(2000, 4000);
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"), true);
        cn.execute(QStringLiteral("VACUUM INTO ?"), {QStringLiteral("older.mdb")});
    }
    peer.addDrop({1, false, 0, -1});  // the service away: every connection ends at once
    QStringList phones;
    QByteArray file;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray number = "042077700" + QByteArray::number(i);
        file += "W" + QByteArray::number(i) + "," + number + ",P" + QByteArray::number(i) +
                ",,Waiting " + QByteArray::number(i) + "\r\n";
        phones << QStringLiteral("61") + QString::fromLatin1(number.mid(1));
    }
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    ASSERT_NO_FATAL_FAILURE(put(path, file));
    ASSERT_NO_FATAL_FAILURE(leftFor(path, 10));
    ticks(2);
    ASSERT_TRUE(taken(path));
    ASSERT_TRUE(platform::waitUntil(
        [] {
            return !records::KeptOutbox::Unfinished(reminders::PickupRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        30000));
    {
        QFile copy(QStringLiteral("older.mdb"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        QFile log(QStringLiteral("SMSLog.MDB"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(log.write(bytes), bytes.size());
    }
    ticks(1);
    peer.clearFaults();
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return receivedFor(phones).size() >= 3 &&
                   records::KeptOutbox::Unfinished(reminders::PickupRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        60000))
        << boxes.prompts().join(u'\n').toStdString();
    ticks(1);
    ASSERT_TRUE(remindertest::SendsAtRest());
    const QStringList sent = receivedFor(phones);
    EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), 3) << sent.join(u' ').toStdString();
    EXPECT_EQ(sent.size(), 3) << sent.join(u' ').toStdString();
    EXPECT_TRUE(boxesWith(QStringLiteral("has no record of these message files")).isEmpty())
        << boxes.prompts().join(u'\n').toStdString();
    EXPECT_EQ(boxesWith(QStringLiteral("keeps them in it again")).size(), 1)
        << boxes.prompts().join(u'\n').toStdString();
    reminders::OutboxRun::SetRetryDelays(5000, 120000);
}

}  // namespace pickupends
