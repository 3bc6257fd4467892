/*
 * Tests records' date-text functions. ReadDateText turns text into a QDateTime and reports
 * success; the forms it reads are regional, named-month in several languages, ISO 8601 and
 * compact. LooksLikeDateText only judges whether text has a date's shape. For a file from an
 * outside program, DateOrderOfTexts or DatesOfTexts first scans every text in the file, and that
 * result is handed back to ReadDateText and DateOrderInDoubt so each text is read in its writer's
 * day/month order and year era. Tests that call QLocale::setDefault put the C locale back when
 * they end, so no later test reads with another.
 */
#include "client/records/datetext.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "platform/db/connection.h"

namespace {

// Read with no file evidence, slashed dates take the day first: "05/03/2024" is 5 March, and
// "12/15/2026 9:30 AM" fails since 15 is no month. Two-digit years split as the cases show, "24"
// giving 2024 but "99" giving 1999. A time alone takes dateZero's date. A named weekday must agree
// with the date, so "Mon 15 Dec 2026" fails because that day is a Tuesday. Fractions keep only
// milliseconds, so ".1234567" gives 123.
TEST(DateText, ReadsTheRegionalForms) {
    const struct {
        const char* text;
        QDateTime expected;  // invalid: no date
    } cases[] = {
        {"05/03/2024 14:07", QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
        {" 5/3/2024 2:07:09 PM ", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"5/3/24 14:07", QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
        {"5/3/99", QDateTime(QDate(1999, 3, 5), QTime(0, 0))},
        {"2024-03-05 14:07:00", QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
        {"14:07", QDateTime(platform::db::dateZero().date(), QTime(14, 7))},
        {"15-Dec-2026 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-Dec-26 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-Dec-2026 9:30:15 PM", QDateTime(QDate(2026, 12, 15), QTime(21, 30, 15))},
        {"15-Dec-26 9:30 am", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-Dec-26", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15/12/2026 9:30:00", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-12-2026 9:30 PM", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"15 December 2026 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"2026-12-15T09:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15.12.2026 09:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15.12.26 09:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15.12.26", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15/12/26", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"Tue 15 Dec 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"Tuesday, 15 December 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15-12-26", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15/12/2026 21:30:00.000", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"2026-12-15T09:30:15", QDateTime(QDate(2026, 12, 15), QTime(9, 30, 15))},
        {"2026-12-15T09:30:15.250", QDateTime(QDate(2026, 12, 15), QTime(9, 30, 15, 250))},
        {"15-12-26 21:30", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"15.12.26 9:30 PM", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"15/12/26 21:30:00.000", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"Tue 15 Dec 2026 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"Tuesday, 15 December 2026 9:30 AM", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15 Dec 2026 9:30:15 PM", QDateTime(QDate(2026, 12, 15), QTime(21, 30, 15))},
        {"Mon 15 Dec 2026", QDateTime()},
        // Excel in other languages, ISO 8601's basic form, fractions and offsets.
        {"15-d\u00e9c.-26", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15 d\u00e9cembre 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"mardi 15 d\u00e9cembre 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15. Dez 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15. Dez. 2026 09:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"Dienstag, 15. Dezember 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15-dic-2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"15 dicembre 2026 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-mrt-2026", QDateTime(QDate(2026, 3, 15), QTime(0, 0))},
        {"dinsdag 15 december 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"Dec 15, 2026", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"Mar 15, 2026", QDateTime(QDate(2026, 3, 15), QTime(0, 0))},
        {"20261215", QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"20261215T093000", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"20261215T0930", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"2026-12-15 09:30:00.0000000", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"2026-12-15T09:30:00.1234567", QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0, 123))},
        {"15/12/2026 9:30am", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15/12/2026 9:30 a.m.", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15/12/2026 9:30 p.m.", QDateTime(QDate(2026, 12, 15), QTime(21, 30))},
        {"15/12/2026 12:05 am", QDateTime(QDate(2026, 12, 15), QTime(0, 5))},
        {"mercredi 15 d\u00e9cembre 2026", QDateTime()},
        {"15-xyz-2026", QDateTime()},
        {"20261345", QDateTime()},
        {"15.13.26", QDateTime()},
        {"00/00/0000", QDateTime()},
        {"12/15/2026 9:30 AM", QDateTime()},
        {"31/02/2024", QDateTime()},
        {"", QDateTime()},
        {"soon", QDateTime()},
    };
    for (const auto& c : cases) {
        QDateTime out;
        const bool ok = records::ReadDateText(QString::fromUtf8(c.text), out);
        // Success must match the expectation's validity; out is compared only on success, so
        // nothing is asked of it after a failed read.
        EXPECT_EQ(ok, c.expected.isValid()) << c.text;
        if (ok) {
            EXPECT_EQ(out, c.expected) << c.text;
        }
    }
}

TEST(DateText, TellsATextWithADatesLookFromOtherText) {
    const struct {
        const char* text;
        bool looks;
    } cases[] = {
        {"12/15/2026 9:30 AM", true},
        {"2026.13.40", true},
        {"9:30", true},
        {"25 - 12", true},
        {"Dec 15", true},
        {"15 december", true},
        {"9 AM", true},
        {"9AM", true},
        {"11 pm", true},
        {"4 p.m.", true},
        {"7A.M.", true},
        {"10 amps", false},
        {"room 12 pmt", false},
        {"I am here", false},
        {"tomorrow", false},
        {"", false},
        {"ASAP", false},
        {"December2026", false},
        {"call 0412345678", false},
        {"15-d\u00e9c.-26", true},
        {"d\u00e9c.", true},
        {"15. Dez", true},
        {"mardi 15 d\u00e9cembre", true},
        {"20261345", true},
        {"20261215T0930", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(records::LooksLikeDateText(QString::fromUtf8(c.text)), c.looks) << c.text;
}

// A file's dates written on one desktop and read as an outside program's on another: each is
// the moment its writer meant, whatever order the reading desktop puts day and month in, where
// the file shows the writer's order (a day above 12 in another of its dates) or the date's own
// digits do (a script whose desktops all write the day first). A year written first needs
// neither.
TEST(DateText, AnOutsideFilesDatesAreReadInTheOrderItsWriterUsed) {
    // 4 January 2027: a month-first writer gives 1/4, which a day-first reader would take for 1
    // April. Its partner, 18 December, has a day above 12 and so can show the writer's order to
    // DateOrderOfTexts.
    const QDateTime inDoubt(QDate(2027, 1, 4), QTime(9, 5));  // 1 April, month first
    const QDateTime plain(QDate(2026, 12, 18), QTime(14, 30));
    // Writers differ in script and in the order their short format puts day, month and year.
    const QLocale writers[] = {
        QLocale(QLocale::Arabic, QLocale::Egypt),       QLocale(QLocale::Bengali, QLocale::Bangladesh),
        QLocale(QLocale::Persian, QLocale::Iran),       QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Japanese, QLocale::Japan)};
    // Readers cover several orders and scripts, so each pass shows the result does not depend on
    // the desktop reading the file.
    const QLocale readers[] = {
        QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::Thai, QLocale::Thailand)};
    for (const QLocale& reader : readers) {
        // The default locale plays the reading desktop for every call made in this pass.
        QLocale::setDefault(reader);
        for (const QLocale& writer : writers) {
            // A file's text is the writer's short date, a space and a 24-hour time, which leaves
            // the short format alone to decide the day/month order.
            const auto written = [&](const QDateTime& at) {
                return writer.toString(at.date(), QLocale::ShortFormat) + u' ' +
                       writer.toString(at.time(), QStringLiteral("HH:mm"));
            };
            const QStringList file{written(inDoubt), written(plain)};
            // The order is found once from both texts before either is read, and the same value
            // goes to each read, as a caller reading a whole file would do.
            const records::DateOrderSeen order = records::DateOrderOfTexts(file);
            for (const QString& text : file) {
                SCOPED_TRACE((writer.name() + QStringLiteral(" wrote \"") + text +
                              QStringLiteral("\", read on ") + reader.name())
                                 .toStdString());
                QDateTime out;
                // Reading with DateWriter::Outside and the file's order must give the writer's
                // moment for both texts, and neither text may be left in doubt.
                EXPECT_TRUE(records::ReadDateText(text, out, records::DateWriter::Outside, order));
                EXPECT_EQ(out, text == file[0] ? inDoubt : plain);
                EXPECT_FALSE(records::DateOrderInDoubt(text, order));
            }
        }
    }
    QLocale::setDefault(QLocale::c());
}

// A file from a program that counts years in the Buddhist era (a Thai desktop's), read on any
// desktop: where the file shows that era (a year from 2400 up in any of its dates, or Thai
// digits), its two-digit years are that era's too, never read 543 years off; where nothing in
// the file shows it, only a Thai desktop takes a two-digit year for a Buddhist one.
TEST(DateText, AFileCountingBuddhistYearsHasItsTwoDigitYearsReadInThatEraOnAnyDesktop) {
    // Both expectations come from the same "15/1/70"-style text. In the Buddhist era, 2570 less
    // 543 is 2027, giving meant; read as Gregorian, the "70" gives 1970.
    const QDateTime meant(QDate(2027, 1, 15), QTime(9, 0));
    const QDateTime gregorian(QDate(1970, 1, 15), QTime(9, 0));
    const struct {
        const char* name;
        std::vector<const char*> file;  // the file's dates; the last is the one read
        bool buddhist;                  // what the file shows
        bool readAsMeantEverywhere;     // else only on a Thai desktop (Gregorian elsewhere)
    } files[] = {
        {"a four-digit Buddhist year beside it", {"18/12/2569 14:30", "15/1/70 9:00"}, true, true},
        {"a Buddhist year written first", {"2569/12/18 14:30", "15.1.70 9:00"}, true, true},
        {"Thai digits in the file", {"\u0e51\u0e58/\u0e51\u0e52/\u0e56\u0e59", "15/1/70 9:00"},
         true, true},
        {"the date in Thai digits itself",
         {"\u0e51\u0e55/\u0e51/\u0e57\u0e50 \u0e59:\u0e50\u0e50"}, true, true},
        {"a Buddhist year in ISO's order", {"2570-01-15 09:00"}, true, true},
        {"a Buddhist year beside a month's name", {"18 Dec 2569 14:30", "15-Jan-70 9:00"}, true,
         true},
        {"nothing shows the era", {"15/1/70 9:00"}, false, false},
        {"Gregorian years only", {"18/12/2026 14:30", "15/1/70 9:00"}, false, false},
    };
    const QLocale readers[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::English, QLocale::UnitedKingdom),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Japanese, QLocale::Japan),
                               QLocale(QLocale::Thai, QLocale::Thailand)};
    for (const QLocale& reader : readers) {
        QLocale::setDefault(reader);
        // Decides which expectation applies when the file shows no era: only a Thai reader then
        // gets meant.
        const bool thai = reader.language() == QLocale::Thai;
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + " read on " + reader.name().toStdString());
            QStringList texts;
            for (const char* t : f.file) texts << QString::fromUtf8(t);
            // Every text of the file goes in, so evidence in any one of them (a year of 2569, Thai
            // digits) reaches the read of the last.
            const records::DatesSeen seen = records::DatesOfTexts(texts);
            EXPECT_EQ(seen.buddhistYears, f.buddhist);
            QDateTime out;
            // Only the last text is read; the earlier ones are there only as evidence.
            ASSERT_TRUE(records::ReadDateText(texts.last(), out, records::DateWriter::Outside, seen));
            EXPECT_EQ(out, f.readAsMeantEverywhere || thai ? meant : gregorian);
        }
        // A Gregorian file's two-digit years stay Gregorian in a file that shows nothing else.
        QDateTime out;
        // A file holding just this text shows no era, and "27" is read as 2027 on every reader
        // here, the Thai one included.
        ASSERT_TRUE(records::ReadDateText(QStringLiteral("15/1/27 9:00"), out,
                                          records::DateWriter::Outside,
                                          records::DatesOfTexts({QStringLiteral("15/1/27 9:00")})));
        EXPECT_EQ(out, meant);
    }
    QLocale::setDefault(QLocale::c());
}

