/*
 * Hosts the tray icon and the program's start and end. Form_Load takes the per-user lock, or
 * without it hands its command to the running copy and stops; otherwise it opens the command
 * channel, settles the working folder, adds the icon, loads the main window and brings forward any
 * view named on the command line. The menu, double click and balloon click lead to AAAMenuClick or
 * ShowMainWindow through TrayWindows. TmrFlash alternates red and green icons, and NotifyIcon
 * pushes the current icon and tooltip to the tray. The watched window set by setFSys ties its
 * destruction to exitProgram, which runs once.
 */
#include "client/shell/FrmSysTray.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPixmap>

#include "client/messaging/clientlogs.h"
#include "client/messaging/sentitems.h"
#include "client/records/basGeneral.h"
#include "client/records/programend.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "client/records/workingfolder.h"
#include "client/shell/FrmSource.h"
#include "client/shell/frmAbout.h"
#include "client/shell/mSystemUtils.h"
#include "client/shell/phoneicons.h"
#include "client/shell/traywindows.h"
#include "platform/base/error.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace shell {

namespace {

// Width of the stored tooltip field; setTooltip pads or cuts to it.
constexpr int TipWidth = 128;
// Balloon text and title are cut to these lengths before showing, and each balloon stays up for
// BalloonShowMs.
constexpr int BalloonTextMax = 255;
constexpr int BalloonTitleMax = 63;
constexpr int BalloonShowMs = 10000;
// The display name a copy takes when it finds another running, before it hands over its command.
const QString SecondCopyTitle = QStringLiteral("Second Copy . . . .");

// Empty unless SetFolderStep installed a step; if one is installed, Form_Load runs it instead of
// TestCurrentFolder.
FrmSysTray::FolderStep& folderStep() {
    static FrmSysTray::FolderStep step;
    return step;
}

// A fixed-width text field: the value left-aligned, padded with blanks, cut to the width.
QString fixedField(const QString& value, int width) {
    // For example, ("abc", 5) gives "abc  " and ("abcdef", 5) gives "abcde".
    return value.left(width).leftJustified(width, u' ');
}

// What the tray shows of a fixed field that holds a NUL-ended text.
QString beforeNul(const QString& field) {
    // setTooltip ends the text with a NUL before padding, so "Hi" is stored as "Hi", a NUL and 125
    // blanks, and shown as "Hi". A text of 128 or more characters loses its NUL to the cut and
    // shows whole at 128.
    const qsizetype nul = field.indexOf(QChar(u'\0'));
    return nul < 0 ? field : field.left(nul);
}

}  // namespace

void FrmSysTray::SetFolderStep(FolderStep step) { folderStep() = std::move(step); }

// The lock's name is the same for every copy; tryLock in Form_Load decides which copy runs.
FrmSysTray::FrmSysTray() : lock_(QStringLiteral("SMSOrlimar")) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(platform::ui::AppTitle);
    TmrFlash.setInterval(1000);
    connect(&TmrFlash, &QTimer::timeout, this, &FrmSysTray::TmrFlash_Timer);

    mPopupMenu = new QMenu(QStringLiteral("&PopupMenu"), this);
    MnuRun = mPopupMenu->addAction(QStringLiteral("Open SMS Orlimar"));
    mPopupMenu->addSeparator();
    MnuSend = mPopupMenu->addAction(QStringLiteral("Send Message"));
    MnuReplies = mPopupMenu->addAction(QStringLiteral("View Replies History"));
    MnuViewSent = mPopupMenu->addAction(QStringLiteral("View Sent Messages"));
    mPopupMenu->addSeparator();
    MnuAddressBook = mPopupMenu->addAction(QStringLiteral("Address Book"));
    MnuSetup = mPopupMenu->addAction(QStringLiteral("Setup"));
    mAbout = mPopupMenu->addAction(QStringLiteral("About"));
    mSep2 = mPopupMenu->addSeparator();
    mSep2->setVisible(false);
    // Kept from the design, never shown.
    auto* service = new QMenu(QStringLiteral("Windows Service Setting"), mPopupMenu);
    service->addAction(QStringLiteral("Install As Service"));
    service->addAction(QStringLiteral("UnInstall As Service"));
    MnuService = mPopupMenu->addMenu(service);
    MnuService->setVisible(false);
    mPopupMenu->addSeparator();
    MnuForward = mPopupMenu->addAction(QStringLiteral("Forward Replies To Handset"));
    MnuForward->setCheckable(true);
    mExit = mPopupMenu->addAction(QStringLiteral("Exit"));

    // Open and Send both pick bar item 0.
    connect(MnuRun, &QAction::triggered, this, [this] { AAAMenuClick(0); });
    connect(MnuSend, &QAction::triggered, this, [this] { AAAMenuClick(0); });
    connect(MnuReplies, &QAction::triggered, this, [this] { AAAMenuClick(1); });
    connect(MnuViewSent, &QAction::triggered, this, [this] { AAAMenuClick(2); });
    connect(MnuAddressBook, &QAction::triggered, this, [] { Windows().ShowAddressBook(); });
    connect(MnuSetup, &QAction::triggered, this, [this] { AAAMenuClick(5); });
    connect(mAbout, &QAction::triggered, this, [] {
        frmAbout about;
        platform::ui::exec(about);
    });
    connect(MnuForward, &QAction::triggered, this, [this](bool nowChecked) {
        // The mark follows the setup pane's box, which sets it through MnuForwardCheck.
        MnuForward->setChecked(!nowChecked);
        Windows().SetForwardToHandset(nowChecked);
    });
    connect(mExit, &QAction::triggered, this, &FrmSysTray::mExit_Click);

    setTooltip(platform::ui::AppTitle);
}

