/*
 * Tests the money box. Typing is filtered to digits and one decimal point, and the amount is
 * formatted to two decimals when focus leaves. The box is read both as Text and as the CVal
 * currency, counted in ten-thousandths. Further tests cover overflow errors, saving and loading
 * through a property bag, and the same behaviour under several desktop locales. Focus events are
 * sent through testhost, and QTest types into the box that Text1 returns. The locale fixture
 * changes QLocale's default for one test and restores it afterwards.
 */
#include "mycontrols/moneyctrlm.h"

#include <gtest/gtest.h>

#include "mycontrols/tests/host.h"
#include "platform/com/hresult.h"

using namespace platform::com;
using tesmoor::MoneyCtrlM;

namespace {

struct TypingCase {
    const char* name;
    QString typed;
    QString box;      // the box's text after typing
    QString leaving;  // after focus leaves
};

class MoneyTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(MoneyTyping, DigitsAndOnePointFormattedOnLeaving) {
    const TypingCase& c = GetParam();
    MoneyCtrlM ctrl;
    testhost::focusIn(ctrl.Text1());
    QTest::keyClicks(ctrl.Text1(), c.typed);
    EXPECT_EQ(ctrl.Text1()->text(), c.box);
    // Leaving formats the box in place, so afterwards the box and Text agree.
    testhost::focusOut(ctrl.Text1());
    EXPECT_EQ(ctrl.Text1()->text(), c.leaving);
    EXPECT_EQ(ctrl.Text(), c.leaving);
}

// SecondPointJumpsBehindFirst: after "1.2" the next point moves the caret behind the first point,
// so the 3 goes in there and gives "1.32". BackspaceWhenEmpty leaves an empty box that reads as
// 0.00 on leaving.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyTyping,
    ::testing::Values(
        TypingCase{"OneDigit", QStringLiteral("7"), QStringLiteral("7"), QStringLiteral("7.00")},
        TypingCase{"Decimal", QStringLiteral("12.5"), QStringLiteral("12.5"),
                   QStringLiteral("12.50")},
        TypingCase{"LeadingZeroReplaced", QStringLiteral("05"), QStringLiteral("5"),
                   QStringLiteral("5.00")},
        // A digit after "0." is a decimal, not a fresh amount.
        TypingCase{"ZeroPointFive", QStringLiteral("0.5"), QStringLiteral("0.5"),
                   QStringLiteral("0.50")},
        TypingCase{"ZeroPointFifty", QStringLiteral("0.50"), QStringLiteral("0.50"),
                   QStringLiteral("0.50")},
        TypingCase{"PointFirst", QStringLiteral(".05"), QStringLiteral(".05"),
                   QStringLiteral("0.05")},
        TypingCase{"SecondPointJumpsBehindFirst", QStringLiteral("1.2.3"), QStringLiteral("1.32"),
                   QStringLiteral("1.32")},
        TypingCase{"OthersSwallowed", QStringLiteral("a- 5x"), QStringLiteral("5"),
                   QStringLiteral("5.00")},
        TypingCase{"Backspace", QStringLiteral("12.5\b"), QStringLiteral("12."),
                   QStringLiteral("12.00")},
        TypingCase{"BackspaceWhenEmpty", QStringLiteral("\b"), QString(), QStringLiteral("0.00")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoneyKeys, TheHostSeesEveryKeyFirstAndMayChangeOrSwallowIt) {
    MoneyCtrlM ctrl;
    testhost::focusIn(ctrl.Text1());
    std::vector<short> seen;
    // The handler sees '-' even though the box would swallow it. The 'a' turned into '9' is
    // accepted and the zeroed '3' is dropped, leaving "19".
    QObject::connect(&ctrl, &MoneyCtrlM::KeyPress, [&](short& k) {
        seen.push_back(k);
        if (k == 'a') k = '9';
        if (k == '3') k = 0;
    });
    QTest::keyClicks(ctrl.Text1(), QStringLiteral("1-a3"));
    EXPECT_EQ(seen, (std::vector<short>{'1', '-', 'a', '3'}));
    EXPECT_EQ(ctrl.Text1()->text(), QStringLiteral("19"));
}

TEST(MoneyFocus, EnteringEmptiesAZeroBoxAndSelectsAnAmount) {
    MoneyCtrlM ctrl;
    // Writing "0" shows "0.00", and entering a box whose amount is zero empties it for fresh
    // typing.
    ctrl.setText(QStringLiteral("0"));
    EXPECT_EQ(ctrl.Text1()->text(), QStringLiteral("0.00"));
    testhost::focusIn(ctrl.Text1());
    EXPECT_EQ(ctrl.Text1()->text(), QString());

    QSignalSpy changes(&ctrl, &MoneyCtrlM::Change);
    QTest::keyClick(ctrl.Text1(), '7');
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(ctrl.SelStart(), 1);  // the caret behind the digit

    ctrl.setText(QStringLiteral("12.5"));
    testhost::focusOut(ctrl.Text1());
    // After leaving, the box holds "12.50", five characters. Entering again selects them all, so
    // the 3 replaces the whole amount.
    testhost::focusIn(ctrl.Text1());
    EXPECT_EQ(ctrl.SelStart(), 0);
    EXPECT_EQ(ctrl.SelLength(), 5);
    QTest::keyClick(ctrl.Text1(), '3');
    EXPECT_EQ(ctrl.Text1()->text(), QStringLiteral("3"));
}

// CVal counts ten-thousandths: 12.34567 gives 123456.7, which rounds to 123457. Text rounds to two
// decimals, and 0.125, exact in binary, shows 0.13. Leading blanks, trailing letters and an
// exponent are accepted, and "abc" or the design text "Text1" read as zero.
TEST(MoneyValue, TextIsTheFormattedAmountAndCValItsCurrency) {
    const struct {
        QString box;
        QString text;
        std::int64_t units;
    } cases[] = {
        {QStringLiteral("5"), QStringLiteral("5.00"), 50000},
        {QStringLiteral("12.34567"), QStringLiteral("12.35"), 123457},
        {QStringLiteral("12.345"), QStringLiteral("12.35"), 123450},
        {QStringLiteral("0.125"), QStringLiteral("0.13"), 1250},
        {QStringLiteral("0.00005"), QStringLiteral("0.00"), 0},  // half a unit to even
        {QStringLiteral("0.00015"), QStringLiteral("0.00"), 2},
        {QStringLiteral(" \t-3.5x"), QStringLiteral("-3.50"), -35000},
        {QStringLiteral("1e3"), QStringLiteral("1000.00"), 10000000},
        {QStringLiteral("abc"), QStringLiteral("0.00"), 0},
        {QStringLiteral("Text1"), QStringLiteral("0.00"), 0},
        {QString(), QStringLiteral("0.00"), 0},
    };
    for (const auto& c : cases) {
        MoneyCtrlM ctrl;
        ctrl.Text1()->setText(c.box);
        EXPECT_EQ(ctrl.Text(), c.text) << c.box.toStdString();
        EXPECT_EQ(ctrl.Text1()->text(), c.box);  // reading leaves the box alone
        EXPECT_EQ(ctrl.CVal().units, c.units) << c.box.toStdString();
        // The dispatch method returns the same currency as CVal.
        EXPECT_EQ(callMethod(ctrl, 0x60030019).toCurrency().units, c.units);
    }
}

TEST(MoneyValue, WritingTextShowsTheAmountWithTwoDecimals) {
    const struct {
        QString written;
        QString shown;
    } cases[] = {{QStringLiteral("3.456"), QStringLiteral("3.46")},
                 {QStringLiteral("abc"), QStringLiteral("0.00")},
                 {QStringLiteral("-0.001"), QStringLiteral("0.00")}};
    // -0.001 rounds to zero and is shown without a sign. Each write raises exactly one Text
    // notice.
    for (const auto& c : cases) {
        MoneyCtrlM ctrl;
        QSignalSpy notices(&ctrl, &MoneyCtrlM::PropertyChanged);
        putProperty(ctrl, 0x68030000, Variant(c.written));
        EXPECT_EQ(ctrl.Text1()->text(), c.shown);
        EXPECT_EQ(testhost::notices(notices), QStringList{"Text"});
    }
}

TEST(MoneyValue, AnAmountOutsideTheCurrencyRangeIsAnOverflowError) {
    MoneyCtrlM ctrl;
    // Scaled to ten-thousandths, 1e15 gives 1e19, above the 64-bit maximum, and -922337203685478
    // gives -9223372036854780000, below the minimum. 1e400 exceeds even a double. The one control
    // is reused, so each text replaces the last.
    for (const char* text : {"1e15", "-922337203685478", "1e400"}) {
        ctrl.Text1()->setText(QString::fromLatin1(text));
        Args none;
        Variant r;
        EXPECT_EQ(ctrl.invoke(0x60030019, InvokeKind::Method, none, &r),
                  static_cast<HResult>(0x800A0006))
            << text;
        EXPECT_THROW((void)ctrl.CVal(), platform::RuntimeError);
    }
    // 922337203685477.5807 is exactly INT64_MAX ten-thousandths, the largest amount that reads
    // back.
    ctrl.Text1()->setText(QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(ctrl.CVal().units, INT64_MAX);
    // Leaving a box that holds no representable number keeps what was typed.
    ctrl.Text1()->setText(QStringLiteral("1e400"));
    testhost::focusOut(ctrl.Text1());
    EXPECT_EQ(ctrl.Text1()->text(), QStringLiteral("1e400"));
}

TEST(MoneyPersistence, StoresTheRawTextAndLoadsMissingKeysAsTheirDefaults) {
    testhost::HostWindow host;
    MoneyCtrlM fresh(&host);
    PropertyBag empty;
    // An empty bag gives the read defaults. The design text "Text1" is no number, so Text reads
    // 0.00.
    fresh.ReadProperties(empty);
    EXPECT_EQ(fresh.Alignment(), 0);
    EXPECT_EQ(fresh.MaxLength(), 0);
    EXPECT_EQ(fresh.FontSize(), 8.0f);
    EXPECT_EQ(fresh.Text1()->text(), QStringLiteral("Text1"));
    EXPECT_EQ(fresh.Text(), QStringLiteral("0.00"));

    MoneyCtrlM ctrl(&host);
    // A constructed control writes Alignment 1 and MaxLength 11, unlike the zeros an empty bag
    // loads, and it stores the raw box text rather than the formatted one. Loading the bag
    // restores all three.
    ctrl.Text1()->setText(QStringLiteral("12.5"));
    PropertyBag bag;
    ctrl.WriteProperties(bag);
    EXPECT_EQ(bag.read(QStringLiteral("Text"), {}).toString(), QStringLiteral("12.5"));
    EXPECT_EQ(bag.read(QStringLiteral("Alignment"), {}).toInt32(), 1);
    EXPECT_EQ(bag.read(QStringLiteral("MaxLength"), {}).toInt32(), 11);
    MoneyCtrlM loaded(&host);
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.Text1()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(loaded.Alignment(), 1);
    EXPECT_EQ(loaded.MaxLength(), 11);
}

}  // namespace

namespace {

// A desktop's number forms: its decimal point, and a key she presses for it.
struct MoneyDesktop {
    const char* locale;
    QString point;  // the box shows
    QString typed;  // "12", her decimal key, "50"
};

class MoneyDesktops : public ::testing::TestWithParam<MoneyDesktop> {
protected:
    // saved_ is constructed before this body runs, so it holds the earlier default locale, which
    // the destructor puts back.
    MoneyDesktops() { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale))); }
    ~MoneyDesktops() override { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The box holds what it shows, in the desktop's decimal point, and the host reads that amount.
TEST_P(MoneyDesktops, TheBoxHoldsWhatItShowsAndReadsWhatSheTypes) {
    const MoneyDesktop& d = GetParam();
    const QString shown = QStringLiteral("12") + d.point + QStringLiteral("50");
    {
        // The host writes an amount as a number's text.
        MoneyCtrlM ctrl;
        // The host writes a point whatever the locale, yet the box shows the desktop's own decimal
        // point.
        putProperty(ctrl, 0x68030000, Variant(QStringLiteral("12.50")));
        EXPECT_EQ(ctrl.Text1()->text(), shown);
        EXPECT_EQ(ctrl.Text(), shown);
        EXPECT_EQ(ctrl.CVal().units, 125000);
    }
    // Both the desktop's own decimal key and a plain point must read as 12.50.
    for (const QString& typed : {d.typed, QStringLiteral("12.50")}) {
        MoneyCtrlM ctrl;
        testhost::focusIn(ctrl.Text1());
        QTest::keyClicks(ctrl.Text1(), typed);
        EXPECT_EQ(ctrl.CVal().units, 125000) << typed.toStdString();
        testhost::focusOut(ctrl.Text1());
        EXPECT_EQ(ctrl.Text1()->text(), shown) << typed.toStdString();
        EXPECT_EQ(ctrl.CVal().units, 125000) << typed.toStdString();
        // A second point of either kind goes behind the first.
        testhost::focusIn(ctrl.Text1());
        QTest::keyClick(ctrl.Text1(), Qt::Key_End);
        // d.typed.mid(2, 1) is the desktop's decimal key. Typing it and then "." at the end must
        // leave the amount at 12.50.
        QTest::keyClicks(ctrl.Text1(), d.typed.mid(2, 1) + QStringLiteral("."));
        EXPECT_EQ(ctrl.CVal().units, 125000) << typed.toStdString();
    }
    {
        // Text kept or pasted with the desktop's group separators.
        const QLocale here;
        MoneyCtrlM ctrl;
        // QLocale writes 1234567.5 with two decimals and the desktop's group separators. CVal
        // still reads 12345675000 units, and Text leaves the separators out.
        ctrl.Text1()->setText(here.toString(1234567.5, 'f', 2));
        EXPECT_EQ(ctrl.CVal().units, 12345675000) << ctrl.Text1()->text().toStdString();
        EXPECT_EQ(ctrl.Text(), QStringLiteral("1234567") + d.point + QStringLiteral("50"));
    }
}

// Each locale name serves as its test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, MoneyDesktops,
    ::testing::Values(MoneyDesktop{"C", ".", "12.50"}, MoneyDesktop{"en_US", ".", "12.50"},
                      MoneyDesktop{"de_DE", ",", "12,50"}, MoneyDesktop{"fr_FR", ",", "12,50"},
                      MoneyDesktop{"tr_TR", ",", "12,50"}, MoneyDesktop{"de_CH", ".", "12.50"},
                      MoneyDesktop{"ja_JP", ".", "12.50"}, MoneyDesktop{"th_TH", ".", "12.50"},
                      // Her decimal point "٫" has no key of the one-byte set: "." types it.
                      MoneyDesktop{"ar_EG", QString(QChar(0x66B)), "12.50"}),
    [](const auto& info) { return std::string(info.param.locale); });

}  // namespace