// What a file's dates show of their order, and a file written both ways: a date that reads as
// two days is none there, one that reads one way only (or as the same day both ways) is read.
TEST(DateText, AFileWhoseDatesAreWrittenBothWaysLeavesOnlyTheDatesInDoubtUnread) {
    using records::DateOrderSeen;
    // Expected evidence per file: a day above 12 settles DayFirst or MonthFirst. "5/5/2027" reads
    // the same both ways and ISO's year-first form needs no order, so together they say Nothing.
    // "12/18/2026" beside "18/12/2026" gives Both. "31/31/2026", no date in either order, adds
    // nothing.
    const struct {
        std::vector<const char*> texts;
        DateOrderSeen seen;
    } files[] = {
        {{"18/12/2026 14:30", "4/1/2027"}, DateOrderSeen::DayFirst},
        {{"4.1.27", "18.12.26"}, DateOrderSeen::DayFirst},
        {{"1/4/27 9:05 AM", "12/18/26 2:30 PM"}, DateOrderSeen::MonthFirst},
        {{"1/4/2027", "5/5/2027", "2027-01-04"}, DateOrderSeen::Nothing},
        // Arabic-Indic digits are read day first by their own script and say nothing of the
        // ASCII dates beside them.
        {{"\u0664/\u0661/\u0662\u0660\u0662\u0667", "1/4/2027"}, DateOrderSeen::Nothing},
        {{"\u0661\u0668/\u0661\u0662/\u0662\u0660\u0662\u0666", "12/18/2026"},
         DateOrderSeen::MonthFirst},
        {{"12/18/2026", "18/12/2026", "1/4/2027"}, DateOrderSeen::Both},
        {{"", "soon", "31/31/2026"}, DateOrderSeen::Nothing},
    };
    for (const auto& f : files) {
        QStringList texts;
        for (const char* t : f.texts) texts << QString::fromUtf8(t);
        EXPECT_EQ(records::DateOrderOfTexts(texts), f.seen) << texts.join(u'|').toStdString();
    }
    // Under Both, a text is read only when its order cannot matter: one order alone gives a date
    // ("12/18", "18/12"), both give the same day ("5/5"), the year comes first, or the digits' own
    // script fixes the order. "1/4/2027" could be 4 January or 1 April, so it is unread and in
    // doubt. "31/31/2026" is unread but not in doubt, since no order makes it a date.
    const struct {
        const char* text;
        QDateTime read;  // invalid: not read
        bool inDoubt;
    } both[] = {
        {"12/18/2026 14:30", QDateTime(QDate(2026, 12, 18), QTime(14, 30)), false},
        {"18/12/2026 14:30", QDateTime(QDate(2026, 12, 18), QTime(14, 30)), false},
        {"5/5/2027", QDateTime(QDate(2027, 5, 5), QTime(0, 0)), false},
        {"2027-01-04 09:05", QDateTime(QDate(2027, 1, 4), QTime(9, 5)), false},
        {"\u0664/\u0661/\u0662\u0660\u0662\u0667", QDateTime(QDate(2027, 1, 4), QTime(0, 0)),
         false},
        {"1/4/2027 09:05", QDateTime(), true},
        {"01.04.27", QDateTime(), true},
        {"31/31/2026", QDateTime(), false},
    };
    // Run under the C locale and a month-first reader to show that the reader's own order decides
    // none of these cases.
    for (const QLocale& reader :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(reader);
        for (const auto& c : both) {
            const QString text = QString::fromUtf8(c.text);
            QDateTime out;
            EXPECT_EQ(records::ReadDateText(text, out, records::DateWriter::Outside,
                                            DateOrderSeen::Both),
                      c.read.isValid())
                << c.text << " on " << reader.name().toStdString();
            if (c.read.isValid()) {
                EXPECT_EQ(out, c.read) << c.text;
            }
            EXPECT_EQ(records::DateOrderInDoubt(text, DateOrderSeen::Both), c.inDoubt) << c.text;
        }
    }
    QLocale::setDefault(QLocale::c());
}

