/*
 * Builds a fixed-size tool window that edits three server slots, Primary, Secondary and Tertiary,
 * each with a host box, a port box and a Test button. AAAShowSettings fills the boxes from entries
 * 1 to 3 of the server table and shows the window. Save And Exit writes the boxes back to those
 * entries and to the SMS settings S1 to S3 and P1 to P3, then asks the installed hosts to save.
 * Check Server asks FrmQueryServerIP for the server list and swaps itself for Refresh View, which
 * reloads the boxes and swaps back.
 */
#include "client/recordwindows/FrmConnectionSettings.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/hosts.h"
#include "client/messaging/servicesettings.h"
#include "client/recordwindows/windowlook.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"

using namespace recordwindows;
using platform::ui::Forms;

FrmConnectionSettings::FrmConnectionSettings(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmConnectionSettings"));
    platform::ui::EnterPressesFocusedButton(this);
    MakeToolWindow(this);
    setWindowTitle(QStringLiteral("Master Connection Settings"));
    PaintBackground(this, LightBlue());

    auto* g = new QGridLayout(this);
    const QString names[3] = {QStringLiteral("Primary"), QStringLiteral("Secondary"),
                              QStringLiteral("Tertiary")};
    for (int i = 0; i < 3; ++i) {
        LblSlot[i] = PlainLabel(names[i], this);
        TxtSMSConnection[i] = new QLineEdit(this);
        IntPort[i] = new tesmoor::IntegerCtrlM(this);
        // Five digits is enough for the largest port number, 65535.
        IntPort[i]->setMaxLength(5);
        CmdTest[i] = Button(QStringLiteral("Test"), this);
        platform::ui::LabelFor(LblSlot[i], TxtSMSConnection[i]);
        platform::ui::NameControl(IntPort[i], names[i] + QStringLiteral(" port"));
        g->addWidget(LblSlot[i], i, 0);
        g->addWidget(TxtSMSConnection[i], i, 1);
        g->addWidget(IntPort[i], i, 2);
        g->addWidget(CmdTest[i], i, 3);
        // i is captured by value, so each Test button passes its own row.
        connect(CmdTest[i], &QPushButton::clicked, this, [this, i] { CmdTest_Click(i); });
    }
    LblPoll = PlainLabel(QStringLiteral("Message Reply Polling Frequency"), this);
    IntReplyPollFrequency = new tesmoor::IntegerCtrlM(this);
    IntReplyPollFrequency->setMaxLength(4);
    platform::ui::LabelFor(LblPoll, IntReplyPollFrequency);
    // This default stays shown, because AAAShowSettings does not change this box.
    IntReplyPollFrequency->setText(QStringLiteral("300"));
    MyButtonCheckServer = Button(QStringLiteral("Check Server for Service Settings"), this);
    MyButtonCheckServer->setToolTip(QStringLiteral("Checks where to find SMS Orlimar Servers"));
    btnRefreshView = Button(QStringLiteral("Refresh View"), this);
    // Hidden until Check Server is pressed; from then on, only one of the two buttons shows at a
    // time.
    btnRefreshView->hide();
    MyButton6 = Button(QStringLiteral("Save And Exit"), this);
    MyButton1 = Button(QStringLiteral("Exit Without Saving"), this);
    g->addWidget(LblPoll, 3, 0, 1, 2);
    g->addWidget(IntReplyPollFrequency, 3, 2);
    g->addWidget(MyButtonCheckServer, 4, 0, 1, 2);
    g->addWidget(btnRefreshView, 4, 2, 1, 2);
    g->addWidget(MyButton6, 5, 1);
    g->addWidget(MyButton1, 5, 2, 1, 2);
    g->setColumnStretch(1, 1);
    // Column 1, which holds the host boxes, takes the spare width and is kept at least px(3000)
    // wide.
    g->setColumnMinimumWidth(1, px(3000));

    connect(MyButtonCheckServer, &QPushButton::clicked, this,
            [this] { MyButtonCheckServer_Click(); });
    connect(btnRefreshView, &QPushButton::clicked, this, [this] { btnRefreshView_Click(); });
    connect(MyButton6, &QPushButton::clicked, this, [this] { MyButton6_Click(); });
    // Leaves without touching the server table or the saved settings.
    connect(MyButton1, &QPushButton::clicked, this, [this] { Forms::unload(this); });
    platform::ui::SetWindowButtons(this, nullptr, MyButton1);
    setFixedSize(sizeHint());
}

void FrmConnectionSettings::AAAShowSettings() {
    for (int i = 0; i < 3; ++i) {
        // Row i edits table entry i + 1, so entry 0 is never shown or changed here.
        TxtSMSConnection[i]->setText(MSMS::ServerTable()[i + 1].Host);
        IntPort[i]->setVal(MSMS::ServerTable()[i + 1].Port);
    }
    // Raising and activating bring the window to the front even when it is already open.
    show();
    raise();
    activateWindow();
}

void FrmConnectionSettings::CmdTest_Click(int index) {
    // The connection test takes the whole port range, so a port the box holds is never refused
    // for its size.
    Forms::instance<FrmTestConnection>()->AAASpecificSettingsTest(TxtSMSConnection[index]->text(),
                                                                  IntPort[index]->Val(), true);
    // The test uses the host and port as typed, not as saved; afterwards this window is brought
    // back to the front.
    raise();
    activateWindow();
}

void FrmConnectionSettings::MyButtonCheckServer_Click() {
    Forms::instance<FrmQueryServerIP>()->AAAGetServerIPs(false);
    // From here, Refresh View can reload the boxes from the server table.
    btnRefreshView->show();
    MyButtonCheckServer->hide();
}

void FrmConnectionSettings::btnRefreshView_Click() {
    btnRefreshView->hide();
    MyButtonCheckServer->show();
    AAAShowSettings();
}

void FrmConnectionSettings::MyButton6_Click() {
    for (int i = 0; i < 3; ++i) {
        // The table is updated before the settings are stored and before the notice, so anything
        // the notice triggers sees all three new slots.
        MSMS::ServerTable()[i + 1] = {TxtSMSConnection[i]->text(), IntPort[i]->Val()};
        const QString n = QString::number(i + 1);
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("S") + n,
                             TxtSMSConnection[i]->text());
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("P") + n,
                             QString::number(IntPort[i]->Val()));
    }
    // This is sent once, after the loop, rather than once per slot.
    messaging::InstalledHosts().tell(&messaging::WindowNotices::settingsSaveWanted);
    Forms::unload(this);
}

// Closing from the frame unloads the window like Exit Without Saving, and nothing is stored.
void FrmConnectionSettings::closeEvent(QCloseEvent* event) {
    event->accept();
    Forms::unload(this);
}
