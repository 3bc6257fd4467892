/*
 * Two recipient pickers. FrmChooseKivPat is a modal chooser: Search sends a positive number to
 * findClientNumber and any other text to NamesLoadLetterListPatRecADO, and both fill the list with
 * EntryText lines that carry the client number. After a search, each edit of the text box moves
 * the selection through TypeAheadSelect until ClearList turns type-ahead off again.
 * AAAChooseKivPat shows the chooser and splits the chosen entry at its first TAB.
 * FrmExternalContactChoose reads the individual clients of the linked program's CLIENT table into
 * a grid, and a double click hands a row's phone and name to AddToRecipientList.
 */
#include "client/reminders/FrmChooseKivPat.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <vector>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/practicedata.h"
#include "client/messaging/phonenumbers.h"
#include "client/reminders/recipients.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/base/offthread.h"
#include "platform/ui/steps.h"

namespace ui = platform::ui;

namespace {

// The letters as a LIKE prefix that matches them literally.
QString literalPrefix(const QString& letters) {
    QString p;
    for (QChar c : letters) {
        // Each of \, % and _ gets a backslash in front, the ESCAPE character the query names. So
        // "50%" becomes "50\%%", which matches only text that begins with "50%".
        if (c == u'\\' || c == u'%' || c == u'_') p += u'\\';
        p += c;
    }
    return p + u'%';
}

}  // namespace

FrmChooseKivPat::FrmChooseKivPat(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose a Client"));
    // Only a title bar is asked for, with no close box, so the chooser normally ends through its
    // buttons or the keys the event filter handles.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* l = new QGridLayout(this);
    L1 = new QLabel(QStringLiteral("&Name to find OR the required Client No."));
    TxtSoughtName = new QLineEdit;
    L1->setBuddy(TxtSoughtName);
    Check1 = new QCheckBox(QStringLiteral("First Name Search"));
    Command3 = new QPushButton(QStringLiteral("or click here"));
    Command3->setAutoDefault(false);
    L4 =
        new QLabel(QStringLiteral("Type one or more letters of the client's SURNAME or the "
                                  "client's Client No., then  press 'Enter' or 'Return'"));
    L4->setWordWrap(true);
    LblNamesCount = new QLabel;
    LblNamesCount->setAlignment(Qt::AlignCenter);
    LblNamesCount->setFrameShape(QFrame::Box);
    LblNamesCount->setStyleSheet(QStringLiteral("color: #800000"));
    LblNamesCount->hide();
    L2 = new QLabel(QStringLiteral("Names &List"));
    LstNames = new QListWidget;
    L2->setBuddy(LstNames);
    LstNames->setToolTip(QStringLiteral("Select the client and click Ok or press Enter"));
    CmndOK[0] = new QPushButton(QStringLiteral("Ok"));
    CmndOK[1] = new QPushButton(QStringLiteral("Cancel"));
    CmndClear = new QPushButton(QStringLiteral("Clear List"));
    // No button becomes the default, so Enter is never taken as a button click and is left to
    // eventFilter.
    for (QPushButton* b : {CmndOK[0], CmndOK[1], CmndClear}) b->setAutoDefault(false);
    l->addWidget(L1, 0, 0, 1, 2);
    l->addWidget(TxtSoughtName, 1, 0);
    l->addWidget(Command3, 1, 1);
    l->addWidget(Check1, 2, 0);
    l->addWidget(L4, 3, 0, 1, 2);
    l->addWidget(LblNamesCount, 4, 0, 1, 2);
    l->addWidget(L2, 5, 0);
    l->addWidget(LstNames, 6, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmndOK[0]);
    buttons->addWidget(CmndOK[1]);
    buttons->addWidget(CmndClear);
    l->addLayout(buttons, 7, 0, 1, 2);
    // Key presses in the text box and in the list go through eventFilter first.
    TxtSoughtName->installEventFilter(this);
    LstNames->installEventFilter(this);
    connect(Command3, &QPushButton::clicked, this, &FrmChooseKivPat::Search);
    connect(Check1, &QCheckBox::clicked, this, [this] { TxtSoughtName->setFocus(); });
    // Ok only hides the chooser. The current, selected entry stays in the list for AAAChooseKivPat
    // to read.
    connect(CmndOK[0], &QPushButton::clicked, this, [this] { hide(); });
    connect(CmndOK[1], &QPushButton::clicked, this, [this] {
        // Cancel clears both the current row and the selection, so AAAChooseKivPat finds nothing
        // and returns the empty text.
        LstNames->setCurrentRow(-1);
        LstNames->clearSelection();
        hide();
    });
    connect(CmndClear, &QPushButton::clicked, this, &FrmChooseKivPat::ClearList);
    connect(LstNames, &QListWidget::currentRowChanged, this, [this](int row) {
        // Ok turns on as soon as any row becomes current; ClearList turns it off again.
        if (row >= 0) CmndOK[0]->setEnabled(true);
    });
    connect(LstNames, &QListWidget::itemDoubleClicked, this, [this] { hide(); });
    connect(TxtSoughtName, &QLineEdit::textChanged, this, [this] {
        // ClearList's own clear of the text box would fire this handler again, so clearing_ stops
        // it. Before the first search, typeAhead_ is false and typing does nothing here.
        if (clearing_) return;
        if (TxtSoughtName->text().trimmed().isEmpty()) {
            if (typeAhead_) ClearList();
            return;
        }
        if (typeAhead_) TypeAheadSelect();
    });
    resize(460, 480);
}

