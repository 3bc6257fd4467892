#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/events.h"

using namespace platform::ui;

// Queued answers are used in the order the boxes appear; a box given no title records AppTitle as
// its caption, and each prompt is kept as given, CR LF included.
TEST(MsgBoxScript, AnswersInOrderAndRecordsEveryBoxWithItsCaption) {
    MsgBoxScript script;
    script.answer(Retry).answer(No);
    EXPECT_EQ(MsgBox(QStringLiteral("Error \r\nfile missing"), AbortRetryIgnore), Retry);
    EXPECT_EQ(MsgBox(QStringLiteral("Delete?"), YesNo | Question | DefaultButton2,
                     QStringLiteral("Confirm")),
              No);
    // Zero unused answers shows each queued answer was used by exactly one box.
    EXPECT_EQ(script.unusedAnswers(), 0u);
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0].title, AppTitle);
    EXPECT_EQ(script.shown()[0].flags, AbortRetryIgnore);
    EXPECT_EQ(script.shown()[1].title, QStringLiteral("Confirm"));
    EXPECT_EQ(script.shown()[1].flags, YesNo | Question | DefaultButton2);
    EXPECT_EQ(script.prompts(),
              QStringList({QStringLiteral("Error \r\nfile missing"), QStringLiteral("Delete?")}));
    // clear drops the record of shown boxes, as the next check confirms.
    script.clear();
    EXPECT_TRUE(script.shown().empty());
}

// One row of the button-set table: the flags passed to MsgBox and the answer expected when the
// script has nothing queued.
struct DefaultCase {
    int flags;
    int expected;
};
// Lets gtest print a failing case by its flags instead of raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << "flags " << c.flags; }
// Builds each case's name from its flags, so every row in a table must have distinct flags for the
// names to stay unique.
template <typename Case>
std::string flagsName(const ::testing::TestParamInfo<Case>& info) {
    return "Flags" + std::to_string(info.param.flags);
}

class MsgBoxDefault : public ::testing::TestWithParam<DefaultCase> {};

// An empty script still records the box, and it answers with the button the DefaultButton flag
// picks.
TEST_P(MsgBoxDefault, EmptyScriptGivesTheDefaultButton) {
    MsgBoxScript script;
    EXPECT_EQ(MsgBox(QStringLiteral("?"), GetParam().flags), GetParam().expected);
    EXPECT_EQ(script.shown().size(), 1u);
}

// For example, AbortRetryIgnore | DefaultButton2 picks the second of Abort, Retry and Ignore,
// which gives Retry; with no DefaultButton flag the first button is the answer.
INSTANTIATE_TEST_SUITE_P(
    ButtonSets, MsgBoxDefault,
    ::testing::Values(DefaultCase{OKOnly, OK}, DefaultCase{OKCancel | DefaultButton2, Cancel},
                      DefaultCase{AbortRetryIgnore, Abort},
                      DefaultCase{AbortRetryIgnore | DefaultButton2, Retry},
                      DefaultCase{AbortRetryIgnore | Critical | DefaultButton3, Ignore},
                      DefaultCase{YesNoCancel | DefaultButton3, Cancel},
                      DefaultCase{YesNo | Question, Yes}, DefaultCase{YesNo | DefaultButton2, No},
                      DefaultCase{RetryCancel, Retry},
                      // A default the box does not have falls back to its first button.
                      DefaultCase{OKOnly | DefaultButton3, OK},
                      DefaultCase{RetryCancel | DefaultButton3, Retry}),
    flagsName<DefaultCase>);

// While inner is alive it answers and records every box and outer sees nothing; after inner is
// destroyed, outer answers and records again.
TEST(MsgBoxScript, InnermostScriptAnswersAndTheOuterOneResumesAfterIt) {
    MsgBoxScript outer;
    outer.answer(Cancel);
    {
        MsgBoxScript inner;
        inner.answer(Yes);
        EXPECT_EQ(MsgBox(QStringLiteral("inner"), YesNo), Yes);
        EXPECT_EQ(inner.prompts(), QStringList{QStringLiteral("inner")});
    }
    EXPECT_TRUE(outer.shown().empty());
    EXPECT_EQ(MsgBox(QStringLiteral("outer"), OKCancel), Cancel);
    EXPECT_EQ(outer.prompts(), QStringList{QStringLiteral("outer")});
}

// Destroying middle while scripts on both sides live must not break the chain: inner, the
// innermost one left, still answers, here with Cancel picked by DefaultButton2, and outer stays
// untouched.
TEST(MsgBoxScript, ScriptEndedOutOfOrderLeavesTheOthersWorking) {
    MsgBoxScript outer;
    auto* middle = new MsgBoxScript;
    MsgBoxScript inner;
    delete middle;
    EXPECT_EQ(MsgBox(QStringLiteral("a"), OKCancel | DefaultButton2), Cancel);
    EXPECT_EQ(inner.prompts(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(outer.shown().empty());
}

// A queued answer that is not among the box's buttons, here Cancel for Abort/Retry/Ignore, must
// end the process with the quoted message.
TEST(MsgBoxScriptDeathTest, AnswerThatTheBoxCannotGiveStopsTheTest) {
    // The threadsafe style re-executes the test binary up to the death statement instead of
    // forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MsgBoxScript script;
            script.answer(Cancel);
            MsgBox(QStringLiteral("x"), AbortRetryIgnore);
        },
        "not a button of the box");
}

