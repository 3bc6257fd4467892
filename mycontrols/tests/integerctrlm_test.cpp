/*
 * Tests the integer box through its Qt interface and its dispatch interface. They cover key
 * filtering after the host's KeyPress handler, how text maps to the 32-bit Val, the order of
 * Change against Val, saving and loading through a property bag, and MaxLength. Typing goes
 * through QTest into the box that Text1 returns, while setText and setVal write the text directly.
 * Each test builds its own control, and some place it on a HostWindow so the font is compared
 * against that window's font.
 */
#include "mycontrols/integerctrlm.h"

#include <gtest/gtest.h>

#include <functional>

#include "mycontrols/tests/host.h"
#include "platform/com/hresult.h"

using namespace platform::com;
using tesmoor::IntegerCtrlM;

namespace {

struct IntegerKeyCase {
    const char* name;
    QString typed;
    std::function<void(short&)> host;  // the host's KeyPress handler, if any
    QString expected;
    std::vector<short> seen;  // codes the host saw, as typed
};

class IntegerKeys : public ::testing::TestWithParam<IntegerKeyCase> {};

TEST_P(IntegerKeys, OnlyDigitsAndBackspaceReachTheBoxAfterTheHostSawTheKey) {
    const IntegerKeyCase& c = GetParam();
    testhost::HostWindow host;
    IntegerCtrlM ctrl(&host);
    ctrl.setText(QString());
    std::vector<short> seen;
    // The handler records the code before the case's host function can change it, so seen lists
    // the keys as typed. Because k is passed by reference, the value left here is what the box
    // then filters.
    QObject::connect(&ctrl, &IntegerCtrlM::KeyPress, [&](short& k) {
        seen.push_back(k);
        if (c.host) c.host(k);
    });
    QTest::keyClicks(ctrl.Text1(), c.typed);
    EXPECT_EQ(ctrl.Text(), c.expected);
    // An empty seen list means the case checks only the resulting text.
    if (!c.seen.empty()) {
        EXPECT_EQ(seen, c.seen);
    }
}

// Each case's name becomes its test name. In Backspace, the 8 removes the 2 before the 3 arrives,
// giving "13".
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerKeys,
    ::testing::Values(
        IntegerKeyCase{"Digits", QStringLiteral("123"), {}, QStringLiteral("123"), {49, 50, 51}},
        IntegerKeyCase{"OthersSwallowed",
                       QStringLiteral("a-. 1"),
                       {},
                       QStringLiteral("1"),
                       {97, 45, 46, 32, 49}},
        IntegerKeyCase{
            "Backspace", QStringLiteral("12\b3"), {}, QStringLiteral("13"), {49, 50, 8, 51}},
        IntegerKeyCase{"EnterSwallowed", QStringLiteral("4\r"), {}, QStringLiteral("4"), {52, 13}},
        IntegerKeyCase{"HostZeroesADigit",
                       QStringLiteral("456"),
                       [](short& k) {
                           // Setting the code to 0 swallows the key, so the 5 never reaches the
                           // box.
                           if (k == '5') k = 0;
                       },
                       QStringLiteral("46"),
                       {}},
        IntegerKeyCase{"HostTurnsLetterIntoDigit",
                       QStringLiteral("1a"),
                       [](short& k) {
                           // The box filters the code the host hands back, so the replaced 'a' is
                           // accepted as 7.
                           if (k == 'a') k = '7';
                       },
                       QStringLiteral("17"),
                       {}},
        IntegerKeyCase{"HostTurnsDigitIntoLetter",
                       QStringLiteral("12"),
                       [](short& k) {
                           // The replacement x is no digit, so the box drops it even though the
                           // typed 2 was one.
                           if (k == '2') k = 'x';
                       },
                       QStringLiteral("1"),
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Val rounds halves to the even number, so 12.5 gives 12 and 13.5 gives 14. Text that is not
// wholly a number, or that lies outside the signed 32-bit range, gives 0.
TEST(IntegerValue, TrimmedNumericTextGivesTheNumberAndAnythingElseZero) {
    const struct {
        QString text;
        std::int32_t val;
    } cases[] = {
        {QStringLiteral(" 42 "), 42},
        {QString(), 0},
        {QStringLiteral("12a"), 0},
        {QStringLiteral("12.5"), 12},
        {QStringLiteral("13.5"), 14},
        {QStringLiteral("-7"), -7},
        {QStringLiteral("2147483647"), 2147483647},
        // Beyond the 32-bit range: no number rather than a failure.
        {QStringLiteral("2147483648"), 0},
        {QStringLiteral("99999999999"), 0},
        {QStringLiteral("-2147483649"), 0},
    };
    for (const auto& c : cases) {
        IntegerCtrlM ctrl;
        ctrl.setText(c.text);
        EXPECT_EQ(ctrl.Val(), c.val) << c.text.toStdString();
        EXPECT_EQ(ctrl.Text(), c.text);  // the text keeps its blanks
    }
}

// Ten nines exceed 2147483647, so Val reads 0 while the typed text is kept as it is.
TEST(IntegerValue, TypedDigitsBeyondTheRangeReadAsZero) {
    IntegerCtrlM ctrl;
    ctrl.setText(QString());
    QTest::keyClicks(ctrl.Text1(), QStringLiteral("9999999999"));
    EXPECT_EQ(ctrl.Val(), 0);
    EXPECT_EQ(ctrl.Text(), QStringLiteral("9999999999"));
}

TEST(IntegerValue, WritingValShowsPlainDecimalAndReadsBack) {
    IntegerCtrlM ctrl;
    QSignalSpy notices(&ctrl, &IntegerCtrlM::PropertyChanged);
    // setVal and the dispatch write below each raise one Val notice, which the spy checks at the
    // end.
    ctrl.setVal(-7);
    EXPECT_EQ(ctrl.Text(), QStringLiteral("-7"));
    EXPECT_EQ(ctrl.Val(), -7);
    // The number written through one dispatch id comes back as the text "5950" through another.
    putProperty(ctrl, 0x68030000, Variant(5950));
    EXPECT_EQ(getProperty(ctrl, 0x68030003).toString(), QStringLiteral("5950"));
    EXPECT_EQ(testhost::notices(notices), (QStringList{"Val", "Val"}));
}

// Change fires while Val still reflects the old text, so both the Qt signal and the dispatch sink
// read 5 during the change to "42".
TEST(IntegerChange, IsRaisedBeforeValFollowsTheText) {
    IntegerCtrlM ctrl;
    ctrl.setVal(5);
    std::vector<int> seenByQt;
    std::vector<int> seenBySink;
    QObject::connect(&ctrl, &IntegerCtrlM::Change, [&] { seenByQt.push_back(ctrl.Val()); });
    // The sink reads the property only for events with id 4; advise attaches it to the control's
    // event source.
    FunctionSink sink([&](DispId id, Args&) {
        if (id == 4) seenBySink.push_back(getProperty(ctrl, 0x68030000).toInt32());
    });
    ctrl.events()->advise(&sink);

    ctrl.setText(QStringLiteral("42"));
    EXPECT_EQ(seenByQt, std::vector<int>{5});
    EXPECT_EQ(seenBySink, std::vector<int>{5});
    EXPECT_EQ(ctrl.Val(), 42);

    // Writing the value that the text already shows raises no Change.
    ctrl.setVal(42);  // same text: no change
    EXPECT_EQ(seenByQt.size(), 1u);
    // End puts the caret behind "42", so typing 1 gives "421", while the handler still saw 42.
    QTest::keyClick(ctrl.Text1(), Qt::Key_End);
    QTest::keyClick(ctrl.Text1(), '1');
    EXPECT_EQ(seenByQt.back(), 42);
    EXPECT_EQ(ctrl.Val(), 421);
}

TEST(IntegerPersistence, ANewControlStoresOnlyWhatDiffersFromTheWriteDefaults) {
    testhost::HostWindow host;
    IntegerCtrlM ctrl(&host);
    // InitProperties sets the design-time state before WriteProperties compares it with the write
    // defaults. MaxLength, ToolTipText and Val are left out because they match those defaults.
    ctrl.InitProperties();
    PropertyBag bag;
    ctrl.WriteProperties(bag);
    // Font differs from the host's font, the design text "0" from "Text1"; name and size are
    // written against defaults they never have.
    EXPECT_EQ(bag.keys(), (QStringList{"Font", "FontName", "FontSize", "Text"}));
    EXPECT_EQ(bag.read(QStringLiteral("FontName"), {}).toString(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(bag.read(QStringLiteral("FontSize"), {}).toSingle(), 8.25f);
}

TEST(IntegerPersistence, LoadsTheClientsSavedStateWithTheStoredValLast) {
    testhost::HostWindow host;
    const struct {
        QString text;
        Variant val;
        std::int32_t expectedVal;
    } cases[] = {
        {QStringLiteral("5950"), Variant(5950), 5950},
        {QStringLiteral("12"), Variant(99), 99},  // the stored value wins until the text changes
    };
    for (const auto& c : cases) {
        PropertyBag bag;
        // The bag's keys are lower case while WriteProperties writes capitalised ones, so reading
        // must match names regardless of case.
        bag.set(QStringLiteral("font"), Variant(tesmoor::fontDesc(host.font())));
        bag.set(QStringLiteral("fontname"), Variant(QStringLiteral("Arial")));
        bag.set(QStringLiteral("fontsize"), Variant(9.75f));
        bag.set(QStringLiteral("maxlength"), Variant(4));
        bag.set(QStringLiteral("text"), Variant(c.text));
        // Val is applied after Text, so the stored 99 overrides the 12 read from the text.
        bag.set(QStringLiteral("val"), c.val);
        bag.set(QStringLiteral("tooltiptext"), Variant(QStringLiteral("Port")));
        IntegerCtrlM ctrl(&host);
        ctrl.ReadProperties(bag);
        EXPECT_EQ(ctrl.Text(), c.text);
        EXPECT_EQ(ctrl.Val(), c.expectedVal);
        EXPECT_EQ(ctrl.MaxLength(), 4);
        EXPECT_EQ(ctrl.FontName(), QStringLiteral("Arial"));
        EXPECT_EQ(ctrl.FontSize(), 9.75f);
        EXPECT_EQ(ctrl.ToolTipText(), QStringLiteral("Port"));

        PropertyBag saved;
        ctrl.WriteProperties(saved);
        EXPECT_EQ(saved.keys(), (QStringList{"Font", "FontName", "FontSize", "MaxLength", "Text",
                                             "ToolTipText", "Val"}));
    }
}

TEST(IntegerPersistence, AStoredValBeyondTheRangeFailsOnReadingNotOnLoading) {
    PropertyBag bag;
    // 1e12 lies outside the 32-bit range. Loading accepts it, and only the later Get returns the
    // error whose description is Overflow.
    bag.set(QStringLiteral("Val"), Variant(1e12));
    IntegerCtrlM ctrl;
    ctrl.ReadProperties(bag);
    Args none;
    Variant r;
    EXPECT_EQ(ctrl.invoke(0x68030000, InvokeKind::Get, none, &r), static_cast<HResult>(0x800A0006));
    EXPECT_EQ(errorInfo().description, QStringLiteral("Overflow"));
}

TEST(IntegerTyping, MaxLengthLimitsTypingButNotTheProgram) {
    IntegerCtrlM ctrl;
    ctrl.setText(QString());
    // MaxLength 2 stops typing at "12", while setText stores all five digits and Val follows them.
    ctrl.setMaxLength(2);
    QTest::keyClicks(ctrl.Text1(), QStringLiteral("1234"));
    EXPECT_EQ(ctrl.Text(), QStringLiteral("12"));
    ctrl.setText(QStringLiteral("12345"));
    EXPECT_EQ(ctrl.Val(), 12345);
}

}  // namespace
