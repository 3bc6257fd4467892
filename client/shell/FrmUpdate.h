#pragma once
// The update window "Kiv Internet Update Downloader": logs in to the update FTP server with the
// user's service account, fetches "Update.inf", compares the version it offers with the running
// one, downloads the installer it names and starts it once its signature has verified.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>

#include "platform/base/privatefiles.h"
#include "platform/ftp/cFTP.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTabWidget;
namespace tesmoor {
class IntegerCtrlM;
}

class FrmUpdate : public QDialog {
    Q_OBJECT
public:
    explicit FrmUpdate(QWidget* parent = nullptr);
    ~FrmUpdate() override;

    // The setup pane's "Check for Program Updates": loads the window when needed, puts in the
    // account number and password and shows it without waiting.
    static FrmUpdate* AAACheck4Updates(const QString& strLoginID, const QString& strPassword);

    void mFTP_FileTransferProgress(qint32 lCurrentBytes, qint32 lTotalBytes);

    // The running version, "major.minor.revision".
    static QString RunningVersionText();
    // The host used when "UpdateSettings.ini" is missing.
    static QString DefaultUpdateHost();

    // Printing goes to the default printer; tests give a printer of their own.
    using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
    static void setPrinterFactory(PrinterFactory factory);

    // Settings of the update service (application "SMSOrlimar", section "Update"): the
    // publisher's public key (PEM) that update manifests must be signed with, the download hosts
    // the user agreed to send the login to, an optional file of trusted TLS certificates, and
    // the hosts (comma-separated) that may take the login over plain FTP, without TLS, and how
    // many seconds a download may bring nothing before it is stopped (60 when not set).
    static constexpr const char* SettingsSection = "Update";
    static constexpr const char* PublicKeyKey = "PublicKey";
    static constexpr const char* ConfirmedHostsKey = "ConfirmedHosts";
    static constexpr const char* TrustedCertificatesKey = "TrustedCertificates";
    static constexpr const char* PlainFtpHostsKey = "PlainFtpHosts";
    static constexpr const char* StallSecondsKey = "StallSeconds";

    // Where downloads are saved: a folder of the working folder's, private to the user.
    static constexpr const char* DownloadFolderName = "Updates";
    // An installer that failed its check is kept only under its name and this ending.
    static inline const QString RefusedSuffix = QStringLiteral(".refused");

    // The most each small file of the service may have: nine values of at most 1023 characters
    // in "Update.inf", three short ones in a manifest, one signature of the largest keys.
    static constexpr qint64 MaxUpdateInfBytes = 16 * 1024;
    static constexpr qint64 MaxManifestBytes = 4 * 1024;
    static constexpr qint64 MaxSignatureBytes = 2 * 1024;

public slots:
    void Command1_Click();  // "Check For Update"
    void Command2_Click();  // "Update"
    void Command3_Click();  // "Stop Transfer"
    void Command4_Click();  // "Print"

