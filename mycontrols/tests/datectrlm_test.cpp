/*
 * Drives DateCtrlM through keys typed into its masked box, the host's KeyPress handler, and Text
 * and DateVal put and read by dispatch ID. The tests check what the box shows, what the properties
 * read back, which change notices go out and what WriteProperties saves. Saved and shown values
 * can differ: a put value is saved as given, while typing changes only the display and Text.
 * Further cases cover the BorderStyle range, a Mask that refuses a later Text, and loading from a
 * bag.
 */
#include "mycontrols/datectrlm.h"

#include <gtest/gtest.h>

#include <functional>

#include "mycontrols/tests/host.h"
#include "platform/com/hresult.h"

using namespace platform::com;
using tesmoor::DateCtrlM;

namespace {

// The mask's slashes with blanks in the day, month and year places.
const QString kEmpty = QStringLiteral("  /  /    ");

struct DateKeyCase {
    const char* name;
    QString typed;
    // Empty for most cases. When set, it may rewrite the code in place, and a code set to 0 never
    // reaches the box.
    std::function<void(short&)> host;
    QString box;
};

class DateKeys : public ::testing::TestWithParam<DateKeyCase> {};

TEST_P(DateKeys, DigitsSlashAndBackspaceFillTheMask) {
    const DateKeyCase& c = GetParam();
    DateCtrlM ctrl;
    EXPECT_EQ(ctrl.TxtDate()->text(), kEmpty);
    std::vector<short> seen;
    // KeyPress hands the host a reference to the code before the box filters it, so the box gets
    // whatever the host leaves.
    QObject::connect(&ctrl, &DateCtrlM::KeyPress, [&](short& k) {
        seen.push_back(k);
        if (c.host) c.host(k);
    });
    QTest::keyClicks(ctrl.TxtDate(), c.typed);
    EXPECT_EQ(ctrl.TxtDate()->text(), c.box);
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.typed.size()));  // the host saw every key
}

