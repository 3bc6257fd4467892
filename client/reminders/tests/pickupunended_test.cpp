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


// A writer pauses after a line end inside a quoted field (a message of several lines, or a name
// split over two), in UTF-8, UTF-16LE or Windows-1252, with any line end: the open quote leaves
// the record unended, so the file waits like one whose last line has no end. Its writer closes
// the quote: the message goes once, as the same file written at one go sends it. It never does:
// she is told once which line waits, the file goes as it stands after the wait, and nothing of the
// open record goes. A quote that closed, or one inside plain text, holds nothing back. Wrong
// before: the file was taken at once, the open record refused and its rest left in a new file.
TEST_F(PickupEnds, AMessageWhoseQuoteIsStillOpenAtALineEndWaitsForItsRest) {
    struct Place {
        const char* name;
        const char* first;  // the open record as the writer leaves it; "|" stands for a line end
        const char* rest;
        bool opens;
    };
    const Place places[] = {
        {"after a line end in the message", "Pat,,\"Your results are|",
         "normal, café open.\"|", true},
        {"after a blank line in the message", "Pat,,\"Your results are||",
         "normal, café open.\"|", true},
        {"right after the opening quote", "Pat,,\"|", "Your results are normal, café open.\"|",
         true},
        {"after a doubled quote at the line end", "Pat,,\"Your results are \"\"fine\"\"|",
         "and normal, café open.\"|", true},
        {"in the name field", "\"Pat|", "Smith\",,\"Your results are normal, café open.\"|",
         true},
        {"a quote closed before the line end", "Pat,,\"Your results are normal, café open.\"|",
         "", false},
        {"a quote inside plain text", "Pat,,Your \"results are normal and café open.|", "",
         false},
    };
    enum class Encoding { Utf8, Utf16, Cp1252 };
    const struct {
        const char* name;
        Encoding encoding;
    } encodings[] = {{"UTF-8", Encoding::Utf8},
                     {"UTF-16LE", Encoding::Utf16},
                     {"Windows-1252", Encoding::Cp1252}};
    const struct {
        const char* name;
        const char* bytes;
    } lineEnds[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    const auto written = [](const QString& text, Encoding e, bool first) {
        if (e == Encoding::Cp1252) return text.toLatin1();
        if (e == Encoding::Utf8) return text.toUtf8();
        QStringEncoder toUtf16(QStringConverter::Utf16LE, first ? QStringConverter::Flag::WriteBom
                                                                : QStringConverter::Flag::Default);
        return QByteArray(toUtf16(text));
    };
    const auto textOf = [&](const QString& phone, const QStringList& phones) {
        const QStringList got = receivedFor(phones);
        for (const QString& m : got)
            if (m.startsWith(phone + u'|')) return m.mid(phone.size() + 1);
        return QString();
    };
    int row = 0;
    for (const Place& place : places)
        for (const auto& enc : encodings)
            for (const auto& eol : lineEnds)
                for (const bool resumes : {true, false}) {
                    if (!place.opens && resumes) continue;  // nothing to add
                    ++row;
                    SCOPED_TRACE(testing::Message()
                                 << "row " << row << ": " << place.name << ", " << enc.name << ", "
                                 << eol.name << (resumes ? ", the writer resumes" : ", it never does"));
                    const QString n = QString::number(row).rightJustified(3, u'0');
                    const auto lines = [&](const char* text) {
                        return QString::fromUtf8(text).replace(u'|', QLatin1String(eol.bytes));
                    };
                    const auto records = [&](const QString& whole, const QString& open) {
                        return QStringLiteral("A%1,0%2,Ann,,Whole one").arg(n, whole) +
                               lines("|") + QStringLiteral("X%1,0%2,").arg(n, open) +
                               lines(place.first);
                    };
                    const QString whole = QStringLiteral("412000") + n;
                    const QString open = QStringLiteral("423000") + n;
                    const QString path = dropped(QStringLiteral("SilentSend%1.csv").arg(n));
                    const QString shown = QStringLiteral("SilentSend%1.csv").arg(n);
                    const qsizetype before = qsizetype(peer.messages().size());
                    ASSERT_NO_FATAL_FAILURE(
                        put(path, written(records(whole, open), enc.encoding, true)));
                    ASSERT_NO_FATAL_FAILURE(leftFor(path, 30));
                    ticks(2);
                    if (!place.opens) {
                        ASSERT_TRUE(taken(path)) << "held though every quote closed";
                        ASSERT_TRUE(waitForMessages(int(before) + 2));
                        EXPECT_TRUE(textOf(QStringLiteral("61") + open, {"61" + open})
                                        .contains(QStringLiteral("café open.")));
                        continue;
                    }
                    ASSERT_FALSE(taken(path)) << "taken with a quote still open";
                    if (resumes) {
                        // The same file written at one go, to other numbers, is the measure.
                        const QString wholeToo = QStringLiteral("434000") + n;
                        const QString openToo = QStringLiteral("435000") + n;
                        const QString atOnce = dropped(QStringLiteral("SilentSend%1r.csv").arg(n));
                        ASSERT_NO_FATAL_FAILURE(
                            put(atOnce, written(records(wholeToo, openToo) + lines(place.rest),
                                                enc.encoding, true)));
                        ASSERT_NO_FATAL_FAILURE(add(path, written(lines(place.rest), enc.encoding,
                                                                  false)));
                        ASSERT_NO_FATAL_FAILURE(leftFor(path, 2));
                        ASSERT_NO_FATAL_FAILURE(leftFor(atOnce, 2));
                        ticks(2);
                        ASSERT_TRUE(taken(path));
                        ASSERT_TRUE(waitForMessages(int(before) + 4))
                            << boxes.prompts().join(u'\n').toStdString();
                        const QStringList phones{"61" + whole, "61" + open, "61" + wholeToo,
                                                 "61" + openToo};
                        const QString text = textOf("61" + open, phones);
                        EXPECT_EQ(text, textOf("61" + openToo, phones));
                        EXPECT_TRUE(text.contains(QStringLiteral("normal, café open.")) &&
                                    text.contains(QStringLiteral("Your results are")))
                            << text.toStdString();
                        EXPECT_EQ(textOf("61" + whole, phones), QStringLiteral("Whole one"));
                        EXPECT_EQ(receivedFor(phones).size(), 4)
                            << receivedFor(phones).join(u'\n').toStdString();
                    } else {
                        // Named once while it waits, with the line of the open quote.
                        now = now.addSecs(reminders::HeldBackSeconds);
                        ticks(2);
                        const QStringList told = boxesWith(shown + QStringLiteral(" ends inside"));
                        ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'\n').toStdString();
                        EXPECT_TRUE(told[0].contains(QStringLiteral("opens on line 2")))
                            << told[0].toStdString();
                        ASSERT_FALSE(taken(path));
                        // Left so for the whole wait: it goes as it stands, its open record not.
                        ASSERT_NO_FATAL_FAILURE(leftFor(path, 61));
                        ticks(2);
                        ASSERT_TRUE(taken(path));
                        ASSERT_TRUE(waitForMessages(int(before) + 1));
                        ticks(1);
                        EXPECT_EQ(receivedFor({"61" + whole, "61" + open}),
                                  QStringList{"61" + whole + QStringLiteral("|Whole one")});
                        EXPECT_EQ(boxesWith(shown + QStringLiteral(" ends inside")).size(), 1);
                    }
                }
}

}  // namespace pickupends
