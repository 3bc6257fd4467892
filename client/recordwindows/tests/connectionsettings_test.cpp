/*
 * Drives the access code prompt, the list title prompt and the master connection settings window
 * through their visible controls. The prompt cases queue a whenModal callback that types into the
 * modal frmLogin, then call the form's entry method and read what it returns. The connection cases
 * fill the shared server table, open the window with AAAShowSettings, and check the app settings,
 * the table and the save notices that reach SavingMainWindow. Deferred deletions are flushed after
 * a form closes, so the next call works on a new instance.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/frmLogin.h"
#include "client/recordwindows/tests/windowstest.h"
#include "platform/settings/settings.h"

using platform::ui::Forms;
using windowstest::whenModal;

namespace {

class AccessPromptTest : public windowstest::WindowsTest {
protected:
    // Queues the typing for the next modal frmLogin, then opens it with AAALogin; Escape is sent
    // instead of Return when asked.
    bool login(const QString& typed, bool escape = false) {
        whenModal<frmLogin>([&](frmLogin* w) {
            EXPECT_EQ(w->txtPassword->text(), QString());  // every prompt starts empty
            EXPECT_EQ(w->txtPassword->echoMode(), QLineEdit::Password);
            QTest::keyClicks(w->txtPassword, typed);
            // The box must mask its input with one asterisk per typed character.
            EXPECT_EQ(w->txtPassword->displayText(), QString(typed.size(), QLatin1Char('*')));
            QTest::keyClick(w->txtPassword, escape ? Qt::Key_Escape : Qt::Key_Return);
        });
        const bool ok = Forms::instance<frmLogin>()->AAALogin();
        // The login form must be unloaded once AAALogin returns, whatever the result.
        EXPECT_FALSE(Forms::isLoaded<frmLogin>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ok;
    }
    // Reuses frmLogin as a visible, prefilled title editor: the callback clears the current title,
    // types the new one and confirms.
    QString title(const QString& current, const QString& typed) {
        whenModal<frmLogin>([&](frmLogin* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("List Title"));
            EXPECT_EQ(w->txtPassword->text(), current);
            EXPECT_EQ(w->txtPassword->echoMode(), QLineEdit::Normal);
            w->txtPassword->clear();
            QTest::keyClicks(w->txtPassword, typed);
            QTest::keyClick(w->txtPassword, Qt::Key_Return);
        });
        const QString t = Forms::instance<frmLogin>()->AAAListTitle(current);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return t;
    }
};

// The code must match exactly: a change of case, a trailing space, a prefix or an empty entry all
// fail. Pressing Escape after the exact code still opens.
TEST_F(AccessPromptTest, OnlyTheExactCodeOpens) {
    const struct {
        const char* typed;
        bool escape;
        bool opens;
    } cases[] = {
        {"quilbert", false, true},   {"Quilbert", false, false}, {"", false, false},
        {"quilbert ", false, false}, {"quil", false, false},     {"quilbert", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(login(QString::fromLatin1(c.typed), c.escape), c.opens);
    }
    EXPECT_TRUE(boxes.shown().empty());
    // Loading the login form must write its entry to the client send log.
    QFile log(folder.file(QStringLiteral("Client Send Log.TXT")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("FrmLogin Load"));
}

TEST_F(AccessPromptTest, TheCodeComesFromItsSetting) {
    // The stored code replaces the built-in one, so the built-in code fails and the new one opens.
    platform::settings::markSecret(frmLogin::AccessCodeSection, frmLogin::AccessCodeKey);
    platform::settings::SaveSetting(MSMS::SettingsApp, frmLogin::AccessCodeSection,
                                    frmLogin::AccessCodeKey, QStringLiteral("Other1"));
    EXPECT_FALSE(login(QStringLiteral("quilbert")));
    EXPECT_TRUE(login(QStringLiteral("Other1")));
    // Removes the setting so later cases are back to the built-in code.
    platform::settings::DeleteSetting(MSMS::SettingsApp, frmLogin::AccessCodeSection,
                                      frmLogin::AccessCodeKey);
}

// The typed title is trimmed, and anything under two characters keeps the current title: " a " and
// an empty entry both do. Longer input is cut to fifteen characters, so the seventeen-letter entry
// keeps abcdefghijklmno.
TEST_F(AccessPromptTest, ListTitleNeedsTwoCharactersAndTakesFifteen) {
    const QString current = QStringLiteral("Time List");
    EXPECT_EQ(title(current, QStringLiteral(" a ")), current);
    EXPECT_EQ(title(current, QString()), current);
    EXPECT_EQ(title(current, QStringLiteral(" ab ")), QStringLiteral("ab"));
    EXPECT_EQ(title(current, QStringLiteral("abcdefghijklmnopq")),
              QStringLiteral("abcdefghijklmno"));
}

// Counts save requests so a case can tell whether the window asked the main window to save user
// settings.
struct SavingMainWindow : requesttest::RecordingMainWindow {
    int saves = 0;
    void AAASaveUserSettings() override { ++saves; }
};

class ConnectionSettingsTest : public requesttest::ProgramPeerTest {
protected:
    // Notices go to the counting window only while the main window is marked loaded; otherwise
    // they have no target.
    ConnectionSettingsTest() {
        requesttest::ForwardNotices(messaging::Notices(), listening, [this] {
            return messaging::MainWindowLoaded() ? &saving : nullptr;
        });
    }
    FrmConnectionSettings* window() { return Forms::instance<FrmConnectionSettings>(); }
    static QString stored(const char* key) {
        return MSMS::GetAppSetting(QStringLiteral("SMS"), QString::fromLatin1(key));
    }
    SavingMainWindow saving;
};

TEST_F(ConnectionSettingsTest, ShowsTheServerTableAndSaveAndExitStoresTheSlotsAsTyped) {
    // Table entries 1 to 3 show in boxes 0 to 2, so entry 2's host appears in TxtSMSConnection[1]
    // and entry 1's port in IntPort[0]. They are stored under the keys S1 to S3 and P1 to P3.
    MSMS::ServerTable()[1] = {QStringLiteral("first.example"), 5950};
    MSMS::ServerTable()[2] = {QStringLiteral("second.example"), 5960};
    MSMS::ServerTable()[3] = {QStringLiteral("0.0.0.0"), 0};
    FrmConnectionSettings* w = window();
    w->AAAShowSettings();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Master Connection Settings"));
    EXPECT_EQ(w->TxtSMSConnection[1]->text(), QStringLiteral("second.example"));
    EXPECT_EQ(w->IntPort[0]->Text(), QStringLiteral("5950"));
    EXPECT_EQ(w->IntReplyPollFrequency->Text(), QStringLiteral("300"));
    // The refresh button stays hidden until a server check has been started.
    EXPECT_FALSE(w->btnRefreshView->isVisible());

    // Runs once without and once with a loaded main window, which decides whether a settings save
    // is requested.
    for (bool mainLoaded : {false, true}) {
        SCOPED_TRACE(mainLoaded);
        messaging::MainWindowLoaded() = mainLoaded;
        w = window();
        w->AAAShowSettings();
        w->TxtSMSConnection[0]->setText(QStringLiteral(" one.example "));
        w->TxtSMSConnection[1]->setText(QStringLiteral("  two.example"));
        // Emptying the port first leaves only the typed 40000 in the box.
        w->IntPort[1]->setText(QString());
        QTest::keyClicks(w->IntPort[1]->Text1(), QStringLiteral("40000"));
        w->MyButton6->click();
        EXPECT_FALSE(Forms::isLoaded<FrmConnectionSettings>());
        EXPECT_EQ(stored("S1"), QStringLiteral(" one.example "));
        EXPECT_EQ(stored("S2"), QStringLiteral("  two.example"));
        EXPECT_EQ(stored("P2"), QStringLiteral("40000"));
        EXPECT_EQ(stored("S3"), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(stored("P3"), QStringLiteral("0"));
        EXPECT_EQ(MSMS::ServerTable()[2].Host, QStringLiteral("  two.example"));
        EXPECT_EQ(MSMS::ServerTable()[2].Port, 40000);
        // Save and exit asks for a settings save only when the main window is loaded.
        EXPECT_EQ(saving.saves, mainLoaded ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ConnectionSettingsTest, ExitWithoutSavingKeepsEverything) {
    MSMS::ServerTable()[1] = {QStringLiteral("first.example"), 5950};
    const QString before = stored("S1");
    FrmConnectionSettings* w = window();
    w->AAAShowSettings();
    w->TxtSMSConnection[0]->setText(QStringLiteral("changed.example"));
    // Exit without saving closes the window and leaves both the server table and the stored
    // settings unchanged.
    w->MyButton1->click();
    EXPECT_FALSE(Forms::isLoaded<FrmConnectionSettings>());
    EXPECT_EQ(MSMS::ServerTable()[1].Host, QStringLiteral("first.example"));
    EXPECT_EQ(stored("S1"), before);
}

// The Test button on the third slot uses the typed host and port rather than the table, so only
// peer slot 1 sees a login and table entry 1 keeps 0.0.0.0.
TEST_F(ConnectionSettingsTest, TestRunsTheConnectionTestOnTheTypedHostAndPort) {
    openSlots(1);
    MSMS::ServerTable()[1] = {QStringLiteral("0.0.0.0"), 0};  // the test does not use the table
    FrmConnectionSettings* w = window();
    w->AAAShowSettings();
    w->TxtSMSConnection[2]->setText(QStringLiteral("127.0.0.1"));
    w->IntPort[2]->setVal(peer.port(1));
    w->CmdTest[2]->click();
    ASSERT_TRUE(waitUnloaded<FrmTestConnection>());
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Connection established and User Credentials accepted.")});
    EXPECT_EQ(loginSlots(), QList<int>{1});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(MSMS::ServerTable()[1].Host, QStringLiteral("0.0.0.0"));
}

TEST_F(ConnectionSettingsTest, CheckServerThenRefreshShowsTheServiceList) {
    openSlots(2);
    peer.setServerList({{QStringLiteral("127.0.0.1"), peer.port(1)},
                        {QStringLiteral("127.0.0.1"), peer.port(2)},
                        {QStringLiteral("10.1.1.1"), 7000}});
    FrmConnectionSettings* w = window();
    w->AAAShowSettings();
    // Starting a check swaps the buttons: refresh becomes visible and check is hidden until
    // refresh is pressed.
    w->MyButtonCheckServer->click();
    EXPECT_TRUE(w->btnRefreshView->isVisible());
    EXPECT_FALSE(w->MyButtonCheckServer->isVisible());
    ASSERT_TRUE(waitUnloaded<FrmQueryServerIP>());
    w->btnRefreshView->click();
    EXPECT_FALSE(w->btnRefreshView->isVisible());
    EXPECT_TRUE(w->MyButtonCheckServer->isVisible());
    EXPECT_EQ(w->TxtSMSConnection[2]->text(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(w->IntPort[2]->Val(), 7000);
}

}  // namespace
