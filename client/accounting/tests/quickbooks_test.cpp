// The QuickBooks setup and contact chooser against stand-ins of the search and record
// components, with the real settings store, Groups.MDB and offscreen windows.
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "accountingtest.h"
#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/frmQBSetup.h"
#include "client/accounting/phonetrim.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/programflags.h"
#include "platform/testsupport/accessible.h"
#include "platform/testsupport/contrast.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/ui/grid.h"
#include "platform/ui/textgrid.h"
#include "qbstandins.h"

namespace {

using accttest::AccountingTest;
using accttest::chooseCardType;
using accttest::column;
using accttest::openModeless;
using platform::ui::MsgResult;

class QuickBooksSetupTest : public AccountingTest {
protected:
    frmQBSetup* open() { return platform::ui::Forms::instance<frmQBSetup>(); }
    // Constructed after the AccountingTest base and destroyed before it, so the factory is in
    // place for all of the test body.
    accttest::StandIns components;
};

TEST_F(QuickBooksSetupTest, EmptyCompanyFileIsRefusedAndNothingReachesQuickBooks) {
    frmQBSetup* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("QuickBooks Settings"));
    // With an empty box, connect stops at the prompt before any component is asked for, which is
    // why the search log stays empty.
    w->txtDatabase()->clear();
    w->cmdConnect_Click();
    ASSERT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("No QuickBooks Database has been selected")});
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly);
    EXPECT_TRUE(components.search.log.isEmpty());
    // Command2 closes the setup window, as the final isLoaded check shows.
    w->Command2_Click();
    // No test succeeded: only the contact-list choice is written, at its default.
    EXPECT_EQ(boxes.shown().size(), 1u);
    // No connection was stored, so the helper reports the key as absent.
    EXPECT_EQ(get("SMS X", "B1"), QStringLiteral("<missing>"));
    // The default contact-list choice is written as "-1" even though nothing else was stored.
    EXPECT_EQ(get("ClientList", "1"), QStringLiteral("-1"));
    EXPECT_FALSE(platform::ui::Forms::isLoaded<frmQBSetup>());
}

