#include "client/shell/FrmUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "client/messaging/batchsend.h"
#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "client/records/programend.h"
#include "client/records/settingsapp.h"
#include "client/shell/installerlauncher.h"
#include "client/shell/traywindows.h"
#include "client/shell/updateinfo.h"
#include "client/shell/updatesignature.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/events.h"
#include "platform/base/privatefiles.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using platform::ui::MsgBox;
namespace ui = platform::ui;

namespace {

constexpr int DefaultPort = 21;
// The error number a stalled download is logged under: curl's own for it.
constexpr long TransferTooSlow = 28;

FrmUpdate::PrinterFactory& printerFactory() {
    static FrmUpdate::PrinterFactory f;
    return f;
}

QString setting(const char* key) {
    return platform::settings::GetSetting(
        MSMS::SettingsApp, QLatin1String(FrmUpdate::SettingsSection), QLatin1String(key));
}

// The bar's own text is never shown (the labels below it give the figures), yet Qt works it out
// at every move of the bar, which cost more than all the rest of a chunk's progress.
class DownloadBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return isTextVisible() ? QProgressBar::text() : QString(); }
};

QLineEdit* readOnlyBox(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

}  // namespace

QString FrmUpdate::RunningVersionText() { return basGeneral::AppVersionText(); }

QString FrmUpdate::DefaultUpdateHost() { return QStringLiteral("ftp.orlimar.net"); }

void FrmUpdate::setPrinterFactory(PrinterFactory factory) { printerFactory() = std::move(factory); }

