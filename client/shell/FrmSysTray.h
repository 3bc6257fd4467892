#pragma once
// The start-up window and the owner of the tray icon. It is never shown: it decides whether
// this copy may run, puts the working folder right, keeps the tray icon with its menu, tip,
// balloons and flash, starts the other windows, and ends the program when the watched window
// goes (or "Exit" is chosen).
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "client/messaging/hosts.h"
#include "client/shell/startoptions.h"
#include "platform/ipc/channel.h"
#include "platform/shell/tray.h"

namespace shell {

class FrmSysTray : public QWidget, public messaging::TrayHost {
    Q_OBJECT
public:
    FrmSysTray();
    ~FrmSysTray() override;

    enum class StartResult {
        Running,     // the program runs; the event loop follows
        SecondCopy,  // the command went to the running copy; end now
        Failed,      // the working folder could not be prepared; end with an error
    };
    // The start, in its fixed order, for the program's command line.
    StartResult Form_Load(const QString& commandLine);

    // The working-folder step of the start; returns false to stop the start. By default it
    // chooses the working folder and makes it current.
    using FolderStep = std::function<bool()>;
    static void SetFolderStep(FolderStep step);

    // ---- Members other windows use ----
    // The tip over the icon: a fixed field of 128 characters holding the text and a NUL. The
    // new tip reaches the tray at its next refresh.
    void setTooltip(const QString& value);
    QString Tooltip() const { return tooltip_; }
    // The flash interval in milliseconds; refreshes the tray.
    void setInterval(qint16 ms);
    qint16 Interval() const { return static_cast<qint16>(TmrFlash.interval()); }
    // The tray picture: "DEFAULT" (any case) the green phone, flash off; another text a picture
    // file, flash on (also when the file cannot be loaded).
    void setTrayIcon(const QString& textOrFile);
    // A picture: becomes the tray picture, flash off.
    void setTrayIcon(const QIcon& picture);
    void mExit_Click();
    void BalloonTipShow(int enIconType, const QString& sPrompt, const QString& sTitle,
                        int Timeout) override;
    void StartFlashing() override { TmrFlash.start(); }
    // For another window `f`: closed by the user (UnloadMode 0), it is minimised and hidden
    // instead.
    void MeQueryUnload(QWidget* f, int& Cancel, int UnloadMode);
    // For another window `f`: minimised, it is hidden.
    void MeResize(QWidget* f);
    // Opens the main window's pane `ClickWhat` and shows the main window.
    void AAAMenuClick(int ClickWhat);
    void setMnuForwardCheck(bool checked) { MnuForward->setChecked(checked); }
    // An empty value gives " SMS Orlimar ".
    void setToolTipText(const QString& value);
    void TestCurrentFolder();

    // The watched window: its unload ends the program, and the flash also changes its icon.
    void setFSys(QWidget* window);
    QWidget* FSys() const { return fsys_; }

    // The tray's mouse messages: 515 double-click, 517 right button up, 1029 balloon click.
    void Form_MouseMove(int mouseMessage);
    // A click on the icon: while a question or a picker holds the program (and the menu cannot
    // open), it comes to the front with the keyboard, so it is seen what waits for an answer.
    void ShowWaitingQuestion();
    // One tick of the flash.
    void TmrFlash_Timer();

    QTimer TmrFlash;
    QMenu* mPopupMenu;
    QAction *MnuRun, *MnuSend, *MnuReplies, *MnuViewSent, *MnuAddressBook, *MnuSetup, *mAbout,
        *mSep2, *MnuService, *MnuForward, *mExit;

    // Whether the flash shows the red phone now.
    bool flashState() const { return flashState_; }
    platform::shell::TrayIcon* trayIcon() const { return tray_.get(); }

private:
    enum NotifyMessage { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
    void NotifyIcon(NotifyMessage message);
    bool BalloonSupported() const;
    void ShowMainWindow();
    void exitProgram();
    void openChannel();

    std::unique_ptr<platform::shell::TrayIcon> tray_;
    platform::ipc::SingleCopyLock lock_;
    QString tooltip_;
    bool iconAdded_ = false;  // the record's window handle: set once the icon was added
    bool flashState_ = false;
    bool exiting_ = false;
    QString lastBalloonTitle_;  // what a click on the balloon answers
    QPointer<QWidget> fsys_;
};

}  // namespace shell