QString FrmChooseKivPat::EntryText(const QString& surname, const QString& firstName,
                                   const QString& mobile) {
    // The entry is laid out as name, TABs, a space, then the mobile. A name part under 18
    // characters, such as "Smith  John" (11), gets an extra TAB so the mobiles line up.
    const QString name =
        surname.trimmed() + QStringLiteral("  ") + MPracticeOrlimar::FirstWord(firstName.trimmed());
    return name + (name.size() < 18 ? QStringLiteral("\t") : QString()) + QStringLiteral("\t ") +
           mobile.trimmed();
}

bool FrmChooseKivPat::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled; every other event goes to the base class.
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == TxtSoughtName && enter) {
        Search();
        return true;
    }
    if (watched == LstNames) {
        if (enter) {
            // Enter on the list takes the current entry, just as Ok does.
            hide();
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            // Backspace in the list trims the text box instead. Through textChanged this moves the
            // type-ahead back, or clears the list once the text is blank.
            QString t = TxtSoughtName->text();
            if (!t.isEmpty()) {
                t.chop(1);
                TxtSoughtName->setText(t);
            }
            return true;
        }
        const QString text = key->text();
        // A printable ASCII key (codes 32 to 126) typed while the list has focus is added to the
        // text box, so the search narrows without moving focus back.
        if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() <= 126) {
            TxtSoughtName->setText(TxtSoughtName->text() + text);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmChooseKivPat::setCount(int n) {
    // One result reads "1 match"; any other count reads "N matches". The sought text follows on
    // the next line.
    LblNamesCount->setText(QString::number(n) +
                           (n == 1 ? QStringLiteral(" match") : QStringLiteral(" matches")) +
                           QStringLiteral("\r\n") + TxtSoughtName->text().trimmed());
    LblNamesCount->setVisible(!LblNamesCount->text().isEmpty());
}

void FrmChooseKivPat::Search() {
    // Runs events while it works: the window stays until it returns.
    const platform::WindowAtWork atWork(this);
    // The instructions go away once a search has started.
    L4->hide();
    const QString sought = TxtSoughtName->text().trimmed();
    if (sought.isEmpty()) {
        ui::MsgBox(QStringLiteral("You must enter at least one character."), ui::OKOnly, QString(),
                   this);
        TxtSoughtName->setFocus();
        return;
    }
    bool numeric = false;
    // "0042" parses as 42 and looks up a client number. "0", "-5" or "Smith" go to the name search
    // as typed.
    const qint64 number = sought.toLongLong(&numeric);
    LstNames->clear();
    if (numeric && number > 0) {
        findClientNumber(number);
    } else {
        QCoreApplication::processEvents();
        NamesLoadLetterListPatRecADO(sought, LstNames, Check1->isChecked());
    }
    // Type-ahead starts from the searched text's length, so each later edit is measured against
    // it. typeIndex_ stays -1 when nothing was found.
    typeAhead_ = true;
    typeIndex_ = -1;
    typeLength_ = static_cast<int>(sought.size());
    if (LstNames->count() == 0) {
        TxtSoughtName->setFocus();
    } else {
        LstNames->setCurrentRow(0);
        typeIndex_ = 0;
        LstNames->setFocus();
    }
    setCount(LstNames->count());
}

// A client number finds that client alone, or says it was not found.
void FrmChooseKivPat::findClientNumber(qint64 number) {
    QString first, surname, mobile;
    bool found = false;
    try {
        ui::RunOffWindowThread(
            [&] { found = MPracticeOrlimar::PatientByClientNo(number, first, surname, mobile); });
    } catch (const platform::RuntimeError& e) {
        ui::MsgBox(e.description(), ui::OKOnly | ui::Exclamation, QString(), this);
        return;
    }
    // A client counts only with a mobile longer than 8 characters once trimmed, the same rule the
    // name list applies.
    if (!found || mobile.trimmed().size() <= 8) {
        ui::MsgBox(found ? QStringLiteral("Client No. %1 has no mobile number.").arg(number)
                         : QStringLiteral("Client No. %1 was not found.").arg(number),
                   ui::OKOnly | ui::Information, QString(), this);
        return;
    }
    auto* item = new QListWidgetItem(EntryText(surname, first, mobile));
    // The client number rides along in UserRole; the visible text is only what EntryText builds.
    item->setData(Qt::UserRole, number);
    LstNames->addItem(item);
}

void FrmChooseKivPat::NamesLoadLetterListPatRecADO(const QString& Ltrs, QListWidget* list,
                                                   bool FirstNameflag) {
    // The column and the order come only from these fixed strings. The typed letters reach the
    // query solely as the bound parameter.
    const QString column =
        FirstNameflag ? QStringLiteral("[Firstname]") : QStringLiteral("[Surname]");
    const QString order = FirstNameflag ? QStringLiteral("[Firstname], [Surname]")
                                        : QStringLiteral("[Surname], [Firstname]");
    const QString sql = QStringLiteral(
                            "SELECT [Surname],[Firstname],[Client No],[Phone Mobile] FROM "
                            "Patients WHERE %1 LIKE ? ESCAPE '\\' ORDER BY %2")
                            .arg(column, order);
    // The practice database is read off the window's thread (its program may hold it locked),
    // then the list is filled here.
    struct Found {
        QString surname, firstName, mobile;
        qint64 clientNo = 0;
    };
    std::vector<Found> found;
    bool opened = false;
    ui::RunOffWindowThread([&] {
        platform::db::Connection conn;
        platform::db::RowSet rows;
        try {
            if (!MPracticeOrlimar::OpenMainDatabase(conn)) return;
            rows = conn.query(sql, {literalPrefix(Ltrs.trimmed())});
        } catch (const platform::RuntimeError&) {
            // The connection routines show their own boxes; a failing query ends the fill
            // quietly.
            return;
        }
        // opened is set only once the query has run. Without it, the list is left as Search
        // cleared it.
        opened = true;
        // Each row's reading and each move is a step of its own: Retry repeats it, Ignore goes
        // on with the next one, Abort ends the fill with the entries read so far.
        const auto text = [](const platform::RuntimeError& e) {
            return e.description() + QString::number(e.number());
        };
        while (!rows.eof()) {
            const auto readRow = [&] {
                const QString mobile = rows.text(QStringLiteral("Phone Mobile")).trimmed();
                // Rows whose trimmed mobile has 8 characters or fewer are passed over.
                if (mobile.size() <= 8) return;
                found.push_back({rows.text(QStringLiteral("Surname")),
                                 rows.text(QStringLiteral("Firstname")), mobile,
                                 rows.number(QStringLiteral("Client No"))});
            };
            if (ui::RunStep(readRow, text) == ui::StepOutcome::Aborted) break;
            if (ui::RunStep([&] { rows.moveNext(); }, text) == ui::StepOutcome::Aborted) break;
        }
    });
    if (!opened) return;
    // The list is hidden while it is filled and shown again afterwards.
    list->hide();
    for (const Found& f : found) {
        auto* item = new QListWidgetItem(EntryText(f.surname, f.firstName, f.mobile));
        item->setData(Qt::UserRole, f.clientNo);
        list->addItem(item);
    }
    list->show();
}

void FrmChooseKivPat::TypeAheadSelect() {
    // Lower-cased prefixes of the entries, as long as the typed text, are compared with the typed
    // text. This relies on the list's sort order.
    const QString t = TxtSoughtName->text().trimmed().toLower();
    const int len = static_cast<int>(t.size());
    const auto start = [&](int i) { return LstNames->item(i)->text().toLower().left(len); };
    int i = typeIndex_;
    // On shorter text, walk up from the current row and stop just below the first earlier row
    // whose prefix sorts before the text.
    if (len < typeLength_) {
        while (i > 0) {
            --i;
            if (start(i) < t) {
                ++i;
                break;
            }
        }
    } else if (len > typeLength_) {
        const int last = LstNames->count() - 1;
        if (i < 0) i = 0;
        while (i < last && start(i) < t) ++i;
        // A beep means even the last entry sorts before the text, so nothing matches further down.
        if (i >= last && last >= 0 && start(last) < t) QApplication::beep();
    } else {
        // Text of the same length, such as one letter swapped, leaves the selection where it is.
        return;
    }
    // The row is kept within the list; an empty list gives -1, meaning no current row.
    if (i >= LstNames->count()) i = LstNames->count() - 1;
    typeIndex_ = i;
    LstNames->setCurrentRow(i);
    typeLength_ = len;
}

void FrmChooseKivPat::ClearList() {
    typeAhead_ = false;
    typeIndex_ = 0;
    typeLength_ = 0;
    // clearing_ brackets the clear of the text box so the textChanged handler returns early.
    clearing_ = true;
    LstNames->clear();
    TxtSoughtName->clear();
    clearing_ = false;
    CmndOK[0]->setEnabled(false);
    LblNamesCount->clear();
    LblNamesCount->hide();
    TxtSoughtName->setFocus();
}

// Example: for "Featherstonehaugh  Jonathan\t 0412345678", the result is " 0412345678", and
// strName becomes that text, then character 23, then "Featherstonehaugh  Jonathan".
QString FrmChooseKivPat::AAAChooseKivPat(QString& strName) {
    auto* w = ui::Forms::instance<FrmChooseKivPat>();
    platform::ui::exec(*w);
    QString result;
    // An entry counts only when it is both current and selected, which is the state Cancel
    // removes.
    if (QListWidgetItem* it = w->LstNames->currentItem(); it && it->isSelected()) {
        const QString text = it->text();
        const qsizetype tab = text.indexOf(u'\t');
        if (tab >= 0) {
            result = text.mid(tab + 1);
            strName = result + QChar(23) + text.left(tab);
        }
    }
    ui::Forms::unload(w);
    return result;
}

// ---- Open Practice client list ----------------------------------------------------------------

FrmExternalContactChoose::FrmExternalContactChoose() {
    setWindowTitle(QStringLiteral("Open Practice"));
    auto* l = new QGridLayout(this);
    VSFlexGrid1 = new ui::Grid;
    VSFlexGrid1->setCols(4);
    VSFlexGrid1->setRows(1);
    const QStringList titles{QString(), QStringLiteral("Surname"), QStringLiteral("First Names"),
                             QStringLiteral("Phone No")};
    for (int c = 0; c < 4; ++c) VSFlexGrid1->setTextMatrix(0, c, titles[c]);
    VSFlexGrid1->setSortByHeader(true);
    VSFlexGrid1->setToolTip(QStringLiteral(
        "To search, click in the column then type. To sort by a column, click the column Title."));
    Command1 = new QPushButton(QStringLiteral("Exit"));
    l->addWidget(VSFlexGrid1, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("(Dbl click list to add contact to recipient list)")), 0,
                 1, Qt::AlignTop);
    l->addWidget(new QLabel(QStringLiteral(
                     "To sort the list click on the column title. to find an entry, click in a "
                     "column and start typing.")),
                 1, 0, 1, 2);
    l->addWidget(Command1, 2, 1);
    connect(Command1, &QPushButton::clicked, this, [this] {
        hide();
        ui::Forms::unload(this);
    });
    // Escape clicks Exit, which hides and unloads the window.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, Command1, &QPushButton::click);  // Cancel
    connect(VSFlexGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { VSFlexGrid1_DblClick(row + 1); });
    resize(560, 600);
}