FrmUpdate::FrmUpdate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmUpdate"));
    setWindowTitle(QStringLiteral("Kiv Internet Update Downloader"));

    tabs_ = new QTabWidget(this);
    auto* details = new QWidget;
    auto* connection = new QWidget;
    tabs_->addTab(details, QStringLiteral("Update Details"));
    tabs_->addTab(connection, QStringLiteral("Connection Details"));

    buildDetails(details);
    buildConnection(connection);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tabs_);

    connect(Command1, &QPushButton::clicked, this, &FrmUpdate::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmUpdate::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmUpdate::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmUpdate::Command4_Click);

    // Load.
    const QColor colour(182, 209, 245);
    for (QWidget* w : {static_cast<QWidget*>(details), static_cast<QWidget*>(connection),
                       static_cast<QWidget*>(tabs_), static_cast<QWidget*>(ChkDownloadOnly)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    tabs_->setCurrentIndex(0);
    // The download folder keeps its spelling: this file system tells cases apart.
    folder_ = QDir::currentPath();
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    TxtCurVersion->setText(RunningVersionText());
    readUpdateSettings();
    makeTransfer();

    figuresLater_.setSingleShot(true);
    figuresLater_.setInterval(FiguresPaceMs);
    connect(&figuresLater_, &QTimer::timeout, this, [this] { showFigures(pendingFigures_); });

    adjustSize();
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

FrmUpdate::~FrmUpdate() = default;

// The first tab: her login, the versions, the update's details and the download's progress.
void FrmUpdate::buildDetails(QWidget* details) {
    TxtUserName = new QLineEdit(details);
    TxtUserName->setObjectName(QStringLiteral("TxtUserName"));
    TxtUserName->setMaxLength(15);
    TxtUserPassword = new QLineEdit(details);
    TxtUserPassword->setObjectName(QStringLiteral("TxtUserPassword"));
    TxtUserPassword->setMaxLength(15);
    TxtUserPassword->setEchoMode(QLineEdit::Password);
    TxtCurVersion = readOnlyBox(details, "TxtCurVersion");
    Command1 = new QPushButton(QStringLiteral("Check For Update"), details);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("Update"), details);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setEnabled(false);
    ChkDownloadOnly =
        new QCheckBox(QStringLiteral("Just Download The  File Don't Install"), details);
    ChkDownloadOnly->setObjectName(QStringLiteral("ChkDownloadOnly"));
    Command3 = new QPushButton(QStringLiteral("Stop Transfer"), details);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setEnabled(false);
    TxtUpdateVersion = readOnlyBox(details, "TxtUpdateVersion");
    TxtUpdateDate = readOnlyBox(details, "TxtUpdateDate");
    TxtUpdateFileName = readOnlyBox(details, "TxtUpdateFileName");
    TxtUpdateSize = readOnlyBox(details, "TxtUpdateSize");
    TxtUpdateInfo = new QPlainTextEdit(details);
    TxtUpdateInfo->setTabChangesFocus(true);
    TxtUpdateInfo->setObjectName(QStringLiteral("TxtUpdateInfo"));
    TxtUpdateInfo->setReadOnly(true);
    TxtUpdateInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Command4 = new QPushButton(QStringLiteral("Print"), details);
    Command4->setObjectName(QStringLiteral("Command4"));
    Label3 = new QLabel(QStringLiteral("Status:"), details);
    Label3->setObjectName(QStringLiteral("Label3"));
    // A deep red: the window's light blue leaves plain red too faint to read.
    Label3->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    LblPlainFtp = new QLabel(details);
    LblPlainFtp->setObjectName(QStringLiteral("LblPlainFtp"));
    LblPlainFtp->setWordWrap(true);
    LblPlainFtp->setVisible(false);
    PB = new DownloadBar(details);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setTextVisible(false);
    PB->setValue(0);
    PB->installEventFilter(this);
    Label7 = new QLabel(details);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label9 = new QLabel(details);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label10 = new QLabel(details);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label11 = new QLabel(QStringLiteral("Time Left: 00:00:00"), details);
    Label11->setObjectName(QStringLiteral("Label11"));

    auto* g = new QGridLayout(details);
    int row = 0;
    auto addRow = [&](const QString& label, QWidget* w, int span = 1) {
        auto* l = new QLabel(label, details);
        l->setBuddy(w);
        g->addWidget(l, row, 0);
        g->addWidget(w, row, 1, 1, span);
        ++row;
    };
    addRow(QStringLiteral("Your Login Name"), TxtUserName);
    addRow(QStringLiteral("Your Login Password"), TxtUserPassword);
    addRow(QStringLiteral("Current Version"), TxtCurVersion);
    g->addWidget(Command1, 0, 2);
    g->addWidget(Command2, 1, 2);
    g->addWidget(Command3, 2, 2);
    g->addWidget(ChkDownloadOnly, row++, 1, 1, 2);
    addRow(QStringLiteral("Update Version"), TxtUpdateVersion);
    addRow(QStringLiteral("Update Release Date"), TxtUpdateDate);
    addRow(QStringLiteral("Update File Name"), TxtUpdateFileName);
    addRow(QStringLiteral("File Size"), TxtUpdateSize);
    addRow(QStringLiteral("Update Info."), TxtUpdateInfo, 2);
    // Under the box, not over its corner: there it hid the end of the text and the scroll bar.
    g->addWidget(Command4, row++, 2);
    g->addWidget(Label3, row++, 0, 1, 3);
    g->addWidget(LblPlainFtp, row++, 0, 1, 3);
    g->addWidget(PB, row++, 0, 1, 3);
    auto* progress = new QHBoxLayout;
    for (QLabel* l : {Label7, Label9, Label10, Label11}) progress->addWidget(l);
    g->addLayout(progress, row++, 0, 1, 3);
}

// The second tab: where updates come from, and what the last check offered.
void FrmUpdate::buildConnection(QWidget* connection) {
    Text1 = new QLineEdit(connection);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2 = new QLineEdit(connection);
    Text2->setObjectName(QStringLiteral("Text2"));
    IPort = new tesmoor::IntegerCtrlM(connection);
    IPort->setObjectName(QStringLiteral("IPort"));
    // Five digits: a port above 9999 must fit.
    IPort->setMaxLength(5);
    IPort->setText(QString::number(DefaultPort));
    platform::ui::NameControl(IPort, QStringLiteral("Port"));
    auto offeredBox = [&](const char* name) {
        QLineEdit* e = readOnlyBox(connection, name);
        e->setEnabled(false);
        return e;
    };
    Text3 = offeredBox("Text3");
    Text4 = offeredBox("Text4");
    Text5 = offeredBox("Text5");
    Text6 = offeredBox("Text6");
    auto* f = new QFormLayout(connection);
    f->addRow(QStringLiteral("Update Server"), Text1);
    f->addRow(QStringLiteral("Server Folder"), Text2);
    f->addRow(QStringLiteral("Port"), IPort);
    f->addRow(QStringLiteral("Download Site"), Text3);
    f->addRow(QStringLiteral("Download Path"), Text4);
    f->addRow(QStringLiteral("Download File"), Text5);
    f->addRow(QStringLiteral("Close Program"), Text6);
}

void FrmUpdate::makeTransfer() {
    mFTP = std::make_unique<cFTP>(this);
    mFTP->setObjectName(QStringLiteral("mFTP"));
    mFTP->SetModeActive();
    mFTP->SetTransferBinary();
    connect(mFTP.get(), &cFTP::FileTransferProgress, this, &FrmUpdate::mFTP_FileTransferProgress);
    connect(mFTP.get(), &cFTP::AwaitingServerReply, this, [this] {
        Label3->setText(
            QStringLiteral("Status: Waiting for the server to confirm the download..."));
    });
    // A download that brings nothing for a while says so, and says what it did once it moves.
    connect(mFTP.get(), &cFTP::TransferStalled, this, [this](bool stalled) {
        if (stalled) {
            statusBeforeStall_ = Label3->text();
            Label3->setText(QStringLiteral("Status: Waiting for the server..."));
        } else {
            Label3->setText(statusBeforeStall_);
        }
    });
}

void FrmUpdate::readUpdateSettings() {
    // The file chooses where the login goes: only a file of the user's own is used.
    const platform::files::FileBytes read =
        records::WorkingFolderFiles()->read(QStringLiteral("UpdateSettings.ini"));
    if (!read) {
        Text1->setText(DefaultUpdateHost());
        Text2->setText(QStringLiteral("ThraneFTPFiles/"));
        if (read.fault != platform::files::FileFault::Missing)
            ui::MsgBox(read.why + QStringLiteral("\r\nThe usual update host is used."),
                       ui::OKOnly | ui::Exclamation);
        return;
    }
    const updateservice::UpdateSettings s = updateservice::ReadUpdateSettings(read.bytes);
    Text1->setText(s.host);
    Text2->setText(s.folder);
    if (const int port = updateservice::SettingsPort(s.port); port > 0)
        IPort->setText(QString::number(port));
}

FrmUpdate* FrmUpdate::AAACheck4Updates(const QString& strLoginID, const QString& strPassword) {
    auto* w = ui::Forms::instance<FrmUpdate>();
    w->TxtUserName->setText(strLoginID);
    w->TxtUserPassword->setText(strPassword);
    w->show();
    return w;
}

bool FrmUpdate::openConnection(const QString& host) {
    const QString trusted = setting(TrustedCertificatesKey);
    if (!trusted.isEmpty()) mFTP->SetTrustedCertificates(trusted);
    // The login carries the account's password: only TLS may carry it, unless the user named
    // the host as one that has no TLS, and then the window says so.
    bool plain = false;
    for (const QString& h : setting(PlainFtpHostsKey).split(QLatin1Char(','), Qt::SkipEmptyParts))
        plain = plain || h.trimmed().compare(host.trimmed(), Qt::CaseInsensitive) == 0;
    mFTP->SetRequireTls(!plain);
    const int stall = setting(StallSecondsKey).trimmed().toInt();
    mFTP->SetStallLimit(stall > 0 ? stall : cFTP::DefaultStallLimitSeconds);
    LblPlainFtp->setText(plain ? QStringLiteral("Plain FTP: your login name and password go to "
                                                "\"%1\" unencrypted, as your settings allow.")
                                     .arg(host.trimmed())
                               : QString());
    LblPlainFtp->setVisible(plain);
    return mFTP->OpenConnection(host, QStringLiteral("SMSX") + TxtUserName->text(),
                                TxtUserPassword->text(), static_cast<qint16>(IPort->Val()));
}

bool FrmUpdate::Downloads::read(const QString& name, qint64 limit, QByteArray* bytes,
                               QString* why) const {
    const platform::files::OpenedFile f = platform::files::openAt(
        fd.get(), QFile::encodeName(name), path + name, O_RDONLY, false, limit);
    const bool whole = f && platform::files::readAtMost(f.fd, limit, bytes);
    const int error = errno;
    if (f) ::close(f.fd);
    if (!whole) {
        bytes->clear();
        if (why)
            *why = !f              ? f.why
                   : error == EFBIG ? QStringLiteral("it holds more than %1 bytes").arg(limit)
                                    : QString::fromLocal8Bit(::strerror(error));
    }
    return whole;
}

bool FrmUpdate::downloadFolder(Downloads& downloads) {
    // A folder once open to others may hold what they left there, planted links among them, and
    // a folder of theirs may change under any walk through it: such a folder is set aside whole
    // and a fresh one made, and nothing in it is touched.
    platform::files::PreparedFolder prepared =
        platform::files::preparePrivateFolder(folder_, QLatin1String(DownloadFolderName));
    if (!prepared.movedAside.isEmpty()) {
        MsgBox(QStringLiteral("Updates are saved in \"%1\", which was not a folder of yours that "
                              "only you can open, or held files of another user. It was moved "
                              "aside, unopened, to \"%2\", and a new folder was made for "
                              "updates.")
                   .arg(QDir::toNativeSeparators(folder_ + QLatin1String(DownloadFolderName)),
                        QDir::toNativeSeparators(prepared.movedAside)),
               ui::OKOnly | ui::Exclamation);
        if (going()) return false;
    }
    if (prepared.folder) {
        // What a download cut short by a crash or a kill left behind goes now.
        platform::files::ReplacingFile::removeLeftovers(prepared.folder.get());
        downloads.fd = std::move(prepared.folder);
        downloads.path = prepared.path + QLatin1Char('/');
        return true;
    }
    Label3->setText(QStringLiteral("Status: Error"));
    if (going()) return false;
    MsgBox(QStringLiteral("Updates cannot be saved: %1").arg(prepared.refusal),
           ui::OKOnly | ui::Exclamation);
    return false;
}

void FrmUpdate::showError() {
    Label3->setText(QStringLiteral("Status: Error"));
    if (closeWhenDone_) return;  // stopped by the window's own going
    MsgBox(mFTP->GetLastErrorMessage(), ui::OKOnly);
}

void FrmUpdate::resetProgress() {
    PB->setToolTip(QString());
    for (QLabel* l : {Label7, Label9, Label10}) l->clear();
    Label11->setText(QStringLiteral("Time Left: 00:00:00"));
    // The bar moves last, so whoever follows it sees the labels already cleared.
    PB->setValue(0);
    PB->setRange(0, 100);
    shown_ = Shown();
    figuresShown_.invalidate();
    figuresLater_.stop();
    tipValue_ = -1;
    tipMaximum_ = -1;
    speed_ = 0;
}

bool FrmUpdate::download(const cFTP::LocalFile& local, QString& remote, qint64 limit) {
    mFTP->SetFTPDirectory(QStringLiteral("/"));
    // An earlier file of that name is replaced only once the whole new one has arrived.
    if (mFTP->FTPDownloadFile(local, remote, limit)) return true;
    // A missing or empty file leaves the last text as it was, which would name an earlier,
    // unrelated failure; a stopped transfer has closed the connection.
    Label3->setText(QStringLiteral("Status: Error"));
    if (closeWhenDone_) return false;  // stopped by the window's own going
    if (mFTP->LastFailureStalled()) {
        // curl's words for it ("Operation too slow...") tell the user nothing they can act on;
        // they go to the error log for whoever looks into it.
        basGeneral::WriteErrorLog(TransferTooSlow, mFTP->GetLastErrorMessage());
        MsgBox(QStringLiteral("The update server sent nothing for %1 seconds, so the download "
                              "of \"%2\" was stopped.\r\n\r\nPlease try again later.")
                   .arg(mFTP->StallLimitSeconds())
                   .arg(remote),
               ui::OKOnly | ui::Exclamation);
        return false;
    }
    MsgBox(mFTP->GetLastErrorMessage(), ui::OKOnly);
    return false;
}

void FrmUpdate::endBusy() {
    busy_ = false;
    if (closeWhenDone_) ui::Forms::unload(this);
}

void FrmUpdate::Command1_Click() {
    if (busy_) return;
    const platform::WindowAtWork atWork(this);
    if (TxtUserName->text().trimmed().isEmpty() || TxtUserPassword->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please enter your update service user name and password."),
               ui::OKOnly);
        return;
    }
    Downloads downloads;
    if (!downloadFolder(downloads) || going()) return;
    busy_ = true;
    QString remote = Text2->text() + QStringLiteral("Update.inf");
    const cFTP::LocalFile local = downloads.file(QStringLiteral("Update.inf"));
    // Nothing of a previous download is shown as this one's.
    resetProgress();
    started_.start();
    if (!openConnection(Text1->text())) {
        showError();
        Command1->setEnabled(true);
        return endBusy();
    }
    if (!download(local, remote, MaxUpdateInfBytes)) {
        mFTP->CloseConnection();
        return endBusy();
    }
    Label3->setText(QStringLiteral("Status: Download Complete"));
    platform::doEvents();
    mFTP->CloseConnection();
    if (going()) return endBusy();

    QByteArray inf;
    QString unread;
    // Half a file read is no update information: its version could be any.
    if (!downloads.read(local.name, MaxUpdateInfBytes, &inf, &unread)) {
        Label3->setText(QStringLiteral("Status: Error"));
        MsgBox(QStringLiteral("The update information %1 that was downloaded could not be read: "
                              "%2.")
                   .arg(QDir::toNativeSeparators(local.shown), unread),
               ui::OKOnly | ui::Exclamation);
        return endBusy();
    }
    const updateservice::UpdateInf u = updateservice::ReadUpdateInf(inf);
    // Versions compare part by part as numbers; an equal version is offered too.
    if (updateservice::CompareVersions(TxtCurVersion->text(), u.Version) <= 0) {
        TxtUpdateVersion->setText(u.Version);
        TxtUpdateDate->setText(u.DOR);
        TxtUpdateFileName->setText(u.DownloadFile);
        TxtUpdateSize->setText(u.Filesize1 + QLatin1Char(' ') + u.Filesize2);
        TxtUpdateInfo->setPlainText(u.Whatsnew);
        Text3->setText(u.DownloadSite);
        Text4->setText(u.DownloadPath);
        Text5->setText(u.DownloadFile);
        Text6->setText(u.CloseProgramBeforeUpdate);
        Command2->setEnabled(true);
        Label3->setText(QStringLiteral("Status: Update Available"));
    } else {
        Command1->setEnabled(false);
        TxtUpdateVersion->setText(u.Version);
        for (QLineEdit* e :
             {TxtUpdateFileName, TxtUpdateDate, TxtUpdateSize, Text3, Text4, Text5, Text6})
            e->clear();
        TxtUpdateInfo->clear();
        Label3->setText(QStringLiteral("Status: You are Up to Date"));
    }
    endBusy();
}