TEST_F(QuickBooksSetupTest, ClosingAfterATestStoresTheConnectionOnlyWhenTheUserSaysSo) {
    const QString oldConnection = QStringLiteral("/srv/old/Books.QBW");
    // Each case runs a connection test, may clear the settings, then closes with the given answer
    // and checks what was stored.
    const struct {
        const char* name;
        bool fails;
        bool clearAfter;
        int answer;  // to the closing question; 0 when none may come
        bool stored;
    } cases[] = {
        {"success, Yes", false, false, platform::ui::Yes, true},
        {"success, No", false, false, platform::ui::No, false},
        {"failure", true, false, 0, false},
        {"success, then cleared", false, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the stored values each round so that an earlier case's store cannot satisfy this
        // case's checks.
        accounting::StoreQuickBooksConnection(oldConnection, oldConnection);
        // The in-memory connection text is set apart from the stored values, so the checks can
        // tell whether closing replaced it.
        accounting::QuickBooksConnectionText() = QStringLiteral("this run's");
        // A fresh script each round empties the log, the error and the counters.
        components.search = {};
        if (c.fails)
            components.search.searchError =
                platform::RuntimeError(1030, QStringLiteral("Could not start QuickBooks."));
        // Collects this case's message boxes and hands them the answers scripted on it.
        platform::ui::MsgBoxScript script;
        frmQBSetup* w = open();
        const QString tested = QStringLiteral("/data/Company Files/Clinic Pty Ltd.QBW");
        w->txtDatabase()->setPlainText(tested);
        w->cmdConnect_Click();
        if (c.fails) {
            EXPECT_EQ(script.prompts().value(0),
                      QStringLiteral("Exception: Could not start QuickBooks."));
            EXPECT_EQ(w->txtResult()->toPlainText(),
                      QStringLiteral("Failed  : Could not start QuickBooks."));
            // A failed search never reaches CloseQBConnection, so the log ends at Search.
            EXPECT_EQ(components.search.log,
                      (QStringList{QStringLiteral("QBConnectionString=") + tested,
                                   QStringLiteral("QueryType=23"), QStringLiteral("Search")}));
        } else {
            EXPECT_EQ(script.prompts().value(0), QStringLiteral("Connection Successful! "));
            EXPECT_EQ(w->txtResult()->toPlainText(), QStringLiteral("Success"));
            EXPECT_EQ(components.search.log,
                      (QStringList{QStringLiteral("QBConnectionString=") + tested,
                                   QStringLiteral("QueryType=23"), QStringLiteral("Search"),
                                   QStringLiteral("CloseQBConnection")}));
        }
        if (c.clearAfter) {
            // Command1 clears the settings; the prompt confirms it while the box keeps the tested
            // text.
            w->Command1_Click();
            EXPECT_EQ(script.prompts().last(),
                      QStringLiteral("QuickBooks connections settings have been cleared."));
            EXPECT_EQ(w->txtDatabase()->toPlainText(), tested);  // the box keeps its text
        }
        // The box changes after the test: the tested text and the box text are kept apart.
        w->txtDatabase()->setPlainText(tested + QStringLiteral(" (copy)"));
        // Cleared so that only the closing question is counted below.
        script.clear();
        if (c.answer) script.answer(c.answer);
        w->Command2_Click();
        // An answer that was scripted but never used would leave a count above zero, so this
        // proves the closing question came whenever an answer was given.
        EXPECT_EQ(script.unusedAnswers(), 0u);
        if (c.answer) {
            ASSERT_EQ(script.prompts().size(), 1u);
            EXPECT_EQ(script.prompts()[0], QStringLiteral("Use the last successful connection\r\n"
                                                          "as your QuickBooks connection?"));
        } else {
            EXPECT_TRUE(script.prompts().isEmpty());
        }
        if (c.stored) {
            // The stored connection is the text that was tested, while the stored company file is
            // the box's text at closing, here the tested path with " (copy)" added.
            EXPECT_EQ(accounting::StoredQuickBooksConnection(), tested);
            EXPECT_EQ(accounting::StoredQuickBooksCompanyFile(),
                      tested + QStringLiteral(" (copy)"));
            EXPECT_EQ(accounting::QuickBooksConnectionText(), tested);
            // Scrambled, and in the secret store rather than the settings file.
            EXPECT_FALSE(rawSettings().contains("Clinic"));
            EXPECT_TRUE(secrets->size() > 0);
        } else if (c.clearAfter) {
            EXPECT_EQ(get("SMS X", "B1"), QStringLiteral("<missing>"));
            EXPECT_EQ(get("SMS X", "B2"), QStringLiteral("<missing>"));
            EXPECT_EQ(accounting::QuickBooksConnectionText(), QString());
        } else {
            EXPECT_EQ(accounting::StoredQuickBooksConnection(), oldConnection);
            EXPECT_EQ(accounting::StoredQuickBooksCompanyFile(), oldConnection);
            EXPECT_EQ(accounting::QuickBooksConnectionText(), QStringLiteral("this run's"));
        }
        forget();
    }
}

TEST_F(QuickBooksSetupTest, LoadingShowsTheStoredFileAndTheContactListChoiceOnTheFirstTabOnly) {
    // Each case gives the stored ClientList value, which option should be checked, and what
    // closing writes back.
    const struct {
        const char* stored;  // nullptr: no value
        bool first;
        const char* written;
    } cases[] = {{nullptr, true, "-1"}, {"0", false, "0"},  {"1", true, "-1"},
                 {"none", false, "0"},  {"5x", true, "-1"}, {" -1 ", true, "-1"},
                 {"0abc", false, "0"},  {"0.5", true, "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        // Deleted first so the missing case finds no value left from the previous round.
        platform::settings::DeleteSetting(accttest::App, QStringLiteral("ClientList"));
        if (c.stored) set("ClientList", "1", QLatin1String(c.stored));
        // Stores a company file so the box has a known text to show.
        accounting::StoreQuickBooksConnection(QStringLiteral("x"), QStringLiteral("/q/Shop.QBW"));
        frmQBSetup* w = open();
        EXPECT_EQ(w->txtDatabase()->toPlainText(), QStringLiteral("/q/Shop.QBW"));
        EXPECT_EQ(w->txtDatabase()->toolTip(), QStringLiteral("/q/Shop.QBW"));
        EXPECT_TRUE(w->tabs()->isTabEnabled(0));
        EXPECT_FALSE(w->tabs()->isTabEnabled(1));
        EXPECT_FALSE(w->tabs()->isTabEnabled(2));
        EXPECT_EQ(w->Option1(0)->isChecked(), c.first);
        EXPECT_EQ(w->Option1(1)->isChecked(), !c.first);
        w->close();  // the close box
        EXPECT_EQ(get("ClientList", "1"), QLatin1String(c.written));
        forget();
    }
}

TEST_F(QuickBooksSetupTest, BrowseTakesTheChosenFileAndKeepsTheWorkingFolder) {
    frmQBSetup* w = open();
    // A result is set beforehand so the test can see browsing clear it.
    w->txtResult()->setPlainText(QStringLiteral("Success"));
    // The fixture's file picker hands back pickedFile, and its filters are recorded in
    // pickerFilters.
    pickedFile = QStringLiteral("/home/u/Books/Clinic.QBW");
    const QString before = QDir::currentPath();
    w->cmdBrowseDataBase_Click();
    // Choosing a file leaves the process's current folder where it was.
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(w->txtDatabase()->toPlainText(), pickedFile);
    EXPECT_EQ(w->txtResult()->toPlainText(), QString());
    EXPECT_TRUE(pickerFilters.value(0).contains(QLatin1String("*.QBW")));
    // A cancelled dialog changes nothing.
    pickedFile.clear();
    w->cmdBrowseDataBase_Click();
    EXPECT_EQ(w->txtDatabase()->toPlainText(), QStringLiteral("/home/u/Books/Clinic.QBW"));
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(QuickBooksSetupTest, AMissingSearchComponentFailsTheTestWithItsReason) {
    // Listing the search program id makes the factory throw when the window asks for that
    // component.
    components.missing.append(accounting::SearchProgId);
    frmQBSetup* w = open();
    w->txtDatabase()->setPlainText(QStringLiteral("/q/Shop.QBW"));
    w->cmdConnect_Click();
    ASSERT_EQ(boxes.prompts().size(), 1u);
    // The factory's error text is shown after "Exception: ".
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QLatin1String("Exception: ActiveX component")));
    EXPECT_TRUE(w->txtResult()->toPlainText().startsWith(QLatin1String("Failed  : ")));
    // A failed test leaves nothing to store, so closing asks no question.
    boxes.clear();
    w->Command2_Click();
    EXPECT_TRUE(boxes.prompts().isEmpty());
}

TEST_F(QuickBooksSetupTest, TheSetupButtonOpensTheWindowModalAndItsSpeedHintSaysWhy) {
    bool seen = false;
    // The callback runs once the window is open modal, so both clicks happen inside its modal loop
    // and CmndQBSetup_Click returns only after Command2 closes it.
    accttest::whenModal<frmQBSetup>([&](frmQBSetup* w) {
        seen = true;
        // Command3 brings up the speed hint, the one box the checks below expect.
        w->Command3_Click();
        w->Command2_Click();
    });
    accounting::CmndQBSetup_Click();
    EXPECT_TRUE(seen);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Speed Hint"));
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::Information);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QLatin1String("While it is not necessary")));
    EXPECT_FALSE(platform::ui::Forms::isLoaded<frmQBSetup>());
}

// ---- The contact chooser --------------------------------------------------------------------

QString aggregate(std::initializer_list<std::pair<const char*, const char*>> fields) {
    // Joins "key=value" lines with '\n', the form makeRecord parses and ResultName scans;
    // {{"A","b"},{"C","d"}} gives "A=b\nC=d", with values read as UTF-8.
    QStringList lines;
    for (const auto& [k, v] : fields) lines.append(QLatin1String(k) + u'=' + QString::fromUtf8(v));
    return lines.join(u'\n');
}

class QuickBooksChooserTest : public AccountingTest {
protected:
    // Stores a connection before each test, so the chooser opens without the no-connection box.
    void SetUp() override {
        AccountingTest::SetUp();
        accounting::StoreQuickBooksConnection(QStringLiteral("/q/Clinic.QBW"),
                                              QStringLiteral("/q/Clinic.QBW"));
    }
    accttest::StandIns components;
};