FrmSysTray::~FrmSysTray() {
    // Clears the shared tray host only when it still points here, so a later host is left in
    // place.
    if (messaging::Tray() == this) messaging::SetTrayHost(nullptr);
}

// ---- Start --------------------------------------------------------------------------------------
FrmSysTray::StartResult FrmSysTray::Form_Load(const QString& commandLine) {
    const StartOptions options = ParseStartOptions(commandLine);

    // 1. Another copy runs for this user: hand it the command and end.
    if (!options.skipSecondCopyTest && !lock_.tryLock()) {
        TmrFlash.stop();
        QGuiApplication::setApplicationDisplayName(SecondCopyTitle);
        hide();
        // The destination lives only for this hand-over; AAAShowOtherProgram sends "Show" when the
        // command is empty.
        frmDestination destination;
        destination.AAAShowOtherProgram(options.secondCopyCommand);
        return StartResult::SecondCopy;
    }

    // The command target, before anything slow: a second start meanwhile is heard, and done
    // once this start is. A copy that replaces another takes it once the old copy let it go,
    // after its own icon and window.
    auto* source = platform::ui::Forms::instance<FrmSource>();
    source->holdCommands();
    // Without the lock, after a skipped test, the channel opens at step 7, after the icon and main
    // window.
    if (lock_.held()) openChannel();

    // 2-3. The working folder, remembered as the start folder.
    if (folderStep()) {
        // An installed step that returns false ends the start before the icon is added.
        if (!folderStep()()) return StartResult::Failed;
    } else {
        TestCurrentFolder();
    }
    // Recorded after the folder step, so it names the working folder entered, or the unchanged
    // current folder if entering it threw.
    records::setStartFolder(QDir::currentPath());

    // 4-5. The tray icon.
    setWindowIcon(GreenPhoneIcon());
    hide();
    TmrFlash.stop();
    setTooltip(platform::ui::AppTitle);
    mAbout->setText(QStringLiteral("About ") + platform::ui::AppTitle);
    tray_ = platform::shell::createTrayIcon();
    tray_->setMenu(mPopupMenu);
    connect(tray_.get(), &platform::shell::TrayIcon::doubleClicked, this,
            [this] { Form_MouseMove(515); });
    connect(tray_.get(), &platform::shell::TrayIcon::activated, this,
            &FrmSysTray::ShowWaitingQuestion);
    connect(tray_.get(), &platform::shell::TrayIcon::messageClicked, this,
            [this] { Form_MouseMove(1029); });
    // NIM_ADD shows the icon and sets iconAdded_, which BalloonTipShow needs. After it,
    // SetTrayHost routes the background cycle's balloons here.
    NotifyIcon(NIM_ADD);
    messaging::SetTrayHost(this);

    // 6. The main window, unloaded again when the program starts in the tray.
    TrayWindows& windows = Windows();
    windows.LoadMainWindow();
    if (options.startInTray)
        windows.UnloadMainWindow();
    else
        windows.ShowMainWindow();

    // 7. The command target of a copy that replaces another.
    if (!source->listening()) openChannel();

    // 8. The unattended reminders.
    const QString autoState = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("Auto"), QStringLiteral("State"), QStringLiteral("0"));
    // The Auto/State setting defaults to "0"; only a leading number of 1 loads the reminder
    // scheduler.
    if (records::LeadingNumber(autoState) == 1) windows.LoadReminderScheduler();

    // 9. A view named on the command line.
    switch (options.view) {
        case StartView::Monet:
            windows.MyBBar_Click(3);
            windows.BringViewForward(LinkedView::Monet);
            break;
        case StartView::HearAid:
            windows.MyBBar_Click(3);
            windows.BringViewForward(LinkedView::HearAid);
            break;
        case StartView::SimpleList:
            windows.MyBBar_Click(263);
            windows.BringViewForward(LinkedView::SimpleList);
            break;
        case StartView::None:
            break;
    }
    // Commands held since the channel opened run now, after the main window and view are in place.
    source->releaseCommands();
    return StartResult::Running;
}

