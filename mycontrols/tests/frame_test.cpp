/*
 * Tests what the three controls share through InputControl: member dispatch IDs, property gets and
 * change notices, and the size rule between control and inner box. It also covers key relay to the
 * host and event sinks, the mouse pointer on focus changes, destruction while focused, loading
 * from a bag, and layout sizing. The Interface table lists each control's members in declaration
 * order, and the ID test derives its expected numbers from it. Most tests loop over that table and
 * pick a control by name.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "mycontrols/datectrlm.h"
#include "mycontrols/integerctrlm.h"
#include "mycontrols/moneyctrlm.h"
#include "mycontrols/tests/host.h"
#include "platform/com/hresult.h"
#include "platform/testsupport/shownwindow.h"

using namespace platform::com;
using namespace tesmoor;

namespace {

// The interface of each control in member order, "()" marking a method with its identifier.
struct Interface {
    const char* control;
    // Makes a fresh, unparented control of the row's type.
    std::function<std::unique_ptr<InputControl>()> make;
    // A name ending in "()" is a method and takes no property number, though it keeps its place in
    // the order.
    std::vector<QString> members;
    // Methods carry fixed IDs outside the property numbering.
    std::vector<std::pair<QString, DispId>> methods;
};

std::vector<Interface> interfaces() {
    return {
        {"DateCtrlM",
         [] { return std::make_unique<DateCtrlM>(); },
         {"ForeColor", "Enabled", "Font", "BorderStyle", "Appearance", "Mask", "MaxLength",
          "Refresh()", "BackColor", "DateVal", "Text"},
         {{"Refresh", 0x60030013}}},
        {"IntegerCtrlM",
         [] { return std::make_unique<IntegerCtrlM>(); },
         {"Alignment",      "BackColor",     "BorderStyle",
          "Enabled",        "Font",          "FontBold",
          "FontItalic",     "FontName",      "FontSize",
          "FontStrikethru", "FontUnderline", "ForeColor",
          "HideSelection",  "MaxLength",     "SelStart",
          "SelLength",      "SelText",       "Text",
          "Appearance",     "ToolTipText",   "Val"},
         {}},
        {"MoneyCtrlM",
         [] { return std::make_unique<MoneyCtrlM>(); },
         {"Alignment",      "Appearance",    "BackColor",  "BorderStyle",   "Enabled",
          "Font",           "FontBold",      "FontItalic", "FontName",      "FontSize",
          "FontStrikethru", "FontUnderline", "ForeColor",  "HideSelection", "MaxLength",
          "SelLength",      "SelStart",      "SelText",    "Text",          "CVal()"},
         {{"CVal", 0x60030019}}},
    };
}

// Expected IDs are built by walking the members backward from 0x68030000, skipping methods and
// Font. For DateCtrlM that gives Text 0x68030000, DateVal 0x68030001, BackColor 0x68030002, then
// MaxLength 0x68030003, because Refresh() is skipped. Font always gets -512. The table must hold
// exactly these entries, and a name lookup ignores case.
TEST(DispatchIds, PropertiesCountUpFromTheLastAndFontAndMethodsHaveTheirOwn) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.control);
        auto ctrl = i.make();
        std::vector<std::pair<QString, DispId>> expected;
        DispId next = 0x68030000;
        for (auto it = i.members.rbegin(); it != i.members.rend(); ++it) {
            if (it->endsWith(QLatin1String("()")) || *it == QLatin1String("Font")) continue;
            expected.emplace_back(*it, next++);
        }
        expected.emplace_back(QStringLiteral("Font"), -512);
        for (const auto& m : i.methods) expected.push_back(m);

        // The count check means a member missing from the list fails here, not just a member with
        // the wrong ID.
        EXPECT_EQ(ctrl->dispatchTable().members().size(), expected.size());
        for (const auto& [name, id] : expected) {
            EXPECT_EQ(ctrl->idOfName(name), id) << name.toStdString();
            EXPECT_EQ(ctrl->idOfName(name.toLower()), id);
        }
        // The client's calls on the integer and date boxes.
        if (QLatin1String(i.control) == QLatin1String("IntegerCtrlM")) {
            EXPECT_EQ(ctrl->idOfName(QStringLiteral("Val")), 0x68030000);
            EXPECT_EQ(ctrl->idOfName(QStringLiteral("Text")), 0x68030003);
            EXPECT_EQ(ctrl->idOfName(QStringLiteral("ToolTipText")), 0x68030001);
        }
    }
}

TEST(DispatchIds, EveryPropertyAnswersAGetByItsIdentifier) {
    for (const Interface& i : interfaces()) {
        auto ctrl = i.make();
        for (const auto& m : ctrl->dispatchTable().members()) {
            // Methods are skipped. Every property must answer a get with no arguments with hr::Ok
            // on a fresh control.
            if (m.call) continue;
            Args none;
            Variant r;
            EXPECT_EQ(ctrl->invoke(m.id, InvokeKind::Get, none, &r), hr::Ok)
                << i.control << " " << m.name.toStdString();
        }
    }
}

// Each value is put twice, so the second put repeats the value already there; both puts must
// notify.
TEST(ChangeNotice, EveryPutGivesItAlsoForTheValueAlreadyThereAndAFailedPutDoesNot) {
    const struct {
        const char* control;
        QString member;
        Variant value;
    } cases[] = {
        {"DateCtrlM", "ForeColor", Variant(std::int32_t(0x80000008))},
        {"DateCtrlM", "Enabled", Variant(true)},
        {"DateCtrlM", "MaxLength", Variant(10)},
        {"DateCtrlM", "Appearance", Variant(1)},
        {"IntegerCtrlM", "Alignment", Variant(0)},
        {"IntegerCtrlM", "FontBold", Variant(false)},
        {"IntegerCtrlM", "FontName", Variant("MS Sans Serif")},
        {"IntegerCtrlM", "ToolTipText", Variant("")},
        {"IntegerCtrlM", "Text", Variant("0")},
        {"IntegerCtrlM", "Val", Variant(0)},
        {"MoneyCtrlM", "SelStart", Variant(0)},
        {"MoneyCtrlM", "FontSize", Variant(8.25f)},
    };
    for (const auto& c : cases) {
        for (const Interface& i : interfaces()) {
            if (QLatin1String(i.control) != QLatin1String(c.control)) continue;
            auto ctrl = i.make();
            QSignalSpy spy(ctrl.get(), &InputControl::PropertyChanged);
            putProperty(*ctrl, c.member, c.value);
            putProperty(*ctrl, c.member, c.value);
            EXPECT_EQ(testhost::notices(spy), (QStringList{c.member, c.member})) << c.control;
        }
    }
    // For IntegerCtrlM, each out-of-range put below must throw, and the spy must stay empty
    // because a failed put sends no notice.
    IntegerCtrlM ctrl;
    QSignalSpy spy(&ctrl, &InputControl::PropertyChanged);
    // BorderStyle 2 throws here, though DateCtrlM ignores such a put and every control ignores a
    // stored 2 on loading.
    for (const auto& [member, bad] :
         std::vector<std::pair<QString, Variant>>{{"Alignment", Variant(3)},
                                                  {"BorderStyle", Variant(2)},
                                                  {"MaxLength", Variant(-1)},
                                                  {"BackColor", Variant(0x01000000)},
                                                  {"FontSize", Variant(0)},
                                                  {"Val", Variant(3e9)}}) {
        EXPECT_THROW(putProperty(ctrl, member, bad), platform::RuntimeError)
            << member.toStdString();
    }
    EXPECT_TRUE(spy.isEmpty());
}

// The inner box keeps its offset when the control is resized, plus a fixed inset. After 1000 x
// 300, the date box has no inset, the integer box 2 x 2 (1095 x 315 becomes 998 x 298) and the
// money box 1 x 1.
TEST(SizeRule, TheBoxFollowsTheControlsSizeAndKeepsItsPlace) {
    const struct {
        const char* control;
        QRect designed;
        QRect after;  // after resizing the control to 1000 x 300 twips
    } cases[] = {
        {"DateCtrlM", QRect(15, 0, 1440, 285), QRect(15, 0, 1000, 300)},
        {"IntegerCtrlM", QRect(0, -15, 1095, 315), QRect(0, -15, 998, 298)},
        {"MoneyCtrlM", QRect(0, 0, 1680, 315), QRect(0, 0, 999, 299)},
    };
    for (const auto& c : cases) {
        for (const Interface& i : interfaces()) {
            if (QLatin1String(i.control) != QLatin1String(c.control)) continue;
            auto ctrl = i.make();
            EXPECT_EQ(ctrl->innerGeometryTwips(), c.designed) << c.control;
            ctrl->resizeTwips(1000, 300);
            EXPECT_EQ(ctrl->innerGeometryTwips(), c.after) << c.control;
            EXPECT_EQ(ctrl->sizeTwips(), QSize(1000, 300));
            // A size given in pixels by the window counts too.
            const QSize inset = QSize(1000, 300) - c.after.size();
            ctrl->show();
            ctrl->resize(100, 30);
            // If twipsPerPixel were 15, a 100 x 30 pixel integer control would hold a 1498 x 448
            // twip box.
            const int tpp = static_cast<int>(InputControl::twipsPerPixel());
            EXPECT_EQ(ctrl->innerGeometryTwips().size(), QSize(100 * tpp, 30 * tpp) - inset)
                << c.control;
            EXPECT_EQ(ctrl->innerGeometryTwips().topLeft(), c.designed.topLeft());
        }
    }
}

// The KeyDown handler rewrites the code in place: Home moves the caret from 1 to 0, and a zeroed
// Delete leaves "123". KeyUp still reports 39 and 46 because only KeyDown was rewritten. The shift
// key comes down as 16 with shift 1 and goes up with shift 0.
TEST(KeyRelay, KeyDownAndKeyUpCarryCodeAndShiftAndAChangedCodeReachesTheBox) {
    IntegerCtrlM ctrl;
    ctrl.setText(QStringLiteral("123"));
    std::vector<std::pair<short, short>> downs;
    std::vector<std::pair<short, short>> ups;
    QObject::connect(&ctrl, &IntegerCtrlM::KeyDown, [&](short& code, short& shift) {
        downs.emplace_back(code, shift);
        if (code == 39) code = 36;  // Right becomes Home
        if (code == 46) code = 0;   // Delete is taken by the host
    });
    QObject::connect(&ctrl, &IntegerCtrlM::KeyUp,
                     [&](short& code, short& shift) { ups.emplace_back(code, shift); });
    ctrl.Text1()->setCursorPosition(1);
    QTest::keyClick(ctrl.Text1(), Qt::Key_Right);
    EXPECT_EQ(ctrl.SelStart(), 0);
    QTest::keyClick(ctrl.Text1(), Qt::Key_Delete);
    EXPECT_EQ(ctrl.Text(), QStringLiteral("123"));
    QTest::keyClick(ctrl.Text1(), Qt::Key_A, Qt::ShiftModifier);
    // The shift key itself goes down and up around the letter.
    EXPECT_EQ(downs, (std::vector<std::pair<short, short>>{{39, 0}, {46, 0}, {16, 1}, {65, 1}}));
    EXPECT_EQ(ups, (std::vector<std::pair<short, short>>{{39, 0}, {46, 0}, {65, 1}, {16, 0}}));
}

// A sink changing argument 0 of KeyPress acts like the signal's reference: 'q', which the money
// box would drop, reaches it as '4'.
TEST(KeyRelay, EventSinksGetTheKeysByIdentifierAndMayChangeThem) {
    MoneyCtrlM ctrl;
    testhost::focusIn(ctrl.Text1());
    std::vector<DispId> ids;
    FunctionSink sink([&](DispId id, Args& a) {
        ids.push_back(id);
        if (id == 2 && a.at(0).toInt16() == 'q') a[0] = Variant(std::int16_t('4'));
    });
    // The control outlives the sink in this scope, so the sink is unadvised with its cookie before
    // it is destroyed.
    const unsigned cookie = ctrl.events()->advise(&sink);
    QTest::keyClick(ctrl.Text1(), 'q');
    EXPECT_EQ(ctrl.Text1()->text(), QStringLiteral("4"));
    EXPECT_EQ(ids, (std::vector<DispId>{1, 2, 4, 3}));  // KeyDown, KeyPress, Change, KeyUp
    ctrl.events()->unadvise(cookie);
}

// Only DateCtrlM clears the wait pointer when its box gains focus; all three clear it when the box
// loses focus. The loop at the end empties the override stack so the next case starts with none.
TEST(MousePointer, FocusChangesPutTheDefaultPointerBack) {
    const struct {
        const char* control;
        bool onEnter;
    } cases[] = {{"DateCtrlM", true}, {"IntegerCtrlM", false}, {"MoneyCtrlM", false}};
    for (const auto& c : cases) {
        for (const Interface& i : interfaces()) {
            if (QLatin1String(i.control) != QLatin1String(c.control)) continue;
            auto ctrl = i.make();
            QWidget* box = ctrl->focusProxy();
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            testhost::focusIn(box);
            EXPECT_EQ(QGuiApplication::overrideCursor() == nullptr, c.onEnter) << c.control;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            testhost::focusOut(box);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.control;
            while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        }
    }
}

// A control destroyed while its box has the caret, then made again, as users do: a pane of a
// window unloaded and loaded anew, or a window hidden and deleted before the desktop has
// moved the focus away. The box tells the control nothing once the control is going, and the
// new control takes the focus and hears its focus changes as the first did.
TEST(ControlLifetime, AControlDestroyedWithTheCaretInItsBoxIsMadeAgain) {
    // Each control is made twice per window. The first is lost by deleting its pane; the second is
    // lost either the same way or, in the window case, by destroying the whole window.
    for (const Interface& i : interfaces()) {
        for (const bool wholeWindow : {false, true}) {
            SCOPED_TRACE(std::string(i.control) + (wholeWindow ? " window" : " pane"));
            auto window = std::make_unique<testhost::HostWindow>();
            auto* layout = new QHBoxLayout(window.get());
            auto* other = new QLineEdit(window.get());
            layout->addWidget(other);
            window->show();
            // The window must be active for setFocus to move the focus and for focusWidget to
            // report the box.
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            for (int round = 0; round < 2; ++round) {
                auto* pane = new QWidget(window.get());
                layout->addWidget(pane);
                auto* paneLayout = new QHBoxLayout(pane);
                // The control is released from its unique_ptr because the pane's layout reparents
                // it, and deleting the pane deletes it.
                InputControl* ctrl = i.make().release();
                paneLayout->addWidget(ctrl);
                pane->show();
                QWidget* box = ctrl->focusProxy();
                ctrl->setFocus();
                ASSERT_EQ(QApplication::focusWidget(), box);

                // The box reports to its control while both live.
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                // Moving the focus to the other line edit runs the control's focus-out, which
                // drops the wait pointer and so shows the box still reports.
                other->setFocus();
                EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
                ctrl->setFocus();
                ASSERT_EQ(QApplication::focusWidget(), box);

                if (wholeWindow && round == 1) {
                    window->hide();
                    window.reset();
                } else {
                    delete pane;
                }
                // After the deletion, focus must no longer be on the destroyed box. The next round
                // then places a new control in the same window.
                EXPECT_NE(QApplication::focusWidget(), box);
                while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
            }
        }
    }
}

// A stored BorderStyle of 2 keeps 1 with no error for all three controls, and the BackColor read
// after it still loads.
TEST(Loading, AStoredBorderStyleOfTwoIsIgnoredAndTheLoadGoesOn) {
    for (const Interface& i : interfaces()) {
        auto ctrl = i.make();
        PropertyBag bag;
        bag.set(QStringLiteral("BorderStyle"), Variant(2));
        bag.set(QStringLiteral("BackColor"), Variant(0x00FF00));
        ctrl->ReadProperties(bag);
        EXPECT_EQ(ctrl->BorderStyle(), 1) << i.control;
        EXPECT_EQ(ctrl->BackColor(), 0x00FF00u) << i.control;  // a key after it still loads
    }
}

// Alignment 7 throws 380. Text stays at the "0" it had before loading, so the load stopped before
// reaching it.
TEST(Loading, StopsAtTheFirstValueTheBoxRefusesAndLaterKeysKeepTheirDesign) {
    IntegerCtrlM ctrl;
    PropertyBag bag;
    bag.set(QStringLiteral("Alignment"), Variant(7));
    bag.set(QStringLiteral("Text"), Variant(QStringLiteral("77")));
    try {
        ctrl.ReadProperties(bag);
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 380);
    }
    EXPECT_EQ(ctrl.Text(), QStringLiteral("0"));
}

// An empty bag still sets every default. Text becomes "Text1", not the "0" a new control holds
// before ReadProperties.
TEST(Loading, AMissingStateGivesEveryDefaultAndTheContainersFont) {
    testhost::HostWindow host;
    IntegerCtrlM ctrl(&host);
    ctrl.ReadProperties(PropertyBag{});
    // Font takes the container's font, then FontName and FontSize their own defaults.
    EXPECT_EQ(ctrl.FontName(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(ctrl.Font().pointSizeF(), 8.25);
    EXPECT_EQ(ctrl.FontSize(), 8.25f);
    EXPECT_EQ(ctrl.Text(), QStringLiteral("Text1"));
    EXPECT_EQ(ctrl.Val(), 0);
    EXPECT_EQ(ctrl.BackColor(), 0x80000005u);
    EXPECT_EQ(ctrl.ForeColor(), 0x80000008u);
    EXPECT_TRUE(ctrl.Enabled());
    EXPECT_EQ(ctrl.Appearance(), 1);
}

}  // namespace

namespace {

// Committed input-method text goes through the KeyPress path one character at a time. The host
// sees all three characters, and the filter drops the 'a'.
TEST(KeyRelay, TextFromAnInputMethodPassesTheSameFilter) {
    IntegerCtrlM ctrl;
    ctrl.setText(QString());
    std::vector<short> seen;
    QObject::connect(&ctrl, &IntegerCtrlM::KeyPress, [&](short& k) { seen.push_back(k); });
    QInputMethodEvent e;
    e.setCommitString(QStringLiteral("1a2"));
    QApplication::sendEvent(ctrl.Text1(), &e);
    EXPECT_EQ(ctrl.Text(), QStringLiteral("12"));
    EXPECT_EQ(seen, (std::vector<short>{'1', 'a', '2'}));
}

// -512 is the Font ID from the ID test. A put by reference is read back unchanged, the box takes
// the font, and one notice goes out. 0x60030013 is Refresh.
TEST(FontMember, IsAssignedByReferenceUnderTheStandardIdentifier) {
    testhost::HostWindow host;
    DateCtrlM ctrl(&host);
    QSignalSpy spy(&ctrl, &InputControl::PropertyChanged);
    const FontDesc arial{QStringLiteral("Arial"), 12, false, true, false, false};
    putPropertyRef(ctrl, -512, Variant(arial));
    EXPECT_EQ(getProperty(ctrl, -512).toFont(), arial);
    EXPECT_EQ(ctrl.TxtDate()->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(testhost::notices(spy), QStringList{"Font"});
    // Refresh repaints and gives no notice.
    EXPECT_NO_THROW(callMethod(ctrl, 0x60030013));
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace

namespace {

// Ctrl+V reaches the host as 22 and Escape as 27. Both are dropped, and the text stays "12"
// whatever the clipboard holds.
TEST(KeyRelay, ControlKeysReachTheHostAsTheirCharacterCodesAndAreSwallowed) {
    IntegerCtrlM ctrl;
    ctrl.setText(QStringLiteral("12"));
    std::vector<short> seen;
    QObject::connect(&ctrl, &IntegerCtrlM::KeyPress, [&](short& k) { seen.push_back(k); });
    QTest::keyClick(ctrl.Text1(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(ctrl.Text1(), Qt::Key_Escape);
    EXPECT_EQ(seen, (std::vector<short>{22, 27}));
    EXPECT_EQ(ctrl.Text(), QStringLiteral("12"));
}

}  // namespace

namespace {

// Whatever room a layout has, each box shows the longest text it takes, in its own font: a
// window once showed 1440 as "144" in a box a layout had made 20 pixels wide.
TEST(Sizing, EachControlShowsItsLongestTextWhereverALayoutPutsIt) {
    // Each case makes a control holding the longest text it takes. "-2147483648" is used where the
    // integer box has no limit, and the font-size-20 case fills a five-digit limit.
    struct Case {
        const char* name;
        std::function<InputControl*(QWidget*)> make;
    };
    const Case cases[] = {
        {"IntegerCtrlM4",
         [](QWidget* p) {
             auto* c = new IntegerCtrlM(p);
             c->setMaxLength(4);
             c->setText(QStringLiteral("1440"));
             return c;
         }},
        {"IntegerCtrlM2",
         [](QWidget* p) {
             auto* c = new IntegerCtrlM(p);
             c->setMaxLength(2);
             c->setText(QStringLiteral("88"));
             return c;
         }},
        {"IntegerCtrlMNoLimit",
         [](QWidget* p) {
             auto* c = new IntegerCtrlM(p);
             c->setText(QStringLiteral("-2147483648"));
             return c;
         }},
        {"IntegerCtrlMBigFont",
         [](QWidget* p) {
             auto* c = new IntegerCtrlM(p);
             c->setMaxLength(5);
             c->setFontSize(20);
             c->setText(QStringLiteral("65535"));
             return c;
         }},
        {"MoneyCtrlM",
         [](QWidget* p) {
             auto* c = new MoneyCtrlM(p);
             c->Text1()->setText(QStringLiteral("99999999.99"));
             return c;
         }},
        {"DateCtrlM",
         [](QWidget* p) {
             auto* c = new DateCtrlM(p);
             c->setText(QStringLiteral("28/08/2088"));
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A label that takes every pixel it can beside the box, in a window made small.
        testhost::HostWindow row;
        row.setObjectName(QString::fromLatin1(c.name) + QStringLiteral("InARow"));
        auto* h = new QHBoxLayout(&row);
        auto* wide = new QLabel(QStringLiteral("Minutes to wait before redisplay"), &row);
        h->addWidget(wide, 1);
        h->addWidget(c.make(&row));
        // The window is squeezed to 10 x 10, so the box's room comes only from the control's own
        // minimum size.
        row.resize(10, 10);
        testsupport::expectControlsShown(&row);

        // A grid column without stretch beside one with it, as the windows lay their boxes out.
        testhost::HostWindow grid;
        grid.setObjectName(QString::fromLatin1(c.name) + QStringLiteral("InAGrid"));
        auto* g = new QGridLayout(&grid);
        g->addWidget(new QLabel(QStringLiteral("Wait"), &grid), 0, 0);
        g->addWidget(c.make(&grid), 0, 1);
        // Only the label's column stretches, so the control's column gets its minimum width and no
        // more.
        g->setColumnStretch(0, 1);
        grid.resize(10, 10);
        testsupport::expectControlsShown(&grid);
    }
}

// minimumSizeHint widens when MaxLength goes from 3 to 9, and grows in both directions when the
// font size goes to 24.
TEST(Sizing, AControlGrowsWithItsFontAndItsLimit) {
    testhost::HostWindow host;
    auto* layout = new QHBoxLayout(&host);
    auto* ctrl = new IntegerCtrlM(&host);
    layout->addWidget(ctrl);
    layout->addStretch(1);
    ctrl->setMaxLength(3);
    const QSize small = ctrl->minimumSizeHint();
    ctrl->setMaxLength(9);
    EXPECT_GT(ctrl->minimumSizeHint().width(), small.width());
    const QSize nine = ctrl->minimumSizeHint();
    ctrl->setFontSize(24);
    EXPECT_GT(ctrl->minimumSizeHint().width(), nine.width());
    EXPECT_GT(ctrl->minimumSizeHint().height(), nine.height());
    ctrl->setText(QStringLiteral("123456789"));
    testsupport::expectControlsShown(&host);
}

// Ctrl+A selects the whole text, as in every text box of this desktop; the host still sees the
// key first and may take it.
TEST(KeyRelay, ControlAndASelectsTheWholeText) {
    // Ctrl+A selects the whole text without changing it and reaches the host as KeyPress 1. A
    // KeyDown handler that zeroes the code takes the key, and then nothing is selected.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<InputControl>()>>>
        cases = {
            {"DateCtrlM",
             [] {
                 auto c = std::make_unique<DateCtrlM>();
                 c->setText(QStringLiteral("25/12/2010"));
                 return std::unique_ptr<InputControl>(std::move(c));
             }},
            {"IntegerCtrlM",
             [] {
                 auto c = std::make_unique<IntegerCtrlM>();
                 c->setText(QStringLiteral("1440"));
                 return std::unique_ptr<InputControl>(std::move(c));
             }},
            {"MoneyCtrlM",
             [] {
                 auto c = std::make_unique<MoneyCtrlM>();
                 c->setText(QStringLiteral("12.50"));
                 return std::unique_ptr<InputControl>(std::move(c));
             }},
        };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        auto ctrl = make();
        // The inner line edit is found by type, so the test needs no per-control accessor such as
        // TxtDate or Text1.
        QLineEdit* box = ctrl->findChild<QLineEdit*>();
        ASSERT_TRUE(box);
        const QString text = box->text();
        box->setCursorPosition(1);
        std::vector<short> codes;
        QObject::connect(ctrl.get(), &InputControl::KeyPress,
                         [&](short& k) { codes.push_back(k); });
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(box->selectedText(), text);
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(codes, std::vector<short>{1});

        box->setCursorPosition(1);
        const auto taken = QObject::connect(ctrl.get(), &InputControl::KeyDown,
                                            [](short& code, short&) { code = 0; });
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        EXPECT_FALSE(box->hasSelectedText());
        QObject::disconnect(taken);
    }
}

}  // namespace
