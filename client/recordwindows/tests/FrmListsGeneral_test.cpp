/*
 * Tests the list window in its two modes, managing a list and choosing from it, against Groups.MDB
 * in the test folder. The fixture reads stored rows straight from the database to check what each
 * action wrote. whenModal arranges for an action to run once the window is up modally, which is
 * why it is always called before the blocking AAManageList or ChooseFromList. Message boxes are
 * recorded, and can be answered ahead of time.
 */
#include "client/recordwindows/FrmListsGeneral.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "client/records/MListsGeneral.h"
#include "client/records/programend.h"
#include "client/recordwindows/listbox.h"
#include "client/recordwindows/tests/windowstest.h"
#include "platform/db/connection.h"

using platform::ui::Forms;
using platform::ui::No;
using platform::ui::Yes;
using windowstest::whenModal;

namespace {

// This is the name of the table that most tests create and read.
const QString kList = QStringLiteral("Templates");

// Row holds the four stored columns of one entry; the defaulted == lets a whole table be compared
// in one check.
struct Row {
    QString description;
    qint32 seqNo;
    bool deleted;
    QString data;
    bool operator==(const Row&) const = default;
};
// gtest uses this to print rows when a comparison fails.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.description.toStdString() << '/' << r.seqNo << '/' << r.deleted << '/'
        << r.data.toStdString();
}

class ListWindowTest : public windowstest::WindowsTest {
protected:
    // Every stored row, in entry number order.
    std::vector<Row> rows(const QString& list = kList) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"), true);
        std::vector<Row> out;
        for (auto rs = cn.query(QStringLiteral("select * from ") + list +
                                QStringLiteral(" order by EntryNo"));
             !rs.eof(); rs.moveNext())
            out.push_back(
                {rs.text(QStringLiteral("Description")), qint32(rs.number(QStringLiteral("SeqNo"))),
                 rs.flag(QStringLiteral("WasDeleted")), rs.text(QStringLiteral("StrData"))});
        return out;
    }
    bool tableExists(const QString& table) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"), true);
        return cn.tableExists(table);
    }
    // A list of entries "One", "Two", "Three" with data texts "t1".."t3"; their numbers 1..3.
    void threeEntries() {
        // An ASSERT inside a helper that returns void only leaves the helper, so a test goes on
        // even when the table could not be made.
        ASSERT_TRUE(MListsGeneral::CreateListTable(kList));
        int i = 1;
        // i++ gives the data texts "t1", "t2" and "t3" in step with the titles.
        for (const char* t : {"One", "Two", "Three"})
            MListsGeneral::AddListEntry(QString::fromLatin1(t), kList,
                                        QStringLiteral("t%1").arg(i++));
    }
    static QStringList texts(const QListWidget* w) {
        QStringList l;
        for (int i = 0; i < w->count(); ++i) l << w->item(i)->text();
        return l;
    }
    // Each title is typed into an emptied box and then confirmed with the title OK button.
    static void typeTitle(FrmListsGeneral* w, const QString& title) {
        w->Text1->clear();
        QTest::keyClicks(w->Text1, title);
        w->CmndTitleOk->click();
    }
    qint32 manage(std::function<void(FrmListsGeneral*)> act, bool startTable = false,
                  const QString& list = kList) {
        // The action is registered before AAManageList starts, because that call does not return
        // until the window is finished with.
        whenModal<FrmListsGeneral>(act);
        auto* w = Forms::instance<FrmListsGeneral>();
        w->bStartTable = startTable;
        w->AAManageList(list, QStringLiteral("Message Templates"));
        return 0;
    }
    qint32 choose(std::function<void(FrmListsGeneral*)> act, qint32 selection = -1,
                  bool noSelectionLine = false, bool lock = false) {
        // The same ordering applies here; the return value is whatever ChooseFromList gives back.
        whenModal<FrmListsGeneral>(act);
        return Forms::instance<FrmListsGeneral>()->ChooseFromList(
            kList, QStringLiteral("Choose a Template"), selection, noSelectionLine, lock);
    }
};

