/*
 * A fixed-size dialog that builds a MYOB ODBC connection text from its fields, tests it by opening
 * a connection, and on closing offers to save the last text that opened. The constructor calls
 * Form_Load once to fill the driver and timeout lists. cmdConnect_Click opens link_ and records
 * tested_, cmdDisconnect_Click closes it, and setConnected keeps the buttons and the frame in step
 * with the connected state. The close box, Escape through reject, and the end of ShowModal all
 * lead to unloadWindow, and a flag lets it run only once.
 */
#include "client/accounting/frmMYOBSetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/accounting/accountinglinks.h"
#include "client/accounting/clienthooks.h"
#include "platform/db/connectiontext.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace {

using platform::ui::MsgBox;

// The colour the windows take under the Classic appearance (16110006).
const QColor ClassicBackground(182, 209, 245);

}  // namespace

frmMYOBSetup::frmMYOBSetup()
    : txtUserName_(new QLineEdit),
      txtPassword_(new QLineEdit),
      txtDatabase_(new QLineEdit),
      cmdBrowse_(new QPushButton(QStringLiteral("Browse"))),
      frame_(new QGroupBox(QStringLiteral(" MYOB Connection Options "))),
      cboDriverName_(new QComboBox),
      cboTimeout_(new QComboBox),
      cmdConnect_(new QPushButton(QStringLiteral("Connect"))),
      cmdDisconnect_(new QPushButton(QStringLiteral("Disconnect"))),
      txtResult_(new QLineEdit) {
    setObjectName(QStringLiteral("frmMYOBSetup"));
    setWindowTitle(QStringLiteral("MYOB Connection Settings"));
    // MSWindowsFixedSizeDialogHint acts only on Windows; elsewhere the size is fixed by
    // setFixedSize in Form_Load.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    txtUserName_->setObjectName(QStringLiteral("txtUserName"));
    txtPassword_->setObjectName(QStringLiteral("txtPassword"));
    txtDatabase_->setObjectName(QStringLiteral("txtDatabase"));
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowseDataBase"));
    frame_->setObjectName(QStringLiteral("FramesConn"));
    cboDriverName_->setObjectName(QStringLiteral("cboDriverName"));
    cboTimeout_->setObjectName(QStringLiteral("cboTimeout"));
    cmdConnect_->setObjectName(QStringLiteral("cmdConnect"));
    cmdDisconnect_->setObjectName(QStringLiteral("cmdDisconnect"));
    txtResult_->setObjectName(QStringLiteral("txtResult"));
    txtPassword_->setEchoMode(QLineEdit::Password);
    // Both lists are editable, so a driver or timeout that is not offered can be typed;
    // ConnectionText reads currentText, which includes typed text.
    cboDriverName_->setEditable(true);
    cboTimeout_->setEditable(true);
    cboDriverName_->setMinimumContentsLength(28);
    // With autoDefault off on every button, Enter in a field triggers neither Connect nor Browse.
    for (auto* b : {cmdBrowse_, cmdConnect_, cmdDisconnect_}) b->setAutoDefault(false);

    auto* form = new QGridLayout;
    form->addWidget(ui::LabelFor(new QLabel(QStringLiteral("User Name:")), txtUserName_), 0, 0);
    form->addWidget(txtUserName_, 0, 1);
    form->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Password:")), txtPassword_), 1, 0);
    form->addWidget(txtPassword_, 1, 1);
    form->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Database:")), txtDatabase_), 2, 0);
    form->addWidget(txtDatabase_, 2, 1);
    form->addWidget(cmdBrowse_, 2, 2);
    txtDatabase_->setMinimumWidth(260);

    auto* options = new QFormLayout(frame_);
    for (const auto& [text, box] : {std::pair{QStringLiteral("ODBC Driver Name:"), cboDriverName_},
                                    std::pair{QStringLiteral("Logon Time-Out"), cboTimeout_}}) {
        options->addRow(ui::LabelFor(new QLabel(text), box), box);
        // A screen reader reads the box inside an editable list, which names nothing itself.
        ui::NameControl(box->lineEdit(), ui::SpokenLabel(text));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdConnect_);
    buttons->addWidget(cmdDisconnect_);
    buttons->addStretch();

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(frame_);
    main->addLayout(buttons);
    main->addWidget(txtResult_);
    ui::NameControl(txtResult_, QStringLiteral("Connection Test Result"));

    connect(cmdConnect_, &QPushButton::clicked, this, &frmMYOBSetup::cmdConnect_Click);
    connect(cmdDisconnect_, &QPushButton::clicked, this, &frmMYOBSetup::cmdDisconnect_Click);
    connect(cmdBrowse_, &QPushButton::clicked, this, &frmMYOBSetup::cmdBrowseDataBase_Click);
    // Editing any of the three fields clears the shown result, which then no longer matches the
    // fields.
    for (QLineEdit* box : {txtUserName_, txtPassword_, txtDatabase_})
        connect(box, &QLineEdit::textEdited, txtResult_, &QLineEdit::clear);
    // Nothing is connected yet, so Disconnect starts disabled.
    cmdDisconnect_->setEnabled(false);
    Form_Load();
}