TEST_F(QuickBooksChooserTest, CustomerSearchListsTopLevelCustomersAndLeavesJobsOut) {
    FrmChooseQBContact* w = openModeless();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Choose QuickBooks Contact"));
    EXPECT_TRUE(boxes.prompts().isEmpty());  // a connection is stored
    // The second aggregate carries a ParentId, which makes it a job, and it is left out of the
    // grid.
    components.search.results = {
        aggregate({{"CustomerName", "Adams Dental"},
                   {"RefId", "80000001-1"},
                   {"ContactName", "Ann Adams"},
                   {"Phone", " 0412 345 678 "},
                   {"AltContactName", "Reception"},
                   {"AltPhone", "(02) 9876 5432"}}),
        aggregate({{"CustomerName", "Adams Dental:Fitout"}, {"ParentId", "80000001-1"}}),
        aggregate({{"CustomerName", "Baker & Sons"},
                   {"RefId", "80000002-1"},
                   {"ContactName", "Bo Baker"}}),
    };
    // The padded name is searched trimmed, as NameStartsWith=Ad shows in the log.
    w->TxtQBName()->setText(QStringLiteral("  Ad "));
    chooseCardType(w, 0);
    // The window resets the search, sets the query type, connection, name and status, and only
    // then calls Search.
    EXPECT_EQ(components.search.log,
              (QStringList{QStringLiteral("Reset"), QStringLiteral("QueryType=12"),
                           QStringLiteral("QBConnectionString=/q/Clinic.QBW"),
                           QStringLiteral("NameStartsWith=Ad"), QStringLiteral("ActiveStatus=1"),
                           QStringLiteral("Search")}));
    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Customer Name"));
    EXPECT_EQ(column(w, 1),
              (QStringList{QStringLiteral("Adams Dental"), QStringLiteral("Baker & Sons")}));
    // Listed as found: no heading carries a sort mark until she clicks one.
    EXPECT_EQ(w->VSFGQB()->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(column(w, 3),
              (QStringList{QStringLiteral("80000001-1"), QStringLiteral("80000002-1")}));
    // Every result is loaded into the record component, including the job that is then dropped,
    // while one search gives a single reset.
    EXPECT_EQ(components.customer.loads, 3);
    EXPECT_EQ(components.customer.resets, 1);
    // Row 1 is current and its details are shown.
    EXPECT_EQ(w->VSFGQB()->Row(), 1);
    EXPECT_EQ(w->Text(1)->text(), QStringLiteral("Ann Adams"));
    // The phone is shown with its outer spaces trimmed.
    EXPECT_EQ(w->Text(2)->text(), QStringLiteral("0412 345 678"));
    EXPECT_EQ(w->Text(3)->text(), QStringLiteral("Reception"));
    EXPECT_EQ(w->Text(4)->text(), QStringLiteral("(02) 9876 5432"));
    EXPECT_FALSE(w->LblLoadingMessage()->isVisible());
    EXPECT_FALSE(w->searching());

    // Typing finds a row without asking QuickBooks again.
    w->TxtQBName()->setText(QStringLiteral("bak"));
    // "bak" finds the second listed row from the rows already in the grid, with no new search.
    EXPECT_EQ(w->VSFGQB()->Row(), 2);
    EXPECT_EQ(w->Text(1)->text(), QStringLiteral("Bo Baker"));
    EXPECT_EQ(w->Text(2)->text(), QString());
    // The found row has no phone, so its Use button is off.
    EXPECT_FALSE(w->Command2()->isEnabled());
    EXPECT_EQ(components.search.searches, 1);
}

// A name typed whose row is out of view brings that row to the top of the grid; one whose row
// is in view moves nothing.
TEST_F(QuickBooksChooserTest, ATypedNameOutOfViewIsScrolledToTheTop) {
    FrmChooseQBContact* w = openModeless();
    // A fixed size keeps the number of rows in view the same on each run.
    w->resize(700, 400);
    QStringList results;
    // Names are padded to three digits, so i = 10 gives "Patient 010", which sits at grid row 11
    // because row 0 is the heading.
    for (int i = 0; i < 200; ++i)
        results << aggregate(
            {{"CustomerName", qPrintable(QStringLiteral("Patient %1").arg(i, 3, 10, QChar(u'0')))},
             {"RefId", qPrintable(QString::number(i))}});
    components.search.results = results;
    chooseCardType(w, 0);
    platform::ui::TextGrid* g = w->VSFGQB();
    ASSERT_EQ(g->Rows(), 201);
    ASSERT_EQ(g->TextMatrix(11, 1), QStringLiteral("Patient 010"));
    // Lets the layout settle before rowAt reads the view.
    QCoreApplication::processEvents();
    // Adds one to the view's row at the top edge to match the grid's numbering, where row 0 is the
    // heading.
    const auto topRow = [g] { return g->rowAt(0) + 1; };
    const struct {
        const char* typed;
        int row;  // the row found
        int top;  // the row at the top afterwards
    } cases[] = {
        {"Patient 150", 151, 151},  // far down: to the top
        {"Patient 152", 153, 151},  // in view: the view stays
        {"Patient 010", 11, 11},    // above the view: to the top
    };
    // The order matters: the second case relies on the first having put row 151 at the top, and
    // the third must scroll back up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        w->TxtQBName()->setText(QLatin1String(c.typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(g->Row(), c.row);
        EXPECT_EQ(topRow(), c.top);
    }
}

TEST_F(QuickBooksChooserTest, EmptyResultsSayNoMatchesButAListOfJobsOnlyDoesNot) {
    const struct {
        const char* name;
        QStringList results;
        QStringList prompts;
    } cases[] = {
        {"nothing", {}, {QStringLiteral("No matches found.")}},
        {"jobs only",
         {aggregate({{"CustomerName", "A:Job"}, {"ParentId", "1"}}),
          aggregate({{"CustomerName", "B:Job"}, {"ParentId", "2"}})},
         {}},
    };
    FrmChooseQBContact* w = openModeless();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale text in the detail boxes shows that they are emptied even when nothing is listed.
        w->Text(1)->setText(QStringLiteral("stale"));
        w->Text(4)->setText(QStringLiteral("stale"));
        components.search.results = c.results;
        boxes.clear();
        chooseCardType(w, 0);
        EXPECT_EQ(boxes.prompts(), c.prompts);
        // Only the heading row is left.
        EXPECT_EQ(w->VSFGQB()->Rows(), 1);
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(w->Text(n)->text(), QString());
        // Already true after the "nothing" case, so the record component is reset even when the
        // search finds no records.
        EXPECT_GE(components.customer.resets, 1);
    }
}

