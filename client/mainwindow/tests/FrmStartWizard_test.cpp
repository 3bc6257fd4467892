#include "client/mainwindow/FrmStartWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/phonetext.h"
#include "mycontrols/integerctrlm.h"
#include "platform/testsupport/shownwindow.h"
#include "setuptest.h"

using namespace setuptest;
namespace ui = platform::ui;

namespace {

class StartWizardTest : public SetupFixture {
protected:
    FrmStartWizard* open() {
        mainwindow::OtherParts::Real().AAAQuickSetup();
        return ui::Forms::loadedOrNull<FrmStartWizard>();
    }
    static bool topmost(QWidget* w) { return w->windowFlags() & Qt::WindowStaysOnTopHint; }
};

}  // namespace

TEST_F(StartWizardTest, OpeningItMarksItDoneShowsTheAccountSetupPageAndStaysOnTop) {
    save(QStringLiteral("Wizard"), QStringLiteral("False"));
    load();  // the load opens it by itself
    auto* wizard = ui::Forms::loadedOrNull<FrmStartWizard>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(stored(QStringLiteral("Wizard")), QStringLiteral("True"));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(wizard->Check1->isChecked());
    EXPECT_FALSE(wizard->Check1->isEnabled());
    EXPECT_TRUE(topmost(wizard));
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Getting Started Wizard"));
    // A second opener gets the same window in its quick-setup view.
    EXPECT_EQ(open(), wizard);
    EXPECT_TRUE(wizard->Frame2->isVisible());
    testsupport::expectControlsShown(wizard);
}

// As shipped, or with the code cleared, the site has no country: the start asks for it, offering
// the one the system's time zone or locale names, and a New Zealand clinic's "021 123 4567" is
// then New Zealand's, never sent to Australia.
TEST_F(StartWizardTest, AStartWithoutTheSitesCountryAsksForItAndReadsNumbersAsItsOwn) {
    save(QStringLiteral("CountryZone"), QString());
    frmSMSClient* w = load();
    EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QString());
    EXPECT_EQ(MSMS::ReadAccountPhone(QStringLiteral("021 123 4567")).digits, QString());
    auto* wizard = ui::Forms::loadedOrNull<FrmStartWizard>();
    ASSERT_NE(wizard, nullptr) << "the start did not ask for the country";
    EXPECT_TRUE(wizard->CboCountry->isVisible());
    EXPECT_EQ(wizard->CboCountry->currentData().toString(),
              records::OfferedZone(QTimeZone::systemTimeZone().territory(),
                                   QLocale::system().territory()));
    EXPECT_EQ(pane(w).LblCountry->text(), QStringLiteral("not chosen: you will be asked"));

    // Ok without a country asks again and keeps the window.
    wizard->CboCountry->setCurrentIndex(-1);
    boxes.clear();
    wizard->BtnOk->click();
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QLatin1String("Please choose your country")));
    EXPECT_TRUE(ui::Forms::isLoaded<FrmStartWizard>());

    wizard->CboCountry->setCurrentIndex(wizard->CboCountry->findData(QStringLiteral("64")));
    wizard->BtnOk->click();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
    EXPECT_EQ(stored(QStringLiteral("CountryZone")), QStringLiteral("64"));
    EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QStringLiteral("64"));
    EXPECT_EQ(pane(w).LblCountry->text(), QStringLiteral("New Zealand"));
    EXPECT_EQ(MSMS::ReadAccountPhone(QStringLiteral("021 123 4567")).digits,
              QStringLiteral("64211234567"));
}

// Opened again on a site that chose its country, the wizard shows that country.
TEST_F(StartWizardTest, TheWizardShowsTheCountryTheSiteChose) {
    save(QStringLiteral("CountryZone"), QStringLiteral("353"));
    load();
    FrmStartWizard* wizard = open();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->CboCountry->currentText(), QStringLiteral("Ireland (+353)"));
    wizard->BtnCancel->click();
    EXPECT_EQ(stored(QStringLiteral("CountryZone")), QStringLiteral("353"));
}