// A moment written with its offset from UTC (pandas' tz-aware columns, PowerShell's
// Get-Date -Format o, a "Z") is the same moment here, in local time.
TEST(DateText, AnOffsetFromUtcGivesTheSameMomentInLocalTime) {
    // The moment all six texts name: 09:30 at +11:00 on 15 December, less eleven hours, is 22:30
    // UTC on the 14th.
    const QDateTime utc(QDate(2026, 12, 14), QTime(22, 30), Qt::UTC);
    for (const char* text : {"2026-12-15T09:30:00+11:00", "2026-12-15 09:30:00+1100",
                             "2026-12-14T22:30:00Z", "2026-12-14T22:30:00.0000000Z",
                             "2026-12-15T09:30:00.0000000+11:00", "20261214T223000Z"}) {
        QDateTime out;
        ASSERT_TRUE(records::ReadDateText(QString::fromLatin1(text), out)) << text;
        // Compared in UTC, the moment must match. The time spec must also be local, so the offset
        // is turned into local time rather than kept.
        EXPECT_EQ(out.toUTC(), utc) << text;
        EXPECT_EQ(out.timeSpec(), Qt::LocalTime) << text;
    }
}

// Writing with GeneralDateText and reading back gives the same moment, seconds included; a
// midnight moment is written as its date alone, day first.
TEST(DateText, GeneralTextReadsBack) {
    for (const QDateTime& t : {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)),
                               QDateTime(QDate(2024, 12, 31), QTime(0, 0))}) {
        QDateTime back;
        ASSERT_TRUE(records::ReadDateText(records::GeneralDateText(t), back));
        EXPECT_EQ(back, t);
    }
    EXPECT_EQ(records::GeneralDateText(QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
              QStringLiteral("05/03/2024"));
}