TEST_F(QuickBooksChooserTest, VendorAndEmployeeRowsFillTheirColumns) {
    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate({{"VendorName", "Acme Supplies"},
                                            {"RefId", "V1"},
                                            {"ContactName", "Cy"},
                                            {"Phone", "0400 000 001"},
                                            {"AltContactName", "Di"},
                                            {"AltPhone", "0400 000 002"}})};
    chooseCardType(w, 1);
    // QStringList::contains matches whole entries, so this is the vendor type and not
    // "QueryType=12".
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("QueryType=1")));
    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Vendor Name"));
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("Acme Supplies")});
    EXPECT_EQ(w->Text(3)->text(), QStringLiteral("Di"));
    EXPECT_EQ(components.vendor.resets, 1);

    components.search.log.clear();
    components.search.results = {aggregate({{"EmployeeName", "Eve Example"},
                                            {"RefId", "E1"},
                                            {"Phone", "0411 111 111"},
                                            {"AltPhone", "0422 222 222"}}),
                                 aggregate({{"EmployeeName", "Fay Other"}, {"RefId", "E2"}})};
    chooseCardType(w, 2);
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("QueryType=2")));
    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Employee Name"));
    EXPECT_EQ(column(w, 1),
              (QStringList{QStringLiteral("Eve Example"), QStringLiteral("Fay Other")}));
    // Employee records expose no contact name, so the contact column takes the employee's own name
    // and the alternate contact column stays empty.
    EXPECT_EQ(column(w, 4),
              (QStringList{QStringLiteral("Eve Example"), QStringLiteral("Fay Other")}));
    EXPECT_EQ(column(w, 6), (QStringList{QString(), QString()}));
    EXPECT_EQ(components.employee.resets, 2);
    // Use beside Phone picks the employee's own name.
    w->Command2_Click();
    // The phone goes as its digits, with the employee's name.
    EXPECT_EQ(client.sendList, QStringList{accounting::SendListEntry(
                                   QStringLiteral("0411111111"), QStringLiteral("Eve Example"))});
}

// A record the component cannot load (a field over its limit) is passed over and named once the
// others are listed; it does not stop the list.
TEST_F(QuickBooksChooserTest, ARecordThatCannotBeReadIsNamedAndTheOthersListed) {
    FrmChooseQBContact* w = openModeless();
    // Each card type's index in the list, with the field that holds its records' names.
    const struct {
        int kind;
        const char* field;
    } kinds[] = {{0, "CustomerName"}, {1, "VendorName"}, {2, "EmployeeName"}};
    const char* tooLong = "String A name longer than forty-one characters in all too long.";
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        components.search.results = {
            aggregate({{k.field, "Adams"}, {"Phone", "0412 000 001"}}),
            aggregate(
                {{k.field, "A name longer than forty-one characters in all"}, {"Refuse", tooLong}}),
            aggregate({{k.field, "Baker"}, {"Phone", "0412 000 002"}}),
        };
        boxes.clear();
        chooseCardType(w, k.kind);
        EXPECT_EQ(column(w, 1), (QStringList{QStringLiteral("Adams"), QStringLiteral("Baker")}));
        // Refused records are reported together in one box once the list is shown.
        ASSERT_EQ(boxes.prompts().size(), 1);
        // The name the component refused is cut at the field's 41 characters.
        EXPECT_EQ(boxes.prompts()[0],
                  QStringLiteral("1 of the 3 records found could not be read and is not "
                                 "listed:\r\nA name longer than forty-one characters i...: ") +
                      QLatin1String(tooLong));
        EXPECT_FALSE(w->searching());
    }
    // What the box says agrees with how many were found and how many passed over.
    const struct {
        int refused;
        int found;
        const char* head;
    } counts[] = {
        {1, 1, "The record found could not be read and is not listed:"},
        {2, 2, "The 2 records found could not be read and are not listed:"},
        {2, 3, "2 of the 3 records found could not be read and are not listed:"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.head);
        components.search.results.clear();
        // The first c.refused records are refused and the rest load, so {2, 3} gives two refused
        // records followed by one good one.
        for (int i = 0; i < c.found; ++i)
            components.search.results.push_back(
                i < c.refused ? aggregate({{"CustomerName", "Refused"}, {"Refuse", tooLong}})
                              : aggregate({{"CustomerName", "Adams"}, {"Phone", "0412 000 001"}}));
        boxes.clear();
        chooseCardType(w, 0);
        // On failure, every prompt is printed, joined by '|'.
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(boxes.prompts()[0].startsWith(QLatin1String(c.head)))
            << boxes.prompts()[0].toStdString();
    }
}

// Names a peer sends a megabyte long: cut with "..." at the field's length in the list and in
// the box, which stays within a screenful however many such records come.
TEST_F(QuickBooksChooserTest, AMegabyteNameIsCutInTheListAndTheBoxStaysAScreenful) {
    FrmChooseQBContact* w = openModeless();
    // 1 << 20 is 1,048,576 characters.
    const QString huge(1 << 20, u'n');
    const QString hugeContact(1 << 20, u'c');
    QStringList results;
    // Each refused name starts with its index, so all 30 differ, and each Refuse line repeats the
    // name, making every error text over a megabyte.
    for (int i = 0; i < 30; ++i)
        results << QStringLiteral("CustomerName=%1%2\nRefuse=String %1%2 is too long.")
                       .arg(i)
                       .arg(huge);
    // The one record that loads carries a megabyte contact name.
    results << QStringLiteral("CustomerName=Adams\nContactName=%1\nPhone=0412 000 001")
                   .arg(hugeContact);
    components.search.results = results;
    boxes.clear();
    chooseCardType(w, 0);
    ASSERT_EQ(column(w, 1), QStringList{QStringLiteral("Adams")});
    // In both the grid and the detail box the contact is cut to 41 characters plus "...".
    EXPECT_EQ(column(w, 4), QStringList{QString(41, u'c') + QStringLiteral("...")});
    EXPECT_EQ(w->Text(1)->text(), QString(41, u'c') + QStringLiteral("..."));
    // Picked, the contact goes as the record has it, as far as a name is kept.
    client.sendList.clear();
    w->Command2_Click();
    // The name sent is cut to 255 characters, not to the 41 shown.
    EXPECT_EQ(client.sendList, QStringList{accounting::SendListEntry(QStringLiteral("0412000001"),
                                                                     QString(255, u'c'))});
    ASSERT_EQ(boxes.prompts().size(), 1);
    const QString box = boxes.prompts()[0];
    const QStringList lines = box.split(QStringLiteral("\r\n"));
    EXPECT_LE(box.size(), 2000) << box.left(300).toStdString();
    // 12 lines at most: the heading, ten refused names, then the line counting the 20 left over
    // from 30.
    EXPECT_LE(lines.size(), 12);
    EXPECT_TRUE(box.startsWith(QStringLiteral("30 of the 31 records found")));
    // The first refused name, "0" followed by n's, is cut at 41 characters (the "0" and 40 n's)
    // and followed by "...".
    EXPECT_EQ(lines.value(1).left(44),
              QStringLiteral("0") + QString(40, u'n') + QStringLiteral("..."));
    EXPECT_EQ(lines.back(), QStringLiteral("and 20 more."));
    EXPECT_FALSE(w->searching());
}

