#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "client/contacts/seams.h"
#include "client/records/basGeneral.h"
#include "client/setuppane/kivpanel.h"
#include "platform/ui/ribbon.h"
#include "setuptest.h"

using namespace setuptest;
namespace ui = platform::ui;

namespace {

class LinkedProgramTest : public SetupFixture {
protected:
    ~LinkedProgramTest() override { basGeneral::SetFolderPicker({}); }

    void choose(frmSMSClient* w, const char* entry) {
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
    choose(w, "HearAid");
    choose(w, "No Link");
    EXPECT_EQ(tab(w)->Caption(), QStringLiteral(" "));
    EXPECT_EQ(tab(w)->IconId(), 0);
}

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
    EXPECT_EQ(contacts::LinkMode(), 4);
    choose(w, "Quick Books");
    EXPECT_EQ(contacts::LinkMode(), 7);
    choose(w, "No Link");
    EXPECT_EQ(contacts::LinkMode(), 0);
    choose(w, "MYOB");
    // The program-wide copy outlives the window.
    w->Form_Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(contacts::LinkMode(), 4);
}

TEST_F(LinkedProgramTest, StoredSqlSwitchIsShownAndStoredAgainWhenChanged) {
    mainwindowtest::saveSetting(QStringLiteral("Options"), QStringLiteral("KivEnteprise"),
                                QStringLiteral("1"));
    frmSMSClient* w = load();
    auto& kiv = pane(w).kivPanel();
    EXPECT_TRUE(kiv.ChkKivEnterprise->isChecked());
    kiv.ChkKivEnterprise->click();
    EXPECT_EQ(stored("KivEnteprise"), QStringLiteral("0"));
    EXPECT_FALSE(w->SettingsChanged);
}

TEST_F(LinkedProgramTest, ClientChooserWithoutADatabaseAsksForTheFolderFirst) {
    QStringList titles;
    QString picked = QStringLiteral("/srv/kiv/data/");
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
    EXPECT_EQ(platform::settings::GetSetting(QCoreApplication::applicationName(),
                                             QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder")),
              QStringLiteral("/srv/kiv/data"));
    EXPECT_EQ(setup.calls, QStringList{QStringLiteral("KivList")});

    // A cancelled browser stores nothing; the side panel is refreshed anyway.
    picked.clear();
    kiv.BtnKivDatabase->click();
    EXPECT_EQ(platform::settings::GetSetting(QCoreApplication::applicationName(),
                                             QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder")),
              QStringLiteral("/srv/kiv/data"));
    EXPECT_EQ(setup.calls.size(), 2);
}
