/*
 * Answers each call for a window the program does not have yet by showing a message in one
 * information box that does not block the program; Windows() returns whatever SetTrayWindows
 * installed or, when nothing is installed, a static NotBuiltWindows. The box is made on first use
 * and deletes itself when closed; its QPointer then reads null, so the next message makes a new
 * box. While a box exists, a new message replaces its text and brings it to the front instead of
 * opening another.
 */
#include "client/shell/traywindows.h"

#include <QMessageBox>
#include <QPointer>

#include "client/records/basGeneral.h"
#include "platform/ui/messagebox.h"

namespace shell {

namespace {

// The QPointer clears itself when the box deletes itself on close, which is what lets sayNotBuilt
// test it for null.
QPointer<QMessageBox>& box() {
    static QPointer<QMessageBox> b;
    return b;
}

// The text ends with " is not built yet.", so "The address book" shows "The address book is not
// built yet.".
void sayNotBuilt(const QString& what) {
    const QString text = what + QStringLiteral(" is not built yet.");
    if (!box()) {
        box() = new QMessageBox(QMessageBox::Information, platform::ui::AppTitle, text,
                                QMessageBox::Ok);
        // Plain text keeps a name with markup characters showing exactly as written.
        box()->setTextFormat(Qt::PlainText);
        box()->setAttribute(Qt::WA_DeleteOnClose);
        box()->setWindowModality(Qt::NonModal);
    }
    box()->setText(text);
    box()->show();
    box()->raise();
    box()->activateWindow();
}

// The indexes follow the main window's pane switch; 4 and any index not listed name the main
// window as a whole.
QString paneName(int paneIndex) {
    switch (paneIndex) {
        case 0:
            return QStringLiteral("The main window's Send pane");
        case 1:
            return QStringLiteral("The main window's Replies pane");
        case 2:
            return QStringLiteral("The main window's Sent Messages pane");
        case 3:
            return QStringLiteral("The main window's linked program pane");
        case 5:
            return QStringLiteral("The main window's Setup pane");
        case 263:
            return QStringLiteral("The simple message list");
        default:
            return QStringLiteral("The main window");
    }
}

// The installed windows are not owned here, and null means none is installed.
TrayWindows*& installed() {
    static TrayWindows* w = nullptr;
    return w;
}

}  // namespace

void NotBuiltWindows::LoadMainWindow() {
    // Loading only writes to the program log and shows nothing; a failing log write is swallowed
    // so the caller goes on.
    try {
        basGeneral::WriteProgramLog(QStringLiteral("The main window is not built yet."));
    } catch (...) {
        // The log is a courtesy here.
    }
}

// After MyBBar_Click(1) a following ShowMainWindow keeps the box reading "The main window's
// Replies pane is not built yet.", since that text starts with "The main window".
void NotBuiltWindows::ShowMainWindow() {
    // A pane of the main window asked for just before says more than this would.
    if (box() && box()->isVisible() && box()->text().startsWith(QLatin1String("The main window")))
        return;
    sayNotBuilt(QStringLiteral("The main window"));
}

void NotBuiltWindows::MyBBar_Click(int paneIndex) { sayNotBuilt(paneName(paneIndex)); }

void NotBuiltWindows::SetForwardToHandset(bool) {
    sayNotBuilt(QStringLiteral("The Setup pane, which forwards replies to the handset,"));
}

void NotBuiltWindows::ShowAddressBook() { sayNotBuilt(QStringLiteral("The address book")); }

void NotBuiltWindows::BringViewForward(LinkedView view) {
    switch (view) {
        case LinkedView::Monet:
            sayNotBuilt(QStringLiteral("The Monet appointment list"));
            break;
        case LinkedView::HearAid:
            sayNotBuilt(QStringLiteral("The hearing-aid bookings list"));
            break;
        case LinkedView::SimpleList:
            sayNotBuilt(QStringLiteral("The simple message list"));
            break;
    }
}

void NotBuiltWindows::BuildSimpleList() { sayNotBuilt(QStringLiteral("The simple message list")); }

void NotBuiltWindows::LoadReminderScheduler() {
    sayNotBuilt(QStringLiteral("The unattended reminder scheduler (Auto\\State is 1)"));
}

void SetTrayWindows(TrayWindows* windows) { installed() = windows; }

// notBuilt is made on the first call that reaches this line and serves whenever nothing is
// installed.
TrayWindows& Windows() {
    static NotBuiltWindows notBuilt;
    return installed() ? *installed() : notBuilt;
}

void SayNotBuilt(const QString& what) { sayNotBuilt(what); }

QMessageBox* NotBuiltBox() { return box(); }

}  // namespace shell