// A hundred thousand customers: the grid repaints once a block, not once a row, and the window
// answers while they come; closed during the search, it stops and goes at once.
TEST_F(QuickBooksChooserTest, AHundredThousandCustomersComeInBlocksAndCloseStopsTheSearch) {
    constexpr int Count = 100000;
    QStringList results;
    results.reserve(Count);
    // Six-digit padding makes the last name "Customer 099999", which the check below finds in the
    // last row.
    for (int i = 0; i < Count; ++i)
        results << QStringLiteral("CustomerName=Customer %1\nPhone=0412 %2")
                       .arg(i, 6, 10, QLatin1Char('0'))
                       .arg(i, 6, 10, QLatin1Char('0'));
    components.search.results = results;
    FrmChooseQBContact* w = openModeless();
    w->show();
    // Paint events only reach a window that is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Counts paint events on the grid's viewport and returns false so that painting still takes
    // place.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    w->VSFGQB()->viewport()->installEventFilter(&counter);
    int ticks = 0;
    // A zero-interval timer fires only when the event loop runs, so a tick count of at least one
    // shows that events were handled during the load.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    chooseCardType(w, 0);
    tick.stop();
    EXPECT_EQ(w->VSFGQB()->Rows(), Count + 1);
    EXPECT_EQ(w->VSFGQB()->TextMatrix(Count, 1), QStringLiteral("Customer 099999"));
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    // Once a block, a block being a twentieth of a second: however slow the machine, far fewer
    // repaints than rows, where a repaint a row made a hundred thousand.
    EXPECT_GE(counter.paints, 1);
    // With 100,000 rows the limit is 5,000 repaints.
    EXPECT_LE(counter.paints, Count / 20) << counter.paints;
    EXPECT_GE(ticks, 1);
    w->VSFGQB()->viewport()->removeEventFilter(&counter);

    // Closed by its Close button while the rows come: the search stops and the window goes.
    QPointer<FrmChooseQBContact> alive(w);
    // Fires at the first event handling inside the load, pressing Close while rows are still
    // arriving.
    QTimer::singleShot(0, w, [w] { w->Command9_Click(); });
    chooseCardType(w, 0);
    EXPECT_FALSE(w->isVisible());
    // Fewer rows than were found shows that the load stopped.
    EXPECT_LT(w->VSFGQB()->Rows(), Count + 1);
    // Runs pending deferred deletions so that the QPointer reads null once the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
}

TEST_F(QuickBooksChooserTest, UseButtonsMarkMobilesAndPickTheDigits) {
    // picked is nullptr where no pick is tried, and empty where the number is refused by name.
    const struct {
        const char* phone;
        bool enabled;
        const char* caption;
        bool bold;
        const char* picked;
    } cases[] = {
        // A mobile is marked however it was typed; the picked number is kept as the
        // account's country writes it.
        {"(04) 12 345 678", true, "Use #", true, "0412345678"},
        {"0412 345 678", true, "Use #", true, "0412345678"},
        {"04-1234-5678", true, "Use #", true, "0412345678"},
        {"+61 4 1234 5678", true, "Use #", true, "0412345678"},
        {"+61 412 345 678", true, "Use #", true, "0412345678"},
        {"(02) 9876 5432", true, "Use", false, "0298765432"},
        {"+61 (0)412 345 678", true, "Use #", true, "0412345678"},
        {"+64 21 123 4567", true, "Use #", true, "+64211234567"},
        {"+64 9 309 1234", true, "Use", false, "+6493091234"},
        // Not one number: refused by name, nothing picked (an empty pick below).
        {"0412 345 678 ext 99", true, "Use #", true, ""},
        {"(04) 1234 5678 x12", true, "Use #", true, ""},
        {"0412 345 678 / 0499 888 777", true, "Use #", true, ""},
        {"", false, "Use", false, nullptr},
    };
    FrmChooseQBContact* w = openModeless();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        // The same number goes in both Phone and AltPhone so that both buttons are checked alike;
        // the empty contact makes the row's name go with the phone.
        components.search.results = {aggregate({{"CustomerName", "Cal O'Neill"},
                                                {"ContactName", ""},
                                                {"Phone", c.phone},
                                                {"AltPhone", c.phone}})};
        client.sendList.clear();
        chooseCardType(w, 0);
        for (QPushButton* b : {w->Command2(), w->Command3()}) {
            EXPECT_EQ(b->isEnabled(), c.enabled);
            EXPECT_EQ(b->text(), QLatin1String(c.caption));
            EXPECT_EQ(b->font().bold(), c.bold);
        }
        if (!c.picked) continue;
        // The Contact box is empty, so the row's name goes with the phone.
        boxes.clear();
        w->Command2_Click();
        w->Command3_Click();
        // A refused number sends nothing and brings one box per click, each naming the number as
        // it was written.
        if (!*c.picked) {
            EXPECT_TRUE(client.sendList.isEmpty());
            ASSERT_EQ(boxes.prompts().size(), 2);
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String(c.phone)))
                << boxes.prompts()[0].toStdString();
            continue;
        }
        // Digits, a space, the character of code 23, a space, then the row's name, and the same
        // entry once for each button.
        const QString entry = QLatin1String(c.picked) + QStringLiteral(" ") + QChar(23) +
                              QStringLiteral(" Cal O'Neill");
        EXPECT_EQ(client.sendList, (QStringList{entry, entry}));
    }
}

