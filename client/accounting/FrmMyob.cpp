/*
 * Lists MYOB cards read over ODBC by card type and name start, and hands one phone and name to a
 * group, the message builder or the recipient list, by the window's pick mode. One instance lives
 * in Forms, and loadWindow runs Form_Load on its first load only. Clicking a card type runs
 * List1_Click, which fills the card grid. The current card's row drives cardRowChange, which lists
 * each phone of its addresses. The current phone row drives phoneRowChange and locationStep, which
 * fill the send-to and location boxes. Command1_Click reads the send-to boxes, checks the number
 * with PickPhone, and passes the pick on.
 */
#include "client/accounting/FrmMyob.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/accounting/clienthooks.h"
#include "client/accounting/frmMYOBSetup.h"
#include "client/accounting/myobodbc.h"
#include "client/accounting/phonetrim.h"
#include "client/messaging/phonenumbers.h"
#include "platform/base/text.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

namespace {

using accounting::PickMode;
using platform::ui::MsgBox;
namespace ui = platform::ui;

// The longest texts of the card fields MYOB keeps (a card's name 52, its identification 15, an
// address's contact 25 and salutation 15); a longer one the driver hands over is shown cut.
// Phones are never cut: a number cut short could be another person's.
constexpr int CardNameLength = 52;
constexpr int CardIdLength = 15;
constexpr int ContactLength = 25;
constexpr int SalutationLength = 15;
// A driver's error description in a box: a few lines, never more than a screenful.
constexpr int ErrorLength = 400;

// Used for both the step boxes and RunStep's error text: the error number, two spaces, then the
// description cut to ErrorLength.
QString errorText(const platform::RuntimeError& e) {
    return QString::number(e.number()) + QStringLiteral("  ") +
           platform::text::shownText(e.description(), ErrorLength);
}

// The label has no parent here; the layout it is added to takes it over.
QLabel* boldLabel(const QString& text) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

// Builds, names and lays out the parts and wires their signals. The lists, columns and connection
// are filled later by Form_Load, through loadWindow.
FrmMyob::FrmMyob()
    : txtName_(new QLineEdit),
      list1_(new QListWidget),
      cards_(new platform::ui::Grid),
      phones_(new platform::ui::Grid),
      txtToName_(new QLineEdit),
      txtToPhone_(new QLineEdit),
      add_(new QPushButton(QStringLiteral("Add To Recipient List"))),
      tabs_(new QTabWidget),
      cboLocation_(new QComboBox),
      phoneBoxes_{new QLineEdit, new QLineEdit, new QLineEdit},
      txtContact_(new QLineEdit),
      txtSalutation_(new QLineEdit(this)),
      setup_(new QPushButton(QStringLiteral("MYOB Connection Setup"))) {
    setObjectName(QStringLiteral("FrmMyob"));
    setWindowTitle(QStringLiteral("MYOB Contacts"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    txtName_->setObjectName(QStringLiteral("TxtMYOBName"));
    list1_->setObjectName(QStringLiteral("List1"));
    cards_->setObjectName(QStringLiteral("VSFlexGrid1"));
    phones_->setObjectName(QStringLiteral("VSFlexGrid2"));
    txtToName_->setObjectName(QStringLiteral("TxtToName"));
    txtToPhone_->setObjectName(QStringLiteral("TxtToPhone"));
    add_->setObjectName(QStringLiteral("Command1"));
    setup_->setObjectName(QStringLiteral("Command2"));
    cboLocation_->setObjectName(QStringLiteral("CboLocation"));
    txtContact_->setObjectName(QStringLiteral("TxtContact"));
    // txtSalutation_ is given the window as its parent in the initializer, because it is put in no
    // layout.
    txtSalutation_->setObjectName(QStringLiteral("TxtSalutation"));
    txtSalutation_->hide();  // filled, never shown
    // Each box is read-only; the window's eventFilter turns a release into Text1_Click(i) and a
    // double-click into Text1_DblClick(i), where i indexes phoneBoxes_ and the label reads "Phone
    // i+1".
    for (int i = 0; i < 3; ++i) {
        phoneBoxes_[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        phoneBoxes_[i]->setReadOnly(true);
        phoneBoxes_[i]->installEventFilter(this);
    }
    txtContact_->setReadOnly(true);
    // Neither button becomes the dialog's default button when it has the focus.
    for (auto* b : {add_, setup_}) b->setAutoDefault(false);
    QFont bold = add_->font();
    bold.setBold(true);
    add_->setFont(bold);

    auto* nameLabel = new QLabel(QStringLiteral("Name"));
    nameLabel->setToolTip(
        QStringLiteral("The first 2 - 3 letters of the name is usually enough to get a quick "
                       "short list"));
    txtToName_->setToolTip(QStringLiteral("Name shown on any replies"));
    txtToPhone_->setToolTip(QStringLiteral("Phone no Sent to"));
    cards_->setToolTip(
        QStringLiteral("To search, click in the column then type. To sort by a "
                       "column, click the column Title."));
    cards_->setSortByHeader(true);
    cards_->setMinimumSize(300, 220);
    // Column 0 is the number, column 1 the contact, and the hidden column 2 the address's location
    // number, which phoneRowChange reads to set cboLocation_.
    phones_->horizontalHeader()->hide();
    phones_->setCols(3);
    phones_->setColHidden(2, true);
    phones_->horizontalHeader()->setStretchLastSection(true);
    phones_->setMinimumHeight(90);

    auto* left = new QVBoxLayout;
    left->addWidget(ui::LabelFor(nameLabel, txtName_));
    left->addWidget(txtName_);
    left->addWidget(ui::LabelFor(boldLabel(QStringLiteral("Card Type")), list1_));
    left->addWidget(list1_);
    list1_->setMaximumWidth(150);
    left->addWidget(setup_);
    left->addStretch();

    // The send-to boxes are what Command1_Click adds. phoneRowChange and Text1_Click fill them,
    // and they stay editable.
    auto* sendTo = new QGroupBox(QStringLiteral("* SEND TO *"));
    auto* s = new QGridLayout(sendTo);
    s->addWidget(txtToName_, 0, 0, 1, 2);
    s->addWidget(ui::LabelFor(boldLabel(QStringLiteral("Phone")), txtToPhone_), 1, 0);
    s->addWidget(txtToPhone_, 1, 1);
    s->addWidget(add_, 2, 0, 1, 2);

    auto* location = new QWidget;
    auto* l = new QGridLayout(location);
    l->addWidget(cboLocation_, 0, 0, 1, 2);
    for (int i = 0; i < 3; ++i) {
        l->addWidget(
            ui::LabelFor(new QLabel(QStringLiteral("Phone %1").arg(i + 1)), phoneBoxes_[i]), i + 1,
            0);
        l->addWidget(phoneBoxes_[i], i + 1, 1);
    }
    l->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Contact")), txtContact_), 4, 0);
    l->addWidget(txtContact_, 4, 1);
    tabs_->addTab(phones_, QStringLiteral("Identified Nos"));
    tabs_->addTab(location, QStringLiteral("Location"));
    // No label stands beside these: they are named by their tab and what they show.
    ui::NameControl(cards_, QStringLiteral("Cards"));
    ui::NameControl(phones_, QStringLiteral("Identified Nos"));
    ui::NameControl(cboLocation_, QStringLiteral("Location"));
    ui::NameControl(txtToName_, QStringLiteral("Send To Name"));

    auto* right = new QVBoxLayout;
    right->addWidget(sendTo);
    right->addWidget(tabs_, 1);

    auto* main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addWidget(cards_, 1);
    main->addLayout(right);

    // Only a mouse click on a card type searches; moving the current row by keyboard alone runs no
    // query.
    connect(list1_, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    // A new current card reloads its phones, and a new current phone fills the send-to boxes. A
    // location picked by the user reruns locationStep.
    connect(cards_, &platform::ui::Grid::RowColChange, this, &FrmMyob::cardRowChange);
    connect(phones_, &platform::ui::Grid::RowColChange, this, &FrmMyob::phoneRowChange);
    connect(phones_, &QTableWidget::cellDoubleClicked, this, [this] { VSFlexGrid2_DblClick(); });
    connect(cboLocation_, &QComboBox::activated, this, &FrmMyob::locationStep);
    connect(add_, &QPushButton::clicked, this, &FrmMyob::Command1_Click);
    connect(setup_, &QPushButton::clicked, this, &FrmMyob::Command2_Click);
}

// Row 0 is the header, so data rows are counted from 1; phoneCell(0, c) reads grid row 1.
int FrmMyob::phoneRows() const { return phones_->Rows() - 1; }
QString FrmMyob::phoneCell(int row, int col) const { return phones_->TextMatrix(row + 1, col); }

// The mode and group given here take effect only on the first load; later calls keep what the
// window holds unless the caller sets them again. If Form_Load fails, unloaded_ is set first so a
// later unloadWindow on this object does nothing, and null is returned.
FrmMyob* FrmMyob::loadWindow(PickMode mode, qint32 group) {
    auto* w = platform::ui::Forms::instance<FrmMyob>();
    if (!w->loaded_) {
        w->pickMode_ = mode;
        w->lGrpNumb_ = group;
        if (!w->Form_Load()) {
            w->unloaded_ = true;
            platform::ui::Forms::unload(w);
            return nullptr;
        }
        w->loaded_ = true;
    }
    return w;
}

void FrmMyob::AAAChooseGroup(qint32 lGrpNumb) {
    // The mode is set again after loading, because loadWindow applies it only to a window not yet
    // loaded.
    auto* w = loadWindow(PickMode::Group, lGrpNumb);
    if (!w) return;
    w->pickMode_ = PickMode::Group;
    w->lGrpNumb_ = lGrpNumb;
    // Open modeless for another window, it becomes the group's modal chooser.
    if (w->isVisible() && !w->isModal()) w->hide();
    platform::ui::exec(*w);
    // Closing during exec already unloads through closeEvent, so unloading happens here only if
    // Forms still has this instance loaded.
    if (platform::ui::Forms::loadedOrNull<FrmMyob>() == w) w->unloadWindow();
}

void FrmMyob::AAAChoose4MsgBuilder() {
    auto* w = loadWindow(PickMode::MessageBuilder, 0);
    if (!w) return;
    if (w->isModal() && w->isVisible()) {
        w->raise();  // a group's chooser keeps its mode until the group is done with it
        return;
    }
    // The mode is set only after the modal check, so a running group chooser keeps group mode.
    w->pickMode_ = PickMode::MessageBuilder;
    w->show();
    w->raise();
    w->txtName_->setFocus();
}

void FrmMyob::ShowModeless() {
    // RecipientList matters only when this call first loads the window; otherwise the window keeps
    // its current mode.
    auto* w = loadWindow(PickMode::RecipientList, 0);
    if (!w) return;
    if (!(w->isModal() && w->isVisible())) w->show();
    w->raise();
    w->txtName_->setFocus();
}

// Leaves the grids at their header rows. With no stored connection, the setup window is shown once
// and the connection read again. A false return makes loadWindow unload the window.
bool FrmMyob::Form_Load() {
    cards_->setRows(1);
    phones_->setRows(1);
    connection_ = accounting::MyobConnectionString();
    if (connection_.isEmpty()) {
        frmMYOBSetup::ShowModal();
        connection_ = accounting::MyobConnectionString();
        if (connection_.isEmpty()) {
            MsgBox(QStringLiteral("No MYOB connection set."), platform::ui::Information);
            return false;
        }
    }
    list1_->clear();
    // Row 0, "All", filters no card type. Each other row filters on its text's first letter, so
    // the rows give C, S, P and E.
    list1_->addItems({QStringLiteral("All"), QStringLiteral("Customers"),
                      QStringLiteral("Suppliers"), QStringLiteral("Personal Cards"),
                      QStringLiteral("Employees")});
    cboLocation_->clear();
    const QString locations[] = {QStringLiteral("Address 1 Bill To"),
                                 QStringLiteral("Address 2 Ship To"), QStringLiteral("Address 3"),
                                 QStringLiteral("Address 4"), QStringLiteral("Address 5")};
    // The item data 1 to 5 is the Address table's Location number; phoneRowChange maps location n
    // to index n-1.
    for (int i = 0; i < 5; ++i) cboLocation_->addItem(locations[i], i + 1);
    // No location is chosen until a phone row picks one; locationStep does nothing at index -1.
    cboLocation_->setCurrentIndex(-1);
    cards_->setCols(4);
    const QString keys[] = {QString(), QStringLiteral("Name"), QStringLiteral("CardID"),
                            QStringLiteral("CardRecordID")};
    // The keys let ColIndex find columns by name, and the headers show the same texts.
    for (int c = 0; c < 4; ++c) {
        cards_->setColKey(c, keys[c]);
        cards_->setTextMatrix(0, c, keys[c]);
    }
    // CardRecordID stays hidden; it is the key every Address query uses.
    cards_->setColHidden(cards_->ColIndex(QStringLiteral("CardRecordID")), true);
    cards_->setColumnWidth(0, 15);
    cards_->setColumnWidth(2, 90);
    tabs_->setCurrentIndex(0);
    resize(sizeHint());
    // The name takes the grid's width less the card id and three times the narrow column, as
    // laid out when the window loads.
    layout()->activate();
    // For example, a grid 400 wide with a card id of 90 and a narrow column of 15 gives the name
    // 400 - (90 + 45) = 265.
    cards_->setColumnWidth(1,
                           cards_->width() - (cards_->columnWidth(2) + 3 * cards_->columnWidth(0)));
    return true;
}

// Empty on the header row, which makes cardRowChange and locationStep skip their queries.
QString FrmMyob::currentCardId() const {
    const int r = cards_->Row();
    return r > 0 ? cards_->TextMatrix(r, cards_->ColIndex(QStringLiteral("CardRecordID")))
                 : QString();
}

QString FrmMyob::currentCardName() const {
    const int r = cards_->Row();
    return r > 0 ? cards_->TextMatrix(r, cards_->ColIndex(QStringLiteral("Name"))).trimmed()
                 : QString();
}

void FrmMyob::showStepError(const platform::RuntimeError& e) {
    MsgBox(errorText(e), platform::ui::OKOnly | platform::ui::Exclamation);
}

// Does nothing without a connection or a chosen type. For example, type 1 with the name "Sm"
// selects from " Cards where CardTypeID = 'C' " with " and  left(lower(Name), 2) = ?", the
// parameter "sm", ordered by LastName, FirstName.
void FrmMyob::List1_Click() {
    const int type = list1_->currentRow();
    if (connection_.isEmpty() || type < 0) return;
    // The old card's phones go first, so they do not stay beside a card list that failed to load.
    phones_->setRows(1);

    QString source;
    QString joiner;
    if (type == 0) {
        source = QStringLiteral("Cards");
        joiner = QStringLiteral(" where ");
    } else {
        source = QStringLiteral(" Cards where CardTypeID = '") +
                 list1_->item(type)->text().left(1) + QStringLiteral("' ");
        joiner = QStringLiteral(" and ");
    }
    QString condition;
    QVariantList params;
    const QString name = txtName_->text().trimmed();
    if (!name.isEmpty()) {
        // The name is bound, so an apostrophe in it is just a character.
        condition = joiner + QStringLiteral(" left(lower(Name), ") + QString::number(name.size()) +
                    QStringLiteral(") = ?");
        params.append(name.toLower());
    }
    const QString sql =
        QStringLiteral("Select Name,CardIdentification as CardID, CardRecordID from ") + source +
        condition + QStringLiteral(" Order By LastName, FirstName");

    std::unique_ptr<accounting::OdbcLink> link;
    accounting::OdbcRows rows;
    bool aborted = false;
    // Each step runs through RunStep with errorText. Once one step is aborted, the steps after it
    // do nothing.
    const auto step = [&aborted](const std::function<void()>& fn) {
        if (aborted) return;
        if (platform::ui::RunStep(fn, errorText) == platform::ui::StepOutcome::Aborted)
            aborted = true;
    };
    step([&] { link = accounting::Odbc().connect(connection_, 0); });
    // No link, or a link that did not open, ends the search with nothing shown.
    if (aborted || !link || !link->isOpen()) return;
    // If the select fails without being aborted, opened stays false and the grid keeps its earlier
    // rows.
    bool opened = false;
    step([&] {
        rows = link->select(sql, params);
        opened = true;
    });
    if (!aborted && opened) {
        step([&] {
            cards_->setRows(1);
            const int name = cards_->ColIndex(QStringLiteral("Name"));
            const int id = cards_->ColIndex(QStringLiteral("CardID"));
            const int record = cards_->ColIndex(QStringLiteral("CardRecordID"));
            // Signals stay blocked while rows are added and the first is made current, so
            // cardRowChange runs once, at the end, instead of once for each row.
            const QSignalBlocker quiet(cards_);
            for (const accounting::OdbcRow& row : rows) {
                const int r = cards_->Rows();
                cards_->setRows(r + 1);
                cards_->setTextMatrix(r, 0, QString());
                cards_->setTextMatrix(
                    r, name,
                    platform::text::shownText(row.text(QStringLiteral("Name")), CardNameLength));
                cards_->setTextMatrix(
                    r, id,
                    platform::text::shownText(row.text(QStringLiteral("CardID")), CardIdLength));
                cards_->setTextMatrix(r, record, row.text(QStringLiteral("CardRecordID")));
            }
            // As a grid does, the first data row is the current one.
            cards_->setRow(1);
        });
    }
    // The link is closed as a step of its own, so its error is reported like the others.
    step([&] { link->close(); });
    if (aborted) return;
    // Called directly, since the signal for the new current row was blocked.
    cardRowChange();
}

void FrmMyob::clearLocationBoxes() {
    for (QLineEdit* b : phoneBoxes_) b->clear();
    txtContact_->clear();
    txtSalutation_->clear();
}

// Runs one Address query for the current card. Each non-empty trimmed phone becomes a row. For
// example, an address 1 with Phone1 and Phone3 set gives two rows, both carrying location 1.
void FrmMyob::cardRowChange() {
    clearLocationBoxes();
    const QString cardId = currentCardId();
    if (!cardId.isEmpty()) {
        phones_->setRows(1);
        try {
            bool ok = false;
            // The record id is turned into a number before it goes into the SQL. A non-number
            // returns here, leaving the phone grid empty, unsized and with no current row.
            const qint64 id = cardId.toLongLong(&ok);
            if (!ok) return;
            const accounting::OdbcRows rows = accounting::QueryOnce(
                connection_,
                QStringLiteral("Select Location as No, Phone1,Phone2,Phone3, ContactName, "
                               "Salutation from Address where CardRecordID = ") +
                    QString::number(id));
            const QSignalBlocker quiet(phones_);
            for (const accounting::OdbcRow& address : rows) {
                const QString no = address.text(QStringLiteral("No"));
                QString contact = platform::text::shownText(
                    address.text(QStringLiteral("ContactName")).trimmed(), ContactLength);
                if (contact.isEmpty())
                    contact = QStringLiteral("(From Address ") + no + QStringLiteral(")");
                for (const char* field : {"Phone1", "Phone2", "Phone3"}) {
                    const QString m =
                        accounting::PhoneNumberTrim(address.text(QString::fromLatin1(field)), true);
                    if (m.isEmpty()) continue;
                    const int r = phones_->Rows();
                    phones_->setRows(r + 1);
                    phones_->setTextMatrix(r, 0, QStringLiteral(" ") + m);
                    phones_->setTextMatrix(r, 1, contact);
                    phones_->setTextMatrix(r, 2, no);
                }
            }
        } catch (const platform::RuntimeError& e) {
            showStepError(e);
        }
    }
    phones_->resizeColumnToContents(0);
    // The first phone becomes current without a signal, and phoneRowChange then runs once
    // directly.
    if (phoneRows() > 0) {
        {
            const QSignalBlocker quiet(phones_);
            phones_->setRow(1);
        }
        phoneRowChange();
    }
}

// For example, location "2" selects index 1, "Address 2 Ship To"; a location outside 1 to 5 clears
// the choice, which makes locationStep leave the boxes empty.
void FrmMyob::phoneRowChange() {
    const int r = phones_->Row();
    if (r <= 0) return;
    const int location = phones_->TextMatrix(r, 2).toInt();
    {
        const QSignalBlocker quiet(cboLocation_);
        cboLocation_->setCurrentIndex(location >= 1 && location <= 5 ? location - 1 : -1);
    }
    // Called directly, because the combo changed with its signals blocked.
    locationStep();
    QString name = phones_->TextMatrix(r, 1).trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1String("(From Address")))
        name = currentCardName().left(25);
    txtToName_->setText(name);
    txtToPhone_->setText(phones_->TextMatrix(r, 0));
}

// Clears the location boxes, then fills them from the first Address row for this card and the
// chosen location; no row leaves them empty.
void FrmMyob::locationStep() {
    clearLocationBoxes();
    const QString cardId = currentCardId();
    if (connection_.isEmpty() || cboLocation_->currentIndex() < 0 || cardId.isEmpty()) return;
    try {
        bool ok = false;
        const qint64 id = cardId.toLongLong(&ok);
        if (!ok) return;
        // The card id and the location are both put into the SQL as formatted integers.
        const accounting::OdbcRows rows = accounting::QueryOnce(
            connection_, QStringLiteral("Select * from Address where CardRecordID = ") +
                             QString::number(id) + QStringLiteral(" and Location = ") +
                             QString::number(cboLocation_->currentData().toInt()));
        if (rows.empty()) return;
        const accounting::OdbcRow& a = rows.front();
        for (int i = 0; i < 3; ++i)
            phoneBoxes_[i]->setText(
                accounting::PhoneNumberTrim(a.text(QStringLiteral("Phone%1").arg(i + 1)), true));
        txtContact_->setText(
            platform::text::shownText(a.text(QStringLiteral("ContactName")), ContactLength));
        txtSalutation_->setText(
            platform::text::shownText(a.text(QStringLiteral("Salutation")), SalutationLength));
    } catch (const platform::RuntimeError& e) {
        showStepError(e);
    }
}

// A box with no digits changes nothing. Otherwise its number goes to the send-to phone, with the
// contact as the name, or the card's name cut to 25.
void FrmMyob::Text1_Click(int index) {
    // The box holds the number as listed: its digits, or a refused text as written, which the
    // pick names.
    const QString phone = phoneBoxes_[index]->text().trimmed();
    if (MSMS::DigitsOnly(phone).isEmpty()) return;
    txtToPhone_->setText(phone);
    QString name = txtContact_->text().trimmed();
    if (name.isEmpty()) name = currentCardName().left(25);
    txtToName_->setText(name);
}

// A double-click ends with a release, and that release has already run Text1_Click, so the send-to
// boxes hold this box's number when Command1_Click runs.
void FrmMyob::Text1_DblClick(int) { Command1_Click(); }
void FrmMyob::VSFlexGrid2_DblClick() { Command1_Click(); }

// Only watches the events; every event still goes on to the box.
bool FrmMyob::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < 3; ++i) {
        if (watched != phoneBoxes_[i]) continue;
        if (event->type() == QEvent::MouseButtonRelease) Text1_Click(i);
        if (event->type() == QEvent::MouseButtonDblClick) Text1_DblClick(i);
    }
    return QDialog::eventFilter(watched, event);
}

// No digits returns silently, and a refused number shows its reason and adds nothing. In the
// recipient list, an empty name adds the bare phone.
void FrmMyob::Command1_Click() {
    if (MSMS::DigitsOnly(txtToPhone_->text()).isEmpty()) return;
    // The one reading of a phone number: the digits of an extension or of a second number run
    // together would be another person's number.
    const accounting::PickedPhone picked = accounting::PickPhone(txtToPhone_->text());
    if (!picked.refusal.isEmpty()) {
        MsgBox(picked.refusal + QStringLiteral("\r\nNothing was added."),
               platform::ui::Exclamation);
        return;
    }
    const QString phone = picked.phone;
    const QString name = txtToName_->text().trimmed();
    switch (pickMode_) {
        case PickMode::RecipientList:
            accounting::Client().AAAAdd2Send2List(
                name.isEmpty() ? phone : accounting::SendListEntry(phone, name), 0);
            break;
        case PickMode::Group:
            accounting::AddContactToGroup(name, phone, lGrpNumb_);
            accounting::Client().aaaRefreshListDisplayed();
            break;
        case PickMode::MessageBuilder:
            accounting::Client().AAASupplyDetails(phone, name);
            break;
    }
}

// Reads the connection again after setup and repeats the search for the chosen type; with no type
// or no connection, List1_Click does nothing.
void FrmMyob::Command2_Click() {
    frmMYOBSetup::ShowModal();
    connection_ = accounting::MyobConnectionString();
    List1_Click();
}

// Esc goes through close, so the window is unloaded rather than only hidden.
void FrmMyob::reject() { close(); }

void FrmMyob::closeEvent(QCloseEvent* event) {
    unloadWindow();
    event->accept();
}

// unloaded_ makes a second call, from closeEvent after exec or from loadWindow's failure path, do
// nothing.
void FrmMyob::unloadWindow() {
    if (unloaded_) return;
    unloaded_ = true;
    if (isVisible()) hide();
    platform::ui::Forms::unload(this);
}
