/*
 * Tests the SQL login dialog through its named child widgets. setLogin and login must round-trip a
 * login, trimming the server. Choosing the first authentication entry must disable the password
 * and drop both user and password. AskLogin must change the caller's login only when the dialog is
 * accepted.
 */
#include "client/appointments/FrmSqlLogin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace {

using MExternaPrgmLinks::SqlLogin;

// The dialog shows what it is given; a Windows login gives no user or password back, and
// Cancel leaves the caller's login as it was.
TEST(FrmSqlLogin, ShowsAndReturnsTheLogin) {
    FrmSqlLogin dialog;
    dialog.setLogin({QStringLiteral(" clinic,1500 "), QStringLiteral("Desk"), false,
                     QStringLiteral("clerk"), QStringLiteral("pw")});
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->isEnabled());
    SqlLogin l = dialog.login();
    EXPECT_EQ(l.server, QStringLiteral("clinic,1500"));
    EXPECT_FALSE(l.windowsAuthentication);
    EXPECT_EQ(l.user, QStringLiteral("clerk"));
    EXPECT_EQ(l.password, QStringLiteral("pw"));

    // Index 0 is the Windows entry, and the password field's state follows the choice.
    dialog.findChild<QComboBox*>(QStringLiteral("authentication"))->setCurrentIndex(0);
    EXPECT_FALSE(password->isEnabled());
    l = dialog.login();
    EXPECT_TRUE(l.windowsAuthentication);
    EXPECT_TRUE(l.user.isEmpty());
    EXPECT_TRUE(l.password.isEmpty());
}

TEST(FrmSqlLogin, AskLoginWritesBackOnlyOnOk) {
    for (const bool ok : {true, false}) {
        SqlLogin login{QStringLiteral("(local)"), QString(), true, {}, {}};
        // The zero-delay timer fires once AskLogin's modal loop is running, so the dialog is the
        // active modal widget and can be edited and answered.
        QTimer::singleShot(0, [ok] {
            auto* d = qobject_cast<FrmSqlLogin*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->findChild<QLineEdit*>(QStringLiteral("database"))->setText(QStringLiteral("Monet"));
            ok ? d->accept() : d->reject();
        });
        EXPECT_EQ(FrmSqlLogin::AskLogin(login), ok);
        // On reject the edited database is discarded, so the login keeps its empty database.
        EXPECT_EQ(login.database, ok ? QStringLiteral("Monet") : QString());
    }
}

}  // namespace