frmMYOBSetup::~frmMYOBSetup() = default;

void frmMYOBSetup::Form_Load() {
    const std::optional<QStringList> drivers = accounting::InstalledOdbcDrivers();
    // With no driver list, a placeholder goes into the edit text; ConnectionText would send it as
    // the driver name. A list without MYO entries leaves the box empty.
    if (!drivers) {
        cboDriverName_->setEditText(QStringLiteral("None detected"));
    } else {
        for (const QString& d : *drivers)
            if (d.startsWith(QLatin1String("MYO"))) cboDriverName_->addItem(d);
        if (cboDriverName_->count() > 0)
            cboDriverName_->setCurrentIndex(0);
        else
            cboDriverName_->setEditText(QString());
    }
    cboTimeout_->addItems({QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45"),
                           QStringLiteral("60"), QStringLiteral("75"), QStringLiteral("90")});
    cboTimeout_->setCurrentIndex(0);
    // Under the Classic appearance, both the window and the frame are given the colour and set to
    // fill their backgrounds, so the frame paints the same colour.
    if (accounting::Client().ClassicAppearance()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, ClassicBackground);
        setPalette(p);
        setAutoFillBackground(true);
        frame_->setPalette(p);
        frame_->setAutoFillBackground(true);
    }
    // Sized after the lists are filled so the driver names fit, then fixed to that hint and
    // centred on the primary screen's free area.
    adjustSize();
    setFixedSize(sizeHint());
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void frmMYOBSetup::ShowModal() {
    auto* w = platform::ui::Forms::instance<frmMYOBSetup>();
    platform::ui::exec(*w);
    // Unloads only when the instance that ran is still the loaded one; a close during exec has
    // already unloaded it through closeEvent.
    if (platform::ui::Forms::loadedOrNull<frmMYOBSetup>() == w) w->unloadWindow();
}

QString frmMYOBSetup::ConnectionText() const {
    using platform::db::ConnectionAttribute;
    // The attributes keep this order. The timeout goes in as typed, while cmdConnect_Click also
    // passes it to connect as a trimmed number.
    const QList<ConnectionAttribute> a{
        {QStringLiteral("Driver"), cboDriverName_->currentText()},
        {QStringLiteral("Database"), txtDatabase_->text()},
        {QStringLiteral("TYPE"), QStringLiteral("MYOB")},
        {QStringLiteral("UID"), txtUserName_->text()},
        {QStringLiteral("PWD"), txtPassword_->text()},
        {QStringLiteral("KEY"), QString()},
        {QStringLiteral("ACCESS_TYPE"), QStringLiteral("READ")},
        {QStringLiteral("DRIVER_COMPLETION"), QStringLiteral("DRIVER_PROMPT")},
        {QStringLiteral("SQL_LOGIN_TIMEOUT"), cboTimeout_->currentText()},
    };
    return accounting::JoinConnectionText(a);
}

void frmMYOBSetup::cmdBrowseDataBase_Click() {
    const QString file = accounting::PickCompanyFile(
        this, QString(),
        QStringLiteral("MYOB Company Files (*.myo;*.dat;*.prm;*.pls) "
                       "(*.myo *.dat *.prm *.pls *.MYO *.DAT *.PRM *.PLS)"));
    // A cancelled pick returns empty and leaves the field and the result as they were.
    if (!file.isEmpty()) {
        txtDatabase_->setText(file);
        txtResult_->clear();
    }
}