// The login goes to the configured update server, or to another site only once the user has
// agreed to it by name.
bool FrmUpdate::mayLogInTo(const QString& site) {
    if (site.compare(Text1->text().trimmed(), Qt::CaseInsensitive) == 0) return true;
    QStringList confirmed = setting(ConfirmedHostsKey).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& h : confirmed)
        if (h.trimmed().compare(site, Qt::CaseInsensitive) == 0) return true;
    const int answer =
        MsgBox(QStringLiteral("The update is offered from \"%1\", which is not your update server "
                              "\"%2\".\r\n\r\nSend your update login name and password to \"%1\"?")
                   .arg(site, Text1->text().trimmed()),
               ui::YesNo | ui::Question | ui::DefaultButton2);
    if (answer != ui::Yes || going()) return false;
    confirmed << site.toLower();
    platform::settings::SaveSetting(MSMS::SettingsApp, QLatin1String(SettingsSection),
                                    QLatin1String(ConfirmedHostsKey),
                                    confirmed.join(QLatin1Char(',')));
    return true;
}

platform::files::UniqueFd FrmUpdate::verifiedInstaller(const Downloads& downloads,
                                                       const QString& remote, const QString& name,
                                                       QString* why) {
    // The publisher signs a manifest of the installer's name, version and SHA-256, so an
    // installer signed once cannot be served again as another file or to go back a version.
    const QByteArray key = setting(PublicKeyKey).toUtf8();
    const QString manifestName = name + QStringLiteral(".manifest");
    const QString sigName = manifestName + QStringLiteral(".sig");
    const QString manifestRemote = remote + QStringLiteral(".manifest");
    const QString shown = downloads.path + name;
    bool verified = false;
    bool fetched = false;
    QByteArray manifest;
    if (!key.trimmed().isEmpty()) {
        fetched =
            mFTP->SimpleFTPGetFile(downloads.file(manifestName), manifestRemote,
                                   MaxManifestBytes) &&
            mFTP->SimpleFTPGetFile(downloads.file(sigName), manifestRemote + QStringLiteral(".sig"),
                                   MaxSignatureBytes);
        // The manifest is read once: the bytes whose signature verifies are the ones used.
        QByteArray sig;
        verified = fetched && downloads.read(manifestName, MaxManifestBytes, &manifest) &&
                   downloads.read(sigName, MaxSignatureBytes, &sig) &&
                   updateservice::VerifySignedBytes(manifest, sig, key);
        // The fetch runs events: a window unloaded meanwhile stopped it and starts nothing.
        if (going()) return {};
    }
    *why = QStringLiteral(
        "its signed manifest could not be checked against the "
        "publisher's key");
    if (!key.trimmed().isEmpty() && !fetched)
        *why += QStringLiteral(" (%1)").arg(mFTP->GetLastErrorMessage());
    if (!verified) return {};
    const updateservice::UpdateManifest m = updateservice::ReadUpdateManifest(manifest);
    // The file's bytes are copied into memory and sealed there before they are hashed, and the
    // sealed copy is what starts: nothing can change it between the hash and the start.
    const platform::files::OpenedFile opened =
        platform::files::openAt(downloads.fd.get(), QFile::encodeName(name), shown, O_RDONLY);
    const platform::files::UniqueFd file(opened.fd);
    QString unsealed;
    platform::files::UniqueFd sealed =
        file ? updateservice::SealedCopy(file.get(), &unsealed) : platform::files::UniqueFd();
    QCryptographicHash sha(QCryptographicHash::Sha256);
    bool hashed = static_cast<bool>(sealed);
    char buffer[64 * 1024];
    for (off_t at = 0; hashed;) {
        const ssize_t n = ::pread(sealed.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            hashed = n == 0;
            break;
        }
        sha.addData(QByteArrayView(buffer, n));
        at += n;
    }
    if (file && !sealed) {
        *why =
            QStringLiteral("it could not be copied to a sealed copy in memory: %1").arg(unsealed);
        return {};
    }
    if (m.File != name || !hashed ||
        sha.result().toHex() != m.SHA256.trimmed().toLatin1().toLower()) {
        *why = QStringLiteral("it does not match its signed manifest");
        return {};
    }
    if (updateservice::CompareVersions(m.Version, RunningVersionText()) <= 0) {
        *why = QStringLiteral("its signed version %1 is not newer than the running version %2")
                   .arg(m.Version, RunningVersionText());
        return {};
    }
    return sealed;
}