// A name with a blank is refused with one box, before any window is loaded or any table is made.
TEST_F(ListWindowTest, ANameWithABlankIsRefusedAndNoTableIsMade) {
    Forms::instance<FrmListsGeneral>()->AAManageList(QStringLiteral("My List"),
                                                     QStringLiteral("t"));
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("No spaces or punctuation in table names. Just "
                                         "AlphaNumeric characters please.")});
    EXPECT_FALSE(Forms::isLoaded<FrmListsGeneral>());
    EXPECT_FALSE(tableExists(QStringLiteral("My List")));
}

TEST_F(ListWindowTest, AbortInTheCatalogBoxEndsTheProgramWithoutAFurtherBox) {
    std::vector<int> endCodes;
    records::setProgramEndHandler([&](int code) { endCodes.push_back(code); });
    // A folder with the database's name makes opening it fail. The two queued Abort answers take
    // the place of the user at the catalog box.
    QDir().mkdir(folder.file(QStringLiteral("Groups.MDB")));  // a database that cannot open
    boxes.answer(platform::ui::Abort).answer(platform::ui::Abort);
    Forms::instance<FrmListsGeneral>()->AAManageList(kList, QStringLiteral("t"));
    // The handler is reset right away so that later tests do not end up recording program ends.
    records::setProgramEndHandler({});
    EXPECT_EQ(endCodes.size(), 1u);
    for (const QString& p : boxes.prompts())
        EXPECT_FALSE(p.startsWith(QStringLiteral("Unable to create a table"))) << p.toStdString();
    EXPECT_FALSE(Forms::isLoaded<FrmListsGeneral>());
}

// An empty new table shows no entries. A title of blanks only is refused and the edit frame stays
// up, while the blanks around a real title are trimmed. The first entry is stored with SeqNo 1 and
// no data.
TEST_F(ListWindowTest, FirstManageCreatesTheTableAndAddsWhatIsTyped) {
    QStringList shown;
    QString note, caption;
    manage([&](FrmListsGeneral* w) {
        shown = texts(w->List1);
        note = w->Label3->text();
        caption = w->windowTitle();
        EXPECT_TRUE(w->Fra1->isVisible());
        w->CmndAdd->click();
        EXPECT_TRUE(w->Fra2->isVisible());
        EXPECT_FALSE(w->Fra1->isVisible());
        typeTitle(w, QStringLiteral("   "));
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("Please enter a title for this entry.")});
        EXPECT_TRUE(w->Fra2->isVisible());
        typeTitle(w, QStringLiteral("  Hello there  "));
        EXPECT_TRUE(w->Fra1->isVisible());
        w->CmndExit->click();
    });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(note, QStringLiteral("(NB The table in the database is called Templates"));
    EXPECT_EQ(caption, QStringLiteral("List Setup"));
    EXPECT_EQ(rows(), (std::vector<Row>{{"Hello there", 1, false, ""}}));
    EXPECT_FALSE(Forms::isLoaded<FrmListsGeneral>());
}

// The rows come back in entry number order, so SeqNo shows the list position: Four, moved above
// Three, gets 3 and Three gets 4. The new title of entry one is stored only on Exit.
TEST_F(ListWindowTest, ExitWritesPositionsOneToNInListOrderAndTheNewTitles) {
    threeEntries();
    manage([&](FrmListsGeneral* w) {
        w->CmndAdd->click();
        typeTitle(w, QStringLiteral("Four"));
        w->List1->setCurrentRow(3);
        w->CmdSeq[0]->click();  // Four above Three
        EXPECT_EQ(texts(w->List1), (QStringList{"One", "Two", "Four", "Three"}));
        w->List1->setCurrentRow(0);
        w->CmndEdit->click();
        EXPECT_EQ(w->Text1->text(), QStringLiteral("One"));
        typeTitle(w, QStringLiteral("First"));
        EXPECT_EQ(rows()[0].description, QStringLiteral("One"));  // stored only on Exit
        w->CmndExit->click();
    });
    EXPECT_EQ(rows(), (std::vector<Row>{{"First", 1, false, "t1"},
                                        {"Two", 2, false, "t2"},
                                        {"Three", 4, false, "t3"},
                                        {"Four", 3, false, ""}}));
}

