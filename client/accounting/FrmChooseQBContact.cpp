#include "client/accounting/FrmChooseQBContact.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "client/accounting/clienthooks.h"
#include "client/accounting/components.h"
#include "client/accounting/contactsearch.h"
#include "client/accounting/hostedsearch.h"
#include "client/accounting/phonetrim.h"
#include "client/accounting/searchpipe.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/programflags.h"
#include "platform/base/events.h"
#include "platform/base/text.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/textgrid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace {

using accounting::PickMode;
using accounting::StepAnswer;
using platform::ui::MsgBox;
namespace searchpipe = accounting::searchpipe;

constexpr int GridCols = accounting::ContactColumns;

// The longest text of the name columns QuickBooks keeps (name 41, list id 36, contact 41); a
// longer one a peer sends is shown cut. Phones are never cut: a number cut short could be
// another person's.
constexpr int FieldLengths[GridCols] = {0, accounting::ContactNameLength, 0, 36, 41, 0, 41, 0};
// What a pick keeps of a name, as a group member's or a send list's name can hold it.
constexpr int KeptNameLength = 255;
// A passed-over record's line in a box: its name, ": " and the reason, each cut.
constexpr int PassedOverLength = accounting::ContactNameLength + 85;

QString ShownCell(const QString& text, int col) {
    return FieldLengths[col] > 0 ? platform::text::shownText(text, FieldLengths[col]) : text;
}

// The record's own text of a cut cell, as far as a pick can keep it.
constexpr int WholeTextRole = platform::ui::TextRows::WholeTextRole;

// Rows of a search gathered and put into the grid a block at a time: a block is due after a
// twentieth of a second, and is put in slices of a fiftieth, so the window repaints and answers
// between them however many rows came at once.
class RowBlock {
public:
    explicit RowBlock(platform::ui::TextGrid* grid) : grid_(grid) { since_.start(); }
    // The row's texts as the record has them; each is shown cut where its column cuts.
    void add(QStringList row) { rows_.push_back(std::move(row)); }
    bool due() const { return since_.elapsed() >= 50; }
    // Puts rows gathered into the grid for one slice; true once none is left.
    bool putSlice() {
        constexpr qsizetype RowsAtATime = 200;
        QElapsedTimer slice;
        slice.start();
        while (next_ < rows_.size() && slice.elapsed() < 20) {
            const qsizetype n = std::min(RowsAtATime, rows_.size() - next_);
            std::vector<QStringList> shown;
            shown.reserve(static_cast<std::size_t>(n));
            for (qsizetype i = next_; i < next_ + n; ++i) {
                const QStringList& row = rows_[i];
                QStringList cells(GridCols);
                for (int c = 1; c < GridCols && c < row.size(); ++c) {
                    cells[c] = ShownCell(row[c], c);
                    if (cells[c].size() == row[c].size()) continue;
                    // The whole text beside the cut one, as the grid keeps it.
                    cells.resize(2 * GridCols);
                    cells[GridCols + c] = row[c].left(KeptNameLength);
                }
                shown.push_back(std::move(cells));
            }
            grid_->rows()->appendRows(std::move(shown));
            next_ += n;
        }
        since_.start();
        if (next_ < rows_.size()) return false;
        rows_.clear();
        next_ = 0;
        return true;
    }

private:
    platform::ui::TextGrid* grid_;
    QList<QStringList> rows_;
    qsizetype next_ = 0;
    QElapsedTimer since_;
};

// The records a search could not list, the first few by name.
constexpr int NamedPassedOver = 10;
QString passedOverText(const QStringList& named, int count, int found) {
    QString text =
        count == found
            ? (found == 1 ? QStringLiteral("The record found could not be read and is not listed:")
                          : QStringLiteral("The %1 records found could not be read and are not "
                                           "listed:")
                                .arg(found))
            : (count == 1 ? QStringLiteral("1 of the %1 records found could not be read and is "
                                           "not listed:")
                                .arg(found)
                          : QStringLiteral("%1 of the %2 records found could not be read and are "
                                           "not listed:")
                                .arg(count)
                                .arg(found));
    for (const QString& n : named) text += QStringLiteral("\r\n") + n;
    if (count > named.size())
        text += QStringLiteral("\r\nand %1 more.").arg(count - named.size());
    return text;
}