TEST_F(QuickBooksChooserTest, EachPickModeReachesItsWindow) {
    components.search.results = {aggregate(
        {{"CustomerName", "Ann's Bakery"}, {"ContactName", "Ann"}, {"Phone", "0412 345 678"}})};
    // The message builder.
    FrmChooseQBContact::AAAChoose4SendList();
    auto* w = platform::ui::Forms::loadedOrNull<FrmChooseQBContact>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    chooseCardType(w, 0);
    // A typed contact replaces the row's own contact, sent with its outer spaces trimmed.
    w->Text(1)->setText(QStringLiteral("  Ann Smith "));
    w->Command2_Click();
    ASSERT_EQ(client.supplied.size(), 1);
    EXPECT_EQ(client.supplied[0].first, QStringLiteral("0412345678"));
    EXPECT_EQ(client.supplied[0].second, QStringLiteral("Ann Smith"));
    // In this mode the pick is supplied to the message builder and never reaches the send list.
    EXPECT_TRUE(client.sendList.isEmpty());
    w->Command9_Click();
    // Runs pending deferred deletions so the closed window is unloaded before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());

    // A group: asked first, modal, the member saved and the group reloaded after each pick
    // and once more when the chooser closes. The question defaults to No, since the reload
    // clears the user's ticks: its default answer (a stray Enter) opens nothing.
    MListsGeneral::CreateGroupTable(5);
    boxes.clear();
    accounting::AddGroupMembersFromLinkedProgram(accounting::LinkModeQuickBooks, 5);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.prompts().value(0),
              QStringLiteral("NB Continuing will cause the contact list to reload\r\nwhich will "
                             "clear any changes you have made to the 'Include' status.\r\n\r\n"
                             "Continue?"));
    // The low three bits hold the button set; the default-button bit is checked separately.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::YesNo);
    EXPECT_EQ(boxes.shown()[0].flags & platform::ui::DefaultButton2, platform::ui::DefaultButton2);
    // The first call scripts no answer, so the default No is taken and no chooser opens.
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
    bool modal = false;
    accttest::whenModal<FrmChooseQBContact>([&](FrmChooseQBContact* g) {
        modal = true;
        EXPECT_EQ(g->pickMode(), accounting::PickMode::Group);
        EXPECT_EQ(g->targetGroup(), 5);
        chooseCardType(g, 0);
        g->Command2_Click();
        g->Command9_Click();
    });
    boxes.answer(platform::ui::Yes);
    accounting::AddGroupMembersFromLinkedProgram(accounting::LinkModeQuickBooks, 5);
    EXPECT_TRUE(modal);
    // Two refreshes, one for the single pick and one for the close.
    EXPECT_EQ(client.refreshes, 2);
    EXPECT_EQ(groupMembers(5), QStringList{QStringLiteral("Ann|0412345678|QB Contact||||")});
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());

    // The main window's recipient list; the pane never opens QuickBooks.
    EXPECT_FALSE(accounting::OpenLinkedProgramPane(accounting::LinkModeQuickBooks));
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
    w = openModeless();
    // Opened on its own, the chooser serves the main window's recipient list.
    EXPECT_EQ(w->pickMode(), accounting::PickMode::RecipientList);
    chooseCardType(w, 0);
    w->Command2_Click();
    EXPECT_EQ(client.sendList, QStringList{accounting::SendListEntry(QStringLiteral("0412345678"),
                                                                     QStringLiteral("Ann"))});
}

TEST_F(QuickBooksChooserTest, SearchErrorsOfferAbortRetryIgnore) {
    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate({{"CustomerName", "Zed"}})};
    // Retry: the second attempt goes through.
    components.search.searchError =
        platform::RuntimeError(1008, QStringLiteral("QuickBooks is busy."));
    // The first search throws; on the second the hook clears the error before the check, so the
    // retry succeeds.
    components.search.duringSearch = [this] {
        if (components.search.searches == 2) components.search.searchError.reset();
    };
    boxes.answer(platform::ui::Retry);
    chooseCardType(w, 0);
    // The prompt reads "Error", the component's text, then "No." and the error number.
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Error QuickBooks is busy. No. 1008")});
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    EXPECT_EQ(components.search.searches, 2);
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("Zed")});

    // Abort: the search ends, the label goes and the window stays usable.
    components.search.searchError =
        platform::RuntimeError(1008, QStringLiteral("QuickBooks is busy."));
    // Without the hook every attempt fails, so only Abort can end the search.
    components.search.duringSearch = {};
    boxes.clear();
    boxes.answer(platform::ui::Abort);
    chooseCardType(w, 1);
    EXPECT_EQ(boxes.prompts().size(), 1);
    EXPECT_FALSE(w->LblLoadingMessage()->isVisible());
    EXPECT_FALSE(w->searching());
    // No wait cursor is left behind after the abort.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w->VSFGQB()->Rows(), 1);
}

TEST_F(QuickBooksChooserTest, ASecondSearchWhileOneRunsIsRefused) {
    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate({{"VendorName", "V"}})};
    // Acts only during the first search, trying to start an employee search and a status search
    // while it runs.
    components.search.duringSearch = [&] {
        if (components.search.searches > 1) return;
        // The user clicks another card type and the status list while QuickBooks answers.
        chooseCardType(w, 2);
        w->CboActive()->setCurrentIndex(1);
        emit w->CboActive()->activated(1);
    };
    chooseCardType(w, 1);
    // Neither request made during the search reached Search.
    EXPECT_EQ(components.search.searches, 1);
    // The grid holds the vendor results of the search that ran.
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("V")});
    EXPECT_FALSE(w->searching());
}

// The words shown while the list loads read over the list: their letters stand out from what
// is drawn behind them, a second search's too (the rows of the first are gone by then).
TEST_F(QuickBooksChooserTest, TheLoadingWordsReadOverTheList) {
    FrmChooseQBContact* w = openModeless();
    // Forty rows, so the grid has rows drawn behind the label while the first search runs.
    for (int i = 0; i < 40; ++i)
        components.search.results << aggregate(
            {{"CustomerName", qPrintable(QStringLiteral("Patient %1").arg(i))}});
    std::vector<double> seen;
    // Runs while the label is up, measuring the grid's image under the label.
    components.search.duringSearch = [&] {
        QLabel* label = w->LblLoadingMessage();
        ASSERT_TRUE(label->isVisible());
        const QImage shot = w->VSFGQB()->grab().toImage();
        QHash<QRgb, int> count;
        // Only the pixels under the label that are inside the grab are counted.
        const QRect r = label->geometry() & shot.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) ++count[shot.pixel(x, y)];
        // The most frequent colour under the label is taken as the colour behind the letters;
        // count.value gives 0 for a missing key, so the starting pick of 0 is simply replaced.
        QRgb behind = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > count.value(behind)) behind = it.key();
        // Starts at 1, the ratio of a colour with itself, and keeps the highest ratio any colour
        // in the area reaches against the background.
        double best = 1;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            best = std::max(best, testsupport::contrastRatio(QColor(it.key()), QColor(behind)));
        seen.push_back(best);
    };
    chooseCardType(w, 0);
    chooseCardType(w, 0);
    ASSERT_EQ(seen.size(), 2u);
    // Each of the two searches must reach at least 4.5.
    for (const double c : seen) EXPECT_GE(c, 4.5);
}

