/*
 * Builds the QuickBooks settings window with three tabs, of which only the first stays enabled,
 * and loads the stored company file into its box with secrets masked. Connect tests the connection
 * either in this process through the sited search control or in the search host, and a TestSink
 * gathers whether it connected and its last failure. While a test runs, testing_ is set, and
 * Close, Esc and the title-bar close only hide the window and set closeAfterTest_.
 * cmdConnect_Click then finishes the close once the test is over. unloadWindow runs once: it
 * offers to keep the last successful connection and saves the contact-list choice.
 */
#include "client/accounting/frmQBSetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>

#include "client/accounting/accountinglinks.h"
#include "client/accounting/contactsearch.h"
#include "client/accounting/hostedsearch.h"
#include "client/accounting/searchids.h"
#include "client/accounting/searchpipe.h"
#include "client/records/basGeneral.h"
#include "platform/secrets/secretmask.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace {

using platform::ui::MsgBox;

// Word wrap lets the long instruction texts break over lines instead of widening the window, whose
// size is fixed from its size hint at load.
QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// A connection text as a window may show it: the passwords and tickets it holds masked.
QString masked(const QString& text) {
    // The result is only for showing, in the box and its tooltip; companyFile maps an unchanged
    // masked box back to the stored text.
    return QString::fromStdString(platform::secrets::MaskSecrets(text.toStdString()));
}

// How long a window closed during its test waits for the test's end.
constexpr int CloseWaitMs = 5000;

// The test's steps each run even after one failed; the last failure is the one reported. Once
// they went through, a connection that will not close is only logged.
class TestSink : public accounting::ContactSearchSink {
public:
    // In the hosted run, the Ignore answer is what RunInSearchHost writes back to the host, and it
    // leaves run.aborted false, so the host goes on with its next step.
    accounting::StepAnswer failed(const platform::RuntimeError& e) override {
        if (connected_)
            basGeneral::WriteErrorLog(
                e.number(), QStringLiteral("QuickBooks_Setup_Connect ") + e.description());
        else
            failure = e;
        return accounting::StepAnswer::Ignore;
    }
    // A test lists no contacts, so rows, pass-overs, counts and no-match notices are dropped, and
    // goOn never asks to stop.
    void row(QStringList) override {}
    void passedOver(const QString&) override {}
    bool goOn() override { return true; }
    void listed(int) override {}
    void noMatches() override {}
    void connected() override { connected_ = true; }

    // This stays empty until a step fails before the connection is made; cmdConnect_Click also
    // fills it when a hosted run is given up or reports a fault.
    std::optional<platform::RuntimeError> failure;
    bool connected_ = false;
};

}  // namespace

