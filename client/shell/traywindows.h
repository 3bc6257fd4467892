#pragma once
// What the tray, the command channel and the start-up call on the program's other windows: the
// main window, its panes and the views that open from it. The main window installs its own
// implementation when it exists; until then every call that would show a window says in a box
// that the window is not built yet.
#include <QIcon>
#include <QString>

class QMessageBox;

namespace shell {

// The linked views that start-up and the command channel bring forward.
enum class LinkedView { Monet, HearAid, SimpleList };

class TrayWindows {
public:
    virtual ~TrayWindows() = default;
    // Loads the main window (its load reads the settings and starts the background work).
    virtual void LoadMainWindow() = 0;
    // Shows the main window in its normal state in front of the others, loading it first when
    // it is not loaded.
    virtual void ShowMainWindow() = 0;
    virtual void UnloadMainWindow() = 0;
    virtual bool MainWindowLoaded() const = 0;
    // The main window's pane switch (0 send, 1 replies, 2 sent, 3 linked program, 5 setup,
    // 263 the simple message list); loads the main window when needed.
    virtual void MyBBar_Click(int paneIndex) = 0;
    virtual void SetMainWindowIcon(const QIcon& icon) = 0;
    // The setup pane's "forward replies to the handset" box, set as a click would.
    virtual void SetForwardToHandset(bool checked) = 0;
    virtual void ShowAddressBook() = 0;
    // Brings the view's window to the front.
    virtual void BringViewForward(LinkedView view) = 0;
    // The simple message list asks for a list file and loads it.
    virtual void BuildSimpleList() = 0;
    // Loads the unattended reminder scheduler without showing it.
    virtual void LoadReminderScheduler() = 0;
    // Before the program ends at the user's word ("Exit" in the tray menu): false keeps it
    // running, as when the user would rather keep a message being written.
    virtual bool MayEnd() { return true; }
};

// Every window still to be built: a call that would show one says so in a box that does not
// hold up the program (one box, showing the latest message).
class NotBuiltWindows : public TrayWindows {
public:
    void LoadMainWindow() override;
    void ShowMainWindow() override;
    void UnloadMainWindow() override {}
    bool MainWindowLoaded() const override { return false; }
    void MyBBar_Click(int paneIndex) override;
    void SetMainWindowIcon(const QIcon&) override {}
    void SetForwardToHandset(bool checked) override;
    void ShowAddressBook() override;
    void BringViewForward(LinkedView view) override;
    void BuildSimpleList() override;
    void LoadReminderScheduler() override;
};

// Installs the windows (not owned); nullptr goes back to NotBuiltWindows.
void SetTrayWindows(TrayWindows* windows);
TrayWindows& Windows();

// Says in that one box that `what` ("The address book") is not built yet.
void SayNotBuilt(const QString& what);

// The box of NotBuiltWindows, while it is shown (tests).
QMessageBox* NotBuiltBox();

}  // namespace shell