// The chooser wears the skin the main window wears, and none when it wears none.
TEST_F(QuickBooksChooserTest, TheChooserWearsTheSkin) {
    for (const bool skinned : {true, false}) {
        SCOPED_TRACE(skinned ? "skin" : "no skin");
        // The skin flag and sheet are set before the chooser opens, so it reads them as it builds.
        mainwindow::SkinApplied() = skinned;
        mainwindow::SkinSheet() =
            skinned ? QStringLiteral("QDialog { background-color: #2a5599; }") : QString();
        FrmChooseQBContact* w = openModeless();
        const QImage shot = w->grab().toImage();
        // The window's corner, where no control is.
        const QColor corner(shot.pixel(2, shot.height() - 3));
        EXPECT_EQ(corner == QColor(0x2a, 0x55, 0x99), skinned) << corner.name().toStdString();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Restored so that later tests find no skin.
    mainwindow::SkinApplied() = false;
    mainwindow::SkinSheet().clear();
}

TEST_F(QuickBooksChooserTest, ClosingDuringASearchWaitsForItToEnd) {
    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate({{"VendorName", "V1"}}),
                                 aggregate({{"VendorName", "V2"}})};
    // Closing from inside the search hides the window at once, and it is unloaded only after the
    // search has returned.
    components.search.duringSearch = [&] { w->close(); };
    chooseCardType(w, 1);
    EXPECT_FALSE(w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
}

TEST_F(QuickBooksChooserTest, TheStatusListSearchesOnlyOnceACardTypeIsChosen) {
    FrmChooseQBContact* w = openModeless();
    const QStringList items{w->CboActive()->itemText(0), w->CboActive()->itemText(1),
                            w->CboActive()->itemText(2)};
    EXPECT_EQ(items, (QStringList{QStringLiteral("Active"), QStringLiteral("All"),
                                  QStringLiteral("InActive")}));
    // Choosing a status before any card type starts no search.
    w->CboActive()->setCurrentIndex(2);
    emit w->CboActive()->activated(2);
    EXPECT_EQ(components.search.searches, 0);
    chooseCardType(w, 0);
    // Status index 2 is sent as 2, while index 1 below is sent as 3.
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("ActiveStatus=2")));
    components.search.log.clear();
    w->CboActive()->setCurrentIndex(1);
    emit w->CboActive()->activated(1);
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("ActiveStatus=3")));
    // The name box is empty, so the name is sent empty.
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("NameStartsWith=")));
    // Once a card type is chosen, each status change searches again.
    EXPECT_EQ(components.search.searches, 2);
}

TEST_F(QuickBooksChooserTest, WithoutAStoredConnectionTheWindowSaysHowToSetOneUpAndStillOpens) {
    accounting::ClearQuickBooksConnection();
    FrmChooseQBContact* w = openModeless();
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The box is shown with the Critical style.
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::Critical);
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("No connection to QuickBooks specified.\r\n\r\nPlease go to Setup, "
                             "choose the TAB 'Other Options'\r\nClick the button' Setup "
                             "QuickBooks Connection'\r\nto establish your connection to "
                             "QuickBooks"));
    EXPECT_TRUE(w->isVisible());
    chooseCardType(w, 0);
    // contains matches whole entries, so the search still runs, with an empty connection string.
    EXPECT_TRUE(components.search.log.contains(QStringLiteral("QBConnectionString=")));
}

// Mobiles are those of their own country's numbering, and a "+" before a country code stays.
TEST(PhoneNumberTrim, KeepsDigitsAndOnRequestOnlyMobiles) {
    // Each case gives a country zone, a text, the result for any number, and the result when only
    // mobiles are kept.
    const struct {
        const char* zone;
        const char* in;
        const char* any;
        const char* mobile;
    } cases[] = {
        {"61", "(04) 12 345 678", "0412345678", "0412345678"},
        // A text the reading refuses is kept as written: written as one number, it is listed
        // among the mobiles for the pick to name it.
        {"61", "0412-345-67", "0412-345-67", "0412-345-67"},
        {"61", "+61 412 345 678", "+61412345678", "+61412345678"},
        {"61", "+64 21 123 4567", "+64211234567", "+64211234567"},
        {"61", "02 9876 5432", "0298765432", ""},
        {"61", "n/a", "", ""},
        {"61", "", "", ""},
        {"65", "8123 4567", "81234567", "81234567"},
        {"65", "6123 4567", "61234567", ""},
        {"64", "021 123 4567", "0211234567", "0211234567"},
        // Digits run together would be another mobile: +64 21 1234 5679, +7 911 123 4560.
        {"64", "021 123 4567 x9", "021 123 4567 x9", "021 123 4567 x9"},
        {"44", "7911123456.0", "07911123456", "07911123456"},
        {"64", "211234567.0", "0211234567", "0211234567"},
        {"65", "0091 81234 56789", "0091 81234 56789", "0091 81234 56789"},
        {"", "021 123 4567", "021 123 4567", "021 123 4567"},
        {"", "+64 21 123 4567", "+64211234567", "+64211234567"},
    };
    for (const auto& c : cases) {
        // The zone is set on the current account before each case and cleared after the loop.
        MSMS::CurrentAccount().CountryZone = QString::fromLatin1(c.zone);
        // False keeps any number and true keeps only mobiles; where the text is kept as written,
        // both give it unchanged.
        EXPECT_EQ(accounting::PhoneNumberTrim(QString::fromUtf8(c.in), false), QLatin1String(c.any))
            << c.in;
        EXPECT_EQ(accounting::PhoneNumberTrim(QString::fromUtf8(c.in), true),
                  QLatin1String(c.mobile))
            << c.in;
    }
    MSMS::CurrentAccount().CountryZone.clear();
}

TEST(NotBuiltClient, EachHookSaysWhichWindowIsMissingWithoutHoldingUpTheChooser) {
    accounting::NotBuiltClient c;
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { c.AAAAdd2Send2List(QStringLiteral("0412345678"), 0); },
         "The main window's recipient list is not built yet."},
        {[&] { c.aaaRefreshListDisplayed(); }, "The group window is not built yet."},
        {[&] { c.AAASupplyDetails(QStringLiteral("0412"), QStringLiteral("A")); },
         "The message builder is not built yet."},
    };
    for (const auto& k : cases) {
        // Each hook shows a box named "notBuiltBox", found either as a child of the application or
        // among the top-level widgets.
        k.call();
        auto* box = qApp->findChild<QMessageBox*>(QStringLiteral("notBuiltBox"));
        if (!box)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("notBuiltBox"))
                    box = static_cast<QMessageBox*>(top);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        // Not modal, so the chooser is not held up while the box is open.
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->text(), QLatin1String(k.text));
    }
}

}  // namespace