// The tab widget and Close are parented at once; the other controls get their parent when the
// layouts below are installed on their tab pages.
frmQBSetup::frmQBSetup()
    : tabs_(new QTabWidget(this)),
      txtDatabase_(new QPlainTextEdit),
      txtResult_(new QPlainTextEdit),
      cmdBrowse_(new QPushButton(QStringLiteral("Browse"))),
      cmdConnect_(new QPushButton(QStringLiteral("Connect"))),
      cmdClear_(new QPushButton(QStringLiteral("Clear Connection Setting"))),
      cmdSpeedHint_(new QPushButton(QStringLiteral("Speed Hint"))),
      cmdClose_(new QPushButton(QStringLiteral("Close"), this)),
      bothLists_(new QRadioButton(QStringLiteral("QuickBooks And Orlimar Contacts"))),
      quickBooksOnly_(new QRadioButton(QStringLiteral("QuickBooks Only"))) {
    setObjectName(QStringLiteral("frmQBSetup"));
    setWindowTitle(QStringLiteral("QuickBooks Settings"));
    // Tab moves focus out of these multi-line boxes instead of typing a tab character into the
    // connection text.
    for (QPlainTextEdit* box : {txtDatabase_, txtResult_}) box->setTabChangesFocus(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Object names follow the header's accessor names (Command1 to Command3, Option1_0 and
    // Option1_1), not the member names.
    txtDatabase_->setObjectName(QStringLiteral("txtDatabase"));
    txtResult_->setObjectName(QStringLiteral("txtResult"));
    cmdBrowse_->setObjectName(QStringLiteral("cmdBrowseDataBase"));
    cmdConnect_->setObjectName(QStringLiteral("cmdConnect"));
    cmdClear_->setObjectName(QStringLiteral("Command1"));
    cmdClose_->setObjectName(QStringLiteral("Command2"));
    cmdSpeedHint_->setObjectName(QStringLiteral("Command3"));
    bothLists_->setObjectName(QStringLiteral("Option1_0"));
    quickBooksOnly_->setObjectName(QStringLiteral("Option1_1"));
    quickBooksOnly_->setToolTip(
        QStringLiteral("Choosing this turns off the seperate DiaryOrlimar contact database"));
    const QStyle* st = style();
    cmdBrowse_->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    cmdConnect_->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    cmdClear_->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));
    cmdSpeedHint_->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
    cmdClose_->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    // The height is three text lines plus 12 pixels of frame; with a line spacing of 16 that gives
    // 60 pixels.
    txtDatabase_->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    txtResult_->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);

    auto* connection = new QWidget;
    auto* c = new QVBoxLayout(connection);
    c->addWidget(wrapped(
        QStringLiteral("When connecting to a QuickBooks Company file for the first time follow "
                       "these steps : "),
        connection));
    c->addWidget(wrapped(QStringLiteral("1 Select the company file below"), connection));
    c->addWidget(wrapped(QStringLiteral("2  Open that file with QuickBooks."), connection));
    c->addWidget(wrapped(QStringLiteral("3 Then press the connect button below. "), connection));
    c->addWidget(wrapped(
        QStringLiteral("You will be asked by QuickBooks to approve the connection. Choose the "
                       "highest level of approval offered.  Then subsequent connection will be "
                       "automatic"),
        connection));
    auto* fileLabel = new QLabel(QStringLiteral("QuickBooks Company File"), connection);
    QFont bold = fileLabel->font();
    bold.setBold(true);
    fileLabel->setFont(bold);
    c->addWidget(platform::ui::LabelFor(fileLabel, txtDatabase_));
    c->addWidget(txtDatabase_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdBrowse_);
    buttons->addWidget(cmdConnect_);
    buttons->addWidget(cmdClear_);
    buttons->addWidget(cmdSpeedHint_);
    c->addLayout(buttons);
    c->addWidget(txtResult_);
    platform::ui::NameControl(txtResult_, QStringLiteral("Connection Test Result"));
    tabs_->addTab(connection, QStringLiteral("QuickBooks Connection"));

    auto* remote = new QWidget;
    auto* r = new QVBoxLayout(remote);
    r->addWidget(wrapped(QStringLiteral("This version of DiaryOrlimar does not offer remote "
                                        "connection ability for QuickBooks"),
                         remote));
    r->addWidget(wrapped(QStringLiteral("To connect to a company file on another computer or "
                                        "through the internet, please enquire at "
                                        "support@orlimar.example."),
                         remote));
    r->addStretch();
    tabs_->addTab(remote, QStringLiteral("Remote Connection"));

    auto* other = new QWidget;
    auto* o = new QVBoxLayout(other);
    auto* frame = new QGroupBox(QStringLiteral("Contact Lists Offered in DiaryOrlimar"), other);
    auto* f = new QVBoxLayout(frame);
    f->addWidget(bothLists_);
    f->addWidget(quickBooksOnly_);
    o->addWidget(frame);
    o->addStretch();
    tabs_->addTab(other, QStringLiteral("Other Settings"));

    auto* main = new QVBoxLayout(this);
    main->addWidget(tabs_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdClose_);
    main->addLayout(bottom);

    // This is connected before Form_Load, so filling the box with the stored text also sets its
    // masked tooltip.
    connect(txtDatabase_, &QPlainTextEdit::textChanged, this, &frmQBSetup::txtDatabase_Change);
    connect(cmdBrowse_, &QPushButton::clicked, this, &frmQBSetup::cmdBrowseDataBase_Click);
    connect(cmdConnect_, &QPushButton::clicked, this, &frmQBSetup::cmdConnect_Click);
    connect(cmdClear_, &QPushButton::clicked, this, &frmQBSetup::Command1_Click);
    connect(cmdSpeedHint_, &QPushButton::clicked, this, &frmQBSetup::Command3_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &frmQBSetup::Command2_Click);
    platform::ui::SetWindowButtons(this, nullptr, cmdClose_);
    Form_Load();
}

