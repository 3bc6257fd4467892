/*
 * Tests for the setup pane's linked-program list, its Kiv panel and the pickup character set box.
 * Each test loads the main window through the fixture's load(), changes one control, and then
 * checks the stored setting, the program-wide mode getters and the command bar controls that
 * follow from that choice. Choices are written to the settings as they are made, so
 * SettingsChanged stays false throughout. Stubs installed through basGeneral::SetFolderPicker
 * stand in for the folder browser.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "client/contacts/seams.h"
#include "client/records/basGeneral.h"
#include "client/reminders/pickupfile.h"
#include "client/setuppane/kivpanel.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/ui/ribbon.h"
#include "setuptest.h"

using namespace setuptest;
namespace ui = platform::ui;

namespace {

class LinkedProgramTest : public SetupFixture {
protected:
    // Clears any folder picker stub a test installed so that it cannot answer for the next test.
    ~LinkedProgramTest() override { basGeneral::SetFolderPicker({}); }

    void choose(frmSMSClient* w, const char* entry) {
        // Matches the whole text exactly and asserts one hit, so a missing or duplicated entry
        // fails with its name; the assert returns from choose only, not from the test.
        const auto found = w->LstLink->findItems(QString::fromLatin1(entry), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << entry;
        w->LstLink->setCurrentItem(found.front());
    }
    static ui::CommandBarControl* tab(frmSMSClient* w) {
        return w->CommandBars1->FindControl(25, true);
    }
    static bool openPracticeShown(frmSMSClient* w) {
        return w->CommandBars1->FindControl(1700, true)->Visible();
    }
    static QString stored(const char* key) {
        return mainwindowtest::setting(QStringLiteral("Options"), QString::fromLatin1(key));
    }
};

}  // namespace

TEST_F(LinkedProgramTest, ListOffersTheNineProgramsInItsOrderWithTheirModes) {
    frmSMSClient* w = load();
    const std::span<const setuppane::LinkedProgram> rows = setuppane::LinkedPrograms();
    ASSERT_EQ(rows.size(), 9u);
    ASSERT_EQ(w->LstLink->count(), 9);
    EXPECT_EQ(w->LstLink->currentRow(), 0);  // the stored "0" chose "No Link" at load
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].entry);
        EXPECT_EQ(w->LstLink->item(i)->text(), QString::fromLatin1(rows[i].entry));
        EXPECT_EQ(w->LstLink->item(i)->data(Qt::UserRole).toInt(), rows[i].mode);
        // Selecting a row stores its mode at once. The checks that follow show that the QB setup
        // button appears only for mode 7, the group found by id 1700 only for mode 5, and style 3
        // with icon 9901 only for mode 8.
        w->LstLink->setCurrentRow(i);
        EXPECT_EQ(stored("Link"), QString::number(rows[i].mode));
        EXPECT_EQ(mainwindow::LinkMode(), rows[i].mode);
        EXPECT_EQ(mainwindow::AppliedLinkMode(), rows[i].mode);
        EXPECT_EQ(tab(w)->Caption(), QString::fromLatin1(rows[i].caption));
        EXPECT_EQ(pane(w).CmndQBSetup->isHidden(), rows[i].mode != 7);
        EXPECT_EQ(openPracticeShown(w), rows[i].mode == 5);
        EXPECT_EQ(tab(w)->Style(), rows[i].mode == 8 ? 3 : 1);
        EXPECT_EQ(tab(w)->IconId(), rows[i].mode == 8 ? 9901 : 0);
    }
    EXPECT_FALSE(w->CommandBars1->icon(9901).isNull());
    // Stays false because every choice was already stored as it was made.
    EXPECT_FALSE(w->SettingsChanged);
}

TEST_F(LinkedProgramTest, OpenPracticeGroupGoesWhenAnotherProgramFollows) {
    frmSMSClient* w = load();
    choose(w, "Open Practice");
    EXPECT_TRUE(openPracticeShown(w));
    EXPECT_EQ(tab(w)->Caption(), QStringLiteral(" "));
    choose(w, "Front Desk");
    EXPECT_FALSE(openPracticeShown(w));
    EXPECT_EQ(tab(w)->Caption(), QStringLiteral(" Front Desk "));
    // HearAid and then No Link leave a blank caption and no icon, so nothing from an earlier
    // choice lingers on the tab.
    choose(w, "HearAid");
    choose(w, "No Link");
    EXPECT_EQ(tab(w)->Caption(), QStringLiteral(" "));
    EXPECT_EQ(tab(w)->IconId(), 0);
}

// A stored "9" matches no row, so nothing is selected. LinkMode reports the stored 9 while the
// applied mode stays 0, and the stored value is not overwritten.
TEST_F(LinkedProgramTest, AStoredModeOutsideTheListSelectsNothingAndLeavesTheAppliedMode) {
    mainwindowtest::saveSetting(QStringLiteral("Options"), QStringLiteral("Link"),
                                QStringLiteral("9"));
    frmSMSClient* w = load();
    EXPECT_EQ(w->LstLink->currentRow(), -1);
    EXPECT_EQ(mainwindow::LinkMode(), 9);
    EXPECT_EQ(mainwindow::AppliedLinkMode(), 0);
    EXPECT_EQ(tab(w)->Caption(), QString());
    EXPECT_EQ(stored("Link"), QStringLiteral("9"));
}

TEST_F(LinkedProgramTest, GroupAndBuilderWindowsReadTheProgramLastApplied) {
    frmSMSClient* w = load();
    choose(w, "MYOB");
    // contacts::LinkMode follows each choice: MYOB gives 4, Quick Books 7 and No Link 0.
    EXPECT_EQ(contacts::LinkMode(), 4);
    choose(w, "Quick Books");
    EXPECT_EQ(contacts::LinkMode(), 7);
    choose(w, "No Link");
    EXPECT_EQ(contacts::LinkMode(), 0);
    choose(w, "MYOB");
    // The program-wide copy outlives the window.
    w->Form_Unload();
    // Runs the pending deleteLater deletions so the window is really destroyed before the
    // program-wide copy is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(contacts::LinkMode(), 4);
}

TEST_F(LinkedProgramTest, StoredSqlSwitchIsShownAndStoredAgainWhenChanged) {
    mainwindowtest::saveSetting(QStringLiteral("Options"), QStringLiteral("KivEnteprise"),
                                QStringLiteral("1"));
    frmSMSClient* w = load();
    auto& kiv = pane(w).kivPanel();
    EXPECT_TRUE(kiv.ChkKivEnterprise->isChecked());
    // The stored "1" showed as checked, so one click unchecks the box and stores "0" straight
    // away.
    kiv.ChkKivEnterprise->click();
    EXPECT_EQ(stored("KivEnteprise"), QStringLiteral("0"));
    EXPECT_FALSE(w->SettingsChanged);
}

TEST_F(LinkedProgramTest, ClientChooserWithoutADatabaseAsksForTheFolderFirst) {
    QStringList titles;
    QString picked = QStringLiteral("/srv/kiv/data/");
    // The stub records each title it is asked with and returns whatever picked holds at the time,
    // so clearing picked later acts as a cancel.
    basGeneral::SetFolderPicker([&](QWidget*, const QString& title) {
        titles << title;
        return picked;
    });
    frmSMSClient* w = load();
    auto& kiv = pane(w).kivPanel();
    EXPECT_EQ(kiv.LblKivDatabase->text(), QStringLiteral("No Database Selected"));
    kiv.btnChooseKivClient->click();
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Please select the Kiv working folder.")});
    EXPECT_EQ(titles, QStringList{QStringLiteral("Select the Kiv working folder.")});
    // The stored path has lost its trailing slash: "/srv/kiv/data/" becomes "/srv/kiv/data".
    EXPECT_EQ(platform::settings::GetSetting(QCoreApplication::applicationName(),
                                             QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder")),
              QStringLiteral("/srv/kiv/data"));
    // setup.calls records the side-panel refreshes; one "KivList" call follows the first choice.
    EXPECT_EQ(setup.calls, QStringList{QStringLiteral("KivList")});

    // A cancelled browser stores nothing; the side panel is refreshed anyway.
    picked.clear();
    kiv.BtnKivDatabase->click();
    EXPECT_EQ(platform::settings::GetSetting(QCoreApplication::applicationName(),
                                             QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder")),
              QStringLiteral("/srv/kiv/data"));
    // A second refresh is recorded even though the cancelled browser stored nothing.
    EXPECT_EQ(setup.calls.size(), 2);
}

// The character set of the linked program's message files is chosen beside it and stored at
// once; the pickup then reads the program's accented letters as it wrote them, and with
// Windows chosen again names the record rather than sending punctuation in their place.
TEST_F(LinkedProgramTest, CharacterSetOfTheMessageFilesIsChosenBesideTheProgramAndRead) {
    frmSMSClient* w = load();
    QComboBox* box = pane(w).CmbPickupCodePage;
    const std::span<const setuppane::PickupCodePageChoice> rows =
        setuppane::PickupCodePageChoices();
    ASSERT_EQ(box->count(), int(rows.size()));
    EXPECT_EQ(box->currentIndex(), 0);  // nothing stored: Windows-1252
    EXPECT_EQ(box->currentText(), QStringLiteral("Windows (Western European)"));
    const QString text = QStringLiteral("Caf\u00e9 d\u00e9j\u00e0 vu, Gr\u00fc\u00dfe");
    const QString path = folder.file(QStringLiteral("SilentSend1.csv"));
    const auto storedSet = [] {
        return mainwindowtest::setting(QStringLiteral("ExternalApp"), QStringLiteral("CodePage"));
    };
    // Walks from the last row upward, so every choice after the first is made by one Up key from
    // the entry below.
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QString name = QString::fromLatin1(rows[i].name);
        SCOPED_TRACE(rows[i].entry);
        // Chosen by keyboard, as she would: Up from the entry below.
        box->setFocus();
        // Only the first choice is set directly, because no entry lies below it to press Up from.
        if (i == int(rows.size()) - 1)
            box->setCurrentIndex(i);
        else
            QTest::keyClick(box, Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), i);
        EXPECT_EQ(storedSet(), name);
        EXPECT_EQ(reminders::PickupCodePage(), name.toLatin1());
        // A row with an empty name stores an empty value, and no file is written or read for it.
        if (name.isEmpty()) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes one CRLF-ended record whose quoted message is encoded in the row's set; the read
        // must give back the same text.
        f.write(testsupport::InCharacterSet(rows[i].name,
                                            QStringLiteral("A1,0412000001,Ann,,\"%1\"\r\n").arg(text)));
        f.close();
        const reminders::PickupFile read = reminders::ReadPickupFile(path, QStringLiteral("x"));
        // On failure, the reasons the read stopped are joined with '/' and printed.
        ASSERT_EQ(read.records.size(), 1u) << read.stopped.join(u'/').toStdString();
        EXPECT_EQ(read.records[0].message, text);
    }
    // Windows again: the last file (CP850) is named, not read as punctuation.
    const reminders::PickupFile refused = reminders::ReadPickupFile(path, QStringLiteral("x"));
    // The file from the previous iteration stays in place, so reading it with the Windows choice
    // gives no record and a single reason.
    EXPECT_TRUE(refused.records.empty());
    ASSERT_EQ(refused.stopped.size(), 1);
    EXPECT_TRUE(refused.stopped[0].contains(QStringLiteral("DOS or Mac character set")));
    EXPECT_FALSE(w->SettingsChanged);
}

// A set stored by hand is shown by its name, or as the entry it names in another case, and
// loading the window does not store anything in its place.
TEST_F(LinkedProgramTest, ACharacterSetStoredByHandIsShownAndKept) {
    // cp850 is shown as the list entry it names under another case, while ISO-8859-15, which
    // matches no entry, is shown as written.
    const struct {
        const char* stored;
        const char* shown;
    } rows[] = {{"cp850", "DOS (Western European, 850)"}, {"ISO-8859-15", "ISO-8859-15"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        mainwindowtest::saveSetting(QStringLiteral("ExternalApp"), QStringLiteral("CodePage"),
                                    QLatin1String(row.stored));
        frmSMSClient* w = load();
        EXPECT_EQ(pane(w).CmbPickupCodePage->currentText(), QLatin1String(row.shown));
        EXPECT_EQ(mainwindowtest::setting(QStringLiteral("ExternalApp"),
                                          QStringLiteral("CodePage")),
                  QLatin1String(row.stored));
        // Unloads the window and flushes its deletion so that the next row's load() builds a fresh
        // window from the newly stored value.
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