TEST_F(StartWizardTest, ApplicantDetailsAreTrimmedAndCheckedBeforeTheRequest) {
    storeAccountAtPeer();
    load();
    const struct {
        const char* name;
        const char* contact;
        const char* box;  // "" the request goes
    } cases[] = {
        {"  ab  ", "0412345678", "Please supply a name"},
        {" abc ", "  1234567  ", "Please supply a contact email address or phone number."},
        {"", "", "Please supply a name"},
    };
    FrmStartWizard* wizard = open();
    ASSERT_NE(wizard, nullptr);
    for (const auto& c : cases) {
        boxes.clear();
        wizard->Text2->setText(QString::fromLatin1(c.name));
        wizard->Text3->setText(QString::fromLatin1(c.contact));
        wizard->Btn->click();
        EXPECT_EQ(boxes.prompts(), QStringList{QString::fromLatin1(c.box)}) << c.name;
        EXPECT_FALSE(topmost(wizard));  // boxes must not hide behind it
    }
    EXPECT_TRUE(peer.requests().isEmpty());

    peer.setNextAccountNumber(9000123);
    boxes.clear();
    wizard->Text2->setText(QStringLiteral(" abc "));
    wizard->Text3->setText(QStringLiteral(" 12345678 "));
    wizard->Btn->click();
    ASSERT_TRUE(
        platform::waitUntil([&] { return wizard->IntegerCtrlM1->Val() == 9000123; }, 15000));
    EXPECT_EQ(wizard->IntegerCtrlM1->Val(), 9000123);
    ASSERT_EQ(peer.signUps().size(), 1);
    EXPECT_EQ(wizard->IntegerCtrlM2->Text(), peer.signUps().front().password);
    const QString line = peer.requestTexts(51).value(0);
    EXPECT_EQ(line, QStringLiteral("51  abc") + QString(97, QLatin1Char(' ')) +
                        QStringLiteral("12345678") + QString(92, QLatin1Char(' ')));
    EXPECT_EQ(ui::Forms::loadedOrNull<FrmStartWizard>(), wizard);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(StartWizardTest, OkCopiesTheNumbersSavesThemAndLeavesTheUserInSetup) {
    frmSMSClient* w = load();
    w->MyBBar_Click(0);
    FrmStartWizard* wizard = open();
    ASSERT_NE(wizard, nullptr);
    wizard->IntegerCtrlM1->setVal(7654321);
    wizard->IntegerCtrlM2->setVal(4321);
    wizard->BtnOk->click();
    const QStringList prompts = boxes.prompts();
    ASSERT_EQ(prompts.size(), 3);
    EXPECT_TRUE(prompts[0].endsWith(QLatin1String("Account Number : 7654321\r\nPassword : 4321")));
    EXPECT_TRUE(prompts[1].startsWith(QLatin1String("You can now send 3 test messages")));
    EXPECT_TRUE(prompts[2].startsWith(QLatin1String("You will now be left in the Setup window.")));
    EXPECT_EQ(pane(w).TxtUser->text(), QStringLiteral("7654321"));
    EXPECT_EQ(pane(w).TxtPassword->text(), QStringLiteral("4321"));
    EXPECT_EQ(stored(QStringLiteral("AC1")), QStringLiteral("7654321"));
    EXPECT_EQ(stored(QStringLiteral("AC2")), QStringLiteral("4321"));
    EXPECT_EQ(MSMS::CurrentAccount().AcNoText, QStringLiteral("7654321"));
    EXPECT_FALSE(w->vsIndexTab3->isHidden());
    EXPECT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
    EXPECT_EQ(stored(QStringLiteral("Wizard")), QStringLiteral("True"));
}

// The receptionist opens the wizard and types the numbers the service gave: the boxes' "0" goes,
// however each box got the keyboard (the window opening on it, Tab, the program).
TEST_F(StartWizardTest, TypedNumbersReplaceTheBoxesZeroHoweverTheBoxIsReached) {
    load();
    FrmStartWizard* wizard = open();
    ASSERT_NE(wizard, nullptr);
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    QWidget* first = QApplication::focusWidget();
    ASSERT_EQ(first, wizard->IntegerCtrlM1->Text1());
    QTest::keyClicks(first, QStringLiteral("1234"));
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), wizard->IntegerCtrlM2->Text1());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4321"));
    EXPECT_EQ(wizard->IntegerCtrlM1->Text(), QStringLiteral("1234"));
    EXPECT_EQ(wizard->IntegerCtrlM2->Text(), QStringLiteral("4321"));
    // Back to the first box by the program, as after a box about a wrong number.
    wizard->IntegerCtrlM2->Text1()->setFocus(Qt::OtherFocusReason);
    wizard->IntegerCtrlM1->Text1()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(wizard->IntegerCtrlM1->Text1(), QStringLiteral("5678"));
    EXPECT_EQ(wizard->IntegerCtrlM1->Val(), 5678);
    QTest::keyClick(wizard->IntegerCtrlM1->Text1(), Qt::Key_Return);
    EXPECT_EQ(stored(QStringLiteral("AC1")), QStringLiteral("5678"));
    EXPECT_EQ(stored(QStringLiteral("AC2")), QStringLiteral("4321"));
}