void FrmSysTray::openChannel() {
    // A copy started with "ResetTrayIcon" did not take the lock: the copy it replaces may
    // still be ending.
    auto* source = platform::ui::Forms::instance<FrmSource>();
    QString problem;
    // A copy that did not take the lock waits up to ListenWaitMs for it before opening the
    // channel. Either failure is only logged, and the start carries on without a channel.
    if (!lock_.held() && !lock_.lockWithin(FrmSource::ListenWaitMs))
        problem = QStringLiteral("another copy still runs");
    else if (!source->OpenChannel())
        problem = source->channelError();
    if (problem.isEmpty()) return;
    try {
        basGeneral::WriteProgramLog(
            QStringLiteral("The command channel between copies could not be opened: ") + problem);
    } catch (...) {
        // Nothing more to tell anyone.
    }
}

void FrmSysTray::TestCurrentFolder() {
    try {
        records::enterWorkingFolder();
    } catch (...) {
        // The current folder stays.
    }
}

// ---- Tray icon ----------------------------------------------------------------------------------
void FrmSysTray::NotifyIcon(NotifyMessage message) {
    // Every message is ignored until Form_Load has created the tray icon.
    if (!tray_) return;
    if (message == NIM_DELETE) {
        tray_->setVisible(false);
        return;
    }
    if (message == NIM_MODIFY && !tray_->isVisible()) return;  // nothing to change yet
    // Both NIM_ADD and a NIM_MODIFY on a visible icon refresh the icon and tooltip.
    tray_->setIcon(windowIcon());
    tray_->setToolTip(beforeNul(tooltip_));
    if (message == NIM_ADD) {
        tray_->setVisible(true);
        iconAdded_ = true;
    }
}

void FrmSysTray::setTooltip(const QString& value) {
    tooltip_ = fixedField(value + QChar(u'\0'), TipWidth);
}

void FrmSysTray::setToolTipText(const QString& value) {
    // An empty text falls back to a default title padded with blanks.
    setTooltip(value.isEmpty() ? QStringLiteral(" SMS Orlimar ") : value);
}

void FrmSysTray::setInterval(qint16 ms) {
    TmrFlash.setInterval(ms);
    // Changes the flash rate and refreshes the icon.
    NotifyIcon(NIM_MODIFY);
}

void FrmSysTray::setTrayIcon(const QString& textOrFile) {
    // "DEFAULT" in any letter case stops flashing and restores the green icon, also on the main
    // window when it is loaded.
    if (textOrFile.toUpper() == QLatin1String("DEFAULT")) {
        TmrFlash.stop();
        setWindowIcon(GreenPhoneIcon());
        TrayWindows& windows = Windows();
        if (windows.MainWindowLoaded()) windows.SetMainWindowIcon(GreenPhoneIcon());
    } else {
        // Any other text starts flashing. A file that does not load as a picture leaves the
        // current icon, and each flash tick then replaces the icon with red or green.
        TmrFlash.start();
        QPixmap picture;
        if (picture.load(textOrFile)) setWindowIcon(QIcon(picture));
    }
    NotifyIcon(NIM_MODIFY);
}

void FrmSysTray::setTrayIcon(const QIcon& picture) {
    TmrFlash.stop();
    setWindowIcon(picture);
    NotifyIcon(NIM_MODIFY);
}

void FrmSysTray::TmrFlash_Timer() {
    flashState_ = !flashState_;
    // Alternates red and green on each tick, mirrored on the watched window so both flash
    // together.
    const QIcon icon = flashState_ ? RedPhoneIcon() : GreenPhoneIcon();
    setWindowIcon(icon);
    if (fsys_) fsys_->setWindowIcon(icon);
    NotifyIcon(NIM_MODIFY);
}

bool FrmSysTray::BalloonSupported() const {
    mSystemUtils::ReadOsVersion();
    const mSystemUtils::OsVersionRecord& v = mSystemUtils::OsVersion();
    // For any other platform id the tray icon itself is asked, and the answer is false before the
    // icon exists.
    if (v.PlatformId == 2) return v.MajorVersion >= 5;
    if (v.PlatformId == 1) return v.MajorVersion >= 4 && v.MinorVersion == 90;
    // Elsewhere the desktop's tray says whether it shows balloons.
    return tray_ && tray_->supportsMessages();
}

