#include "client/accounting/FrmChooseQBContact.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "client/accounting/clienthooks.h"
#include "client/accounting/phonetrim.h"
#include "client/accounting/searchids.h"
#include "client/messaging/phonenumbers.h"
#include "platform/base/events.h"
#include "platform/base/text.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

namespace ui = platform::ui;

namespace {

using accounting::PickMode;
using platform::com::Variant;
using platform::ui::MsgBox;
namespace ids = accounting::ids;

constexpr int GridCols = 8;

// Steps of one search under the window's error rule: Retry repeats a step, Ignore goes on,
// Abort ends the search.
class SearchSteps {
public:
    bool operator()(const std::function<void()>& step) {
        if (aborted_) return false;
        const auto outcome = platform::ui::RunStep(step, [](const platform::RuntimeError& e) {
            return QStringLiteral("Error ") + e.description() + QStringLiteral(" No. ") +
                   QString::number(e.number());
        });
        if (outcome == platform::ui::StepOutcome::Aborted) aborted_ = true;
        return !aborted_;
    }
    bool aborted() const { return aborted_; }

private:
    bool aborted_ = false;
};

// The longest text of the name columns QuickBooks keeps (name 41, list id 36, contact 41); a
// longer one a peer sends is shown cut. Phones are never cut: a number cut short could be
// another person's.
constexpr int FieldLengths[GridCols] = {0, 41, 0, 36, 41, 0, 41, 0};
// What a pick keeps of a name, as a group member's or a send list's name can hold it.
constexpr int KeptNameLength = 255;
// A name or a reason in a box: a few lines of them fill a screen.
constexpr int ReasonLength = 80;

QString ShownCell(const QString& text, int col) {
    return FieldLengths[col] > 0 ? platform::text::shownText(text, FieldLengths[col]) : text;
}

// The record's own text of a cut cell, as far as a pick can keep it.
constexpr int WholeTextRole = Qt::UserRole + 1;

// Rows of a search gathered and put into the grid a block at a time: a block is due after a
// twentieth of a second, so the window repaints and answers between blocks.
class RowBlock {
public:
    explicit RowBlock(platform::ui::Grid* grid) : grid_(grid) { since_.start(); }
    // The row's texts as the record has them; each is shown cut where its column cuts.
    void add(QStringList row) { rows_.push_back(std::move(row)); }
    bool due() const { return since_.elapsed() >= 50; }
    // Puts the rows gathered into the grid, then lets the window repaint and take input once.
    void flush() {
        if (!rows_.empty()) {
            int r = grid_->Rows();
            grid_->setRows(r + static_cast<int>(rows_.size()));
            for (const QStringList& row : rows_) {
                for (int c = 1; c < GridCols; ++c) {
                    const QString shown = ShownCell(row[c], c);
                    grid_->setTextMatrix(r, c, shown);
                    if (shown.size() != row[c].size())
                        grid_->item(r - 1, c)->setData(WholeTextRole, row[c].left(KeptNameLength));
                }
                ++r;
            }
            rows_.clear();
        }
        platform::doEvents();
        since_.start();
    }

private:
    platform::ui::Grid* grid_;
    std::vector<QStringList> rows_;
    QElapsedTimer since_;
};

constexpr platform::com::DispId NoField = platform::com::dispid::Unknown;

// How each card type is searched and fills a grid row: its query, the record component's load
// and reset, the field shown in each column (NoField: left empty) and the field that marks a job
// (customers only). A customer record is reset once the search is done, the others after each
// record.
struct ContactKind {
    QString title;
    int queryType;
    platform::com::DispId aggregate;
    platform::com::DispId reset;
    platform::com::DispId parent;
    bool resetEachRecord;
    platform::com::DispId fields[GridCols];
};

namespace customer = ids::customer;
namespace vendor = ids::vendor;
namespace employee = ids::employee;

// In the order of the card type list.
const ContactKind ContactKinds[] = {
    {QStringLiteral("Customer Name"),
     ids::search::CustomerQuery,
     customer::QBResponseAggregate,
     customer::Reset,
     customer::ParentId,
     false,
     {NoField, customer::CustomerName, NoField, customer::RefId, customer::ContactName,
      customer::Phone, customer::AltContactName, customer::AltPhone}},
    {QStringLiteral("Vendor Name"),
     ids::search::VendorQuery,
     vendor::QBResponseAggregate,
     vendor::Reset,
     NoField,
     true,
     {NoField, vendor::VendorName, NoField, vendor::RefId, vendor::ContactName, vendor::Phone,
      vendor::AltContactName, vendor::AltPhone}},
    {QStringLiteral("Employee Name"),
     ids::search::EmployeeQuery,
     employee::QBResponseAggregate,
     employee::Reset,
     NoField,
     true,
     {NoField, employee::EmployeeName, NoField, employee::RefId, employee::EmployeeName,
      employee::Phone, NoField, employee::AltPhone}},
};

// The records a search could not list, the first few by name.
QString passedOverText(const QStringList& passedOver, int found) {
    constexpr int Named = 10;
    QString text =
        QStringLiteral("%1 of the %2 records found could not be read and are not listed:")
            .arg(passedOver.size())
            .arg(found);
    for (int i = 0; i < passedOver.size() && i < Named; ++i)
        text += QStringLiteral("\r\n") + passedOver[i];
    if (passedOver.size() > Named)
        text += QStringLiteral("\r\nand %1 more.").arg(passedOver.size() - Named);
    return text;
}

// "Use #" in bold marks a phone written as a mobile number, beginning with "04".
void setUseButton(QPushButton* button, const QString& phone) {
    const bool mobile = phone.startsWith(QLatin1String("04"));
    button->setEnabled(!phone.isEmpty());
    button->setText(!phone.isEmpty() && mobile ? QStringLiteral("Use #") : QStringLiteral("Use"));
    QFont f = button->font();
    f.setBold(!phone.isEmpty() && mobile);
    button->setFont(f);
}

}  // namespace