TEST_F(StartWizardTest, CancelAlsoSelectsSetupAndSavesAndTheNextOpenerBuildsAFreshWindow) {
    frmSMSClient* w = load();
    w->MyBBar_Click(0);
    auto& p = pane(w);
    p.TxtUser->setText(QStringLiteral("1112223"));
    w->SettingsChanged = false;  // typed, not yet saved
    FrmStartWizard* wizard = open();
    ASSERT_NE(wizard, nullptr);
    wizard->IntegerCtrlM1->setVal(55);
    wizard->BtnCancel->click();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
    EXPECT_FALSE(w->vsIndexTab3->isHidden());
    EXPECT_EQ(stored(QStringLiteral("AC1")), QStringLiteral("1112223"));
    EXPECT_TRUE(boxes.shown().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w->MyBBar_Click(0);
    w->vsIndexTab3->setCurrentIndex(2);
    FrmStartWizard* again = open();
    ASSERT_NE(again, nullptr);
    // The account saved by the cancel is the one it shows.
    EXPECT_EQ(again->IntegerCtrlM1->Val(), 1112223);
    // Loading it shows the Account Setup page of the Setup pane.
    EXPECT_FALSE(w->vsIndexTab3->isHidden());
    EXPECT_EQ(w->vsIndexTab3->currentIndex(), 0);
}

TEST_F(StartWizardTest, TheAccountTheServiceGivesLoadsTheWizardWhenItIsClosed) {
    load();
    ASSERT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
    messaging::StartWizard()->SetClientAcNo(QStringLiteral("9000777"));
    messaging::StartWizard()->SetPassword(QStringLiteral("00042"));
    auto* wizard = ui::Forms::loadedOrNull<FrmStartWizard>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->IntegerCtrlM1->Val(), 9000777);
    EXPECT_EQ(wizard->IntegerCtrlM2->Val(), 42);
}