    // Escape: the window closes as by its close box (a transfer under way stops first) instead
    // of being hidden with its transfer going on.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDetails(QWidget* details);
    void buildConnection(QWidget* connection);
    // The FTP transfer and what the window shows of its waits.
    void makeTransfer();
    void readUpdateSettings();
    bool openConnection(const QString& host);
    // The private download folder as one command uses it: held open from its preparation to
    // the command's end, and every file in it reached through that descriptor, so that someone
    // who may rename in the working folder cannot put another folder in its place.
    struct Downloads {
        platform::files::UniqueFd fd;
        QString path;  // what messages call it, with a closing '/'
        cFTP::LocalFile file(const QString& name) const { return {fd.get(), name, path + name}; }
        // The whole file `name`, at most `limit` bytes; false when it cannot be read so, with
        // why in `why`.
        bool read(const QString& name, qint64 limit, QByteArray* bytes,
                  QString* why = nullptr) const;
    };
    // Prepares the download folder: made when missing; one that is not a clean private folder
    // of the user's is moved aside whole and a fresh one made, and the user told. False (and the
    // user told why) when it cannot be made ready.
    bool downloadFolder(Downloads& downloads);
    void showError();
    // Fetches one file into the download folder; a failure is shown. `limit` as cFTP's.
    bool download(const cFTP::LocalFile& local, QString& remote, qint64 limit = -1);
    bool mayLogInTo(const QString& site);
    // Runs the installer when its signed manifest verifies, names it, matches its bytes and
    // gives a version newer than the running one; otherwise says where it was saved and why.
    // When the program must close for it, she is asked first; an installer that ends at once
    // with a failure is told.
    bool startVerifiedInstaller(const Downloads& downloads, const QString& remote,
                                const QString& name, bool mustClose);
    // Sets an installer that failed its check aside (renamed with RefusedSuffix, 0600) or, failing
    // that, removes it, and tells her it was refused and why. Always false.
    bool refuse(const Downloads& downloads, const QString& name, const QString& why);
    // The sealed copy of the installer its signed manifest vouches for, or none and why not.
    platform::files::UniqueFd verifiedInstaller(const Downloads& downloads, const QString& remote,
                                                const QString& name, QString* why);
    // Before the update ends the program: asks as Exit asks, and waits for a send she would
    // rather see answered (Stop Transfer gives up). False when the program is to stay.
    bool readyToClose();
    bool waitCancelled_ = false;
    // Watches a started installer for its first moments: the words of a failed end, or "".
    QString watchInstaller(const platform::files::UniqueFd& watch);
    static constexpr int InstallerWatchMs = 3000;
    void setOffered(bool offered, const QString& version);
    void endBusy();
    // Back to how a fresh window shows progress.
    void resetProgress();
    QString progressTip() const;

    QTabWidget* tabs_;
    QLineEdit* TxtUserName;
    QLineEdit* TxtUserPassword;
    QLineEdit* TxtCurVersion;
    QPushButton* Command1;
    QPushButton* Command2;
    QCheckBox* ChkDownloadOnly;
    QPushButton* Command3;
    QLineEdit* TxtUpdateVersion;
    QLineEdit* TxtUpdateDate;
    QLineEdit* TxtUpdateFileName;
    QLineEdit* TxtUpdateSize;
    QPlainTextEdit* TxtUpdateInfo;
    QPushButton* Command4;
    QLabel* Label3;
    QLabel* LblPlainFtp;  // says when the login goes without TLS
    QProgressBar* PB;
    QLabel* Label7;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLineEdit* Text1;
    QLineEdit* Text2;
    tesmoor::IntegerCtrlM* IPort;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QLineEdit* Text5;
    QLineEdit* Text6;

    std::unique_ptr<cFTP> mFTP;
    QString folder_;
    QElapsedTimer started_;  // since the current download began
    QString statusBeforeStall_;  // what the status said before a download stalled
    double speed_ = 0;       // thousands of bytes a second, two decimals
    // The figures the progress labels show, so that a label is set only when its text changes.
    struct Shown {
        qint64 kb = -1;
        qint64 kbTotal = -1;
        qint64 percent = -1;
        qint64 speed = -1;  // hundredths
        qint64 secondsLeft = -1;
    } shown_;
    // When the labels' figures were last worked out; they are at most this often, and those
    // of a chunk held back are shown by a timer.
    QElapsedTimer figuresShown_;
    static constexpr int FiguresPaceMs = 15;
    struct Figures {
        qint32 current = 0;
        qint64 value = 0;
        qint64 maximum = 0;
        int oldPosition = 0;
    } pendingFigures_;
    QTimer figuresLater_;
    void showFigures(const Figures& f);
    // What the progress bar's tool tip tells; -1 before any progress.
    qint64 tipValue_ = -1;
    qint64 tipMaximum_ = -1;
    bool busy_ = false;
    // The window was closed or unloaded while a command ran: that command stops its transfer,
    // shows nothing more and leaves, and the window goes once it has returned.
    bool closeWhenDone_ = false;
    // The window was unloaded, busy or not: a command that was asking a question when it went
    // does nothing more once the box is answered.
    bool unloading_ = false;
    bool going() const { return unloading_ || closeWhenDone_; }
    // Stops the command under way for a window that is going.
    void leaveWhenDone();
};
