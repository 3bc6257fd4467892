// The linked outside program: the list on "Other Options", the ribbon's linked-program tab, and
// the practice product's side panel.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "client/accounting/frmQBSetup.h"
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/practicedata.h"
#include "client/records/basGeneral.h"
#include "client/records/programflags.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmChooseKivPat.h"
#include "client/reminders/pickupfile.h"
#include "client/setuppane/kivpanel.h"
#include "client/setuppane/setuppane.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/deferredicon.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/ribbon.h"

namespace setuppane {

namespace ui = platform::ui;
using ui::MsgBox;

namespace {

// Each row holds a mode number stored under Options/Link and two texts: the entry in LstLink and
// the ribbon tab's caption. The list order is not the mode order (MYOB, 4, comes before Kiv, 3).
// Each list item therefore carries its mode as data, and nothing may read the mode from the row
// index.
constexpr LinkedProgram kModes[] = {
    {"No Link", 0, " "},
    {"Monet", 1, "  Monet  "},
    {"MYOB", 4, "  MYOB  "},
    {"Kiv", 3, "   Kiv   "},
    {"NetXX", 2, "  NET XX "},
    {"Open Practice", 5, " "},
    {"Front Desk", 6, " Front Desk "},
    {"Quick Books", 7, " QuickBooks "},
    {"HearAid", 8, " HearAid "},
};

// Each row pairs the text shown in CmbPickupCodePage with the character-set name stored under
// ExternalApp/CodePage; PlacePickupCodePage matches the stored name against these names.
constexpr PickupCodePageChoice kCodePages[] = {
    {"Windows (Western European)", ""},
    {"DOS (Western European, 850)", "CP850"},
    {"DOS (United States, 437)", "CP437"},
    {"Mac (Western, Mac OS Roman)", "MACINTOSH"},
};

// Ids passed to the ribbon: the linked-program tab, the group shown only for mode 5, and the image
// the tab shows for mode 8.
constexpr int LinkedTab = 25;
constexpr int OpenPracticeGroup = 1700;
constexpr int HearAidImage = 9901;

// Reads a key of the Options section; an absent key reads as "0".
QString option(const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("Options"), key,
                                          QStringLiteral("0"));
}

// The leading number of the stored text, narrowed to 16 bits; an absent key gives 0, the "No Link"
// row's mode.
qint16 storedNumber(const QString& key) {
    return static_cast<qint16>(records::ToLong(records::LeadingNumber(option(key))));
}

}  // namespace

std::span<const LinkedProgram> LinkedPrograms() { return kModes; }

// Rebuilds LstLink from kModes, keeping each row's mode under Qt::UserRole for LstLink_Click.
void SetupPane::LstLink_LoadList() {
    // Filling the list is no choice of the user's.
    const QSignalBlocker quiet(LstLink);
    LstLink->clear();
    for (const auto& m : kModes) {
        auto* item = new QListWidgetItem(QString::fromLatin1(m.entry), LstLink);
        item->setData(Qt::UserRole, m.mode);
    }
}

std::span<const PickupCodePageChoice> PickupCodePageChoices() { return kCodePages; }

// Fills the combo from kCodePages and selects the stored name, compared without case, so a stored
// "cp850" selects the CP850 row. A stored name that no row carries is added as a row of its own
// and selected, so it is shown and a later save writes it back unchanged.
void SetupPane::PlacePickupCodePage() {
    const QSignalBlocker quiet(CmbPickupCodePage);
    CmbPickupCodePage->clear();
    for (const auto& c : kCodePages)
        CmbPickupCodePage->addItem(QString::fromLatin1(c.entry), QString::fromLatin1(c.name));
    const QString stored = QString::fromLatin1(reminders::PickupCodePage());
    int index = -1;
    for (int i = 0; i < CmbPickupCodePage->count() && index < 0; ++i)
        if (CmbPickupCodePage->itemData(i).toString().compare(stored, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0) {
        CmbPickupCodePage->addItem(stored, stored);
        index = CmbPickupCodePage->count() - 1;
    }
    CmbPickupCodePage->setCurrentIndex(index);
}

// Stores the chosen row's name, not its shown text.
void SetupPane::CmbPickupCodePage_Click() {
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                    QStringLiteral("CodePage"),
                                    CmbPickupCodePage->currentData().toString());
}