// While connected, Browse and the frame with the driver and timeout are off; the three text boxes
// stay editable.
void frmMYOBSetup::setConnected(bool connected) {
    cmdDisconnect_->setEnabled(connected);
    cmdConnect_->setEnabled(!connected);
    cmdBrowse_->setEnabled(!connected);
    frame_->setEnabled(!connected);
}

void frmMYOBSetup::cmdConnect_Click() {
    // Each attempt first drops the previous tested text and link, so a failed attempt leaves
    // nothing to offer on close.
    tested_.clear();
    link_.reset();
    if (txtDatabase_->text().isEmpty()) {
        MsgBox(QStringLiteral("No MYOB Database has been selected"), platform::ui::OKOnly);
        return;
    }
    const QString text = ConnectionText();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Text that is not a number gives 0 from toInt.
        link_ = accounting::Odbc().connect(text, cboTimeout_->currentText().trimmed().toInt());
        QApplication::restoreOverrideCursor();
    } catch (const accounting::OdbcFailure& e) {
        // The cursor is restored on both paths; only the first error's description is shown, and
        // nothing when the failure carries no errors.
        QApplication::restoreOverrideCursor();
        link_.reset();
        if (!e.errors().isEmpty()) MsgBox(e.errors().constFirst().description);
        return;
    }
    setConnected(true);
    txtResult_->setText(QStringLiteral("Success"));
    // tested_ is set only when the link reports open; the Success text and the connected state
    // follow whenever connect returned without throwing.
    if (link_ && link_->isOpen()) tested_ = text;
}

void frmMYOBSetup::cmdDisconnect_Click() {
    try {
        if (link_) link_->close();
    } catch (const accounting::OdbcFailure& e) {
        // A failed close shows the driver's explanation in the result box, and the window still
        // returns to the disconnected state.
        txtResult_->setText(DriverErrorText(e));
    }
    link_.reset();
    setConnected(false);
}

QString frmMYOBSetup::DriverErrorText(const accounting::OdbcFailure& failure) {
    // An empty error list gives an empty text, not the failure's description.
    if (failure.errors().isEmpty()) return QString();
    const accounting::DriverErrorLookup lookup =
        accounting::driverErrorLookup(failure.errors(), failure.description());
    if (lookup.sql.isEmpty()) return lookup.text;
    try {
        // The explanation tables are read through the same link, so without an open link only the
        // driver's own description is given.
        if (!link_ || !link_->isOpen()) return failure.description();
        const accounting::OdbcRows rows = link_->select(lookup.sql);
        // With no matching row, the prefix and separator have nothing after them, as in "Warning:
        // 12 - ".
        return lookup.prefix + QStringLiteral(" - ") +
               (rows.empty() ? QString() : rows.front().text(QStringLiteral("Description")));
    } catch (const platform::RuntimeError&) {
        // The tables that explain the number are out of reach too; the driver's words remain.
        return failure.description();
    }
}

// Escape goes through close, so it takes the same unload path as the close box.
void frmMYOBSetup::reject() { close(); }

void frmMYOBSetup::closeEvent(QCloseEvent* event) {
    unloadWindow();
    event->accept();
}

void frmMYOBSetup::unloadWindow() {
    // closeEvent and ShowModal can both reach this for one window; the flag turns the second call
    // into nothing, so the save question is asked once.
    if (unloaded_) return;
    unloaded_ = true;
    // Only a text that opened a connection during this window's life is offered, and only Yes
    // saves it.
    if (!tested_.isEmpty()) {
        const int answer =
            MsgBox(QStringLiteral("Use the last successful connection\r\nas your MYOB connection."),
                   platform::ui::YesNo | platform::ui::Question);
        if (answer == platform::ui::Yes) accounting::SaveMyobConnectionString(tested_);
    }
    try {
        if (link_) link_->close();
    } catch (const platform::RuntimeError&) {
        // The window is going; a connection that will not close goes with it.
    }
    link_.reset();
    // Hidden before it is unloaded, so the window leaves the screen even when this is reached from
    // ShowModal rather than a close.
    if (isVisible()) hide();
    platform::ui::Forms::unload(this);
}