// The real box, driven by key presses once it is up.
class RealBox : public ::testing::Test {
protected:
    // Values read off the box once it is up; defaultText stays empty when the box has no default
    // button.
    struct Seen {
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QString defaultText;
        int width = 0;
    };

    // Shows the box and presses one key on it; key is an int so Qt::Key values and plain codes
    // both pass through.
    int showAndPress(const QString& prompt, int flags, int key, const QString& title = {}) {
        return showAnd(prompt, flags, title, nullptr, [key](QMessageBox* box) {
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
    }

    // Shows the box, notes what it shows once it is up, then does `act` to it.
    int showAnd(const QString& prompt, int flags, const QString& title, QWidget* owner,
                const std::function<void(QMessageBox*)>& act) {
        // The repeating 5 ms timer is what acts on the box, since MsgBox does not return until the
        // box is answered.
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks that come before the box is shown are skipped until the active modal widget is
            // a visible QMessageBox.
            if (!box || !box->isVisible()) return;
            // Stopping first makes act run only once, even if the box stays up afterwards.
            timer.stop();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.format = box->textFormat();
            seen.icon = box->icon();
            seen.buttons = static_cast<int>(box->buttons().size());
            if (box->defaultButton()) seen.defaultText = box->defaultButton()->text();
            seen.width = box->width();
            act(box);
        });
        timer.start();
        // The timer lives in this frame, so it must be started before MsgBox blocks; it is
        // destroyed after MsgBox returns.
        return MsgBox(prompt, flags, title, owner);
    }

    Seen seen;
};

// Markup is shown as plain text, Exclamation maps to the Warning icon, and an empty title gives
// AppTitle.
TEST_F(RealBox, ShowsPlainTextTheAppTitleAndTheIcon) {
    EXPECT_EQ(showAndPress(QStringLiteral("<b>not bold</b>"), OKOnly | Exclamation, Qt::Key_Return),
              OK);
    EXPECT_EQ(seen.text, QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.title, AppTitle);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, 1);
}

// A short prompt under a long title: the box is wide enough for the whole title, drawn bold,
// with room for the frame's icon and buttons.
TEST_F(RealBox, IsWideEnoughForItsWholeTitle) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    // Long, short and the program's own title are all checked, so the width rule holds whatever
    // the title's length.
    for (const QString& title : {QStringLiteral("Please Choose a Date - Appointment Date Required"),
                                 QStringLiteral("Connection Error"), AppTitle}) {
        showAndPress(QStringLiteral("x"), OKOnly | Exclamation, Qt::Key_Return, title);
        EXPECT_EQ(seen.title, title);
        EXPECT_GE(seen.width, QFontMetrics(bold).horizontalAdvance(title) + 64)
            << title.toStdString();
    }
}