void FrmSysTray::BalloonTipShow(int enIconType, const QString& sPrompt, const QString& sTitle,
                                int /*Timeout*/) {
    // Nothing is shown before NIM_ADD; an empty prompt becomes a single blank.
    if (!iconAdded_) return;
    const QString prompt = sPrompt.isEmpty() ? QStringLiteral(" ") : sPrompt;
    if (!BalloonSupported()) return;
    auto icon = platform::shell::TrayIcon::NoIcon;
    // Types 0 to 3 map straight to the tray's icon kinds, and any other value shows no icon. The
    // Timeout argument is unused: every balloon stays for BalloonShowMs.
    if (enIconType >= 0 && enIconType <= 3) icon = static_cast<decltype(icon)>(enIconType);
    // The whole title is kept so a later balloon click can tell the replies balloon from others.
    lastBalloonTitle_ = sTitle;
    tray_->showMessage(sTitle.left(BalloonTitleMax), prompt.left(BalloonTextMax), icon,
                       BalloonShowMs);
}

// ---- Mouse and menu -----------------------------------------------------------------------------
void FrmSysTray::Form_MouseMove(int mouseMessage) {
    try {
        switch (mouseMessage) {
            case 515:
                ShowMainWindow();
                break;
            case 517:
                mPopupMenu->popup(QCursor::pos());
                break;
            case 1029:
                // The replies' balloon ends "Click to view.": its click opens them.
                AAAMenuClick(lastBalloonTitle_ == MSMS::ReplyBalloonTitle ? 1 : 0);
                break;
            default:
                break;
        }
    } catch (const platform::RuntimeError& e) {
        // 401 and 402: a modal window is open, so no other window can be shown.
        if (e.number() != 401 && e.number() != 402)
            MSMS::LogSendItem(QStringLiteral("TrayControlErr.TXT"), static_cast<qint32>(e.number()),
                              QStringLiteral("MouseMove ") + e.description());
    } catch (const std::exception& e) {
        // Other errors are logged with number 0.
        MSMS::LogSendItem(QStringLiteral("TrayControlErr.TXT"), 0,
                          QStringLiteral("MouseMove ") + QString::fromUtf8(e.what()));
    }
}

void FrmSysTray::ShowMainWindow() { Windows().ShowMainWindow(); }

void FrmSysTray::ShowWaitingQuestion() {
    // With no modal window open, a click does nothing; otherwise the waiting window is
    // un-minimized and brought to the front.
    QWidget* question = QApplication::activeModalWidget();
    if (!question) return;
    question->setWindowState((question->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    question->show();
    question->raise();
    question->activateWindow();
}

void FrmSysTray::AAAMenuClick(int ClickWhat) {
    // The main window is shown only when the watched window is not visibly up; a minimized watched
    // window counts as not shown.
    const bool watchedShown =
        fsys_ && fsys_->isVisible() && !(fsys_->windowState() & Qt::WindowMinimized);
    TrayWindows& windows = Windows();
    windows.MyBBar_Click(ClickWhat);
    if (!watchedShown) windows.ShowMainWindow();
}

void FrmSysTray::MeQueryUnload(QWidget* f, int& Cancel, int UnloadMode) {
    // Only UnloadMode 0 is turned into hiding: the unload is cancelled and the window minimized
    // and hidden. Other modes unload normally.
    if (UnloadMode != 0 || !f) return;
    Cancel = 1;
    f->setWindowState(f->windowState() | Qt::WindowMinimized);
    f->hide();
}

void FrmSysTray::MeResize(QWidget* f) {
    if (f && (f->windowState() & Qt::WindowMinimized)) f->hide();
}

// ---- Exit ---------------------------------------------------------------------------------------
void FrmSysTray::setFSys(QWidget* window) {
    // Drops only the old window's destroyed link to this object, so a replaced watched window no
    // longer ends the program.
    if (fsys_) disconnect(fsys_, &QObject::destroyed, this, nullptr);
    fsys_ = window;
    if (window) connect(window, &QObject::destroyed, this, &FrmSysTray::exitProgram);
}

void FrmSysTray::mExit_Click() {
    // MayEnd can stop the exit.
    if (!Windows().MayEnd()) return;
    // The watched window's unload ends the program; until one is watched, Exit ends it itself.
    if (fsys_)
        platform::ui::Forms::unload(fsys_);
    else
        exitProgram();
}

void FrmSysTray::exitProgram() {
    // unloadAll destroys the watched window, whose destroyed signal calls back here; exiting_
    // makes that second call return at once.
    if (exiting_) return;
    exiting_ = true;
    TmrFlash.stop();
    // The icon is removed before the windows are unloaded.
    NotifyIcon(NIM_DELETE);
    platform::ui::Forms::unloadAll();
    records::EndProgram(0);
}

}  // namespace shell