FrmChooseQBContact::FrmChooseQBContact()
    : txtQBName_(new QLineEdit),
      qbCardType_(new QListWidget),
      cboActive_(new QComboBox),
      grid_(new platform::ui::Grid),
      loading_(new QLabel(QStringLiteral("Loading the list please wait"), grid_)),
      text1_(new QLineEdit),
      text2_(new QLineEdit),
      text3_(new QLineEdit),
      text4_(new QLineEdit),
      use_(new QPushButton(QStringLiteral("Use"))),
      useAlt_(new QPushButton(QStringLiteral("Use"))),
      close_(new QPushButton(QStringLiteral("&Close"))) {
    setObjectName(QStringLiteral("FrmChooseQBContact"));
    setWindowTitle(QStringLiteral("Choose QuickBooks Contact"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    txtQBName_->setObjectName(QStringLiteral("TxtQBName"));
    qbCardType_->setObjectName(QStringLiteral("QBCardType"));
    cboActive_->setObjectName(QStringLiteral("CboActive"));
    grid_->setObjectName(QStringLiteral("VSFGQB"));
    loading_->setObjectName(QStringLiteral("LblLoadingMessage"));
    text1_->setObjectName(QStringLiteral("Text1"));
    text2_->setObjectName(QStringLiteral("Text2"));
    text3_->setObjectName(QStringLiteral("Text3"));
    text4_->setObjectName(QStringLiteral("Text4"));
    use_->setObjectName(QStringLiteral("Command2"));
    useAlt_->setObjectName(QStringLiteral("Command3"));
    close_->setObjectName(QStringLiteral("Command9"));
    close_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    close_->setAutoDefault(false);
    use_->setAutoDefault(false);
    useAlt_->setAutoDefault(false);
    platform::ui::SetWindowButtons(this, nullptr, close_);

    txtQBName_->setToolTip(
        QStringLiteral("Just part of a name will speed things up. Then click Card Type"));
    qbCardType_->addItems({QStringLiteral("Customer"), QStringLiteral("Supplier (Vendor)"),
                           QStringLiteral("Employee")});
    // Three entries shown whole, never less than the list itself needs.
    qbCardType_->setFixedHeight(
        std::max(qbCardType_->minimumSizeHint().height(),
                 3 * (qbCardType_->fontMetrics().height() + 6) + 2 * qbCardType_->frameWidth()));
    grid_->setToolTip(
        QStringLiteral("To search, click in the column then type. To sort by a "
                       "column, click the column Title."));
    grid_->setCols(GridCols);
    grid_->setRows(1);
    grid_->setColumnWidth(0, 15);  // the narrow fixed column
    grid_->setTextMatrix(0, 0, QString());
    // Until a card type is chosen the names are of no kind yet.
    grid_->setTextMatrix(0, 1, QStringLiteral("Name"));
    ui::NameControl(grid_, QStringLiteral("QuickBooks Names"));
    for (int c = 2; c < GridCols; ++c) grid_->setColHidden(c, true);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setSortByHeader(true);
    grid_->setMinimumSize(260, 240);

    QFont big = loading_->font();
    big.setBold(true);
    big.setPointSize(12);
    loading_->setFont(big);
    loading_->setAlignment(Qt::AlignCenter);
    loading_->setStyleSheet(QStringLiteral("color: #ffffc0; background: transparent;"));
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->hide();

    auto* left = new QVBoxLayout;
    left->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Name : ")), txtQBName_));
    left->addWidget(txtQBName_);
    auto* cardLabel = new QLabel(QStringLiteral("Card Type"));
    QFont bold = cardLabel->font();
    bold.setBold(true);
    cardLabel->setFont(bold);
    left->addWidget(ui::LabelFor(cardLabel, qbCardType_));
    left->addWidget(qbCardType_);
    left->addWidget(cboActive_);
    left->addStretch();

    auto* details = new QGridLayout;
    details->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Contact")), text1_), 0, 0);
    details->addWidget(text1_, 0, 1);
    details->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Phone")), text2_), 1, 0);
    details->addWidget(text2_, 1, 1);
    details->addWidget(use_, 1, 2);
    details->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Alt Contact")), text3_), 2, 0);
    details->addWidget(text3_, 2, 1);
    details->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Alt Phone")), text4_), 3, 0);
    details->addWidget(text4_, 3, 1);
    details->addWidget(useAlt_, 3, 2);
    details->setRowStretch(4, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(grid_, 1);
    top->addLayout(details);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close_);
    main->addLayout(bottom);

    connect(qbCardType_, &QListWidget::itemClicked, this, [this] { Search(); });
    connect(cboActive_, &QComboBox::activated, this, [this] {
        if (qbCardType_->currentRow() >= 0) Search();
    });
    connect(grid_, &platform::ui::Grid::RowColChange, this,
            &FrmChooseQBContact::VSFGQB_RowColChange);
    connect(txtQBName_, &QLineEdit::textChanged, this, &FrmChooseQBContact::TxtQBName_Change);
    connect(use_, &QPushButton::clicked, this, &FrmChooseQBContact::Command2_Click);
    connect(useAlt_, &QPushButton::clicked, this, &FrmChooseQBContact::Command3_Click);
    connect(close_, &QPushButton::clicked, this, &FrmChooseQBContact::Command9_Click);
    setUseButton(use_, QString());
    setUseButton(useAlt_, QString());
    resize(sizeHint());
}

QLineEdit* FrmChooseQBContact::Text(int n) const {
    switch (n) {
        case 1:
            return text1_;
        case 2:
            return text2_;
        case 3:
            return text3_;
        default:
            return text4_;
    }
}

void FrmChooseQBContact::AAAChooseGroupEntries(qint32 lGroupNo) {
    auto* w = platform::ui::Forms::instance<FrmChooseQBContact>();
    w->targetGroup_ = lGroupNo;
    w->pickMode_ = PickMode::Group;
    // Open modeless for another window, it becomes the group's modal chooser.
    if (w->isVisible() && !w->isModal()) w->hide();
    platform::ui::exec(*w);
    if (platform::ui::Forms::loadedOrNull<FrmChooseQBContact>() == w) w->unloadWindow();
}

void FrmChooseQBContact::AAAChoose4SendList() {
    auto* w = platform::ui::Forms::instance<FrmChooseQBContact>();
    w->pickMode_ = PickMode::MessageBuilder;
    if (w->isModal() && w->isVisible()) {
        // A group's modal chooser keeps its mode until the group is done with it.
        w->raise();
        return;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void FrmChooseQBContact::ShowModeless() {
    auto* w = platform::ui::Forms::instance<FrmChooseQBContact>();
    if (!(w->isModal() && w->isVisible())) w->show();
    w->raise();
    w->activateWindow();
}

void FrmChooseQBContact::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        if (const QScreen* s = QApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
        Form_Load();
    }
}

void FrmChooseQBContact::Form_Load() {
    cboActive_->clear();
    cboActive_->addItem(QStringLiteral("Active"), 1);
    cboActive_->addItem(QStringLiteral("All"), 3);
    cboActive_->addItem(QStringLiteral("InActive"), 2);
    cboActive_->setCurrentIndex(0);
    accounting::QuickBooksConnectionText() = accounting::StoredQuickBooksConnection();
    if (accounting::QuickBooksConnectionText().isEmpty()) {
        MsgBox(QStringLiteral("No connection to QuickBooks specified.\r\n\r\n"
                              "Please go to Setup, choose the TAB 'Other Options'\r\n"
                              "Click the button' Setup QuickBooks Connection'\r\n"
                              "to establish your connection to QuickBooks"),
               platform::ui::Critical);
    }
}

void FrmChooseQBContact::Search() {
    // Runs events while it works: the window stays until it returns.
    const platform::WindowAtWork atWork(this);
    if (searching_) {
        // The running search owns the grid and the components until it ends.
        QApplication::beep();
        return;
    }
    searching_ = true;
    SearchSteps step;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loading_->setGeometry(grid_->viewport()->geometry());
    loading_->show();
    loading_->raise();

    const int kind = qbCardType_->currentRow();
    if (kind >= 0 && kind < static_cast<int>(std::size(ContactKinds))) {
        const ContactKind& k = ContactKinds[kind];
        accounting::SitedControl& record = records_[static_cast<std::size_t>(kind)];
        const bool customers = k.parent != NoField;
        step([&] {
            grid_->setTextMatrix(0, 1, k.title);
            grid_->setRows(1);
        });
        step([&] { ObjSearch1_.call(ids::search::Reset); });
        step([&] {
            ObjSearch1_.put(ids::search::QueryType, static_cast<std::int32_t>(k.queryType));
        });
        step([&] {
            ObjSearch1_.put(ids::search::QBConnectionString,
                            accounting::QuickBooksConnectionText());
        });
        step([&] { ObjSearch1_.put(ids::search::NameStartsWith, txtQBName_->text().trimmed()); });
        step([&] {
            ObjSearch1_.put(ids::search::ActiveStatus,
                            static_cast<std::int32_t>(cboActive_->currentData().toInt()));
        });
        step([&] { ObjSearch1_.call(ids::search::Search); });

        int count = 0;
        step([&] { count = ObjSearch1_.get(ids::search::ResultCount).toInt32(); });
        if (!step.aborted()) {
            if (count > 0) {
                int last = 0;
                step([&] { last = ObjSearch1_.get(ids::search::ResultCount).toInt32() - 1; });
                // A record that cannot be read (a field over its limit) is passed over and
                // named once the others are listed.
                QStringList passedOver;
                const auto load = [&](const QString& aggregate, int i) {
                    try {
                        record.put(k.aggregate, aggregate);
                        return true;
                    } catch (const platform::RuntimeError& e) {
                        QString name;
                        step([&] {
                            name = ObjSearch1_
                                       .get(ids::search::ResultName,
                                            {Variant(static_cast<std::int32_t>(i))})
                                       .toString();
                        });
                        // Both are the peer's text, and either may be a megabyte long.
                        passedOver
                            << (name.isEmpty() ? QStringLiteral("(no name)") : ShownCell(name, 1)) +
                                   QStringLiteral(": ") +
                                   platform::text::shownText(e.description(), ReasonLength);
                        return false;
                    }
                };
                // Rows go into the grid a block at a time, with one repaint a block: a
                // repaint for each row cost more than the search itself.
                RowBlock block(grid_);
                for (int i = 0; i <= last && !step.aborted(); ++i) {
                    QString aggregate;
                    step([&] {
                        aggregate = ObjSearch1_
                                        .get(ids::search::ResultAggregate,
                                             {Variant(static_cast<std::int32_t>(i))})
                                        .toString();
                    });
                    if (step.aborted()) break;
                    QStringList row(GridCols);
                    if (load(aggregate, i)) {
                        QString parent;
                        if (k.parent != NoField) step([&] { parent = record.text(k.parent); });
                        if (parent.isEmpty() && !step.aborted()) {  // jobs are left out
                            for (int c = 1; c < GridCols; ++c)
                                if (k.fields[c] != NoField)
                                    step([&] { row[c] = record.text(k.fields[c]); });
                            block.add(std::move(row));
                        }
                    }
                    if (k.resetEachRecord) step([&] { record.call(k.reset); });
                    // Closed meanwhile: the rest is not wanted, and the window goes now.
                    if (block.due() && (block.flush(), closeAfterSearch_)) break;
                }
                block.flush();
                if (!passedOver.isEmpty() && !step.aborted() && !closeAfterSearch_)
                    MsgBox(passedOverText(passedOver, last + 1), platform::ui::Exclamation);
                if (!k.resetEachRecord) step([&] { record.call(k.reset); });
            } else {
                MsgBox(QStringLiteral("No matches found."), platform::ui::Information);
                if (!k.resetEachRecord) step([&] { record.call(k.reset); });
            }
        }
        if (!step.aborted()) {
            if (grid_->Rows() > 1) {
                {
                    const QSignalBlocker quiet(grid_);
                    grid_->setRow(1);
                }
                VSFGQB_RowColChange();
            } else {
                clearDetails();
            }
            if (customers) platform::doEvents();
        }
    }
    loading_->hide();
    QApplication::restoreOverrideCursor();
    searching_ = false;
    if (closeAfterSearch_) {
        closeAfterSearch_ = false;
        unloadWindow();
    }
}

void FrmChooseQBContact::VSFGQB_RowColChange() {
    const int r = grid_->Row();
    if (r <= 0) {
        clearDetails();
        return;
    }
    text1_->setText(grid_->TextMatrix(r, 4));
    text2_->setText(grid_->TextMatrix(r, 5).trimmed());
    setUseButton(use_, text2_->text());
    text3_->setText(grid_->TextMatrix(r, 6));
    // A long text is shown from its start.
    for (QLineEdit* box : {text1_, text2_, text3_, text4_}) box->setCursorPosition(0);
    // A cut name shown in a box is picked as the record has it, unless she changes it.
    for (const auto& [box, col] : {std::pair{text1_, 4}, std::pair{text3_, 6}}) {
        const QTableWidgetItem* it = grid_->item(r - 1, col);
        box->setProperty("wholeText", it ? it->data(WholeTextRole) : QVariant());
    }
    text4_->setText(grid_->TextMatrix(r, 7).trimmed());
    setUseButton(useAlt_, text4_->text());
}

void FrmChooseQBContact::clearDetails() {
    for (QLineEdit* box : {text1_, text2_, text3_, text4_}) {
        box->clear();
        box->setProperty("wholeText", QVariant());
    }
}

void FrmChooseQBContact::TxtQBName_Change() {
    if (grid_->Rows() <= 1) return;
    const QString start = txtQBName_->text().trimmed();
    for (int r = 1; r < grid_->Rows(); ++r) {
        if (!grid_->TextMatrix(r, 1).startsWith(start, Qt::CaseInsensitive)) continue;
        grid_->setRow(r);
        if (QTableWidgetItem* it = grid_->item(r - 1, 1)) {
            const QRect shown = grid_->viewport()->rect();
            if (!shown.contains(grid_->visualItemRect(it)))
                grid_->scrollToItem(it, QAbstractItemView::PositionAtTop);
        }
        return;
    }
}

void FrmChooseQBContact::Command2_Click() { use(text1_, text2_); }
void FrmChooseQBContact::Command3_Click() { use(text3_, text4_); }

void FrmChooseQBContact::use(const QLineEdit* nameBox, const QLineEdit* phoneBox) {
    QString name = nameBox->text().trimmed();
    if (const QVariant whole = nameBox->property("wholeText");
        whole.isValid() &&
        nameBox->text() == grid_->TextMatrix(grid_->Row(), nameBox == text1_ ? 4 : 6))
        name = whole.toString().trimmed();
    if (name.isEmpty() && grid_->Row() > 0) {
        const QTableWidgetItem* it = grid_->item(grid_->Row() - 1, 1);
        name = (it && it->data(WholeTextRole).isValid() ? it->data(WholeTextRole).toString()
                                                        : grid_->TextMatrix(grid_->Row(), 1))
                   .trimmed();
    }
    // The one reading of a phone number: an extension or a second number is refused by name
    // rather than glued onto the digits.
    const records::PhoneReading reading = MSMS::ReadAccountPhone(phoneBox->text());
    if (!reading.refusal.isEmpty()) {
        MsgBox(reading.refusal + QStringLiteral("\r\nNothing was added."),
               platform::ui::Exclamation);
        return;
    }
    const QString phone = reading.local;
    switch (pickMode_) {
        case PickMode::Group:
            accounting::AddContactToGroup(name, phone, targetGroup_);
            accounting::Client().aaaRefreshListDisplayed();
            break;
        case PickMode::MessageBuilder:
            accounting::Client().AAASupplyDetails(phone, name);
            break;
        case PickMode::RecipientList:
            accounting::Client().AAAAdd2Send2List(accounting::SendListEntry(phone, name), 0);
            break;
    }
}

void FrmChooseQBContact::Command9_Click() {
    hide();
    if (searching_) {
        closeAfterSearch_ = true;
        return;
    }
    unloadWindow();
}

void FrmChooseQBContact::reject() { Command9_Click(); }

void FrmChooseQBContact::closeEvent(QCloseEvent* event) {
    if (searching_) {
        // The search still runs on this window's components; the window goes when it ends.
        closeAfterSearch_ = true;
        hide();
        event->ignore();
        return;
    }
    unloadWindow();
    event->accept();
}

void FrmChooseQBContact::unloadWindow() {
    if (unloaded_) return;
    unloaded_ = true;
    if (isVisible()) hide();
    platform::ui::Forms::unload(this);
}