// Opened again on a configured machine, by the "/W" start option or by Setup's button, the
// wizard shows the saved account; Enter keeps it as it was, also a password the whole-number
// box cannot show as saved.
TEST_F(StartWizardTest, OpenedAgainItShowsTheSavedAccountAndEnterKeepsIt) {
    const struct {
        const char* name;
        const char* account;
        const char* password;
        bool commandLine;  // opened by "/W", else by Setup's button
        qint32 shownAccount, shownPassword;
    } cases[] = {
        {"/W", "1234", "4321", true, 1234, 4321},
        {"Setup's button", "1234", "4321", false, 1234, 4321},
        {"password of letters", "2345678", "pw123", false, 2345678, 0},
        {"password with leading zeros", "1234", "0042", true, 1234, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        save(QStringLiteral("AC1"), QLatin1String(c.account));
        save(QStringLiteral("AC2"), QLatin1String(c.password));
        mainwindow::SetCommandLine(c.commandLine ? QStringLiteral("/W") : QString());
        frmSMSClient* w = load();
        if (!c.commandLine) {
            ASSERT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
            w->CmdGettingStartedWizard->click();
        }
        auto* wizard = ui::Forms::loadedOrNull<FrmStartWizard>();
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->IntegerCtrlM1->Val(), c.shownAccount);
        EXPECT_EQ(wizard->IntegerCtrlM2->Val(), c.shownPassword);
        wizard->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(ui::Forms::isLoaded<FrmStartWizard>());
        EXPECT_EQ(stored(QStringLiteral("AC1")), QLatin1String(c.account));
        EXPECT_EQ(stored(QStringLiteral("AC2")), QLatin1String(c.password));
        EXPECT_EQ(pane(w).TxtUser->text(), QLatin1String(c.account));
        EXPECT_EQ(pane(w).TxtPassword->text(), QLatin1String(c.password));
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_TRUE(boxes.shown().front().prompt.endsWith(
            QStringLiteral("Account Number : %1\r\nPassword : %2")
                .arg(QLatin1String(c.account), QLatin1String(c.password))));
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    mainwindow::SetCommandLine(QString());
}

// Whatever the scale and the script's line height, the wizard fits the screen: where all of it
// cannot, its frame scrolls and every control can be brought into view; where it can, nothing
// scrolls. Wrong before: with large letters its request controls and Keep Me On Top were below
// the screen's edge.
TEST_F(StartWizardTest, AtAnyScaleTheWizardFitsTheScreenAndEveryControlCanBeReached) {
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    const int screenHigh = QGuiApplication::primaryScreen()->availableGeometry().height();
    struct Case {
        const char* name;
        double scale;        // of the desktop's letters; 0: lines a sixteenth of the screen high
        const char* family;  // "" for the desktop's own
        int scrolls;         // 1 or 0 where known whatever the screen, -1 where it depends
    };
    const Case cases[] = {
        {"as shipped", 1.0, "", 0},
        {"twice the size", 2.0, "", -1},
        {"twice the size, a Thai face", 2.0, "Noto Looped Thai", -1},
        {"lines a sixteenth of the screen high", 0, "", 1},
        {"lines a sixteenth of the screen high, a Thai face", 0, "Noto Looped Thai", 1},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFont font = before;
        if (*c.family) font.setFamily(QLatin1String(c.family));
        if (c.scale > 0)
            font.setPointSizeF(before.pointSizeF() * c.scale);
        else
            font.setPixelSize(screenHigh / 16);
        QApplication::setFont(font);
        FrmStartWizard* wizard = open();
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
        const QRect room = wizard->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(wizard->frameGeometry()))
            << "at " << wizard->frameGeometry().x() << "," << wizard->frameGeometry().y() << " "
            << wizard->frameGeometry().width() << "x" << wizard->frameGeometry().height()
            << " on a screen of " << room.width() << "x" << room.height();
        EXPECT_TRUE(wizard->rect().contains(
            QRect(wizard->Check1->mapTo(wizard, QPoint(0, 0)), wizard->Check1->size())));
        auto* scroll = wizard->findChild<QScrollArea*>();
        if (!scroll) {
            ADD_FAILURE() << "nothing scrolls";
            wizard->BtnCancel->click();
            continue;
        }
        QWidget* viewport = scroll->viewport();
        const bool scrolls = scroll->verticalScrollBar()->isVisible();
        EXPECT_EQ(scrolls, wizard->Frame2->sizeHint().height() > viewport->height());
        if (c.scrolls >= 0) EXPECT_EQ(scrolls, c.scrolls == 1);
        for (QWidget* control :
             std::initializer_list<QWidget*>{wizard->IntegerCtrlM1, wizard->CboCountry,
                                             wizard->BtnOk, wizard->BtnCancel, wizard->Text2,
                                             wizard->Text3, wizard->Btn}) {
            SCOPED_TRACE(control->objectName().toStdString());
            scroll->ensureWidgetVisible(control, 0, 0);
            const QRect at(control->mapTo(viewport, QPoint(0, 0)), control->size());
            // Whole where it can be; a control wider than the view, about its middle.
            EXPECT_TRUE(at.width() < viewport->width() && at.height() < viewport->height()
                            ? viewport->rect().contains(at)
                            : viewport->rect().contains(at.center()));
        }
        wizard->BtnCancel->click();
    }
}