// Deleting asks nothing, marks the row at once and leaves no entry chosen. The Edit and Delete
// buttons and the heading go back to their empty state. After Exit, Three, which is now second,
// gets SeqNo 2.
TEST_F(ListWindowTest, DeleteNeedsNoAnswerAndLeavesNothingChosen) {
    threeEntries();
    manage([&](FrmListsGeneral* w) {
        EXPECT_FALSE(w->CmndDelete->isEnabled());
        w->List1->setCurrentRow(1);
        EXPECT_TRUE(w->CmndDelete->isEnabled());
        EXPECT_EQ(w->Label5->text(), QStringLiteral("Message Templates - 2"));
        w->CmndDelete->click();
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(texts(w->List1), (QStringList{"One", "Three"}));
        EXPECT_FALSE(w->CmndEdit->isEnabled());
        EXPECT_FALSE(w->CmndDelete->isEnabled());
        EXPECT_EQ(w->Label5->text(), QString());
        EXPECT_TRUE(rows()[1].deleted);  // at once
        w->CmndExit->click();
    });
    EXPECT_EQ(rows()[2].seqNo, 2);
}

// close() is refused while managing. Escape acts as Exit and stores the new order, with "One"
// moved below "Two". The fallback Exit click ends the modal loop even if Escape failed, so the
// test cannot hang.
TEST_F(ListWindowTest, TheCloseRequestDoesNotLeaveManageModeButEscapeIsExit) {
    threeEntries();
    bool stillUp = false, escapeEnded = false;
    manage([&](FrmListsGeneral* w) {
        w->close();
        stillUp = w->isVisible();
        w->List1->setCurrentRow(0);
        w->CmdSeq[1]->click();  // "One" down
        QTest::keyClick(w->List1, Qt::Key_Escape);
        escapeEnded = !w->isVisible();
        if (!escapeEnded) w->CmndExit->click();
    });
    EXPECT_TRUE(stillUp);
    EXPECT_TRUE(escapeEnded);
    EXPECT_FALSE(Forms::isLoaded<FrmListsGeneral>());
    // Exit's work is done: the new order is stored.
    EXPECT_EQ(rows()[0].seqNo, 2);
    EXPECT_EQ(rows()[1].seqNo, 1);
}

// In the GroupTitles list, the group added without bStartTable (G1) gets no member table, and the
// one added with it (G2) does.
TEST_F(ListWindowTest, AddedGroupsGetTheirMemberTableOnlyWhenAsked) {
    for (bool start : {false, true}) {
        SCOPED_TRACE(start);
        manage(
            [&](FrmListsGeneral* w) {
                w->CmndAdd->click();
                typeTitle(w, start ? QStringLiteral("Group B") : QStringLiteral("Group A"));
                w->CmndExit->click();
            },
            start, QStringLiteral("GroupTitles"));
    }
    EXPECT_FALSE(tableExists(QStringLiteral("G1")));
    EXPECT_TRUE(tableExists(QStringLiteral("G2")));
}