// The confirmation is padded with two spaces on each side. It takes its weekday and AM/PM text
// from the default locale, while the date stays dd/MM/yyyy and "at" stays English even for German.
// Times are 12-hour with two digits: 14:47 gives "02:47" PM, 00:05 gives "12:05" AM, noon gives
// "12:00" PM, and 09:05:59 gives "09:05", its seconds dropped rather than rounded.
TEST(DateText, DeliveryConfirmationHasTwoDigitTwelveHourTimeAndTheLocalesDesignator) {
    struct Case {
        QLocale locale;
        QDateTime when;
        QString text;
    };
    const QLocale english(QLocale::English, QLocale::Australia);
    const QLocale german(QLocale::German, QLocale::Germany);
    const std::vector<Case> cases{
        {english, QDateTime(QDate(2031, 7, 4), QTime(14, 47)),
         QStringLiteral("  Fri 04/07/2031 at 02:47 ") + english.pmText() + QStringLiteral("  ")},
        {english, QDateTime(QDate(2031, 7, 4), QTime(0, 5)),
         QStringLiteral("  Fri 04/07/2031 at 12:05 ") + english.amText() + QStringLiteral("  ")},
        {english, QDateTime(QDate(2031, 7, 4), QTime(12, 0)),
         QStringLiteral("  Fri 04/07/2031 at 12:00 ") + english.pmText() + QStringLiteral("  ")},
        {english, QDateTime(QDate(2031, 7, 5), QTime(9, 5, 59)),
         QStringLiteral("  Sat 05/07/2031 at 09:05 ") + english.amText() + QStringLiteral("  ")},
        {german, QDateTime(QDate(2031, 7, 4), QTime(23, 59)),
         QStringLiteral("  ") + german.toString(QDate(2031, 7, 4), QStringLiteral("ddd")) +
             QStringLiteral(" 04/07/2031 at 11:59 ") + german.pmText() + QStringLiteral("  ")},
    };
    for (const Case& c : cases) {
        // The function reads the default locale, so each case sets its own.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(records::DeliveryConfirmationText(c.when), c.text)
            << c.when.toString().toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