bool FrmUpdate::readyToClose() {
    for (;;) {
        if (going()) return false;
        // Asked as the tray's Exit asks: a send on its way, or a message being written.
        if (shell::Windows().MayEnd()) return !going();
        if (going() || !MSMS::BatchSends().busy()) return false;
        // She would rather the send were answered: the update waits for it, and Stop Transfer
        // gives the update up. Whatever is asked after the wait is asked again.
        const QString before = Label3->text();
        Label3->setText(QStringLiteral(
            "Status: Waiting for the send to end (Stop Transfer gives up the update)"));
        Command3->setEnabled(true);
        waitCancelled_ = false;
        platform::waitUntil([&] { return waitCancelled_ || going() || !MSMS::BatchSends().busy(); },
                            -1);
        Command3->setEnabled(false);
        Label3->setText(before);
        if (waitCancelled_) return false;
    }
}

QString FrmUpdate::watchInstaller(const platform::files::UniqueFd& watch) {
    if (!watch) return {};
    const QString before = Label3->text();
    Label3->setText(QStringLiteral("Status: Starting the installer..."));
    updateservice::InstallerEnd end;
    platform::waitUntil(
        [&] {
            end = updateservice::ReadInstallerEnd(watch.get());
            return end.ended || going();
        },
        InstallerWatchMs);
    Label3->setText(before);
    return end.failure;
}