// Saves the current row's mode, or 0 when no row is current. It then reads the value back through
// storedNumber into the program-wide link mode and updates the ribbon to match.
void SetupPane::LstLink_Click() {
    QListWidgetItem* item = LstLink->currentItem();
    const int value = item ? item->data(Qt::UserRole).toInt() : 0;
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("Options"),
                                    QStringLiteral("Link"), QString::number(value));
    mainwindow::LinkMode() = storedNumber(QStringLiteral("Link"));
    ShowLinkedProgramTab();
}

void SetupPane::ShowLinkedProgramTab() {
    // Changing the box here fires its toggled signal, and ChkKivEnterprise_Click then writes back
    // the value just read.
    kiv_->ChkKivEnterprise->setChecked(storedNumber(QStringLiteral("KivEnteprise")) != 0);
    auto* bars = ribbon_;
    // The group is hidden when the mode last applied was 5; the loop below shows it again if 5 is
    // still the mode.
    if (appliedLinkMode_ == 5)
        if (auto* group = bars->FindControl(OpenPracticeGroup, true)) group->setVisible(false);
    // The QuickBooks button is hidden first, and the loop shows it again only for mode 7.
    CmndQBSetup->hide();
    QString caption;
    const qint16 mode = mainwindow::LinkMode();
    // A mode that no row carries leaves appliedLinkMode_ as it was and the caption empty.
    for (const auto& m : kModes) {
        if (m.mode != mode) continue;
        appliedLinkMode_ = mode;
        caption = QString::fromLatin1(m.caption);
        if (mode == 5)
            if (auto* group = bars->FindControl(OpenPracticeGroup, true)) group->setVisible(true);
        if (mode == 7) CmndQBSetup->show();
    }
    mainwindow::AppliedLinkMode() = appliedLinkMode_;
    if (auto* tab = bars->FindControl(LinkedTab, true)) {
        tab->setCaption(caption);
        // The icon and style are reset each time, so leaving mode 8 removes its icon.
        tab->setIconId(0);
        tab->setStyle(1);
        if (mode == 8) {
            // The image is registered the first time mode 8 is shown and reused after that.
            if (bars->icon(HearAidImage).isNull())
                bars->setIcon(HearAidImage,
                              ui::DeferredStandardIcon(vsIndexTab3, QStyle::SP_MediaVolume));
            tab->setIconId(HearAidImage);
            tab->setStyle(3);
        }
    }
}

void SetupPane::AAALinkedAppsControls(qint16 iApp, bool bAdd) {
    // Acts only for app 3, the Kiv row's mode. Adding puts a "Client List" button, id 1701, on the
    // tab; removing takes every item off, always the first until none remain.
    if (iApp != 3) return;
    auto* tab = ribbon_->FindControl(LinkedTab, true);
    // A plain button has no items to add to or delete.
    if (!tab || !tab->Controls()) return;
    auto* items = tab->Controls();
    if (bAdd) {
        items->Add(ui::ControlType::Button, 1701, QStringLiteral("Client List"));
    } else {
        while (items->Count() > 0) items->Remove(items->Item(0));
    }
}

void SetupPane::CmndQBSetup_Click() { frmQBSetup::ShowModal(vsIndexTab3->window()); }