bool FrmExternalContactChoose::loadList() {
    struct Client {
        QString surname, names, mobile;
    };
    std::vector<Client> clients;
    // listed turns false only on Abort. queried turns true once a query has returned rows to read.
    bool listed = true, queried = false;
    // Read off the window's thread: the other program may hold its database locked.
    ui::RunOffWindowThread([&] {
        // Each Retry reconnects and reads again from the start; clients is emptied first so no
        // entries are doubled.
        for (;;) {
            platform::db::Connection conn;
            if (!MExternaPrgmLinks::ConnectOpenPractice(conn, false) || !conn.isOpen()) return;
            try {
                clients.clear();
                platform::db::RowSet rows = conn.query(QStringLiteral(
                    "Select CHRISTIAN_NAMES, ACCOUNTS_NAME, MOBILE_PHONE_NO from CLIENT where "
                    "Company_or_INDI = 'I' order by ACCOUNTS_NAME ,CHRISTIAN_NAMES "));
                queried = true;
                while (!rows.eof()) {
                    // A client without a mobile number (Null included) is not listed.
                    const QString mobile = rows.text(QStringLiteral("MOBILE_PHONE_NO")).trimmed();
                    if (MSMS::ReachesAMobile(mobile))
                        clients.push_back({rows.text(QStringLiteral("ACCOUNTS_NAME")),
                                           rows.text(QStringLiteral("CHRISTIAN_NAMES")), mobile});
                    rows.moveNext();
                }
                return;
            } catch (const platform::RuntimeError& e) {
                const int answer =
                    ui::MsgBox(QStringLiteral("%1  %2").arg(e.number()).arg(e.description()),
                               ui::AbortRetryIgnore, QString(), this);
                if (answer == ui::Abort) listed = false;
                // Retry loops round again. Ignore ends the read with listed still true. Abort also
                // sets listed false.
                if (answer != ui::Retry) return;
            }
        }
    });
    if (!listed) return false;
    // No connection, or a query refused and let be: the list stays as it was.
    if (!queried) return true;
    // The grid goes back to its title row, then grows by one row per client; three clients give
    // four rows.
    VSFlexGrid1->setRows(1);
    int n = 0;
    for (const Client& c : clients) {
        ++n;
        VSFlexGrid1->setRows(n + 1);
        VSFlexGrid1->setTextMatrix(n, 1, c.surname);
        VSFlexGrid1->setTextMatrix(n, 2, c.names);
        VSFlexGrid1->setTextMatrix(n, 3, c.mobile);
    }
    return true;
}

void FrmExternalContactChoose::AAOpenPracticeLoadList() {
    auto* w = ui::Forms::instance<FrmExternalContactChoose>();
    // Only an Abort during loading stops the window from being shown.
    if (!w->loadList()) return;
    w->show();
    w->raise();
}

void FrmExternalContactChoose::VSFlexGrid1_DblClick(int row) {
    if (row < 1 || row >= VSFlexGrid1->Rows()) return;
    // The entry is the phone, a space, character 23, a space, the trimmed surname, a space and the
    // trimmed first names.
    const QString entry = VSFlexGrid1->TextMatrix(row, 3) + u' ' + QChar(23) + u' ' +
                          VSFlexGrid1->TextMatrix(row, 1).trimmed() + u' ' +
                          VSFlexGrid1->TextMatrix(row, 2).trimmed();
    reminders::AddToRecipientList(entry, 0);
}