bool FrmUpdate::refuse(const Downloads& downloads, const QString& name, const QString& why) {
    // What failed the check is nobody's program: it goes under a name no desktop runs, readable
    // by her alone and executable by nobody, or, where it cannot be renamed, it goes.
    const QString aside = name + RefusedSuffix;
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = QFile::encodeName(aside);
    const bool setAside = ::renameat(downloads.fd.get(), from.constData(), downloads.fd.get(),
                                     to.constData()) == 0;
    if (setAside)
        ::fchmodat(downloads.fd.get(), to.constData(), S_IRUSR | S_IWUSR, 0);
    else
        ::unlinkat(downloads.fd.get(), from.constData(), 0);
    MsgBox(QStringLiteral("The update %1 was refused and not started, because %2.\r\n\r\nIt is "
                          "not an update your publisher vouches for, so it must not be run. %3")
               .arg(QDir::toNativeSeparators(downloads.path + name), why,
                    setAside ? QStringLiteral("It was set aside, not runnable, as\r\n\r\n%1")
                                   .arg(QDir::toNativeSeparators(downloads.path + aside))
                             : QStringLiteral("It was removed.")),
           ui::OKOnly | ui::Critical);
    return false;
}

bool FrmUpdate::startVerifiedInstaller(const Downloads& downloads, const QString& remote,
                                       const QString& name, bool mustClose) {
    const QString shown = downloads.path + name;
    QString why;
    const platform::files::UniqueFd installer = verifiedInstaller(downloads, remote, name, &why);
    if (going()) return false;
    const auto notStarted = [&](const QString& because) {
        MsgBox(QStringLiteral("The update was saved as\r\n\r\n%1\r\n\r\nbut it was not started, "
                              "because %2.")
                   .arg(QDir::toNativeSeparators(shown), because),
               ui::OKOnly | ui::Exclamation);
        return false;
    };
    if (!installer) return refuse(downloads, name, why);
    // The program ends once the installer runs: she is asked first, as Exit asks.
    if (mustClose && !readyToClose()) {
        if (going()) return false;
        return notStarted(QStringLiteral(
            "this program must close for it and you chose to keep it open. Press Update "
            "again when you are ready"));
    }
    QString failure;
    platform::files::UniqueFd watch;
    if (!updateservice::installerLauncher().Start(installer.get(), downloads.fd.get(), shown,
                                                  &failure, &watch))
        return notStarted(QStringLiteral("it could not be started: %1. Start it yourself only if "
                                         "you trust where it came from")
                              .arg(failure));
    // An installer that ends at once with a failure has installed nothing: it is told, and the
    // program stays.
    const QString ended = watchInstaller(watch);
    if (!ended.isEmpty()) {
        Label3->setText(QStringLiteral("Status: Error"));
        if (!going())
            MsgBox(QStringLiteral("The update \"%1\" was started but ended at once with %2, so "
                                  "it was most likely not installed.%3")
                       .arg(QDir::toNativeSeparators(shown), ended,
                            mustClose ? QStringLiteral(" This program stays open.") : QString()),
                   ui::OKOnly | ui::Exclamation);
        return false;
    }
    updateservice::ReapWhenEnded(std::move(watch));
    return true;
}