// What a search finds goes to the grid and the boxes; a failed step asks her.
class ChooserSink : public accounting::ContactSearchSink {
public:
    // `pump`: let the window's events run at each block (a search on this thread).
    ChooserSink(platform::ui::TextGrid* grid, const bool& closing, bool pump)
        : block_(grid), closing_(closing), pump_(pump) {}
    StepAnswer failed(const platform::RuntimeError& e) override {
        switch (MsgBox(accounting::StepErrorText(e), platform::ui::AbortRetryIgnore)) {
            case platform::ui::Retry:
                return StepAnswer::Retry;
            case platform::ui::Ignore:
                return StepAnswer::Ignore;
            default:
                return StepAnswer::Abort;
        }
    }
    void row(QStringList texts) override { block_.add(std::move(texts)); }
    void passedOver(const QString& entry) override {
        // Only the first few are named; the host's text is bounded as the search's own is.
        if (passedOver_.size() < NamedPassedOver)
            passedOver_ << platform::text::shownText(entry, PassedOverLength);
        ++passedOverCount_;
    }
    bool goOn() override {
        if (!block_.due()) return true;
        block_.putSlice();
        if (pump_) platform::doEvents();
        return !closing_;
    }
    void listed(int found) override {
        flush();
        if (passedOverCount_ > 0 && !closing_)
            MsgBox(passedOverText(passedOver_, passedOverCount_, found),
                   platform::ui::Exclamation);
    }
    void noMatches() override {
        MsgBox(QStringLiteral("No matches found."), platform::ui::Information);
    }
    // Every row gathered put into the grid, the window's events run between the slices.
    void flush() {
        while (!block_.putSlice() && !closing_) platform::doEvents();
        if (pump_) platform::doEvents();
    }

private:
    RowBlock block_;
    const bool& closing_;
    bool pump_;
    QStringList passedOver_;
    int passedOverCount_ = 0;
};

// "Use #" in bold marks a phone that is a mobile in its own country. Both buttons
// read "Use": a screen reader names the phone each one takes (`phoneLabel`), and the mark.
void setUseButton(QPushButton* button, const QString& phone, QLatin1String phoneLabel) {
    const bool mobile = !phone.isEmpty() && MSMS::ReachesAMobile(phone);
    button->setEnabled(!phone.isEmpty());
    button->setText(mobile ? QStringLiteral("Use #") : QStringLiteral("Use"));
    ui::NameControl(button, QStringLiteral("Use ") + phoneLabel +
                                (mobile ? QStringLiteral(", a mobile") : QString()));
    QFont f = button->font();
    f.setBold(mobile);
    button->setFont(f);
}

constexpr QLatin1String PhoneLabel("Phone");
constexpr QLatin1String AltPhoneLabel("Alt Phone");

}  // namespace

FrmChooseQBContact::FrmChooseQBContact()
    : txtQBName_(new QLineEdit),
      qbCardType_(new QListWidget),
      cboActive_(new QComboBox),
      grid_(new platform::ui::TextGrid),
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
    nameParts();
    setUpListsAndGrid();
    layOut();
    connectCommands();
    setUseButton(use_, QString(), PhoneLabel);
    setUseButton(useAlt_, QString(), AltPhoneLabel);
    resize(sizeHint());
}

// The parts' names, as the rest of the program and its scripts know them, and the buttons'.
void FrmChooseQBContact::nameParts() {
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
}

void FrmChooseQBContact::setUpListsAndGrid() {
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
    // A dark box of its own: the rows coming in under it are white.
    loading_->setStyleSheet(QStringLiteral(
        "color: #ffffc0; background-color: #20306f; border: 1px solid #ffffc0; padding: 8px 16px;"));
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->hide();
}

void FrmChooseQBContact::layOut() {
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
    details->addWidget(ui::LabelFor(new QLabel(PhoneLabel), text2_), 1, 0);
    details->addWidget(text2_, 1, 1);
    details->addWidget(use_, 1, 2);
    details->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Alt Contact")), text3_), 2, 0);
    details->addWidget(text3_, 2, 1);
    details->addWidget(ui::LabelFor(new QLabel(AltPhoneLabel), text4_), 3, 0);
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
}

void FrmChooseQBContact::connectCommands() {
    // A card type chosen searches, by the mouse or the keyboard (arrows, a letter): a new choice
    // searches once, and a click on the chosen type searches again. The focus alone, which
    // makes an entry current without choosing it, searches nothing.
    qbCardType_->installEventFilter(this);
    qbCardType_->viewport()->installEventFilter(this);
    connect(qbCardType_, &QListWidget::itemSelectionChanged, this, [this] {
        if (qbCardType_->selectedItems().isEmpty()) return;
        if (!searching_) searchedChoice_ = qbCardType_->currentRow();
        Search();
    });
    connect(qbCardType_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (qbCardType_->row(item) == searchedChoice_)
            searchedChoice_ = -1;
        else
            Search();
    });
    connect(cboActive_, &QComboBox::activated, this, [this] {
        if (qbCardType_->currentRow() >= 0) Search();
    });
    connect(grid_, &platform::ui::TextGrid::RowColChange, this,
            &FrmChooseQBContact::VSFGQB_RowColChange);
    connect(txtQBName_, &QLineEdit::textChanged, this, &FrmChooseQBContact::TxtQBName_Change);
    connect(use_, &QPushButton::clicked, this, &FrmChooseQBContact::Command2_Click);
    connect(useAlt_, &QPushButton::clicked, this, &FrmChooseQBContact::Command3_Click);
    connect(close_, &QPushButton::clicked, this, &FrmChooseQBContact::Command9_Click);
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

