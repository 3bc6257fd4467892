// Enter and Esc on the accounting-link windows, pressed on the real windows: the QuickBooks
// chooser's and settings' Close buttons answer Esc; no window names a default button, so Enter
// in a one-line box presses none.
#include "platform/testsupport/windowkeys.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "accountingtest.h"
#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/FrmMyob.h"
#include "client/accounting/frmMYOBSetup.h"
#include "client/accounting/frmQBSetup.h"
#include "qbstandins.h"

namespace {

using testsupport::Opened;

class AccountingWindowKeys : public accttest::AccountingTest {
protected:
    accttest::StandIns components;
};

// Saves a MYOB connection string before opening the chooser in MYOB link mode, then returns the
// `FrmMyob` that is loaded, or null when none is.
FrmMyob* myobChooser() {
    accounting::SaveMyobConnectionString(QStringLiteral("Driver={MYOB};Database={C:\\a.myo};"));
    accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob);
    return platform::ui::Forms::loadedOrNull<FrmMyob>();
}

}  // namespace

TEST_F(AccountingWindowKeys, EnterAndEscPressTheWindowsDefaultAndCancelButtons) {
    using platform::ui::Forms;
    const Qt::Key Enter = Qt::Key_Return;
    const Qt::Key Esc = Qt::Key_Escape;
    // Each case has a name, a lambda that opens one window and returns `Opened`, and the key to
    // press. Esc cases name the Close button expected to answer. Enter cases give no button and
    // set the last field, for the one-line boxes where Enter must press nothing.
    const std::vector<testsupport::KeyCase> cases = {
        {"QuickBooks contacts: Esc is its Close",
         [] {
             // Each lambda opens its own window, since the cleanup below unloads every form after
             // a case.
             FrmChooseQBContact* w = accttest::openModeless();
             return Opened{w, w->TxtQBName(), w->Command9()};
         },
         Esc},
        {"QuickBooks contacts: Enter in the name presses no button",
         [] {
             FrmChooseQBContact* w = accttest::openModeless();
             return Opened{w, w->TxtQBName(), nullptr, true};
         },
         Enter},
        {"QuickBooks contacts: Enter in the phone presses no button",
         [] {
             FrmChooseQBContact* w = accttest::openModeless();
             return Opened{w, w->Text(2), nullptr, true};
         },
         Enter},
        {"QuickBooks Settings: Esc is its Close",
         [] {
             auto* w = Forms::instance<frmQBSetup>();
             return Opened{w, nullptr, w->Command2()};
         },
         Esc},
        {"MYOB Contacts: Enter in To Name presses no button",
         [] {
             FrmMyob* w = myobChooser();
             return Opened{w, w->TxtToName(), nullptr, true};
         },
         Enter},
        {"MYOB Contacts: Enter in the name presses no button",
         [] {
             FrmMyob* w = myobChooser();
             return Opened{w, w->TxtMYOBName(), nullptr, true};
         },
         Enter},
        {"MYOB Connection Settings: Enter in the user name presses no button",
         [] {
             auto* w = Forms::instance<frmMYOBSetup>();
             return Opened{w, w->txtUserName(), nullptr, true};
         },
         Enter},
    };
    // After each case, every form is unloaded and the posted deferred deletions are delivered.
    // This lets each window's `deleteLater` complete, so the next case's lambda opens a new window
    // rather than one left from before.
    testsupport::expectKeysPress(cases, [] {
        Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}