// ---- The practice product's side panel ----------------------------------------------------------
KivPanel::KivPanel(SetupPane& pane) : QWidget(pane.vsIndexTab3), pane_(pane) {
    // Starts hidden. Its parent is the pane's outer tab widget, which SetupPane's constructor
    // creates before this panel.
    setObjectName(QStringLiteral("KivPanel"));
    hide();
    auto* column = new QVBoxLayout(this);
    BtnKivAptReminders = new QPushButton(QStringLiteral("Send Appointment Reminders"), this);
    BtnKivAptReminders->setObjectName(QStringLiteral("BtnKivAptReminders"));
    BtnKivAptReminders->setToolTip(QStringLiteral("Prepares a list of appointment reminders."));
    btnChooseKivClient = new QPushButton(QStringLiteral("Get a Client's Phone Number"), this);
    btnChooseKivClient->setObjectName(QStringLiteral("btnChooseKivClient"));
    btnChooseKivClient->setToolTip(QStringLiteral("Get a Kiv Clients Phone Number"));
    BtnAutoReminder =
        new QPushButton(QStringLiteral("Setup Auto Appointment Reminder Sending"), this);
    BtnAutoReminder->setObjectName(QStringLiteral("BtnAutoReminder"));
    BtnAutoReminder->setToolTip(QStringLiteral("Link to Practice Orlimar or Thrane data"));
    FraKivLink = new QGroupBox(this);
    FraKivLink->setObjectName(QStringLiteral("FraKivLink"));
    auto* link = new QVBoxLayout(FraKivLink);
    // btnChooseKivClient_Click treats any label text starting "NO " as no database chosen, so
    // label texts must keep that rule.
    LblKivDatabase = new QLabel(QStringLiteral("No Database Selected"), FraKivLink);
    LblKivDatabase->setObjectName(QStringLiteral("LblKivDatabase"));
    LblKivDatabase->setWordWrap(true);
    BtnKivDatabase = new QPushButton(
        QStringLiteral("Setup the Practice Orlimar or Thrane Database Link"), FraKivLink);
    BtnKivDatabase->setObjectName(QStringLiteral("BtnKivDatabase"));
    ChkKivEnterprise = new QCheckBox(QStringLiteral("SQL Database"), FraKivLink);
    ChkKivEnterprise->setObjectName(QStringLiteral("ChkKivEnterprise"));
    link->addWidget(LblKivDatabase);
    link->addWidget(BtnKivDatabase);
    link->addWidget(ChkKivEnterprise);
    column->addWidget(BtnKivAptReminders);
    column->addWidget(btnChooseKivClient);
    column->addWidget(BtnAutoReminder);
    column->addWidget(FraKivLink);
    column->addStretch(1);

    // toggled also fires on programmatic changes, such as ShowLinkedProgramTab setting the box,
    // and each one saves.
    connect(ChkKivEnterprise, &QCheckBox::toggled, this, [this] { ChkKivEnterprise_Click(); });
    connect(BtnKivDatabase, &QPushButton::clicked, this, [this] { BtnKivDatabase_Click(); });
    connect(btnChooseKivClient, &QPushButton::clicked, this,
            [this] { btnChooseKivClient_Click(); });
    connect(BtnKivAptReminders, &QPushButton::clicked, this,
            [this] { BtnKivAptReminders_Click(); });
    connect(BtnAutoReminder, &QPushButton::clicked, this, [this] { BtnAutoReminder_Click(); });
}

// Writes "1" or "0" under the key that ShowLinkedProgramTab reads back.
void KivPanel::ChkKivEnterprise_Click() {
    platform::settings::SaveSetting(
        MSMS::SettingsApp, QStringLiteral("Options"), QStringLiteral("KivEnteprise"),
        ChkKivEnterprise->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void KivPanel::BtnKivDatabase_Click() {
    // With the SQL box ticked, this only tests the connection, reports success and returns without
    // asking for the client list.
    if (ChkKivEnterprise->isChecked()) {
        platform::db::Connection connection;
        if (MExternaPrgmLinks::ConnectThraneSql(connection, true))
            MsgBox(QStringLiteral("Connection established."), ui::Information);
        connection.close();
        return;
    }
    QString folder =
        basGeneral::BrowseForFolder(QStringLiteral("Select the Kiv working folder."), window());
    // A cancelled browse stores nothing, but the client list is still asked for below.
    if (!folder.isEmpty()) {
        // Trailing separators are cut, but one character is always kept: "C:/Kiv//" becomes
        // "C:/Kiv", while "/" stays "/".
        while (folder.size() > 1 &&
               (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
            folder.chop(1);
        MPracticeOrlimar::SaveDataFolder(folder);
    }
    emit kivListWanted();
}

void KivPanel::btnChooseKivClient_Click() {
    // Example: "No Database Selected" upper-cases to "NO DATABASE SELECTED", which starts with "NO
    // ", so the user is sent to choose a folder instead.
    if (!LblKivDatabase->text().toUpper().startsWith(QLatin1String("NO "))) {
        QString name;
        const QString phone = FrmChooseKivPat::AAAChooseKivPat(name);
        // The recipient entry is the name when one came back, otherwise the phone; the contact id
        // is always 0.
        emit recipientChosen(name.isEmpty() ? phone : name, 0);
        return;
    }
    MsgBox(QStringLiteral("Please select the Kiv working folder."), ui::Information);
    // After the folder is chosen, the user must click again to pick a client.
    BtnKivDatabase_Click();
}

void KivPanel::BtnKivAptReminders_Click() {
    // The button stays disabled until the reminders call returns, so no second run can be started
    // from it meanwhile.
    BtnKivAptReminders->setEnabled(false);
    FrmThrane7::AAAAptReminders();
    BtnKivAptReminders->setEnabled(true);
}

void KivPanel::BtnAutoReminder_Click() {
    // One shared form: a second click shows and raises the same window.
    auto* f = ui::Forms::instance<FrmAutoSend>();
    f->show();
    f->raise();
}

}  // namespace setuppane