// A slash typed after one digit moves on to the next part and leaves a blank, so 1/2/2010 shows "1
// /2 /2010". Points, dashes, blanks, letters and Enter are dropped, so "2.5-1 a\r" leaves only 2,
// 5 and 1. Backspace removes the last digit but not the mask's slash.
INSTANTIATE_TEST_SUITE_P(
    Table, DateKeys,
    ::testing::Values(
        DateKeyCase{"DigitsOnly", QStringLiteral("25122010"), {}, QStringLiteral("25/12/2010")},
        DateKeyCase{"WithSlashes", QStringLiteral("25/12/2010"), {}, QStringLiteral("25/12/2010")},
        DateKeyCase{"ShortParts", QStringLiteral("1/2/2010"), {}, QStringLiteral("1 /2 /2010")},
        DateKeyCase{
            "OthersSwallowed", QStringLiteral("2.5-1 a\r"), {}, QStringLiteral("25/1 /    ")},
        DateKeyCase{"Backspace", QStringLiteral("251\b"), {}, QStringLiteral("25/  /    ")},
        DateKeyCase{"HostTurnsPointIntoSlash", QStringLiteral("1.2.2010"),
                    [](short& k) {
                        // A point the box would drop becomes a slash, so "1.2.2010" fills the mask
                        // as typed slashes would.
                        if (k == '.') k = '/';
                    },
                    QStringLiteral("1 /2 /2010")},
        DateKeyCase{"HostSwallowsADigit", QStringLiteral("2512"),
                    [](short& k) {
                        // With the '1' of "2512" taken, the box gets 2, 5 and 2, and the month
                        // holds just "2".
                        if (k == '1') k = 0;
                    },
                    QStringLiteral("25/2 /    ")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateText, ReadsBackTheShownDateOrNothing) {
    // Each put goes to ID 0x68030000, which is Text: the frame tests number properties upward from
    // the last member, and Text is last and DateVal before it.
    const struct {
        QString put;
        QString box;
        QString text;
        QDate date;  // null: the date 0
    } cases[] = {
        {QStringLiteral("25/12/2010"), QStringLiteral("25/12/2010"), QStringLiteral("25/12/2010"),
         QDate(2010, 12, 25)},
        {QStringLiteral("25/12/2010 10:30"), QStringLiteral("25/12/2010"),
         QStringLiteral("25/12/2010"), QDate(2010, 12, 25)},
        {QStringLiteral("1/2/2010"), QStringLiteral("01/02/2010"), QStringLiteral("01/02/2010"),
         QDate(2010, 2, 1)},
        {QStringLiteral("3 Mar 2011"), QStringLiteral("03/03/2011"), QStringLiteral("03/03/2011"),
         QDate(2011, 3, 3)},
        {QStringLiteral("2012-07-04"), QStringLiteral("04/07/2012"), QStringLiteral("04/07/2012"),
         QDate(2012, 7, 4)},
        {QStringLiteral("31/02/2010"), kEmpty, QString(), QDate()},
        {QString(), kEmpty, QString(), QDate()},
        {QStringLiteral("abc"), kEmpty, QString(), QDate()},
    };
    for (const auto& c : cases) {
        DateCtrlM ctrl;
        QSignalSpy notices(&ctrl, &DateCtrlM::PropertyChanged);
        putProperty(ctrl, 0x68030000, Variant(c.put));
        // An accepted date is shown as two-digit day and month and four-digit year, with any time
        // dropped, so "3 Mar 2011" shows 03/03/2011. An impossible, empty or unreadable date
        // leaves the empty mask, and Text reads back empty.
        EXPECT_EQ(ctrl.TxtDate()->text(), c.box) << c.put.toStdString();
        EXPECT_EQ(getProperty(ctrl, 0x68030000).toString(), c.text);
        const QDateTime dv = getProperty(ctrl, 0x68030001).toDateTime();
        // With no date, DateVal reads back 30/12/1899. The time is midnight even when the put
        // carried 10:30.
        EXPECT_EQ(dv.date(), c.date.isValid() ? c.date : QDate(1899, 12, 30));
        EXPECT_EQ(dv.time(), QTime(0, 0));
        // Only Text is notified, even though DateVal is read back from the same put.
        EXPECT_EQ(testhost::notices(notices), QStringList{"Text"});
        // The text put is kept as given for saving, not as shown.
        PropertyBag bag;
        ctrl.WriteProperties(bag);
        // The "0" default would show only if nothing were saved under Text. Every case expects its
        // own put string, including empty and "abc".
        EXPECT_EQ(bag.read(QStringLiteral("Text"), Variant(QStringLiteral("0"))).toString(), c.put);
    }
}

// Typing fills the mask without the date check a put makes, so 31/02/2010 stays on screen while
// Text is empty and DateVal gives the day of date 0, a Saturday.
TEST(DateText, ATypedImpossibleDateIsNoDate) {
    DateCtrlM ctrl;
    QTest::keyClicks(ctrl.TxtDate(), QStringLiteral("31022010"));
    EXPECT_EQ(ctrl.TxtDate()->text(), QStringLiteral("31/02/2010"));
    EXPECT_EQ(ctrl.Text(), QString());
    EXPECT_EQ(ctrl.DateVal().date(), QDate(1899, 12, 30));
    EXPECT_EQ(ctrl.DateVal().toString(QStringLiteral("ddd")), QStringLiteral("Sat"));
}

// DateVal is put as a day number. The box shows its day part, a read drops the fraction, and the
// bag keeps the full value put. 0 and -5 show the empty mask and read 0, while 0.5, whose whole
// part is also 0, still shows 30/12/1899.
TEST(DateVal, ShowsTheDayAndKeepsTheTimeForSaving) {
    const struct {
        double put;
        QString box;
        double read;
    } cases[] = {
        {40537.75, QStringLiteral("25/12/2010"), 40537.0},  // 25/12/2010 18:00
        {0.0, kEmpty, 0.0},
        {-5.0, kEmpty, 0.0},
        {0.5, QStringLiteral("30/12/1899"), 0.0},
    };
    for (const auto& c : cases) {
        DateCtrlM ctrl;
        QSignalSpy notices(&ctrl, &DateCtrlM::PropertyChanged);
        putProperty(ctrl, 0x68030001, Variant::date(c.put));
        EXPECT_EQ(ctrl.TxtDate()->text(), c.box);
        EXPECT_EQ(getProperty(ctrl, 0x68030001).toDate(), c.read);
        EXPECT_EQ(testhost::notices(notices), QStringList{"DateVal"});
        PropertyBag bag;
        ctrl.WriteProperties(bag);
        EXPECT_EQ(bag.read(QStringLiteral("DateVal"), Variant::date(0.0)).toDate(), c.put);
    }
}

// Change follows the shown text, not setText calls: putting the same text again raises none.
TEST(DateChange, EveryChangeOfTheShownTextRaisesChange) {
    DateCtrlM ctrl;
    QSignalSpy changes(&ctrl, &DateCtrlM::Change);
    ctrl.setText(QStringLiteral("25/12/2010"));
    EXPECT_EQ(changes.count(), 1);
    ctrl.setText(QStringLiteral("25/12/2010"));  // the same text shown again
    EXPECT_EQ(changes.count(), 1);
    QTest::keyClick(ctrl.TxtDate(), '1');
    EXPECT_EQ(changes.count(), 2);
}

// 0x68030006 is BorderStyle. A put of 2 leaves the old 1 with no notice and no error, 0 is taken
// and notified, and -1 throws.
TEST(DateBorderStyle, TwoAndAboveAreIgnoredWithoutNoticeOrError) {
    DateCtrlM ctrl;
    QSignalSpy notices(&ctrl, &DateCtrlM::PropertyChanged);
    putProperty(ctrl, 0x68030006, Variant(2));
    EXPECT_EQ(ctrl.BorderStyle(), 1);
    EXPECT_TRUE(notices.isEmpty());
    putProperty(ctrl, 0x68030006, Variant(0));
    EXPECT_EQ(ctrl.BorderStyle(), 0);
    EXPECT_EQ(testhost::notices(notices), QStringList{"BorderStyle"});
    EXPECT_THROW(putProperty(ctrl, 0x68030006, Variant(-1)), platform::RuntimeError);
}

// Once the mask is ##-## the box shows "  -  ". A date put by Text is then refused with error 380,
// no notice goes out, and the bag still holds the text put before the mask changed.
TEST(DateMask, APutThatTheMaskRefusesFailsAndKeepsTheStoredText) {
    DateCtrlM ctrl;
    ctrl.setText(QStringLiteral("25/12/2010"));
    putProperty(ctrl, 0x68030004, Variant(QStringLiteral("##-##")));
    EXPECT_EQ(ctrl.TxtDate()->text(), QStringLiteral("  -  "));
    QSignalSpy notices(&ctrl, &DateCtrlM::PropertyChanged);
    try {
        putProperty(ctrl, 0x68030000, Variant(QStringLiteral("01/01/2011")));
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 380);
    }
    EXPECT_TRUE(notices.isEmpty());
    PropertyBag bag;
    ctrl.WriteProperties(bag);
    EXPECT_EQ(bag.read(QStringLiteral("Text"), {}).toString(), QStringLiteral("25/12/2010"));
}

// InitProperties under a host window leaves only a bold Font to save. After a setText, typing
// changes Text but not the saved Text, which keeps the setText value.
TEST(DatePersistence, ANewControlWritesOnlyItsFontAndAUserTypedDateIsNotSaved) {
    testhost::HostWindow host;
    DateCtrlM ctrl(&host);
    ctrl.InitProperties();
    PropertyBag bag;
    ctrl.WriteProperties(bag);
    EXPECT_EQ(bag.keys(), QStringList{"Font"});
    EXPECT_TRUE(bag.read(QStringLiteral("Font"), {}).toFont().bold);

    ctrl.setText(QStringLiteral("01/02/2010"));
    // With the caret at the start, the two typed digits overwrite day 01 with 05.
    ctrl.TxtDate()->setCursorPosition(0);
    QTest::keyClicks(ctrl.TxtDate(), QStringLiteral("05"));
    EXPECT_EQ(ctrl.Text(), QStringLiteral("05/02/2010"));
    PropertyBag after;
    ctrl.WriteProperties(after);
    EXPECT_EQ(after.read(QStringLiteral("Text"), {}).toString(), QStringLiteral("01/02/2010"));
}

// The keys are given in lower case, so the bag is read without regard to case. The stored text and
// DateVal are kept for saving but not shown. With no Font key, the host's font is used, and
// MaxLength is 10, the mask's length. The saved keys come out in the order given to the bag
// reader, not the order they were set.
TEST(DatePersistence, LoadingKeepsTheStoredValuesButShowsTheEmptyMask) {
    testhost::HostWindow host;
    PropertyBag bag;
    bag.set(QStringLiteral("text"), Variant(QStringLiteral("25/12/2010")));
    bag.set(QStringLiteral("dateval"), Variant::date(40537.5));
    bag.set(QStringLiteral("forecolor"), Variant(0x0000FF));
    DateCtrlM ctrl(&host);
    ctrl.ReadProperties(bag);
    EXPECT_EQ(ctrl.TxtDate()->text(), kEmpty);
    EXPECT_EQ(ctrl.ForeColor(), 0x0000FFu);
    EXPECT_EQ(ctrl.Font().family(), host.font().family());  // ambient default
    EXPECT_EQ(ctrl.MaxLength(), 10);
    PropertyBag saved;
    ctrl.WriteProperties(saved);
    EXPECT_EQ(saved.keys(), (QStringList{"ForeColor", "DateVal", "Text"}));
    EXPECT_EQ(saved.read(QStringLiteral("DateVal"), {}).toDate(), 40537.5);
}

}  // namespace
