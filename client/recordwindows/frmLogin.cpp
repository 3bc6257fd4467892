/*
 * Implements one dialog that serves two prompts. AAALogin compares the typed text with the access
 * code read from settings, and AAAListTitle reuses the same line edit, unmasked and limited to 15
 * characters, to edit a list title. Both run the window modally and unload it before returning, so
 * each instance serves a single prompt. The close box is ignored and Escape goes through OK, which
 * records the result and hides the window to end the modal loop.
 */
#include "client/recordwindows/frmLogin.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "client/messaging/clientlogs.h"
#include "client/messaging/servicesettings.h"
#include "client/recordwindows/windowlook.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    // No close box: OK is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Login"));
    txtPassword = new QLineEdit(this);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    // No label stands beside the box: the window's title says what it asks for.
    platform::ui::NameControl(txtPassword, QStringLiteral("Access Code"));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(txtPassword, 1);
    row->addWidget(cmdOK);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    FixSize(this, 3600, 900);
    // The window's loading is written to the client log.
    MSMS::LogSendItem(QString(), 2, QStringLiteral("FrmLogin Load"));
}

QString frmLogin::AccessCode() {
    // The setting is marked secret on every read, before its value is fetched.
    platform::settings::markSecret(AccessCodeSection, AccessCodeKey);
    return platform::settings::GetSetting(MSMS::SettingsApp, AccessCodeSection, AccessCodeKey,
                                          QStringLiteral("quilbert"));
}

void frmLogin::cmdOK_Click() {
    // The comparison is exact, case included. Hiding the window ends the modal loop that is
    // running in AAALogin or AAAListTitle.
    accepted_ = txtPassword->text() == AccessCode();
    hide();
}

// Escape goes through OK's click, so it runs the same comparison and hide as pressing OK.
void frmLogin::reject() { cmdOK->click(); }

// Every close is refused, including a call to close() from the program; only hiding through OK
// ends the prompt.
void frmLogin::closeEvent(QCloseEvent* event) { event->ignore(); }

bool frmLogin::AAALogin() {
    platform::ui::exec(*this);
    const bool ok = accepted_;
    platform::ui::Forms::unload(this);
    return ok;
}

QString frmLogin::AAAListTitle(QString strcurrenttitle) {
    txtPassword->setEchoMode(QLineEdit::Normal);
    txtPassword->setMaxLength(15);
    txtPassword->setText(strcurrenttitle);
    setWindowTitle(QStringLiteral("List Title"));
    platform::ui::NameControl(txtPassword, QStringLiteral("List Title"));
    platform::ui::exec(*this);
    const QString title = txtPassword->text().trimmed();
    platform::ui::Forms::unload(this);
    // Example: "  A  " trims to "A", one character, so the old title is kept; "AB" replaces it,
    // and empty text keeps the old title.
    return title.size() > 1 ? title : strcurrenttitle;
}