void FrmUpdate::Command2_Click() {
    if (busy_) return;
    const platform::WindowAtWork atWork(this);
    const bool downloadOnly = ChkDownloadOnly->isChecked();
    const bool mustClose = updateservice::IsYes(Text6->text()) && !downloadOnly;
    if (mustClose) {
        if (MsgBox(QStringLiteral("This update requires that the program not be running. When "
                                  "the Update is downloaded and started this program will close."),
                   ui::OKCancel) != ui::OK ||
            going())
            return;
    }
    // The file is written only under its own plain name in the download folder, and never
    // under the name of one of the program's files.
    const QString name = updateservice::SafeDownloadName(Text5->text());
    if (name.isEmpty() || updateservice::IsProgramFileName(name)) {
        Label3->setText(QStringLiteral("Status: Error"));
        MsgBox(QStringLiteral("The update's file name \"%1\" cannot be used%2.")
                   .arg(Text5->text(), name.isEmpty()
                                           ? QString()
                                           : QStringLiteral(": it is the name of one of this "
                                                            "program's own files")),
               ui::OKOnly | ui::Exclamation);
        return;
    }
    const QString site = Text3->text().trimmed();
    if (!mayLogInTo(site)) return;
    Downloads downloads;
    if (!downloadFolder(downloads) || going()) return;

    busy_ = true;
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    Command3->setEnabled(true);
    // Nothing of a previous download is shown as this one's.
    resetProgress();
    started_.start();
    QString remote = Text4->text() + QLatin1Char('/') + name;
    const cFTP::LocalFile local = downloads.file(name);
    Label3->setText(QStringLiteral("Status: Downloading Updates..."));

    if (!openConnection(site)) {
        showError();
    } else {
        if (download(local, remote) && !closeWhenDone_) {
            Label3->setText(QStringLiteral("Status: Download Complete"));
            platform::doEvents();
            Command1->setEnabled(true);
            Command2->setEnabled(true);
            Command3->setEnabled(false);
            bool started = false;
            // A window gone meanwhile shows and starts nothing more.
            if (closeWhenDone_) {
                started = false;
            } else if (downloadOnly) {
                // She starts what is kept under the installer's name herself later: it passes
                // the check the program's own start passes, or it is set aside as refused.
                QString why;
                const bool vouched =
                    static_cast<bool>(verifiedInstaller(downloads, remote, name, &why));
                if (going()) {
                } else if (!vouched) {
                    refuse(downloads, name, why);
                } else {
                    MsgBox(QStringLiteral("Download Complete\r\n\r\n") +
                               QDir::toNativeSeparators(local.shown),
                           ui::OKOnly);
                }
            } else {
                started = startVerifiedInstaller(downloads, remote, name, mustClose);
            }
            platform::doEvents();
            // Only an installer that verified and started may end the program.
            if (started && mustClose && !going()) {
                mFTP->CloseConnection();
                busy_ = false;
                records::EndProgram(0);
                return;
            }
        }
        platform::doEvents();
        mFTP->CloseConnection();
    }
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    Command3->setEnabled(false);
    endBusy();
}

