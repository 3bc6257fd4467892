/*
 * A modal SQL Server login form that converts between its boxes and an
 * MExternaPrgmLinks::SqlLogin. setLogin fills the boxes, login reads them back, and AskLogin runs
 * the dialog between the two. The authentication choice decides whether the user and password
 * boxes are enabled and whether their texts are returned.
 */
#include "client/appointments/FrmSqlLogin.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/messagebox.h"

FrmSqlLogin::FrmSqlLogin(QWidget* parent)
    : QDialog(parent),
      server_(new QLineEdit(this)),
      database_(new QLineEdit(this)),
      authentication_(new QComboBox(this)),
      user_(new QLineEdit(this)),
      password_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("SQL Server Login"));
    server_->setObjectName(QStringLiteral("server"));
    database_->setObjectName(QStringLiteral("database"));
    authentication_->setObjectName(QStringLiteral("authentication"));
    user_->setObjectName(QStringLiteral("user"));
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    authentication_->addItems(
        {QStringLiteral("Windows Authentication"), QStringLiteral("SQL Server Authentication")});

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Server:"), server_);
    form->addRow(QStringLiteral("&Database:"), database_);
    form->addRow(QStringLiteral("&Authentication:"), authentication_);
    form->addRow(QStringLiteral("&Login ID:"), user_);
    form->addRow(QStringLiteral("&Password:"), password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(authentication_, &QComboBox::currentIndexChanged, this,
            &FrmSqlLogin::authenticationChanged);
    // Called once here so the boxes match the first item, Windows Authentication, before any
    // change signal arrives.
    authenticationChanged();
}

void FrmSqlLogin::setLogin(const MExternaPrgmLinks::SqlLogin& login) {
    server_->setText(login.server);
    database_->setText(login.database);
    // Index 0 is Windows Authentication and 1 is SQL Server Authentication, the order the items
    // were added in.
    authentication_->setCurrentIndex(login.windowsAuthentication ? 0 : 1);
    user_->setText(login.user);
    password_->setText(login.password);
    // setCurrentIndex signals only when the index changes, so this call brings the enabled state
    // in line even when it stays the same.
    authenticationChanged();
}

MExternaPrgmLinks::SqlLogin FrmSqlLogin::login() const {
    MExternaPrgmLinks::SqlLogin l;
    l.server = server_->text().trimmed();
    l.database = database_->text().trimmed();
    l.windowsAuthentication = authentication_->currentIndex() == 0;
    if (!l.windowsAuthentication) {
        l.user = user_->text().trimmed();
        // The password is kept untrimmed, so its spaces count. With Windows authentication, user
        // and password stay empty whatever the boxes hold.
        l.password = password_->text();
    }
    return l;
}

void FrmSqlLogin::authenticationChanged() {
    const bool sqlLogin = authentication_->currentIndex() == 1;
    user_->setEnabled(sqlLogin);
    password_->setEnabled(sqlLogin);
}

bool FrmSqlLogin::AskLogin(MExternaPrgmLinks::SqlLogin& login) {
    FrmSqlLogin dialog;
    dialog.setLogin(login);
    if (platform::ui::exec(dialog) != QDialog::Accepted) return false;
    login = dialog.login();
    return true;
}
