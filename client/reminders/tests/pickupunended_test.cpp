// The unattended pickup and a writer that leaves a message file's last line unended while it
// pauses: the message waits for the rest of its line, never goes cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <memory>

#include "client/reminders/tests/pickupends.h"

namespace pickupends {

// A writer puts a whole record and the first part of a second, with no line end after it, then
// pauses; in bytes or in UTF-16; closed or held open; it then adds the rest, with a line end or
// without (some programs never end their last line), or never comes back. Every message goes once,
// whole, never cut: the file waits for the rest of its last line while its writer may still be at
// it. A file left unended and closed for a minute of writer's pauses is whole as it stands (a
// program that joins its lines without a last line end), and goes. Wrong before: after three pauses
// the file was taken, "Your results are" went alone and the rest became a file of its own, refused.
TEST_F(PickupEnds, AMessageWhoseLineHasNoEndYetIsSentWholeOrAsLeft) {
    struct LineEnd {
        const char* name;
        QByteArray bytes;
    };
    const LineEnd lineEnds[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    constexpr int Never = -1;
    const int pauses[] = {5, 30, 50, Never};  // seconds; the wait is 60 s
    // As the writer's bytes go: one byte a character, or UTF-16LE with its mark first, as
    // PowerShell and .NET write "Unicode" files (a line end is then followed by a NUL).
    const auto written = [](const QByteArray& text, bool unicode, bool first) {
        if (!unicode) return text;
        QStringEncoder toUtf16(QStringConverter::Utf16LE, first ? QStringConverter::Flag::WriteBom
                                                                : QStringConverter::Flag::Default);
        return QByteArray(toUtf16(QString::fromLatin1(text)));
    };
    int row = 0;
    for (const bool unicode : {false, true})
        for (const LineEnd& eol : lineEnds)
            for (const int pause : pauses)
                for (const bool heldOpen : {false, true})
                    for (const bool endsLast : {true, false}) {
                        if (pause == Never && !endsLast) continue;  // no rest to end
                        ++row;
                        SCOPED_TRACE(testing::Message()
                                     << "row " << row << ": " << (unicode ? "UTF-16LE, " : "")
                                     << eol.name << ", pause " << pause
                                     << (heldOpen ? ", held open" : ", closed")
                                     << (endsLast ? ", last line ended" : ", never ended"));
                        const QString n = QString::number(row).rightJustified(2, u'0');
                        const QString whole = QStringLiteral("614120000") + n;
                        const QString cut = QStringLiteral("614230000") + n;
                        const QString path = dropped(QStringLiteral("SilentSend%1.csv").arg(n));
                        const QByteArray first =
                            written("A" + n.toLatin1() + ",04120000" + n.toLatin1() +
                                        ",Ann,,Whole one" + eol.bytes + "X" + n.toLatin1() +
                                        ",04230000" + n.toLatin1() + ",Pat,,Your results are",
                                    unicode, true);
                        const QByteArray rest = written(QByteArray(" normal and no need to call.") +
                                                            (endsLast ? eol.bytes : ""),
                                                        unicode, false);
                        const qsizetype before = qsizetype(peer.messages().size());
                        std::unique_ptr<QFile> writer;
                        if (heldOpen) {
                            writer = std::make_unique<QFile>(path);
                            ASSERT_TRUE(writer->open(QIODevice::WriteOnly | QIODevice::Append));
                            writer->write(first);
                            ASSERT_TRUE(writer->flush());
                        } else {
                            ASSERT_NO_FATAL_FAILURE(put(path, first));
                        }
                        ASSERT_NO_FATAL_FAILURE(leftFor(path, pause == Never ? 61 : pause));
                        ticks(2);
                        QStringList expected{whole + QStringLiteral("|Whole one")};
                        if (pause == Never) {
                            // Left so and closed for the whole wait: it goes as it stands.
                            if (heldOpen) {
                                ASSERT_FALSE(taken(path)) << "taken while its writer holds it";
                                writer.reset();
                                ASSERT_NO_FATAL_FAILURE(leftFor(path, 61));
                                ticks(2);
                            }
                            expected << cut + QStringLiteral("|Your results are");
                        } else {
                            ASSERT_FALSE(taken(path)) << "taken with its last line unended";
                            if (heldOpen) {
                                writer->write(rest);
                                writer.reset();
                            } else {
                                ASSERT_NO_FATAL_FAILURE(add(path, rest));
                            }
                            ASSERT_NO_FATAL_FAILURE(leftFor(path, 2));
                            ticks(2);
                            if (!endsLast) {
                                ASSERT_FALSE(taken(path)) << "taken with its last line unended";
                                ASSERT_NO_FATAL_FAILURE(leftFor(path, 61));
                                ticks(2);
                            }
                            expected << cut + QStringLiteral(
                                                  "|Your results are normal and no need to call.");
                        }
                        ASSERT_TRUE(taken(path));
                        ASSERT_TRUE(waitForMessages(int(before) + 2))
                            << receivedFor({whole, cut}).join(u'\n').toStdString() << "\n"
                            << boxes.prompts().join(u'\n').toStdString();
                        ticks(1);
                        EXPECT_EQ(receivedFor({whole, cut}), expected);
                        EXPECT_EQ(QDir(exchange_ + QStringLiteral("/Send")).entryList(QDir::Files),
                                  QStringList());
                    }
}

// A file left unended is named to her once it has waited a while, with the line that has no end
// and when it goes should nothing more come; once, however many ticks follow. Wrong before: it
// was sent cut without a word.
TEST_F(PickupEnds, AFileLeftWithItsLastLineUnendedIsNamedOnceWhileItWaits) {
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    ASSERT_NO_FATAL_FAILURE(
        put(path, "A1,0412000001,Ann,,Whole one\r\nX1,0423000001,Pat,,Your results are"));
    ASSERT_NO_FATAL_FAILURE(leftFor(path, 20));
    ticks(2);
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    now = now.addSecs(reminders::HeldBackSeconds);
    ticks(3);
    const QStringList told =
        boxesWith(QStringLiteral("SilentSend1.csv ends in the middle of a line"));
    ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("line 2 has no line end")))
        << told[0].toStdString();
    EXPECT_FALSE(taken(path));
    EXPECT_TRUE(peer.messages().empty());
    // Its writer finishes it: the whole message goes, and nothing more is told.
    ASSERT_NO_FATAL_FAILURE(add(path, " normal.\r\n"));
    ASSERT_NO_FATAL_FAILURE(leftFor(path, 2));
    ticks(2);
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(receivedFor({"61412000001", "61423000001"}),
              (QStringList{"61412000001|Whole one", "61423000001|Your results are normal."}));
    EXPECT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
}

}  // namespace pickupends