void FrmUpdate::Command3_Click() {
    waitCancelled_ = true;
    mFTP->CloseConnection();
    PB->setValue(0);
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    Command3->setEnabled(false);
}

void FrmUpdate::Command4_Click() {
    std::unique_ptr<QPrinter> printer =
        printerFactory() ? printerFactory()() : std::make_unique<QPrinter>();
    QPainter p;
    if (!printer || !p.begin(printer.get())) {
        MsgBox(QStringLiteral("The update details could not be printed: no printer is ready."),
               ui::OKOnly | ui::Exclamation);
        return;
    }
    QFont font = p.font();
    font.setPointSize(12);
    p.setFont(font);
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const QRect area(0, 0, page.width(), page.height());
    const QString text =
        QStringLiteral("ThraneV6 Update Download Details\n\n\n") + TxtUpdateInfo->toPlainText();
    p.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    printer->newPage();
    p.end();
}

// Runs on every chunk of a download, hundreds of thousands of times a second: the labels are
// set at most once a repaint and only when their text changes, and the tool tip's text is made
// only when it is shown.
void FrmUpdate::mFTP_FileTransferProgress(qint32 lCurrentBytes, qint32 lTotalBytes) {
    platform::doEventsPaced();
    const int top = std::max(lTotalBytes, 1);
    if (PB->minimum() != 0 || PB->maximum() != top) PB->setRange(0, top);
    const int oldPosition = PB->value();
    const qint64 value = std::clamp(lCurrentBytes, 0, PB->maximum());
    const qint64 maximum = lTotalBytes;
    // Before the bar moves: a tool tip shown from its change already tells this chunk.
    tipValue_ = value;
    tipMaximum_ = maximum;
    PB->setValue(static_cast<int>(value));
    if (value == maximum) PB->setToolTip(progressTip());
    // The figures are read, not watched chunk by chunk: they follow at the pace of the window's
    // repaints, and always show the last chunk's. Setting them for each of a large file's
    // hundreds of thousands of chunks cost more than the download itself.
    if (value != maximum && figuresShown_.isValid() && figuresShown_.elapsed() < FiguresPaceMs) {
        // Those held back are shown shortly all the same, should the transfer pause here.
        pendingFigures_ = {lCurrentBytes, value, maximum, oldPosition};
        if (!figuresLater_.isActive()) figuresLater_.start();
        return;
    }
    figuresLater_.stop();
    showFigures({lCurrentBytes, value, maximum, oldPosition});
    platform::doEventsPaced();
}