// Return triggers the default button: DefaultButton2 among Abort/Retry/Ignore is Retry, and
// DefaultButton3 among Yes/No/Cancel is Cancel.
TEST_F(RealBox, EnterChoosesTheDefaultButton) {
    EXPECT_EQ(showAndPress(QStringLiteral("q"), AbortRetryIgnore | Critical | DefaultButton2,
                           Qt::Key_Return, QStringLiteral("Own title")),
              Retry);
    EXPECT_EQ(seen.title, QStringLiteral("Own title"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 3);
    EXPECT_EQ(
        showAndPress(QStringLiteral("q"), YesNoCancel | Question | DefaultButton3, Qt::Key_Return),
        Cancel);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
}

struct EscapeCase {
    int flags;
    int expected;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << "flags " << c.flags; }

// Combines the RealBox fixture with parameters so each button set is shown for real.
class RealBoxEscape : public RealBox, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(RealBoxEscape, EscapeGivesTheLeavingAnswerOfEachButtonSet) {
    EXPECT_EQ(showAndPress(QStringLiteral("leave"), GetParam().flags, Qt::Key_Escape),
              GetParam().expected);
}

// Escape gives Cancel where the set has it, OK for the lone OK, No for YesNo, and Abort for
// AbortRetryIgnore even when Retry is the default.
INSTANTIATE_TEST_SUITE_P(ButtonSets, RealBoxEscape,
                         ::testing::Values(EscapeCase{OKOnly, OK}, EscapeCase{OKCancel, Cancel},
                                           EscapeCase{AbortRetryIgnore | DefaultButton2, Abort},
                                           EscapeCase{YesNoCancel, Cancel}, EscapeCase{YesNo, No},
                                           EscapeCase{RetryCancel, Cancel}),
                         flagsName<EscapeCase>);

// A destructive question names the record by the name parts it has, else by its number.
TEST(RecordName, IsTheNamePartsPresentElseTheNumber) {
    // Parts are trimmed and empty ones dropped, and the rest are joined by single spaces; the
    // trimmed number is used only when no part remains. For example, {"", " Lee "} gives "Lee",
    // and {""} with an empty number gives an empty name.
    const struct {
        const char* what;
        QStringList parts;
        QString number, named;
    } cases[] = {
        {"full name", {"Ann", "Lee"}, "0411", "Ann Lee"},
        {"surname only", {"", " Lee "}, "0411", "Lee"},
        {"forenames only", {"Ann", ""}, "0411", "Ann"},
        {"no name", {" ", ""}, " 0411 ", "0411"},
        {"no parts", {}, "0411", "0411"},
        {"neither", {""}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecordName(c.parts, c.number), c.named);
    }
}

// The owner goes while its box is up (the tray's Exit unloads every window): the box goes with
// it, the caller gets the leaving answer, and nothing is freed twice.
TEST_F(RealBox, OwnerDeletedWhileTheBoxIsUpGivesTheLeavingAnswer) {
    // The leaving answer of each set is checked: OK, No and Abort.
    for (int flags : {int(OKOnly), YesNo | DefaultButton1, int(AbortRetryIgnore)}) {
        SCOPED_TRACE(flags);
        auto* owner = new QWidget;
        owner->show();
        // A QPointer becomes null when its box is destroyed, so it shows the box went with the
        // owner without touching freed memory.
        QPointer<QMessageBox> shown;
        const int answer =
            showAnd(QStringLiteral("going"), flags, {}, owner, [&](QMessageBox* box) {
                shown = box;
                // The owner is deleted inside the timer tick, while MsgBox's modal loop is still
                // running.
                delete owner;
            });
        EXPECT_EQ(seen.text, QStringLiteral("going"));
        EXPECT_EQ(shown, nullptr);
        EXPECT_EQ(answer, flags == OKOnly ? OK : flags == AbortRetryIgnore ? Abort : No);
        // No modal widget remains, so nothing of the box outlives its owner.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A question that does not wait: the caller goes on at once; the answer comes later, from the
// script or the real box's button, Escape giving the box's leaving answer; nobody answering
// leaves it unanswered.
TEST(AskWithoutWaiting, TheAnswerComesAfterTheCallerWentOnOrNever) {
    struct Case {
        const char* name;
        bool real;
        int scripted;  // 0: the script has no answer
        int key;       // pressed on the real box
        int expected;  // 0: never answered
    };
    const std::vector<Case> cases{
        {"scripted Yes", false, Yes, 0, Yes},
        {"scripted No", false, No, 0, No},
        {"nobody answers", false, 0, 0, 0},
        {"real, Y", true, 0, Qt::Key_Y, Yes},
        {"real, Escape", true, 0, Qt::Key_Escape, Cancel},
        {"real, Enter on its default", true, 0, Qt::Key_Return, Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBoxScript script;
        // With nothing queued the script has no answer to give, so in that case the callback never
        // runs.
        if (c.scripted) script.answer(c.scripted);
        // Holding a RealBoxes lets a real box appear even with the script in scope, as the search
        // below relies on.
        std::unique_ptr<MsgBoxScript::RealBoxes> real;
        if (c.real) real = std::make_unique<MsgBoxScript::RealBoxes>();
        int answer = 0;
        bool returned = false;
        AskWithoutWaiting(QStringLiteral("Should this PC send them?"),
                          YesNoCancel | Question | DefaultButton3, QStringLiteral("Files"),
                          [&](int a) {
                              // Checks that the answer is never delivered before AskWithoutWaiting
                              // has returned.
                              EXPECT_TRUE(returned);
                              answer = a;
                          });
        returned = true;
        // Even a scripted answer has not arrived yet; it comes later through the event loop.
        EXPECT_EQ(answer, 0);
        if (c.real) {
            QMessageBox* box = nullptr;
            // The box is looked for among the top-level widgets instead of as the active modal
            // widget, checked repeatedly until one is visible or the 10000 limit runs out.
            ASSERT_TRUE(platform::waitUntil(
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
                    return box != nullptr;
                },
                10000));
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Files"));
            EXPECT_EQ(box->buttons().size(), 3);
            // Y picks Yes; Escape and Return both give Cancel, the set's leaving answer and its
            // DefaultButton3 default.
            QTest::keyClick(box, static_cast<Qt::Key>(c.key));
        } else {
            EXPECT_EQ(script.shown().size(), 1u);
            // waits is false for a box that was shown without blocking its caller.
            EXPECT_FALSE(script.shown().front().waits);
        }
        if (c.expected)
            EXPECT_TRUE(platform::waitUntil([&] { return answer == c.expected; }, 10000))
                << answer;
        else
            QCoreApplication::processEvents();  // a scripted answer would have come by now
        // In the nobody-answers case answer must still be 0 after the event pass.
        EXPECT_EQ(answer, c.expected);
    }
}