void frmQBSetup::Form_Load() {
    // Only the first tab is ever offered; the others keep their loaded state.
    tabs_->setTabEnabled(1, false);
    tabs_->setTabEnabled(2, false);
    // The saved choice picks the button here, and unloadWindow writes the button's state back on
    // closing.
    if (accounting::OrlimarContactsOffered())
        bothLists_->setChecked(true);
    else
        quickBooksOnly_->setChecked(true);
    // The stored text may hold the connection's password: the box shows it masked (a shoulder
    // may see the screen), and stands for the stored text until she changes it.
    storedFile_ = accounting::StoredQuickBooksCompanyFile();
    txtDatabase_->setPlainText(masked(storedFile_));
    // The text is read back from the box rather than taken from masked(), so companyFile compares
    // against exactly what the box holds.
    shownFile_ = txtDatabase_->toPlainText();
    adjustSize();
    // The size is fixed only after adjustSize, so the fixed size fits the wrapped labels and
    // three-line boxes.
    setFixedSize(sizeHint());
    // With no primary screen, the window keeps the position Qt gives it.
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void frmQBSetup::ShowModal(QWidget*) {
    auto* w = platform::ui::Forms::instance<frmQBSetup>();
    platform::ui::exec(*w);
    // A window the user left some other way still goes through its closing.
    if (platform::ui::Forms::loadedOrNull<frmQBSetup>() == w) w->unloadWindow();
}

void frmQBSetup::txtDatabase_Change() {
    // An earlier result no longer describes the text once the text has changed.
    txtResult_->clear();
    txtDatabase_->setToolTip(masked(txtDatabase_->toPlainText()));
}

QString frmQBSetup::companyFile() const {
    const QString shown = txtDatabase_->toPlainText();
    // If she edits even one character of a masked stored text, her text is returned with the mask
    // in it, and cmdConnect_Click then refuses it.
    return shown == shownFile_ ? storedFile_ : shown;
}

void frmQBSetup::cmdBrowseDataBase_Click() {
    const QString file = accounting::PickCompanyFile(
        this, QString(), QStringLiteral("QuickBooks Co Files (.QBW) (*.QBW *.qbw);;All Files (*)"));
    // An empty name means the picker was cancelled, so the box is left as it was.
    if (!file.isEmpty()) txtDatabase_->setPlainText(file);
}

void frmQBSetup::cmdConnect_Click() {
    if (testing_) return;  // the component refuses a second exchange anyway
    QString connection;
    try {
        // This checks the box itself: an empty box means nothing is selected, even if a stored
        // text exists.
        if (txtDatabase_->toPlainText().isEmpty()) {
            MsgBox(QStringLiteral("No QuickBooks Database has been selected"),
                   platform::ui::OKOnly);
            return;
        }
        connection = companyFile();
        // If the text differs from the stored one, she has edited the box, so a mask left in it
        // would be sent as the password.
        if (connection != storedFile_ &&
            connection.contains(QLatin1String(platform::secrets::kHiddenValue))) {
            // She changed the shown text around a masked value: the mask is no password.
            MsgBox(QStringLiteral("The box shows the stored password as %1. Type the password "
                                  "again in its place, then press Connect.")
                       .arg(QLatin1String(platform::secrets::kHiddenValue)),
                   platform::ui::Exclamation);
            return;
        }
        txtResult_->setPlainText(QStringLiteral(
            "Connecting . . . Look for QuickBooks asking you to approve the connection."));
    } catch (const platform::RuntimeError& e) {
        basGeneral::WriteErrorLog(e.number(),
                                  QStringLiteral("QuickBooks_Setup_Connect ") + e.description());
        MsgBox(QStringLiteral("Error  : ") + e.description());
        return;
    }

    // The hosted run handles window events while it waits, so Connect, Close and close requests
    // can arrive mid-test; testing_ makes them return early or defer.
    testing_ = true;
    TestSink sink;
    bool givenUp = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (accounting::ControlFactoryInstalled()) {
        // Stand-ins a test sites here cannot cross to another process.
        accounting::RunConnectionTest(connection, ObjSearch1_, sink);
    } else {
        // Closed during the test, the window waits a while for its end (and then asks as
        // ever); a test that does not end by then is given up and its host killed.
        QElapsedTimer sinceClosed;
        const accounting::HostRun run = accounting::RunInSearchHost(
            accounting::searchpipe::testRequestLine(connection), sink, [&] {
                // Until the window is closed the run never stops; the first check after the close
                // starts the clock, and the run is given up once 5000 ms have passed.
                if (!closeAfterTest_) return false;
                if (!sinceClosed.isValid()) sinceClosed.start();
                return sinceClosed.elapsed() >= CloseWaitMs;
            });
        // A given-up run replaces any earlier failure, while a host fault goes through
        // sink.failed, which records it only if no connection was made and otherwise just logs it.
        givenUp = run.stopped;
        if (run.stopped)
            sink.failure = platform::RuntimeError(platform::err::Unspecified,
                                                  QStringLiteral("The test was given up."));
        else if (!run.fault.isEmpty())
            sink.failed(platform::RuntimeError(platform::err::Unspecified, run.fault));
    }
    // The test ended with neither a connection nor a failure, for example when the in-process run
    // returns without reporting either.
    if (!sink.connected_ && !sink.failure)
        sink.failure = platform::RuntimeError(platform::err::Unspecified,
                                              QStringLiteral("The test ended before it was done."));
    // A connection outweighs failures recorded before it, so a test that connected after failed
    // steps still counts as a success.
    const std::optional<platform::RuntimeError> failure =
        sink.connected_ ? std::nullopt : sink.failure;
    QApplication::restoreOverrideCursor();

    if (failure) {
        // A window that gave up on its test says nothing more.
        if (!givenUp) MsgBox(QStringLiteral("Exception: ") + failure->description());
        txtResult_->setPlainText(QStringLiteral("Failed  : ") + failure->description());
        success_ = false;
    } else {
        success_ = true;
        // Only a success replaces the tested connection; a failure clears success_, so
        // unloadWindow offers nothing.
        testedConnection_ = connection;
        MsgBox(QStringLiteral("Connection Successful! "));
        txtResult_->setPlainText(QStringLiteral("Success"));
    }
    testing_ = false;
    // The deferred close runs after testing_ is cleared, so Command2_Click unloads the window
    // instead of deferring again.
    if (closeAfterTest_) {
        closeAfterTest_ = false;
        Command2_Click();
    }
}

void frmQBSetup::Command1_Click() {
    // This clears the stored settings and the connection text held in memory; the box and
    // storedFile_ keep their text.
    accounting::ClearQuickBooksConnection();
    accounting::QuickBooksConnectionText().clear();
    success_ = false;
    txtResult_->clear();
    MsgBox(QStringLiteral("QuickBooks connections settings have been cleared."),
           platform::ui::Information);
}

void frmQBSetup::Command3_Click() {
    MsgBox(QStringLiteral("While it is not necessary to have QuickBooks open, in Day-To-Day "
                          "operation, you will get the best execution speed from Diary Orlimar "
                          "if you open the relevant company file in QuickBooks and keep it open "
                          "while DiaryOrlimar is working."),
           platform::ui::Information, QStringLiteral("Speed Hint"));
}

void frmQBSetup::Command2_Click() {
    // Hiding first makes the window disappear even when the test keeps it loaded until the test
    // ends.
    hide();
    if (testing_) {
        // The test is still talking to QuickBooks; the window goes when it is over.
        closeAfterTest_ = true;
        return;
    }
    unloadWindow();
}

// Esc goes through the same deferral as Close instead of QDialog's immediate rejection.
void frmQBSetup::reject() { Command2_Click(); }

void frmQBSetup::closeEvent(QCloseEvent* event) {
    if (testing_) {
        closeAfterTest_ = true;
        hide();
        // Ignoring the event keeps the window alive until the test ends; closeAfterTest_ makes
        // cmdConnect_Click unload it then.
        event->ignore();
        return;
    }
    unloadWindow();
    event->accept();
}

void frmQBSetup::unloadWindow() {
    // ShowModal calls this after exec returns, and Close or closeEvent may already have run it, so
    // the guard keeps the question from being asked twice.
    if (unloaded_) return;
    unloaded_ = true;
    if (success_ && !testedConnection_.isEmpty()) {
        const int answer =
            MsgBox(QStringLiteral("Use the last successful connection\r\nas your QuickBooks "
                                  "connection?"),
                   platform::ui::YesNo | platform::ui::Question);
        if (answer == platform::ui::Yes) {
            // Through companyFile, an unchanged masked box stores the stored text with its secrets
            // rather than the mask.
            accounting::StoreQuickBooksConnection(testedConnection_, companyFile());
            accounting::QuickBooksConnectionText() = testedConnection_;
        }
    }
    // The contact-list choice is saved whatever the answer was, and also when no test succeeded.
    accounting::SetOrlimarContactsOffered(bothLists_->isChecked());
    if (isVisible()) hide();
    platform::ui::Forms::unload(this);
}
