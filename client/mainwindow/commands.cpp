// The main window's ribbon and the commands it routes.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>

#include "client/mainwindow/frmSMSClient.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/databasefiles.h"
#include "client/records/programend.h"
#include "client/records/programflags.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/frmLogin.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/FrmProcess.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/frmAbout.h"
#include "client/shell/shippedfiles.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/shell/desktop.h"
#include "platform/ui/deferredicon.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;
using platform::ui::ControlType;
using ui::MsgBox;

namespace {

// The Setup command's picture: a gear, drawn at every size the ribbon asks for (the desktop's
// stock pictures of a computer come no larger than 16 pixels and looked lost on the bar).
QIcon SetupIcon() {
    // Draws each size on its own transparent pixmap, so the ribbon's 48-pixel large icons and
    // 32-pixel menu icons match a drawn size exactly. For example, at 32 pixels the centre is 16,
    // the tooth tips reach 15.04, the roots 11.52 and the hole's radius is 4.8.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double c = size / 2.0;
        const double outer = size * 0.47, inner = size * 0.36, hole = size * 0.15;
        QPainterPath gear;
        const int teeth = 8;
        // There are 32 corners in steps of pi/16 (11.25 degrees). In each group of four, the first
        // two sit on the outer radius and the next two on the inner one, so each of the 8 teeth
        // spans 45 degrees. The -0.5 offset puts the first tooth's flat top on the x axis.
        for (int i = 0; i < teeth * 4; ++i) {
            const double a = (i - 0.5) * M_PI / (teeth * 2);
            const double r = (i % 4 < 2) ? outer : inner;
            const QPointF pt(c + r * std::cos(a), c + r * std::sin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        // The hole is a second subpath; the odd-even fill below leaves it empty, because it lies
        // inside the gear's outline.
        gear.addEllipse(QPointF(c, c), hole, hole);
        gear.setFillRule(Qt::OddEvenFill);
        // The outline thickens with the size: 1 pixel up to 32, 2 at 64 and 4 at 128.
        p.setPen(QPen(QColor(40, 60, 90), qMax(1.0, size / 32.0)));
        QLinearGradient fill(0, 0, size, size);
        fill.setColorAt(0, QColor(150, 175, 205));
        fill.setColorAt(1, QColor(70, 95, 130));
        p.setBrush(fill);
        p.drawPath(gear);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

// Lists all 24 ids that BuildRibbon creates, including the application button and the three
// popups. An id added to the ribbon without being added here is absent from this list.
QList<int> frmSMSClient::CommandIds() {
    return {101,  105,  102, 104, 103, 107, 108, 22, 23,  24,  25,  1700,
            1701, 1702, 26,  261, 262, 263, 27,  28, 281, 282, 284, 106};
}

void frmSMSClient::BuildRibbon() {
    auto* bars = CommandBars1;
    // The pictures are made when the ribbon first paints, after the window is up.
    const auto icon = [this](QStyle::StandardPixmap p) {
        return ui::DeferredStandardIcon(this, p);
    };
    // The icon ids are the command ids, so each command picks up its picture through setIconId
    // with its own number.
    bars->setIcon(101, icon(QStyle::SP_DirHomeIcon));
    bars->setIcon(22, icon(QStyle::SP_ArrowForward));
    bars->setIcon(23, icon(QStyle::SP_ArrowBack));
    bars->setIcon(24, icon(QStyle::SP_FileDialogDetailedView));
    bars->setIcon(26, icon(QStyle::SP_FileDialogListView));
    bars->setIcon(27, ui::DeferredIcon(SetupIcon));
    bars->setIcon(28, icon(QStyle::SP_DialogHelpButton));
    bars->setIcon(106, icon(QStyle::SP_BrowserReload));
    bars->setLargeIconSize(48);

    auto* ribbon = bars->AddRibbonBar(QStringLiteral("The Ribbon"));
    // The File button's id 101 is also the id of the picture set just above.
    auto* file = bars->SetApplicationButton(101, QStringLiteral("&File"), 101);
    auto* menu = file->Controls();
    menu->Add(ControlType::CheckBox, 105, QStringLiteral("Foward Replies To Handset"));
    menu->Add(ControlType::Button, 102, QStringLiteral("Check A/C Balance"));
    menu->Add(ControlType::Button, 104, QStringLiteral("Test Connection"));
    menu->Add(ControlType::Button, 103, QStringLiteral("Backup Database Files"));
    menu->Add(ControlType::Button, 107, QStringLiteral("Restore Windows Tray Icon"));
    // The tray's menu is out of the keyboard's reach where the desktop's tray takes no focus;
    // its one command the window has nowhere else is here.
    menu->Add(ControlType::Button, 108, QStringLiteral("E&xit"));
    bars->setMenuIconSize(32);

    ribbon->Add(ControlType::Button, 22, QStringLiteral("   &Send Message   "))->setIconId(22);
    ribbon->Add(ControlType::Button, 23, QStringLiteral("      Replies     "))->setIconId(23);
    ribbon->Add(ControlType::Button, 24, QStringLiteral("   Sent Messages  "))->setIconId(24);
    ribbon->Add(ControlType::Button, 25, QStringLiteral(" "));
    auto* openPractice = ribbon->Add(ControlType::Popup, 1700, QStringLiteral(" Open Practice "));
    openPractice->Controls()->Add(ControlType::Button, 1701, QStringLiteral("Client List"));
    openPractice->Controls()->Add(ControlType::Button, 1702,
                                  QStringLiteral("Appointment Reminders"));
    // The Open Practice popup is hidden, but its commands 1701 and 1702 still have cases in
    // CommandBars1_Execute.
    openPractice->setVisible(false);
    auto* tools = ribbon->Add(ControlType::Popup, 26, QStringLiteral("      Tools       "));
    tools->setIconId(26);
    tools->Controls()->Add(ControlType::Button, 261, QStringLiteral("Groups"));
    tools->Controls()->Add(ControlType::Button, 262, QStringLiteral("Message Builder"));
    tools->Controls()->Add(ControlType::Button, 263, QStringLiteral("Send Simple Message List"));
    ribbon->Add(ControlType::Button, 27, QStringLiteral("      Setup       "))->setIconId(27);
    auto* help = ribbon->Add(ControlType::Popup, 28, QStringLiteral("  Help  "));
    help->setIconId(28);
    help->Controls()->Add(ControlType::Button, 281, QStringLiteral("Help"));
    help->Controls()->Add(ControlType::Button, 282, QStringLiteral("About"));
    help->Controls()->Add(ControlType::Button, 284, QStringLiteral("Request a new SMS Ac No"));
    help->setFlags(platform::ui::ControlFlagRightAlign);

    bars->QuickAccessControls()
        ->Add(ControlType::Button, 106, QStringLiteral("&Check For Replies"))
        ->setIconId(106);
    // The ribbon's height has just changed, so the client area is laid out again under it.
    CommandBars1_ResizeClient();
}

void frmSMSClient::CommandBars1_Execute(platform::ui::CommandBarControl* control) {
    if (!control) return;
    // Every command first offers to save changed settings. A pane switched to afterwards therefore
    // never hides an unsaved edit.
    AskUnsavedSettings();
    // Commands other than the backup have no handler of their own: a failure is reported in
    // one box instead of reaching the event loop.
    try {
        switch (control->Id()) {
            case 105: {
                // A checked box becomes unchecked; unchecked (or grey) becomes checked.
                auto* mark = CommandBars1->FindControl(105, true);
                // A missing control counts as unchecked, so forwarding is turned on.
                setupPane->ToggleForward2Mobile(!(mark && mark->Checked()));
                break;
            }
            case 102:
                ui::Forms::instance<FrmCurrentBalance>()->AAACurrentBalance(true);
                break;
            case 104:
                CmdTestUserLogin_Click();
                break;
            case 103:
                BackupDatabases();
                break;
            case 107:
                Restart();
                break;
            case 108:
                // The tray's own Exit, its question included.
                if (auto* tray = ui::Forms::loadedOrNull<shell::FrmSysTray>())
                    tray->mExit->trigger();
                break;
            case 22:
                // Pane indexes follow AAASelectElastic: 0 is the send pane, 1 replies, 2 sent
                // messages and 5 setup.
                AAASelectElastic(0);
                break;
            case 23:
                AAASelectElastic(1);
                break;
            case 24:
                AAASelectElastic(2);
                break;
            case 25:
                // What button 25 does depends on the linked program chosen in the settings.
                LinkedProgramCommand();
                break;
            case 1701:
                others.OpenPracticeLoadList();
                break;
            case 1702:
                others.ExternalAptsShow(3);
                break;
            case 261:
                others.ShowGroups();
                break;
            case 262:
                others.ShowMessageBuilder();
                break;
            case 263:
                others.ShowSimpleList();
                break;
            case 27:
                AAASelectElastic(5);
                break;
            case 281:
                ShowHelp();
                break;
            case 282:
                ui::exec(*ui::Forms::instance<shell::frmAbout>());
                break;
            case 284:
                RequestNewAccount();
                break;
            case 106:
                Command9_Click();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // Only std::exception is caught. The box shows what() as UTF-8, and the command is simply
        // left unfinished.
        MsgBox(QString::fromUtf8(e.what()), ui::OKOnly | ui::Exclamation);
    }
}

void frmSMSClient::LinkedProgramCommand() {
    // Link modes without a case here, 5 among them, make button 25 do nothing. Mode 3 first brings
    // up the send pane, so the contact list opens over the message it fills.
    switch (mainwindow::LinkMode()) {
        case 1:
            others.ShowMonet();
            break;
        case 2:
            others.ShowNetHalvic();
            break;
        case 3:
            AAASelectElastic(0);
            sendPane->MnuContactListKiv();
            break;
        case 4:
            others.ShowMyob();
            break;
        case 6:
            others.ShowFrontDesk();
            break;
        case 7:
            others.ShowChooseQBContact();
            break;
        case 8:
            others.HearAidAptReminders();
            break;
        default:
            break;
    }
}

// ---- Backup
// ---------------------------------------------------------------------------------------
namespace {

// "10-Mar-09 3_07 PM": the minutes' colon would not do in a file name.
QString backupStamp(const QDateTime& when) {
    // The C locale keeps the month and AM/PM English whatever the desktop's language is, so names
    // sort and read the same on every machine.
    return QLocale::c().toString(when, QStringLiteral("dd-MMM-yy h_mm AP"));
}

QString errorText(const std::exception& e) {
    // A platform::RuntimeError gives its own description; any other exception falls back to
    // what().
    if (auto* r = dynamic_cast<const platform::RuntimeError*>(&e)) return r->description();
    return QString::fromUtf8(e.what());
}

}  // namespace

void frmSMSClient::BackupDatabases() {
    const QString folder =
        basGeneral::BrowseForFolder(QStringLiteral("Select the Backup DESTINATION Folder"), this);
    // Cancelling the folder dialogue gives an empty string and ends the backup before anything is
    // copied.
    if (folder.isEmpty()) return;
    QString list;
    // Each copy is judged by itself; a live database is copied through SQLite's online backup.
    const struct {
        QString source;
        QString suffix;
        QString failSuffix;
    } copies[] = {{records::SmsLogFile, QStringLiteral(" ") + records::SmsLogFile,
                   QStringLiteral("  ") + records::SmsLogFile},
                  {records::GroupsFile, QStringLiteral(" ") + records::GroupsFile,
                   QStringLiteral(" ") + records::GroupsFile}};
    for (const auto& c : copies) {
        // The stamp is taken again for each copy. Two copies made on either side of a minute
        // boundary therefore carry different times.
        const QString name = folder + backupStamp(background::CurrentClock().now()) + c.suffix;
        try {
            platform::db::backupDatabase(c.source, name);
            // Only copies that succeeded are listed. A copy that fails shows its own box and the
            // loop goes on to the next.
            list += name + QStringLiteral("\r\n");
        } catch (const std::exception& e) {
            MsgBox(errorText(e) + c.failSuffix, ui::OKOnly);
        }
    }
    // This box is shown even when every copy failed, in which case its list is empty.
    MsgBox(QStringLiteral("Backup files are :- \r\n") + list, ui::OKOnly);
}

// ---- Restart, help, new account -----------------------------------------------------------------
void frmSMSClient::Restart() {
    const QString program = QCoreApplication::applicationFilePath();
    // The new copy is started before anything here is closed. If it fails to start, this copy
    // keeps running untouched.
    if (!shell::launchDetached(program, {QStringLiteral("ResetTrayIcon")})) {
        MsgBox(QStringLiteral("SMS Orlimar could not be started again from ") +
                   QDir::toNativeSeparators(program),
               ui::OKOnly | ui::Exclamation);
        return;
    }
    // The new copy waits for this one's command channel to go before it listens.
    ui::Forms::unload<shell::FrmSysTray>();
    Form_Unload();
    records::EndProgram(0);
}

void frmSMSClient::ShowHelp() {
    const QString page = shell::ShippedFile(QStringLiteral("help/runningsmsorlimar.html"));
    // The user can still open the page by hand: the box says where it is (or that it is not
    // where the program keeps its help).
    const auto failed = [page] {
        // An empty page path means the shipped file was not found, so that case gets the wording
        // without a path.
        MsgBox(page.isEmpty()
                   ? QStringLiteral("The help page runningsmsorlimar.html could not be opened: "
                                    "it is not in the help folder beside the program.")
                   : QStringLiteral("The help page runningsmsorlimar.html could not be opened.\r\n"
                                    "\r\nYou can open it in your web browser from:\r\n") +
                         QDir::toNativeSeparators(page),
               ui::OKOnly | ui::Exclamation);
    };
    if (page.isEmpty())
        failed();
    else
        shell::openWithDesktop(page, this, failed);
}

void frmSMSClient::RequestNewAccount() {
    // An account without account-number text leaves without asking. Otherwise the quick setup runs
    // only after a Yes.
    if (MSMS::CurrentAccount().AcNoText.isEmpty()) return;
    if (MsgBox(QStringLiteral("You appear to already have an account number entered.\r\n"
                              "Are you sure you want to star a new account?"),
               ui::YesNo | ui::Question) == ui::Yes)
        others.AAAQuickSetup();
}

void frmSMSClient::CmdTestUserLogin_Click() {
    // Runs events: the window may be unloaded meanwhile (the tray's Exit), and stays until
    // this returns, doing nothing more.
    const platform::WindowAtWork atWork(this);
    // Saving first re-reads the account from the settings, so the checks below judge what the
    // setup pane holds now.
    SaveUserSettings();
    platform::doEvents();
    // The events just run may have closed this window. From that point it must not open further
    // dialogues.
    if (ui::Forms::isUnloaded(this)) return;
    // Client numbers below 1 are refused before anything is sent.
    if (account.AcNo < 1) {
        MsgBox(QStringLiteral("Please enter a Client Number"));
        return;
    }
    if (account.Password.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please supply your Password"));
        return;
    }
    // A sub-account password with sub-account number 0 is refused. A sub-account number without a
    // password passes.
    if (!account.SubAcPassword.trimmed().isEmpty() && account.SubAcNo == 0) {
        MsgBox(QStringLiteral("Please supply your SUB Account No."));
        return;
    }
    ui::Forms::instance<FrmTestConnection>()->AAATestConnection(-1, true);
}

void frmSMSClient::Command9_Click() {
    // Runs from the quick-access Check For Replies command and from the replies pane's Command9
    // button.
    ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
}

void frmSMSClient::Image1_DblClick() {
    // The connection settings open only after a successful sign-in in frmLogin. Image1's double
    // click reaches this method through the window's event filter.
    if (ui::Forms::instance<frmLogin>()->AAALogin())
        ui::Forms::instance<FrmConnectionSettings>()->AAAShowSettings();
}

// Offers the same list as Tools > Send Simple Message List. The button is shown only in debug
// mode.
void frmSMSClient::CmdDevelopment_Click() { others.ShowSimpleList(); }