// Without the "(No Selection)" line, row 2 is "Three", so OK returns 3. With the line,
// preselecting 0 and pressing OK returns 0. Cancel, Escape, OK with nothing chosen and an unknown
// preselection all return -1.
TEST_F(ListWindowTest, ChooserResults) {
    threeEntries();
    struct Case {
        const char* name;
        qint32 preselect;
        bool noSelectionLine;
        std::function<void(FrmListsGeneral*)> act;
        qint32 expected;
    };
    const std::vector<Case> cases{
        {"OkOnPreselected", 2, false, [](FrmListsGeneral* w) { w->CmndSelectOk->click(); }, 2},
        {"OkOnChosen", -1, false,
         [](FrmListsGeneral* w) {
             w->List2->setCurrentRow(2);
             w->CmndSelectOk->click();
         },
         3},
        {"CancelWithAChoice", 2, false, [](FrmListsGeneral* w) { w->CmndSelectCancel->click(); },
         -1},
        {"EscapeIsCancel", 2, false, [](FrmListsGeneral* w) { QTest::keyClick(w, Qt::Key_Escape); },
         -1},
        {"NoSelectionLine", 0, true, [](FrmListsGeneral* w) { w->CmndSelectOk->click(); }, 0},
        {"OkWithNothingChosen", -1, true, [](FrmListsGeneral* w) { w->CmndSelectOk->click(); }, -1},
        {"UnknownPreselection", 99, false,
         [](FrmListsGeneral* w) {
             EXPECT_EQ(w->List2->currentRow(), -1);
             EXPECT_EQ(w->TxtTemplate->toPlainText(), QString());
             w->CmndSelectOk->click();
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose(c.act, c.preselect, c.noSelectionLine), c.expected);
        EXPECT_FALSE(Forms::isLoaded<FrmListsGeneral>());
        // Deferred deletes are run so that the unloaded window is really gone and the next case
        // gets a new instance.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ListWindowTest, AControlClickKeepsTheChosenEntryChosen) {
    // What Ok returns is the chosen entry, or -1 with none: a Ctrl+click on the chosen entry
    // must not leave it current and returned while no longer chosen.
    threeEntries();
    bool chosen = false;
    const qint32 result = choose([&](FrmListsGeneral* w) {
        // The first click chooses "Two", entry 2. The Ctrl+click on the same item must leave it
        // chosen, so OK still returns 2.
        const QRect r = w->List2->visualItemRect(w->List2->item(1));
        QTest::mouseClick(w->List2->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(w->List2->selectedItems().size(), 1);
        QTest::mouseClick(w->List2->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
        chosen = !w->List2->selectedItems().isEmpty();
        EXPECT_EQ(w->CmndSelectOk->isEnabled(), chosen);
        w->CmndSelectOk->click();
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(result, chosen ? 2 : -1);
}

// With preselection 3 and the "(No Selection)" line, "Three" is shown with its text "t3" and its
// value in the label, and OK is the default button.
TEST_F(ListWindowTest, ChooserShowsTheTitleTheChoiceAndItsText) {
    threeEntries();
    choose(
        [](FrmListsGeneral* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Choose a Template"));
            EXPECT_EQ(w->Label1->text(), QStringLiteral("Choose a Template"));
            EXPECT_TRUE(w->Fra3->isVisible());
            EXPECT_EQ(texts(w->List2), (QStringList{"(No Selection)", "One", "Two", "Three"}));
            EXPECT_EQ(w->TxtTemplate->toPlainText(), QStringLiteral("t3"));
            EXPECT_EQ(w->Label4->text(), QStringLiteral("Selected item value is 3"));
            EXPECT_TRUE(w->CmndSelectOk->isDefault());
            w->CmndSelectOk->click();
        },
        3, true);
}

// Each way out of an edited template asks once; Yes stores the text, No keeps the stored one.
TEST_F(ListWindowTest, AnEditedTemplateIsAskedAboutOnceOnEachWayOn) {
    struct Case {
        const char* name;
        std::function<void(FrmListsGeneral*)> leave;
        QString question;
    };
    const QString entryQ = QStringLiteral("The entry has changed.\r\nSave the change?");
    const std::vector<Case> cases{
        {"ChooseAnother",
         [](FrmListsGeneral* w) {
             w->List2->setCurrentRow(0);
             w->CmndSelectOk->click();
         },
         entryQ},
        {"Ok", [](FrmListsGeneral* w) { w->CmndSelectOk->click(); },
         QStringLiteral("The Template has changed.\r\nSave this Change?")},
        {"Cancel", [](FrmListsGeneral* w) { w->CmndSelectCancel->click(); }, entryQ},
        {"AddEditHeading",
         [](FrmListsGeneral* w) {
             // Command1 opens a nested manage window modally; once it exits, the chooser has
             // nothing current and an empty text.
             whenModal<FrmListsGeneral>([](FrmListsGeneral* inner) {
                 EXPECT_TRUE(inner->Fra1->isVisible());
                 inner->CmndExit->click();
             });
             w->Command1->click();
             EXPECT_EQ(w->List2->currentRow(), -1);
             EXPECT_EQ(w->TxtTemplate->toPlainText(), QString());
             w->CmndSelectOk->click();
         },
         entryQ},
    };
    for (int answer : {Yes, No}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (answer == Yes ? " Yes" : " No"));
            testsupport::TempCurrentFolder own;
            threeEntries();
            platform::ui::MsgBoxScript script;
            script.answer(answer);
            choose(
                [&](FrmListsGeneral* w) {
                    QTest::keyClicks(w->TxtTemplate, QStringLiteral("X"));
                    c.leave(w);
                },
                2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(script.prompts(), QStringList{c.question});
            EXPECT_EQ(rows()[1].data, answer == Yes ? QStringLiteral("Xt2") : QStringLiteral("t2"));
        }
    }
}

// The caret is put after "Dear " at position 5. Double-clicking "<<Firstname>>" inserts it there
// with a trailing blank, giving "Dear <<Firstname>> ,".
TEST_F(ListWindowTest, MergeFieldGoesInAtTheCaretWithABlank) {
    threeEntries();
    MListsGeneral::SetEntryStrData(1, kList, QStringLiteral("Dear ,"));
    QString text;
    whenModal<FrmListsGeneral>([&](FrmListsGeneral* w) {
        EXPECT_TRUE(w->LstMergeField->isVisible());
        EXPECT_TRUE(w->Label6->isVisible());
        QTextCursor c = w->TxtTemplate->textCursor();
        c.setPosition(5);
        w->TxtTemplate->setTextCursor(c);
        w->LstMergeField->setCurrentRow(1);
        emit w->LstMergeField->itemDoubleClicked(w->LstMergeField->item(1));
        text = w->TxtTemplate->toPlainText();
        w->CmndSelectOk->click();
    });
    auto* w = Forms::instance<FrmListsGeneral>();
    // The merge fields are loaded before the chooser opens. The No answer is queued for the
    // question about the edited text when OK is pressed.
    w->AAMergeFieldsListLoad(QStringLiteral("<<Title>>"));
    w->AAMergeFieldsListLoad(QStringLiteral("<<Firstname>>"));
    boxes.answer(No);
    w->ChooseFromList(kList, QStringLiteral("T"), 1, false, false);
    EXPECT_EQ(text, QStringLiteral("Dear <<Firstname>> ,"));
}

// With lock set, typing does not change the text, choosing another entry asks nothing, and the
// stored data stays "t2".
TEST_F(ListWindowTest, LockedTemplateCannotChangeAndNothingIsAsked) {
    threeEntries();
    choose(
        [](FrmListsGeneral* w) {
            QTest::keyClicks(w->TxtTemplate, QStringLiteral("X"));
            EXPECT_EQ(w->TxtTemplate->toPlainText(), QStringLiteral("t2"));
            w->List2->setCurrentRow(0);
            w->CmndSelectOk->click();
        },
        2, false, true);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(rows()[1].data, QStringLiteral("t2"));
}

TEST_F(ListWindowTest, TemplateTextStopsAtItsLimit) {
    threeEntries();
    // The text starts one character under the limit, so of the three characters typed only "b" is
    // taken.
    MListsGeneral::SetEntryStrData(1, kList, QString(FrmListsGeneral::TemplateLimit - 1, u'a'));
    QString text;
    choose(
        [&](FrmListsGeneral* w) {
            QTest::keyClicks(w->TxtTemplate, QStringLiteral("bcd"));
            text = w->TxtTemplate->toPlainText();
            w->CmndSelectCancel->click();
        },
        1);
    EXPECT_EQ(text.size(), FrmListsGeneral::TemplateLimit);
}

// The window is built directly, without Forms, just to check that these labels show markup as
// plain text.
TEST_F(ListWindowTest, TitlesAndItemsAreShownAsPlainText) {
    FrmListsGeneral w;
    EXPECT_EQ(w.Label1->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.Label5->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.Label3->textFormat(), Qt::PlainText);
}

}  // namespace