void FrmUpdate::showFigures(const Figures& f) {
    const qint32 lCurrentBytes = f.current;
    const qint64 value = f.value;
    const qint64 maximum = f.maximum;
    const int oldPosition = f.oldPosition;
    figuresShown_.start();
    // A monotonic clock: the time of day is costly to read and goes back at midnight.
    const qint64 elapsedMs = started_.isValid() ? started_.elapsed() : 0;
    if (elapsedMs > 0) {
        const double bytesPerSecond = std::floor(lCurrentBytes / (elapsedMs / 1000.0));
        speed_ = std::round(bytesPerSecond / 1000.0 * 100.0) / 100.0;
    }
    if (value / 1024 != shown_.kb || maximum / 1024 != shown_.kbTotal) {
        shown_.kb = value / 1024;
        shown_.kbTotal = maximum / 1024;
        Label7->setText(
            QStringLiteral("%1 KB of %2 KB Transfered").arg(shown_.kb).arg(shown_.kbTotal));
    }
    qint64 percent = shown_.percent;
    if (maximum > 0)
        percent = std::llround(static_cast<double>(std::max(oldPosition, 0)) / maximum * 100.0);
    if (value == maximum) percent = 100;
    if (percent != shown_.percent) {
        shown_.percent = percent;
        Label9->setText(QStringLiteral("%1%").arg(percent));
    }
    if (const qint64 centi = std::llround(speed_ * 100.0); centi != shown_.speed) {
        shown_.speed = centi;
        Label10->setText(updateservice::SpeedText(speed_) + QStringLiteral(" Kbps"));
    }
    if (speed_ > 0) {
        const auto seconds =
            static_cast<qint64>(static_cast<double>(maximum - value) / 1024.0 / speed_);
        if (seconds != shown_.secondsLeft) {
            shown_.secondsLeft = seconds;
            Label11->setText(QStringLiteral("Time Left: ") + updateservice::TimeLeftText(seconds));
        }
    }
}

QString FrmUpdate::progressTip() const {
    return QStringLiteral("%1 Bytes of %2 Bytes Transfered").arg(tipValue_).arg(tipMaximum_);
}

bool FrmUpdate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PB && event->type() == QEvent::ToolTip && tipMaximum_ >= 0)
        PB->setToolTip(progressTip());
    return QDialog::eventFilter(watched, event);
}

void FrmUpdate::leaveWhenDone() {
    closeWhenDone_ = true;
    mFTP->CloseConnection();
}

bool FrmUpdate::event(QEvent* event) {
    // Unloaded while a command runs (the tray's Exit unloads every window): its transfer stops
    // at once, a question it asks leads nowhere, and the command returns before the window is
    // deleted.
    if (event->type() == ui::Forms::unloadingEvent()) {
        unloading_ = true;
        if (busy_) leaveWhenDone();
    }
    return QDialog::event(event);
}

void FrmUpdate::reject() { close(); }

void FrmUpdate::closeEvent(QCloseEvent* event) {
    if (busy_) {
        // A transfer under way ends first; the window goes once its command returns.
        leaveWhenDone();
        event->ignore();
        return;
    }
    event->accept();
    ui::Forms::unload(this);
}