bool FrmChooseQBContact::eventFilter(QObject* watched, QEvent* event) {
    if (watched != qbCardType_ && watched != qbCardType_->viewport())
        return QDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (searching_ && (press || type == QEvent::KeyPress)) {
        // While a search runs the card type stays as it was searched: a choice made now would
        // stand beside another type's names, and would start its search inside the running
        // one's. Tab and Esc still leave.
        const auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        if (!key || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab &&
                     key->key() != Qt::Key_Escape)) {
            QApplication::beep();
            return true;
        }
    }
    // A press starts a click of its own: whether it chose a new type is known after it.
    if (press) searchedChoice_ = -1;
    return QDialog::eventFilter(watched, event);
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
    // The skin the main window wears, as the other windows it opens wear it.
    setStyleSheet(mainwindow::SkinApplied() ? mainwindow::SkinSheet() : QString());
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loading_->adjustSize();
    loading_->move(grid_->viewport()->geometry().center() - loading_->rect().center());
    loading_->show();
    loading_->raise();

    const int kind = qbCardType_->currentRow();
    if (kind >= 0 && kind < accounting::ContactKindCount()) {
        grid_->setTextMatrix(0, 1, accounting::ContactKindTitle(kind));
        grid_->setRows(1);
        const accounting::ContactSearchRequest request{
            kind, accounting::QuickBooksConnectionText(), txtQBName_->text().trimmed(),
            cboActive_->currentData().toInt()};
        // Stand-ins a test sites here cannot cross to another process; the components can.
        const bool inHere = accounting::ControlFactoryInstalled();
        ChooserSink sink(grid_, closeAfterSearch_, inHere);
        const bool whole = inHere ? accounting::RunContactSearch(request, ObjSearch1_,
                                                                 records_[kind], sink)
                                  : searchInHost(request, sink);
        sink.flush();
        if (whole) {
            if (grid_->Rows() > 1) {
                {
                    const QSignalBlocker quiet(grid_);
                    grid_->setRow(1);
                }
                VSFGQB_RowColChange();
            } else {
                clearDetails();
            }
            if (accounting::ContactKindHasJobs(kind)) platform::doEvents();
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

bool FrmChooseQBContact::searchInHost(const accounting::ContactSearchRequest& request,
                                      accounting::ContactSearchSink& sink) {
    const accounting::HostRun run = accounting::RunInSearchHost(
        searchpipe::requestLine(request.kind, request.activeStatus, request.nameStart,
                                request.connection),
        sink, [this] { return closeAfterSearch_; });
    if (!run.fault.isEmpty() && !run.stopped) MsgBox(StoppedText(run.fault), platform::ui::Critical);
    return run.done && !run.aborted && run.fault.isEmpty() && !run.stopped;
}

QString FrmChooseQBContact::StoppedText(const QString& why) {
    return QStringLiteral("The QuickBooks search stopped: ") + why +
           QStringLiteral("\r\nAny names found before it are listed; you can search again.");
}

QString FrmChooseQBContact::CrashedText() { return accounting::HostCrashedText(); }

void FrmChooseQBContact::VSFGQB_RowColChange() {
    const int r = grid_->Row();
    if (r <= 0) {
        clearDetails();
        return;
    }
    text1_->setText(grid_->TextMatrix(r, 4));
    text2_->setText(grid_->TextMatrix(r, 5).trimmed());
    setUseButton(use_, text2_->text(), PhoneLabel);
    text3_->setText(grid_->TextMatrix(r, 6));
    // A long text is shown from its start.
    for (QLineEdit* box : {text1_, text2_, text3_, text4_}) box->setCursorPosition(0);
    // A cut name shown in a box is picked as the record has it, unless she changes it.
    for (const auto& [box, col] : {std::pair{text1_, 4}, std::pair{text3_, 6}}) {
        box->setProperty("wholeText", grid_->model()->index(r - 1, col).data(WholeTextRole));
    }
    text4_->setText(grid_->TextMatrix(r, 7).trimmed());
    setUseButton(useAlt_, text4_->text(), AltPhoneLabel);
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
        // Whether it was in view is known before it becomes current, which scrolls it in.
        const QModelIndex at = grid_->model()->index(r - 1, 1);
        const bool inView = grid_->viewport()->rect().contains(grid_->visualRect(at));
        grid_->setRow(r);
        if (!inView) grid_->scrollTo(at, QAbstractItemView::PositionAtTop);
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
        const QVariant whole = grid_->model()->index(grid_->Row() - 1, 1).data(WholeTextRole);
        name = (whole.isValid() ? whole.toString() : grid_->TextMatrix(grid_->Row(), 1)).trimmed();
    }
    // The one reading of a phone number: an extension or a second number is refused by name
    // rather than glued onto the digits.
    const accounting::PickedPhone picked = accounting::PickPhone(phoneBox->text());
    if (!picked.refusal.isEmpty()) {
        MsgBox(picked.refusal + QStringLiteral("\r\nNothing was added."),
               platform::ui::Exclamation);
        return;
    }
    const QString phone = picked.phone;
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