namespace {

TEST_F(QuickBooksChooserTest, WindowsShowEveryControlWhole) {
    // The setup window is checked first, then the chooser with a row listed so that its detail
    // controls hold text.
    testsupport::expectControlsShown(platform::ui::Forms::instance<frmQBSetup>());
    FrmChooseQBContact* w = openModeless();
    components.search.results = {
        aggregate({{"CustomerName", "Adams Dental"}, {"Phone", "0412 345 678"}})};
    chooseCardType(w, 0);
    testsupport::expectControlsShown(w);
}

}  // namespace

namespace {

TEST_F(QuickBooksChooserTest, AGroupTakesOverAChooserOpenForTheMainWindow) {
    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate({{"CustomerName", "Ann"}, {"Phone", "0412 345 678"}})};
    chooseCardType(w, 0);
    MListsGeneral::CreateGroupTable(3);
    bool modal = false;
    accttest::whenModal<FrmChooseQBContact>([&](FrmChooseQBContact* g) {
        modal = true;
        // A chooser already open for the main window is taken over for the group, keeping its
        // heading plus one row.
        EXPECT_EQ(g, w);  // the same window, its list kept
        EXPECT_TRUE(g->isModal());
        EXPECT_EQ(g->VSFGQB()->Rows(), 2);
        g->Command2_Click();
        g->Command9_Click();
    });
    FrmChooseQBContact::AAAChooseGroupEntries(3);
    EXPECT_TRUE(modal);
    EXPECT_EQ(groupMembers(3), QStringList{QStringLiteral("Ann|0412345678|QB Contact||||")});
    // The pick went to the group and never to the main window's list.
    EXPECT_TRUE(client.sendList.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
}

}  // namespace

namespace {

QString spokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    // Returns a marker text when the widget has no accessible interface, so the checks fail with a
    // readable value.
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

TEST_F(QuickBooksChooserTest, AScreenReaderNamesEachBoxAndThePhoneEachUseButtonTakes) {
    frmQBSetup* setup = platform::ui::Forms::instance<frmQBSetup>();
    setup->show();
    EXPECT_EQ(spokenName(setup->txtDatabase()), QStringLiteral("QuickBooks Company File"));
    EXPECT_EQ(spokenName(setup->txtResult()), QStringLiteral("Connection Test Result"));
    testsupport::expectNamedControls(setup);
    // Clears the setup window before the chooser is opened.
    forget();

    FrmChooseQBContact* w = openModeless();
    components.search.results = {aggregate(
        {{"CustomerName", "Cal"}, {"Phone", "0412 345 678"}, {"AltPhone", "(02) 9876 5432"}})};
    chooseCardType(w, 0);
    // The captions stay as they were; the names say which phone, and the mobile mark.
    EXPECT_EQ(w->Command2()->text(), QStringLiteral("Use #"));
    EXPECT_EQ(w->Command3()->text(), QStringLiteral("Use"));
    // The accessible names say which phone each button takes, and the first adds that the number
    // is a mobile.
    EXPECT_EQ(spokenName(w->Command2()), QStringLiteral("Use Phone, a mobile"));
    EXPECT_EQ(spokenName(w->Command3()), QStringLiteral("Use Alt Phone"));
    testsupport::expectNamedControls(w);
}

// The card types chosen by keyboard and mouse on the shown window, reached by Tab from the
// name: each new choice searches once, a click on the chosen type searches again, and the focus
// alone searches nothing.
TEST_F(QuickBooksChooserTest, ACardTypeChosenByTheKeyboardSearchesAsAClickDoes) {
    using Step = std::function<void(QListWidget*)>;
    // A step that presses one key on the card-type list.
    const auto key = [](Qt::Key k) { return Step([k](QListWidget* l) { QTest::keyClick(l, k); }); };
    // A step that clicks the centre of a row's item, in viewport coordinates.
    const auto click = [](int row) {
        return Step([row](QListWidget* l) {
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                              l->visualItemRect(l->item(row)).center());
        });
    };
    // The log entries each card type's search writes.
    const QString customer = QStringLiteral("QueryType=12");
    const QString vendor = QStringLiteral("QueryType=1");
    const QString employee = QStringLiteral("QueryType=2");
    const struct {
        const char* name;
        std::vector<Step> steps;
        QStringList searched;
        std::vector<Step> duringTheSearch = {};  // her steps while the first search runs
        // -2 leaves the chosen row unchecked.
        int chosen = -2;                         // the type the list shows chosen after
    } cases[] = {
        {"the focus alone", {}, {}},
        {"Down", {key(Qt::Key_Down)}, {vendor}},
        {"Down, Down, Up",
         {key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Up)},
         {vendor, employee, vendor}},
        {"End, Home", {key(Qt::Key_End), key(Qt::Key_Home)}, {employee, customer}},
        {"a type's first letter", {key(Qt::Key_E)}, {employee}},
        {"a click on a type", {click(2)}, {employee}},
        {"Down, then a click on the type chosen", {key(Qt::Key_Down), click(1)}, {vendor, vendor}},
        {"a click, then Down", {click(0), key(Qt::Key_Down)}, {customer, vendor}},
        // The running search keeps its type: the list takes no new choice until it ends.
        {"Down, and Down again while it searches",
         {key(Qt::Key_Down)},
         {vendor},
         {key(Qt::Key_Down)},
         1},
        {"a click, and another while it searches", {click(1)}, {vendor}, {click(2)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script each case, so the log and counters start empty.
        components.search = {};
        FrmChooseQBContact* w = openModeless();
        // Runs the case's extra steps only during the first search.
        components.search.duringSearch = [&] {
            if (components.search.searches == 1)
                for (const Step& step : c.duringTheSearch) step(w->QBCardType());
        };
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        w->TxtQBName()->setFocus(Qt::OtherFocusReason);
        // Tab from the name box moves focus to the list; the "the focus alone" case shows that
        // this search nothing.
        QTest::keyClick(w->TxtQBName(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w->QBCardType());
        for (const Step& step : c.steps) step(w->QBCardType());
        // One QueryType entry is written per search, in order.
        QStringList searched;
        for (const QString& entry : components.search.log)
            if (entry.startsWith(QLatin1String("QueryType="))) searched.append(entry);
        EXPECT_EQ(searched, c.searched);
        EXPECT_EQ(components.search.searches, c.searched.size());
        if (c.chosen != -2) {
            // The list still shows the running search's type, vendor at row 1, as chosen, with
            // only that row selected.
            EXPECT_EQ(w->QBCardType()->currentRow(), c.chosen);
            ASSERT_EQ(w->QBCardType()->selectedItems().size(), 1);
            EXPECT_EQ(w->QBCardType()->row(w->QBCardType()->selectedItems()[0]), c.chosen);
        }
        forget();
    }
}

}  // namespace
