// The update window against a real FTP server on 127.0.0.1.
#include "client/shell/FrmUpdate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "client/records/programend.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/installerlauncher.h"
#include "client/shell/tests/keypair.h"
#include "client/shell/tests/shelltest.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/events.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/forkedchild.h"
#include "platform/testsupport/qtprint.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/ftp/ftppeer.h"
#include "testpeers/ftp/ftpsserver.h"

namespace {

using platform::ui::MsgBoxScript;
namespace ui = platform::ui;

const QString App = QStringLiteral("SMSOrlimar");

// Records what it is asked to start: the name shown, and the bytes of the very descriptor given.
class FakeLauncher : public updateservice::InstallerLauncher {
public:
    QStringList started;
    QList<QByteArray> bytes;
    bool Start(int fd, int, const QString& shown, QString*, platform::files::UniqueFd*) override {
        started << shown;
        QByteArray all;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
            if (n <= 0) break;
            all.append(buffer, n);
            at += n;
        }
        bytes << all;
        return true;
    }
};

QByteArray installerBytes() {
    QByteArray b;
    for (int i = 0; i < 3000; ++i) b += static_cast<char>(i * 13);
    return b;
}

QByteArray updateInf(const QString& version, const QString& file, const QString& close,
                     const QString& site = QStringLiteral("127.0.0.1")) {
    return QStringLiteral(
               "[Version]\r\nVersion=%1\r\nDOR=12/12/2026\r\nFilesize1=3\r\n"
               "Filesize2=KB\r\nWhatsnew=Faster sends\r\nDownloadSite=%2\r\n"
               "DownloadPath=/pub\r\nDownloadFile=%3\r\n"
               "CloseProgramBeforeUpdate=%4\r\n")
        .arg(version, site, file, close)
        .toUtf8();
}

// A manifest of `bytes` as the publisher signs it.
QByteArray manifestOf(const QByteArray& bytes, const QString& version = QStringLiteral("999.0.0")) {
    return QStringLiteral("[Manifest]\r\nFile=Setup.bin\r\nVersion=%1\r\nSHA256=%2\r\n")
        .arg(version, QString::fromLatin1(
                          QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        .toUtf8();
}

// The publisher's key in the settings, and its signed manifest of `bytes` as `file` beside
// `servedAs` on `server`: a download of that file is one the publisher vouches for.
template <typename Server>
void vouchFor(Server& server, const shelltest::KeyPair& publisher, const QByteArray& bytes,
              const QString& version = QStringLiteral("999.0.0"),
              const QString& file = QStringLiteral("Setup.bin"), QString servedAs = QString()) {
    if (servedAs.isEmpty()) servedAs = file;
    platform::settings::SaveSetting(App, QStringLiteral("Update"),
                                    QStringLiteral("PublicKey"),
                                    QString::fromUtf8(publisher.publicPem()));
    const QByteArray manifest =
        QStringLiteral("[Manifest]\r\nFile=%1\r\nVersion=%2\r\nSHA256=%3\r\n")
            .arg(file, version,
                 QString::fromLatin1(
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
            .toUtf8();
    server.put(QStringLiteral("pub/") + servedAs + QStringLiteral(".manifest"), manifest);
    server.put(QStringLiteral("pub/") + servedAs + QStringLiteral(".manifest.sig"),
               publisher.sign(manifest));
}

class UpdateWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ftppeer::FtpServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server_->started());
        platform::settings::DeleteSetting(App, QStringLiteral("Update"));
        // The suite's server has no TLS: the user names it as a plain FTP host.
        platform::settings::SaveSetting(App, QStringLiteral("Update"),
                                        QStringLiteral("PlainFtpHosts"),
                                        QStringLiteral("127.0.0.1, localhost"));
        updateservice::setInstallerLauncher(&launcher);
        records::setProgramEndHandler([this](int code) { endedWith = code; });
        writeLocal(QStringLiteral("UpdateSettings.ini"),
                   QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(server_->port()).toUtf8());
        server_->put(QStringLiteral("pub/Setup.bin"), installerBytes());
        commandsBefore_ = server_->commands().size();
    }
    void TearDown() override {
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        updateservice::setInstallerLauncher(nullptr);
        records::setProgramEndHandler({});
        for (const char* f : {"/pub/Setup.bin.manifest", "/pub/Setup.bin.manifest.sig"})
            QFile::remove(server_->root() + QLatin1String(f));
    }

    void writeLocal(const QString& name, const QByteArray& bytes) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void offer(const QString& version, const QString& file = QStringLiteral("Setup.bin"),
               const QString& close = QStringLiteral("No"),
               const QString& site = QStringLiteral("127.0.0.1")) {
        server_->put(QStringLiteral("updates/Update.inf"), updateInf(version, file, close, site));
    }
    // The publisher's key in the settings, and a manifest of the installer signed with it.
    void publishKeyAndSignature(const QString& version = QStringLiteral("999.0.0"),
                                const QByteArray& bytes = installerBytes(),
                                const QString& file = QStringLiteral("Setup.bin")) {
        // Beside Setup.bin whatever file it names: a manifest of another file is what is read.
        vouchFor(*server_, publisher, bytes, version, file, QStringLiteral("Setup.bin"));
    }
    // A server of the test's own, named in "UpdateSettings.ini" and offering version 999.0.0.
    std::unique_ptr<ftppeer::FtpServer> serverOffering(const ftppeer::Options& o) {
        auto server = std::make_unique<ftppeer::FtpServer>(o);
        if (!server->started()) {
            ADD_FAILURE() << "the FTP server did not start";
            return nullptr;
        }
        writeLocal(QStringLiteral("UpdateSettings.ini"),
                   QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(server->port()).toUtf8());
        server->put(QStringLiteral("updates/Update.inf"),
                    updateInf(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"),
                              QStringLiteral("No")));
        return server;
    }
    // Where the window saves what it downloads.
    QString downloaded(const QString& name) const {
        return folder.file(QStringLiteral("Updates/") + name);
    }
    FrmUpdate* open(const QString& password = QStringLiteral("pa55word")) {
        return FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), password);
    }
    template <typename T>
    T* child(FrmUpdate* w, const char* name) {
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString text(FrmUpdate* w, const char* name) {
        if (auto* e = w->findChild<QLineEdit*>(QLatin1String(name))) return e->text();
        if (auto* l = w->findChild<QLabel*>(QLatin1String(name))) return l->text();
        ADD_FAILURE() << name;
        return {};
    }
    bool enabled(FrmUpdate* w, const char* name) { return child<QWidget>(w, name)->isEnabled(); }
    // The server serves the whole suite: what it received during this test.
    QStringList commands() const { return server_->commands().mid(commandsBefore_); }
    int logins() const { return static_cast<int>(commands().filter(" USER ").size()); }

    static std::unique_ptr<ftppeer::FtpServer> server_;
    testsupport::TempCurrentFolder folder;
    FakeLauncher launcher;
    shelltest::KeyPair publisher;
    int endedWith = -1;
    qsizetype commandsBefore_ = 0;
};
std::unique_ptr<ftppeer::FtpServer> UpdateWindow::server_;

TEST_F(UpdateWindow, LoadsTheServerFromTheSettingsFileOrItsDefaults) {
    FrmUpdate* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kiv Internet Update Downloader"));
    EXPECT_EQ(text(w, "Text1"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(text(w, "Text2"), QStringLiteral("updates/"));
    EXPECT_EQ(child<tesmoor::IntegerCtrlM>(w, "IPort")->Val(), server_->port());
    EXPECT_EQ(text(w, "TxtCurVersion"), FrmUpdate::RunningVersionText());
    EXPECT_EQ(text(w, "TxtUserName"), QStringLiteral("1234"));
    EXPECT_FALSE(enabled(w, "Command2"));
    EXPECT_FALSE(enabled(w, "Command3"));
    EXPECT_EQ(text(w, "Label11"), QStringLiteral("Time Left: 00:00:00"));
    ui::Forms::unloadAll();

    QFile::remove(folder.file(QStringLiteral("UpdateSettings.ini")));
    w = open();
    EXPECT_EQ(text(w, "Text1"), FrmUpdate::DefaultUpdateHost());
    EXPECT_EQ(text(w, "Text2"), QStringLiteral("ThraneFTPFiles/"));
    EXPECT_EQ(child<tesmoor::IntegerCtrlM>(w, "IPort")->Val(), 21);
    ui::Forms::unloadAll();

    writeLocal(QStringLiteral("UpdateSettings.ini"), "host.example\r\nfiles/\r\n0\r\n");
    w = open();
    EXPECT_EQ(child<tesmoor::IntegerCtrlM>(w, "IPort")->Val(), 21);
}

TEST_F(UpdateWindow, CheckNeedsALoginNameAndPassword) {
    MsgBoxScript boxes;
    FrmUpdate* w = open(QStringLiteral("  "));
    w->Command1_Click();
    EXPECT_EQ(
        boxes.prompts(),
        QStringList{QStringLiteral("Please enter your update service user name and password.")});
    EXPECT_EQ(logins(), 0);
}

TEST_F(UpdateWindow, ANewerVersionIsOfferedWithItsDetails) {
    offer(QStringLiteral("999.0.0"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    EXPECT_TRUE(enabled(w, "Command2"));
    EXPECT_EQ(text(w, "TxtUpdateVersion"), QStringLiteral("999.0.0"));
    EXPECT_EQ(text(w, "TxtUpdateDate"), QStringLiteral("12/12/2026"));
    EXPECT_EQ(text(w, "TxtUpdateSize"), QStringLiteral("3 KB"));
    EXPECT_EQ(text(w, "TxtUpdateFileName"), QStringLiteral("Setup.bin"));
    EXPECT_EQ(child<QPlainTextEdit>(w, "TxtUpdateInfo")->toPlainText(),
              QStringLiteral("Faster sends"));
    EXPECT_EQ(text(w, "Text4"), QStringLiteral("/pub"));
    // The description stays in the folder; the login was the account's.
    EXPECT_TRUE(QFile::exists(downloaded(QStringLiteral("Update.inf"))));
    EXPECT_FALSE(commands().filter(QStringLiteral(" USER SMSX1234")).isEmpty());
    EXPECT_EQ(text(w, "Label9"), QStringLiteral("100%"));
    EXPECT_TRUE(text(w, "Label7").endsWith(QStringLiteral(" KB Transfered")));
    // Print stands clear of the description it prints, also at the window's smallest size:
    // over the box's corner it hid the end of the text and the scroll bar's arrow.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->resize(w->minimumSizeHint());
    QCoreApplication::processEvents();
    auto* info = child<QPlainTextEdit>(w, "TxtUpdateInfo");
    auto* print = child<QPushButton>(w, "Command4");
    const QRect infoAt(info->mapTo(w, QPoint(0, 0)), info->size());
    const QRect printAt(print->mapTo(w, QPoint(0, 0)), print->size());
    EXPECT_FALSE(infoAt.intersects(printAt));
}

TEST_F(UpdateWindow, TheSameOrAnOlderVersionIsUpToDate) {
    struct Case {
        QString offered;
        QString status;
    };
    // The running version is this release's, the one the About box shows: a 2.8.x or 3.x
    // release is offered.
    const QString running = FrmUpdate::RunningVersionText();
    EXPECT_EQ(running, QStringLiteral("2.8.9"));
    for (const Case& c :
         {Case{running, QStringLiteral("Status: Update Available")},
          Case{QStringLiteral("0.0.9"), QStringLiteral("Status: You are Up to Date")},
          Case{QStringLiteral("2.9.0"), QStringLiteral("Status: Update Available")},
          Case{QStringLiteral("3.0.0"), QStringLiteral("Status: Update Available")},
          Case{QStringLiteral("2.8.10"), QStringLiteral("Status: Update Available")},
          Case{QStringLiteral("2.8.8"), QStringLiteral("Status: You are Up to Date")}}) {
        offer(c.offered);
        FrmUpdate* w = open();
        w->Command1_Click();
        EXPECT_EQ(text(w, "Label3"), c.status) << c.offered.toStdString();
        const bool upToDate = c.status.contains(QStringLiteral("Up to Date"));
        EXPECT_EQ(enabled(w, "Command1"), !upToDate);
        EXPECT_EQ(enabled(w, "Command2"), !upToDate);
        EXPECT_EQ(text(w, "Text5").isEmpty(), upToDate);
        EXPECT_EQ(text(w, "TxtUpdateVersion"), c.offered);
        ui::Forms::unloadAll();
    }
}

TEST_F(UpdateWindow, AWrongPasswordShowsTheServersAnswer) {
    offer(QStringLiteral("999.0.0"));
    MsgBoxScript boxes;
    FrmUpdate* w = open(QStringLiteral("wrong"));
    w->Command1_Click();
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("530")));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_FALSE(enabled(w, "Command2"));
}

// A description the server refuses or has empty is named for what it is, with the server's own
// reason, never as an earlier failure.
TEST_F(UpdateWindow, AMissingOrEmptyDescriptionIsToldWithTheServersReason) {
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // none: no such file
        QString told;
    };
    const Case cases[] = {
        {"missing", std::nullopt,
         QStringLiteral("\"updates/Update.inf\" could not be downloaded. The server answered: "
                        "550 /updates/Update.inf is not retrievable.")},
        {"empty", QByteArray(),
         QStringLiteral("\"updates/Update.inf\" on the server is empty, so there is nothing to "
                        "download.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(server_->root() + QStringLiteral("/updates/Update.inf"));
        if (c.content) server_->put(QStringLiteral("updates/Update.inf"), *c.content);
        MsgBoxScript boxes;
        FrmUpdate* w = open(QStringLiteral("wrong"));
        w->Command1_Click();  // leaves the server's refusal as the last text
        w->findChild<QLineEdit*>(QStringLiteral("TxtUserPassword"))
            ->setText(QStringLiteral("pa55word"));
        w->Command1_Click();
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].prompt, c.told);
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
        EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Update.inf"))));
        ui::Forms::unloadAll();
    }
}

TEST_F(UpdateWindow, AFileNameWithAPathIsRefusedBeforeAnyConnection) {
    offer(QStringLiteral("999.0.0"), QStringLiteral("../x"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    const int before = logins();
    w->Command2_Click();
    EXPECT_EQ(logins(), before);
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    EXPECT_EQ(boxes.prompts().back(),
              QStringLiteral("The update's file name \"../x\" cannot be used."));
    EXPECT_TRUE(launcher.started.isEmpty());
}

struct InstallCase {
    const char* name;
    const char* close;
    bool downloadOnly;
    bool signedInstaller;
    bool warned;
    bool started;
    bool ended;
};

class Install : public UpdateWindow, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(Install, RunsOnlyASignedInstallerAndEndsOnlyWhenAsked) {
    const InstallCase& c = GetParam();
    offer(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QLatin1String(c.close));
    if (c.signedInstaller) publishKeyAndSignature();
    MsgBoxScript boxes;
    boxes.answer(ui::OK).answer(ui::OK).answer(ui::OK);
    FrmUpdate* w = open();
    w->Command1_Click();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(c.downloadOnly);
    w->Command2_Click();

    const QString local = downloaded(QStringLiteral("Setup.bin"));
    // What failed its check is kept only under a name that runs nothing, and by nobody, also
    // when she only downloads it to start it herself later.
    const bool refused = !c.signedInstaller;
    const QString kept = refused ? local + FrmUpdate::RefusedSuffix : local;
    EXPECT_EQ(QFileInfo::exists(local), !refused);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), installerBytes());
    if (refused)
        EXPECT_EQ(f.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                  QFile::Permissions());
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
    const QStringList prompts = boxes.prompts();
    EXPECT_EQ(prompts.filter(QStringLiteral("this program will close")).size(), c.warned ? 1 : 0);
    EXPECT_EQ(launcher.started, c.started ? QStringList{local} : QStringList{});
    EXPECT_EQ(endedWith, c.ended ? 0 : -1);
    if (c.downloadOnly && !refused) {
        EXPECT_EQ(prompts.back(), QStringLiteral("Download Complete\r\n\r\n") + local);
    } else if (!c.started) {
        EXPECT_TRUE(prompts.back().contains(local)) << prompts.back().toStdString();
        EXPECT_TRUE(prompts.back().contains(QStringLiteral("not started")));
        EXPECT_TRUE(prompts.back().contains(QStringLiteral("refused")));
        EXPECT_TRUE(prompts.back().contains(kept)) << prompts.back().toStdString();
        EXPECT_FALSE(prompts.back().contains(QStringLiteral("yourself")));
    }
    if (!c.ended) {
        EXPECT_TRUE(enabled(w, "Command1"));
        EXPECT_TRUE(enabled(w, "Command2"));
        EXPECT_FALSE(enabled(w, "Command3"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Install,
    ::testing::Values(
        InstallCase{"SignedCloses", "Yes", false, true, true, true, true},
        InstallCase{"SignedStays", "No", false, true, false, true, false},
        // One reading of Yes for the warning and the deed: its first word.
        InstallCase{"YesAndMoreWarnsAndCloses", "Yes please", false, true, true, true, true},
        InstallCase{"YesWithAStopWarnsAndCloses", "Yes.", false, true, true, true, true},
        InstallCase{"LowerCaseYesWarnsAndCloses", "yes", false, true, true, true, true},
        InstallCase{"YesterdayIsNoYes", "Yesterday", false, true, false, true, false},
        InstallCase{"UnsignedIsOnlySaved", "Yes", false, false, true, false, false},
        InstallCase{"DownloadOnly", "Yes", true, true, false, false, false},
        InstallCase{"UnsignedDownloadOnlyIsNotKeptUnderItsName", "No", true, false, false, false,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Served { OldSignature, Manifest, TamperedManifest };

struct ManifestCase {
    const char* name;
    Served served;
    const char* version;  // in the manifest; "" for the running one
    const char* hashOf;   // the bytes the manifest's SHA-256 is of; "" for the installer's
    const char* file;     // the file it names
    const char* why;      // in the box that says it was not started
};

class InstallerManifest : public UpdateWindow,
                          public ::testing::WithParamInterface<ManifestCase> {};

// Nothing signed once can be served again: the manifest names the file, its bytes and a version
// newer than the running one.
TEST_P(InstallerManifest, AnInstallerThatItsSignedManifestDoesNotVouchForIsNotStarted) {
    const ManifestCase& c = GetParam();
    offer(QStringLiteral("999.0.0"));
    const QString version = *c.version ? QLatin1String(c.version) : FrmUpdate::RunningVersionText();
    const QByteArray bytes = *c.hashOf ? QByteArray(c.hashOf) : installerBytes();
    if (c.served == Served::OldSignature) {
        publishKeyAndSignature();
        QFile::remove(server_->root() + QStringLiteral("/pub/Setup.bin.manifest"));
        server_->put(QStringLiteral("pub/Setup.bin.sig"), publisher.sign(installerBytes()));
    } else {
        publishKeyAndSignature(version, bytes, QLatin1String(c.file));
    }
    if (c.served == Served::TamperedManifest) {
        QByteArray m = server_->get(QStringLiteral("pub/Setup.bin.manifest"));
        server_->put(QStringLiteral("pub/Setup.bin.manifest"), m.replace("0.0.1", "999.0.1"));
    }
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command2_Click();
    QFile::remove(server_->root() + QStringLiteral("/pub/Setup.bin.sig"));
    EXPECT_TRUE(launcher.started.isEmpty());
    EXPECT_EQ(endedWith, -1);
    ASSERT_FALSE(boxes.prompts().isEmpty());
    const QString box = boxes.prompts().back();
    EXPECT_TRUE(box.contains(QStringLiteral("not started"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QLatin1String(c.why))) << box.toStdString();
    EXPECT_TRUE(box.contains(downloaded(QStringLiteral("Setup.bin")))) << box.toStdString();
    // Refused, never offered to be started by hand, and kept under no name that runs.
    EXPECT_TRUE(box.contains(QStringLiteral("refused"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("yourself"))) << box.toStdString();
    EXPECT_FALSE(QFileInfo::exists(downloaded(QStringLiteral("Setup.bin"))));
    const QFileInfo aside(downloaded(QStringLiteral("Setup.bin")) + FrmUpdate::RefusedSuffix);
    EXPECT_TRUE(aside.exists());
    EXPECT_FALSE(aside.isExecutable());
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerManifest,
    ::testing::Values(ManifestCase{"SignedTheOldWay", Served::OldSignature, "999.0.0", "",
                                   "Setup.bin", "its signed manifest could not be checked"},
                      ManifestCase{"Tampered", Served::TamperedManifest, "0.0.1", "", "Setup.bin",
                                   "its signed manifest could not be checked"},
                      ManifestCase{
                          "AnOlderVersion", Served::Manifest, "0.0.1", "", "Setup.bin",
                          "its signed version 0.0.1 is not newer than the running version"},
                      ManifestCase{"TheRunningVersion", Served::Manifest, "", "", "Setup.bin",
                                   "is not newer than the running version"},
                      ManifestCase{"AnotherInstallersBytes", Served::Manifest, "999.0.0", "other",
                                   "Setup.bin", "it does not match its signed manifest"},
                      ManifestCase{"AnotherFileName", Served::Manifest, "999.0.0", "", "Other.bin",
                                   "it does not match its signed manifest"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnFileCase {
    const char* name;
    bool onServer;
};

class OwnFileName : public UpdateWindow, public ::testing::WithParamInterface<OwnFileCase> {};

// A hostile description names one of the user's files: it is refused before any login, and the
// user's file keeps its bytes, whether the server has such a file or not.
TEST_P(OwnFileName, IsRefusedAndTheUsersFileStaysAsItWas) {
    const QString name = QLatin1String(GetParam().name);
    const QByteArray mine = "the user's own " + name.toUtf8();
    if (name != QLatin1String("UpdateSettings.ini")) writeLocal(name, mine);
    QFile settings(folder.file(QStringLiteral("UpdateSettings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    const QByteArray expected = name == QLatin1String("UpdateSettings.ini") ? settingsBefore : mine;
    if (GetParam().onServer) server_->put(QStringLiteral("pub/") + name, "the server's bytes");
    offer(QStringLiteral("999.0.0"), name);
    MsgBoxScript boxes;
    boxes.answer(ui::OK).answer(ui::OK);
    FrmUpdate* w = open();
    w->Command1_Click();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    const int before = logins();
    w->Command2_Click();
    QFile::remove(server_->root() + QStringLiteral("/pub/") + name);

    EXPECT_EQ(logins(), before);
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    EXPECT_EQ(boxes.prompts().back(),
              QStringLiteral("The update's file name \"%1\" cannot be used: it is the name of "
                             "one of this program's own files.")
                  .arg(name));
    QFile f(folder.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(f.readAll(), expected);
    EXPECT_FALSE(QFile::exists(downloaded(name)));
}

INSTANTIATE_TEST_SUITE_P(Table, OwnFileName,
                         ::testing::Values(OwnFileCase{"SMSLog.MDB", true},
                                           OwnFileCase{"Groups.MDB", false},
                                           OwnFileCase{"SQLQuery.TXT", true},
                                           OwnFileCase{"UpdateSettings.ini", true},
                                           OwnFileCase{"smslog.mdb", true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(UpdateWindow, DownloadsGoIntoAFolderOnlyTheUserCanOpen) {
    offer(QStringLiteral("999.0.0"));
    publishKeyAndSignature();
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command2_Click();
    EXPECT_EQ(launcher.started, QStringList{downloaded(QStringLiteral("Setup.bin"))});
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.file(QStringLiteral("Updates"))).constData(), &st),
              0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing was saved beside the user's own files.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Setup.bin"))));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Update.inf"))));
}

TEST_F(UpdateWindow, TheLoginGoesOnlyOverTlsUnlessTheHostIsNamedAsPlainFtp) {
    offer(QStringLiteral("999.0.0"));
    {
        platform::settings::DeleteSetting(App, QStringLiteral("Update"));
        MsgBoxScript boxes;
        FrmUpdate* w = open();
        w->Command1_Click();
        EXPECT_EQ(logins(), 0);
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("no encrypted (TLS) login")))
            << boxes.prompts()[0].toStdString();
        EXPECT_FALSE(child<QLabel>(w, "LblPlainFtp")->isVisibleTo(w));
        ui::Forms::unloadAll();
    }
    {
        platform::settings::SaveSetting(App, QStringLiteral("Update"),
                                        QStringLiteral("PlainFtpHosts"),
                                        QStringLiteral("ftp.elsewhere.example,127.0.0.1"));
        MsgBoxScript boxes;
        FrmUpdate* w = open();
        w->Command1_Click();
        EXPECT_EQ(logins(), 1);
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
        auto* notice = child<QLabel>(w, "LblPlainFtp");
        EXPECT_TRUE(notice->isVisibleTo(w));
        EXPECT_EQ(notice->text(),
                  QStringLiteral("Plain FTP: your login name and password go to \"127.0.0.1\" "
                                 "unencrypted, as your settings allow."));
    }
}

// Settings of a test's own: the update server is `server`, over TLS with its certificate
// trusted, and it offers version 999.0.0.
template <typename Server>
void pointAt(const testsupport::TempCurrentFolder& folder, const Server& server) {
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
    platform::settings::SaveSetting(App, QStringLiteral("Update"),
                                    QStringLiteral("TrustedCertificates"),
                                    server.certificateFile());
    QFile ini(folder.file(QStringLiteral("UpdateSettings.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(server.port()).toUtf8());
    server.put(
        QStringLiteral("updates/Update.inf"),
        updateInf(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("No")));
}

// A server with TLS gets the login over it; its data connections are another matter (see the
// FTP client's tests), so only the login is looked at.
TEST(UpdateWindowTls, TheLoginTravelsEncrypted) {
    testsupport::TempCurrentFolder folder;
    ftppeer::Options o;
    o.tls = true;
    ftppeer::FtpServer server(o);
    ASSERT_TRUE(server.started());
    pointAt(folder, server);
    MsgBoxScript boxes;
    FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), server.password());
    w->Command1_Click();
    const QStringList login = server.commands().filter(QRegularExpression(" (USER|PASS) "));
    ASSERT_EQ(login.size(), 2);
    for (const QString& c : login)
        EXPECT_TRUE(c.startsWith(QStringLiteral("tls "))) << c.toStdString();
    EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("LblPlainFtp"))->isVisibleTo(w));
    ui::Forms::unloadAll();
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
}

// Against a real FTPS server that demands TLS for the login and every data connection: the
// check and the download both go over TLS, their data in passive mode.
TEST(UpdateWindowFtps, ChecksAndDownloadsOverTls) {
    const QString missing = ftppeer::FtpsServer::NotInstalled();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    testsupport::TempCurrentFolder folder;
    ftppeer::FtpsServer server;
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    pointAt(folder, server);
    shelltest::KeyPair publisher;
    platform::settings::SaveSetting(App, QStringLiteral("Update"), QStringLiteral("PublicKey"),
                                    QString::fromUtf8(publisher.publicPem()));
    server.put(QStringLiteral("pub/Setup.bin"), installerBytes());
    const QByteArray manifest = manifestOf(installerBytes());
    server.put(QStringLiteral("pub/Setup.bin.manifest"), manifest);
    server.put(QStringLiteral("pub/Setup.bin.manifest.sig"), publisher.sign(manifest));
    FakeLauncher launcher;
    updateservice::setInstallerLauncher(&launcher);

    MsgBoxScript boxes;
    FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), server.password());
    w->Command1_Click();
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
              QStringLiteral("Status: Update Available"))
        << boxes.prompts().join(QLatin1Char('|')).toStdString();
    w->Command2_Click();
    const QString local = folder.file(QStringLiteral("Updates/Setup.bin"));
    EXPECT_EQ(launcher.started, QStringList{local})
        << boxes.prompts().join(QLatin1Char('|')).toStdString();
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), installerBytes());
    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("LblPlainFtp"))->isVisibleTo(w));
    const QStringList cmds = server.commands();
    EXPECT_FALSE(cmds.filter(QRegularExpression(QStringLiteral("^(EPSV|PASV)"))).isEmpty())
        << cmds.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(cmds.filter(QRegularExpression(QStringLiteral("^(EPRT|PORT) "))).isEmpty());
    // Each data connection went over TLS, resuming the login's session as the server demands.
    EXPECT_EQ(
        server.tlsLog().filter(QStringLiteral("reused TLS session for data connection")).size(), 4)
        << server.tlsLog().join(QLatin1Char('\n')).toStdString();
    ui::Forms::unloadAll();
    updateservice::setInstallerLauncher(nullptr);
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
}

TEST_F(UpdateWindow, CancellingTheCloseWarningDownloadsNothing) {
    offer(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("Yes"));
    MsgBoxScript boxes;
    boxes.answer(ui::Cancel);
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command2_Click();
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Setup.bin"))));
}

TEST_F(UpdateWindow, AnotherDownloadSiteGetsTheLoginOnlyOnceTheUserAgrees) {
    // "localhost" is the same server under another name: the window cannot know that.
    offer(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("No"),
          QStringLiteral("localhost"));
    publishKeyAndSignature();
    FrmUpdate* w = open();
    w->Command1_Click();
    const int before = logins();
    {
        MsgBoxScript boxes;
        boxes.answer(ui::No);
        w->Command2_Click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.shown()[0].prompt.contains(QStringLiteral("\"localhost\"")));
        EXPECT_EQ(logins(), before);
        EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Setup.bin"))));
    }
    {
        MsgBoxScript boxes;
        boxes.answer(ui::Yes);
        w->Command2_Click();
        EXPECT_EQ(logins(), before + 1);
        EXPECT_EQ(launcher.started.size(), 1);
    }
    {
        // The answer is remembered: no second question.
        MsgBoxScript boxes;
        w->Command2_Click();
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(launcher.started.size(), 2);
    }
}

struct PlantedCase {
    const char* name;
    const char* file;  // the name planted in the download folder
    bool update;       // fetched by "Update" rather than by the check
};

class PlantedLink : public UpdateWindow, public ::testing::WithParamInterface<PlantedCase> {};

// A link in the download folder is never written through: the download is refused, and the
// file it points at keeps its bytes.
TEST_P(PlantedLink, IsNotWrittenThrough) {
    const PlantedCase& c = GetParam();
    offer(QStringLiteral("999.0.0"));
    publishKeyAndSignature();
    writeLocal(QStringLiteral("SMSLog.MDB"), "the user's database");
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("Updates"))));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    if (c.update) w->Command1_Click();
    const QString planted = downloaded(QLatin1String(c.file));
    ASSERT_TRUE(QFile::link(QStringLiteral("../SMSLog.MDB"), planted));
    if (c.update)
        w->Command2_Click();
    else
        w->Command1_Click();
    QFile db(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), QByteArray("the user's database"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    ASSERT_FALSE(boxes.prompts().isEmpty());
    EXPECT_TRUE(boxes.prompts().back().contains(
        QStringLiteral("%1 was not replaced: it is a link").arg(planted)))
        << boxes.prompts().back().toStdString();
    EXPECT_TRUE(boxes.prompts().back().contains(
        QStringLiteral("move \"%1\" out of").arg(QFileInfo(planted).fileName())))
        << boxes.prompts().back().toStdString();
    EXPECT_TRUE(launcher.started.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedLink,
                         ::testing::Values(PlantedCase{"Description", "Update.inf", false},
                                           PlantedCase{"Installer", "Setup.bin", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A download folder that was open to others holds what they left there: it is moved aside
// unopened, the user is told where, and the downloads go into a fresh private folder.
TEST_F(UpdateWindow, ADownloadFolderHoldingAnotherUsersFilesIsMovedAsideUnopened) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user here";
    offer(QStringLiteral("999.0.0"));
    publishKeyAndSignature();
    writeLocal(QStringLiteral("SMSLog.MDB"), "the user's database");
    const QString updates = folder.file(QStringLiteral("Updates"));
    ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/theirs")));
    QFile::setPermissions(updates, QFileDevice::Permissions(0x7777));
    auto plantAs = [](const QString& path, uid_t uid) {
        return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
    };
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../SMSLog.MDB"), downloaded(QStringLiteral("Setup.bin"))));
    ASSERT_TRUE(plantAs(downloaded(QStringLiteral("Setup.bin")), 65534));
    {
        QFile inf(downloaded(QStringLiteral("Update.inf")));
        ASSERT_TRUE(inf.open(QIODevice::WriteOnly));
        inf.write("[Version]\r\nVersion=0.0.1\r\n");
    }
    ASSERT_TRUE(plantAs(downloaded(QStringLiteral("Update.inf")), 65534));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), downloaded(QStringLiteral("theirs/x"))));
    ASSERT_TRUE(plantAs(downloaded(QStringLiteral("theirs/x")), 65534));
    ASSERT_TRUE(plantAs(downloaded(QStringLiteral("theirs")), 65534));
    const QStringList planted = QDir(updates).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    const QStringList aside = QDir(folder.path())
                                  .entryList({QStringLiteral("Updates.moved-*")},
                                             QDir::AllEntries | QDir::Hidden | QDir::System);
    ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
    const QString movedTo = folder.file(aside[0]);
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("Updates are saved in \"%1\", which was not a folder of yours that "
                             "only you can open, or held files of another user. It was moved "
                             "aside, unopened, to \"%2\", and a new folder was made for updates.")
                  .arg(updates, movedTo));
    // What they left is where they left it, untouched.
    EXPECT_EQ(
        QDir(movedTo).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        planted);
    EXPECT_TRUE(QFileInfo(movedTo + QStringLiteral("/theirs/x")).isSymLink());

    w->Command2_Click();
    EXPECT_EQ(launcher.started, QStringList{downloaded(QStringLiteral("Setup.bin"))});
    QFile db(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), QByteArray("the user's database"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(updates).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const QFileInfo& e : QDir(updates).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot)) {
        EXPECT_FALSE(e.isSymLink()) << e.fileName().toStdString();
        EXPECT_EQ(e.ownerId(), ::geteuid()) << e.fileName().toStdString();
    }
    EXPECT_EQ(boxes.prompts().size(), 1) << "a clean folder is used without a word";
}

TEST_F(UpdateWindow, ADownloadFolderThatCannotBeMadeIsNamedAndNothingIsFetched) {
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    // The working folder went away while the window was open.
    const QString gone = folder.path() + QStringLiteral("-gone");
    ASSERT_EQ(
        ::rename(QFile::encodeName(folder.path()).constData(), QFile::encodeName(gone).constData()),
        0);
    w->Command1_Click();
    ::rename(QFile::encodeName(gone).constData(), QFile::encodeName(folder.path()).constData());
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Updates cannot be saved: \"%1\" cannot be opened: No "
                                         "such file or directory.")
                              .arg(folder.path())})
        << boxes.prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(logins(), 0);
}

enum class Fetched { Description, Installer };

struct BrokenTransferCase {
    const char* name;
    Fetched failing;
    int bytes;  // what the server sends of the failing file; it says it has 600
    const char* op;
    int code;
    const char* message;
};

class BrokenTransfer : public ::testing::TestWithParam<BrokenTransferCase> {};

// A server whose transfer does not bring the size it gave, either way, fails the download: the
// box tells that transfer's own failure, in the plain active mode too, and nothing is offered,
// saved or started.
TEST_P(BrokenTransfer, ShowsItsOwnFailureAndKeepsNothing) {
    const BrokenTransferCase& c = GetParam();
    testsupport::TempCurrentFolder folder;
    ftppeer::Options o;
    o.sizeReply = QStringLiteral("213 600");  // for every file
    ftppeer::FtpServer server(o);
    ASSERT_TRUE(server.started());
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
    platform::settings::SaveSetting(App, QStringLiteral("Update"), QStringLiteral("PlainFtpHosts"),
                                    QStringLiteral("127.0.0.1"));
    QFile ini(folder.file(QStringLiteral("UpdateSettings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(server.port()).toUtf8());
    ini.close();
    // The description has the size the server gives unless it is the failing file.
    QByteArray inf =
        updateInf(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("No"));
    inf += "; " +
           QByteArray((c.failing == Fetched::Description ? c.bytes : 600) - inf.size() - 4, 'x') +
           "\r\n";
    server.put(QStringLiteral("updates/Update.inf"), inf);
    server.put(QStringLiteral("pub/Setup.bin"), QByteArray(c.bytes, 's'));
    FakeLauncher launcher;
    updateservice::setInstallerLauncher(&launcher);

    MsgBoxScript boxes;
    FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), server.password());
    w->Command1_Click();
    if (c.failing == Fetched::Installer) {
        ASSERT_EQ(w->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
                  QStringLiteral("Status: Update Available"))
            << boxes.prompts().join(QLatin1Char('|')).toStdString();
        w->findChild<QCheckBox*>(QStringLiteral("ChkDownloadOnly"))->setChecked(true);
        w->Command2_Click();
    }
    const QString name = c.failing == Fetched::Installer ? QStringLiteral("Setup.bin")
                                                         : QStringLiteral("Update.inf");
    const QString remote = c.failing == Fetched::Installer ? QStringLiteral("/pub/Setup.bin")
                                                           : QStringLiteral("updates/Update.inf");
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
              QStringLiteral("Status: Error"));
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("%1 error code: %2 Message: \"%3\" on the server %4")
                  .arg(QLatin1String(c.op))
                  .arg(c.code)
                  .arg(remote, QLatin1String(c.message)));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Updates/") + name)));
    EXPECT_TRUE(launcher.started.isEmpty());
    ui::Forms::unloadAll();
    updateservice::setInstallerLauncher(nullptr);
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenTransfer,
    ::testing::Values(
        BrokenTransferCase{"DescriptionLongerThanItsSize", Fetched::Description, 700,
                           "FtpOpenFile:GetFile", 8,
                           "sent more than the 600 bytes the server gave as its size; it was "
                           "not saved."},
        BrokenTransferCase{"InstallerLongerThanItsSize", Fetched::Installer, 3000,
                           "FtpOpenFile:GetFile", 8,
                           "sent more than the 600 bytes the server gave as its size; it was "
                           "not saved."},
        BrokenTransferCase{"InstallerEndingEarly", Fetched::Installer, 400, "InternetReadFile", 18,
                           "was given as 600 bytes, but its transfer ended after 400; it was not "
                           "saved."}),
    [](const auto& info) { return std::string(info.param.name); });

struct OversizeCase {
    const char* name;
    const char* file;  // on the server, below the folder of its kind
    qint64 limit;
    bool update;  // found by "Update" rather than by the check
};

class Oversize : public UpdateWindow, public ::testing::WithParamInterface<OversizeCase> {};

// The service's small files are taken only up to sizes fit for them; a larger one is refused
// before it is saved, and the user is told why.
TEST_P(Oversize, IsRefusedWithAClearMessage) {
    const OversizeCase& c = GetParam();
    offer(QStringLiteral("999.0.0"));
    publishKeyAndSignature();
    const QString path = QLatin1String(c.file);
    const QByteArray big(static_cast<qsizetype>(c.limit) + 1, 'x');
    if (!c.update) {
        // Still a description: it offers an update whatever its size.
        server_->put(path, updateInf(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"),
                                     QStringLiteral("No")) +
                               "; " + big + "\r\n");
    } else {
        server_->put(path, big);
    }
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    if (c.update) w->Command2_Click();
    ASSERT_FALSE(boxes.prompts().isEmpty());
    const QString box = boxes.prompts().back();
    EXPECT_TRUE(box.contains(QStringLiteral("bytes such a file may have; it was not downloaded.")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("than the %1 bytes").arg(c.limit)))
        << box.toStdString();
    EXPECT_TRUE(box.contains(name)) << box.toStdString();
    EXPECT_FALSE(QFile::exists(downloaded(name)));
    EXPECT_TRUE(launcher.started.isEmpty());
    if (c.update) {
        EXPECT_TRUE(box.contains(QStringLiteral("not started"))) << box.toStdString();
    } else {
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
        EXPECT_FALSE(enabled(w, "Command2"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Oversize,
                         ::testing::Values(OversizeCase{"Description", "updates/Update.inf",
                                                        FrmUpdate::MaxUpdateInfBytes, false},
                                           OversizeCase{"Manifest", "pub/Setup.bin.manifest",
                                                        FrmUpdate::MaxManifestBytes, true},
                                           OversizeCase{"Signature", "pub/Setup.bin.manifest.sig",
                                                        FrmUpdate::MaxSignatureBytes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window repaint costs more than a chunk: the progress of a download repaints it at a
// steady pace, not once for every chunk.
TEST_F(UpdateWindow, ProgressDoesNotRepaintTheWindowForEveryChunk) {
    constexpr int chunks = 2000;
    server_->put(QStringLiteral("pub/Big.bin"), QByteArray(255 * chunks, 'b'));
    offer(QStringLiteral("999.0.0"), QStringLiteral("Big.bin"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    struct PaintCounter : QObject {
        int paints = 0;
        int progress = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    auto* speed = child<QLabel>(w, "Label10");
    speed->installEventFilter(&counter);
    // The bar's reset as the download starts is not a chunk.
    QObject::connect(child<QProgressBar>(w, "PB"), &QProgressBar::valueChanged, w,
                     [&counter](int v) { counter.progress += v > 0 ? 1 : 0; });
    w->Command2_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
    EXPECT_EQ(counter.progress, chunks);  // every chunk is still shown
    EXPECT_LT(counter.paints, chunks / 4);
}

// The bar's tool tip tells the bytes of the last chunk whenever it is shown, and those of the
// whole file once it has arrived.
TEST_F(UpdateWindow, TheProgressToolTipTellsTheBytesMovedWhenShown) {
    server_->put(QStringLiteral("pub/Big.bin"), QByteArray(255 * 40 + 7, 'b'));
    offer(QStringLiteral("999.0.0"), QStringLiteral("Big.bin"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    auto* bar = child<QProgressBar>(w, "PB");
    QStringList tips;
    QObject::connect(bar, &QProgressBar::valueChanged, w, [&](int v) {
        if (v != 255 * 10 && v != 255 * 11) return;
        QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), bar->mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(bar, &hover);
        tips << bar->toolTip();
    });
    w->Command2_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
    EXPECT_EQ(tips, (QStringList{QStringLiteral("2550 Bytes of 10207 Bytes Transfered"),
                                 QStringLiteral("2805 Bytes of 10207 Bytes Transfered")}));
    EXPECT_EQ(bar->toolTip(), QStringLiteral("10207 Bytes of 10207 Bytes Transfered"));
    EXPECT_EQ(text(w, "Label7"), QStringLiteral("9 KB of 9 KB Transfered"));
    EXPECT_EQ(text(w, "Label9"), QStringLiteral("100%"));
}

struct ServerEndCase {
    const char* name;
    bool update;          // the installer's download; else the check's
    const char* retrEnd;  // how the server ends that file's transfer (ftppeer::Options)
    int replyTimeoutMs;   // how long the window waits for the server's closing reply
    bool ok;
    const char* message;  // a part of the last box's text
    bool awaited;         // the reply is awaited long enough for the window to say so
};

class UpdateWindowServerEnd : public UpdateWindow,
                              public ::testing::WithParamInterface<ServerEndCase> {};

// A download is done only once the server confirms it after the last byte: a refusal or a
// confirmation that does not come in time is shown as the failure it is, and the file is not
// used; while the window waits for the reply it says so and stays live.
TEST_P(UpdateWindowServerEnd, OnlyAConfirmedDownloadIsUsed) {
    const ServerEndCase& c = GetParam();
    ftppeer::Options o;
    o.retrEnd = QLatin1String(c.retrEnd);
    o.retrEndFile = c.update ? QStringLiteral("Setup.bin") : QStringLiteral("Update.inf");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Setup.bin"), installerBytes());
    vouchFor(*server, publisher, installerBytes());
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    auto* ftp = w->findChild<cFTP*>(QStringLiteral("mFTP"));
    ASSERT_NE(ftp, nullptr);
    ftp->SetServerReplyTimeout(c.replyTimeoutMs);
    const QString waiting =
        QStringLiteral("Status: Waiting for the server to confirm the download...");
    int ticksWhileWaiting = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, w,
                     [&] { ticksWhileWaiting += text(w, "Label3") == waiting ? 1 : 0; });
    tick.start(20);
    if (c.update) {
        w->Command1_Click();
        ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
        child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
        w->Command2_Click();
    } else {
        w->Command1_Click();
    }
    tick.stop();
    ASSERT_FALSE(boxes.prompts().isEmpty()) << text(w, "Label3").toStdString();
    EXPECT_TRUE(boxes.prompts().back().contains(QLatin1String(c.message)))
        << boxes.prompts().back().toStdString();
    const QString file =
        downloaded(c.update ? QStringLiteral("Setup.bin") : QStringLiteral("Update.inf"));
    if (c.ok) {
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
        EXPECT_TRUE(QFile::exists(file));
    } else {
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
        EXPECT_FALSE(QFile::exists(file));
        if (!c.update) {
            EXPECT_FALSE(enabled(w, "Command2"));  // nothing is offered
            EXPECT_EQ(text(w, "TxtUpdateVersion"), QString());
        }
    }
    EXPECT_TRUE(launcher.started.isEmpty());
    // Seen by the window's own timer: its events ran while it waited.
    if (c.awaited) {
        EXPECT_GE(ticksWhileWaiting, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateWindowServerEnd,
    ::testing::Values(
        ServerEndCase{"CheckRefused", false, "426", 30000, false,
                      "426 Connection closed; transfer aborted.", false},
        ServerEndCase{"UpdateRefused", true, "426", 30000, false,
                      "426 Connection closed; transfer aborted.", false},
        ServerEndCase{"CheckNeverConfirmed", false, "silent", 1500, false,
                      "but the server did not confirm its transfer within 1.5 seconds", true},
        ServerEndCase{"UpdateHeldOpen", true, "hold", 1500, false,
                      "but the server did not confirm its transfer within 1.5 seconds", true},
        ServerEndCase{"UpdateHeldOpenAfterConfirming", true, "hold226", 1500, false,
                      "arrived whole and the server answered \"226 Transfer complete.\", but it "
                      "kept the data connection open for 1.5 seconds",
                      true},
        ServerEndCase{"UpdateConfirmedLate", true, "late:1.5", 30000, true, "Download Complete",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// The installer's download starts from an empty bar, not from the description's finished one.
TEST_F(UpdateWindow, ANewDownloadStartsWithItsProgressReset) {
    offer(QStringLiteral("999.0.0"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label9"), QStringLiteral("100%"));
    ASSERT_EQ(text(w, "Label7"), QStringLiteral("0 KB of 0 KB Transfered"));
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    auto* bar = child<QProgressBar>(w, "PB");
    struct Seen {
        int value;
        QString kb, percent, speed, left;
    };
    // What the window shows the first time its bar moves for the new download: a reset, or
    // the first chunk laid over the description's finished figures.
    std::optional<Seen> first;
    const QMetaObject::Connection seen = QObject::connect(bar, &QProgressBar::valueChanged, w, [&] {
        if (!first)
            first = Seen{bar->value(), text(w, "Label7"), text(w, "Label9"), text(w, "Label10"),
                         text(w, "Label11")};
    });
    w->Command2_Click();
    QObject::disconnect(seen);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->value, 0);
    EXPECT_EQ(first->kb, QString());
    EXPECT_EQ(first->percent, QString());
    EXPECT_EQ(first->speed, QString());
    EXPECT_EQ(first->left, QStringLiteral("Time Left: 00:00:00"));
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
    EXPECT_EQ(text(w, "Label7"), QStringLiteral("2 KB of 2 KB Transfered"));
    EXPECT_EQ(text(w, "Label9"), QStringLiteral("100%"));
}

TEST_F(UpdateWindow, StopTransferEndsTheDownloadWithAnError) {
    server_->put(QStringLiteral("pub/Big.bin"), QByteArray(255 * 200, 'b'));
    offer(QStringLiteral("999.0.0"), QStringLiteral("Big.bin"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    auto* bar = child<QProgressBar>(w, "PB");
    QObject::connect(bar, &QProgressBar::valueChanged, w, [w, bar](int v) {
        if (v >= 255 * 3 && bar->maximum() == 255 * 200) {
            EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("Command3"))->isEnabled());
            w->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        }
    });
    w->Command2_Click();
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    // The stop's own text, not one left from setting up the plain active-mode transfer.
    EXPECT_EQ(boxes.prompts().back(),
              QStringLiteral("InternetReadFile error code: 42 Message: The transfer was stopped."))
        << boxes.prompts().back().toStdString();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Big.bin"))));
    EXPECT_TRUE(enabled(w, "Command1"));
    EXPECT_FALSE(enabled(w, "Command3"));
}

TEST_F(UpdateWindow, ClosingTheWindowDuringADownloadStopsItAndThenUnloads) {
    server_->put(QStringLiteral("pub/Big.bin"), QByteArray(255 * 200, 'b'));
    offer(QStringLiteral("999.0.0"), QStringLiteral("Big.bin"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    QPointer<FrmUpdate> alive(w);
    bool closed = false;
    QObject::connect(child<QProgressBar>(w, "PB"), &QProgressBar::valueChanged, w,
                     [w, &closed](int v) {
                         if (v < 255 * 3 || closed) return;
                         closed = true;
                         w->close();
                         // Still there while its command runs.
                         EXPECT_TRUE(ui::Forms::isLoaded<FrmUpdate>());
                     });
    w->Command2_Click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmUpdate>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Big.bin"))));
    EXPECT_TRUE(launcher.started.isEmpty());
}

// A server that never answers QUIT holds up neither the check, which ends its session once
// "Update.inf" is in, nor the window's close: the window does not wait for that reply, and the
// session still ends within a bounded wait.
TEST_F(UpdateWindow, AServerThatNeverAnswersQuitHoldsUpNeitherTheCheckNorTheClose) {
    ftppeer::Options o;
    o.quit = QStringLiteral("silent");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    QElapsedTimer took;
    took.start();
    w->Command1_Click();
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(ui::Forms::isLoaded<FrmUpdate>());
    // Far below the two minutes curl waits by itself, far above what it takes.
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_TRUE(platform::waitUntil(
        [&] { return server->events().contains(QStringLiteral("disconnected")); }, 60000));
    EXPECT_EQ(server->events(),
              QStringList({QStringLiteral("QUIT unanswered"), QStringLiteral("disconnected")}));
}

// A download that stalls says that it waits for the server after a few seconds rather than
// looking hung, and goes back to what it did once the bytes come again.
TEST_F(UpdateWindow, AStalledDownloadSaysItWaitsForTheServer) {
    ftppeer::Options o;
    o.retrPause = QStringLiteral("65536:4.5");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Setup.bin"), QByteArray(200000, 's'));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    const QString waiting = QStringLiteral("Status: Waiting for the server...");
    QStringList statuses;
    QString figuresWhileWaiting;
    QList<int> movedWhileWaiting;
    QObject::connect(child<QProgressBar>(w, "PB"), &QProgressBar::valueChanged, w, [&](int v) {
        if (text(w, "Label3") == waiting) movedWhileWaiting << v;
    });
    // The first time the window says it waits, this side is held until the server has sent
    // the rest, so the rest is at hand the moment the transfer looks again.
    const qsizetype sentBefore = server->filesSentWhole();
    bool held = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, w, [&] {
        if (statuses.isEmpty() || statuses.back() != text(w, "Label3"))
            statuses << text(w, "Label3");
        if (text(w, "Label3") != waiting) return;
        figuresWhileWaiting = text(w, "Label7");
        if (held) return;
        held = true;
        EXPECT_TRUE(
            platform::waitUntil([&] { return server->filesSentWhole() > sentBefore; }, 30000));
    });
    watch.start(20);
    w->Command2_Click();
    watch.stop();
    // The end is checked below: the watch may or may not tick while the last status shows.
    if (!statuses.isEmpty() && statuses.back() == QStringLiteral("Status: Download Complete"))
        statuses.removeLast();
    EXPECT_EQ(statuses.join(QLatin1Char('|')).toStdString(),
              "Status: Downloading Updates...|Status: Waiting for the server...|"
              "Status: Downloading Updates...");
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Download Complete"));
    // The figures tell every chunk that came before the pause (257 whole chunks of 65536
    // bytes), not one shown a moment earlier.
    EXPECT_EQ(figuresWhileWaiting, QStringLiteral("63 KB of 195 KB Transfered"));
    // Bytes that came end the wait before they are counted: the bar never moves under it.
    EXPECT_TRUE(held);
    EXPECT_TRUE(movedWhileWaiting.isEmpty())
        << movedWhileWaiting.size() << " moves, first to " << movedWhileWaiting.value(0);
    // Whole, and set aside: nobody vouches for it.
    EXPECT_EQ(QFileInfo(downloaded(QStringLiteral("Setup.bin")) + FrmUpdate::RefusedSuffix).size(),
              200000);
}

// A download cut short by a crash or a kill leaves its temporary file; the next check or
// download removes it, and every other file of the folder stays.
TEST_F(UpdateWindow, TemporaryFilesOfAnEarlierRunGoAtTheNextCheck) {
    offer(QStringLiteral("999.0.0"));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Updates")));
    ASSERT_TRUE(QFile::setPermissions(folder.file(QStringLiteral("Updates")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList left{
        QStringLiteral(".Setup.bin.orlimar-partial-k3j4h5g6f7d2k3j4h5g6f7d2aa"),
        QStringLiteral(".Update.inf.orlimar-partial-zz77yy66xx55zz77yy66xx55ab")};
    // The user's own hidden files stay, whatever their names look like.
    const QStringList kept{QStringLiteral(".notes.txt.backup2024"),
                           QStringLiteral(".Setup.bin.k3j4h5g6f7d8"), QStringLiteral("Setup.bin"),
                           QStringLiteral("Setup.bin.manifest")};
    for (const QString& name : left + kept) {
        QFile f(downloaded(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    QStringList present = QDir(folder.file(QStringLiteral("Updates")))
                              .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(present,
              QStringList({QStringLiteral(".Setup.bin.k3j4h5g6f7d8"),
                           QStringLiteral(".notes.txt.backup2024"), QStringLiteral("Setup.bin"),
                           QStringLiteral("Setup.bin.manifest"), QStringLiteral("Update.inf")}));
}

// How the window is made to go while a command of its own runs, from an event that runs inside
// that command (as the tray's menu, a click on the close box or the program's end come).
enum class Leaving { TrayExit, CloseBox, Escape, UnloadAll };

struct LeaveCase {
    const char* name;
    bool update;  // during the installer's download; else during the check
    Leaving how;
};

class LeaveWhileWorking : public UpdateWindow, public ::testing::WithParamInterface<LeaveCase> {
protected:
    void SetUp() override {
        UpdateWindow::SetUp();
        platform::shell::setTrayFactory([] { return std::make_unique<shelltest::FakeTray>(); });
        shell::SetTrayWindows(&windows);
        shell::FrmSysTray::SetFolderStep([] { return true; });
    }
    void TearDown() override {
        UpdateWindow::TearDown();
        shell::SetTrayWindows(nullptr);
        platform::shell::setTrayFactory({});
        shell::FrmSysTray::SetFolderStep({});
    }
    shelltest::RecordingWindows windows;
};

// The window is not deleted under its own command: the command stops its transfer, shows
// nothing more, keeps no partial file, and the window goes once the command has returned.
TEST_P(LeaveWhileWorking, StopsTheTransferAndGoesOnceTheCommandReturns) {
    const LeaveCase& c = GetParam();
    // A download still under way when the window is told to go: the server holds it a while.
    ftppeer::Options o;
    o.retrPause = QStringLiteral("65536:1");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Big.bin"), QByteArray(255 * 4000, 'b'));
    server->put(
        QStringLiteral("updates/Update.inf"),
        updateInf(QStringLiteral("999.0.0"), QStringLiteral("Big.bin"), QStringLiteral("No")));
    shell::FrmSysTray* tray = ui::Forms::instance<shell::FrmSysTray>();
    tray->Form_Load(QStringLiteral("/M"));
    // As in the program, the tray's Exit goes through the unload of the window it watches,
    // whose going ends the program.
    auto* watched = new QWidget;
    ui::Forms::track(watched);
    tray->setFSys(watched);
    MsgBoxScript boxes;
    QPointer<FrmUpdate> w = open();
    if (c.update) {
        w->Command1_Click();
        ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
        child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    }
    const qsizetype boxesBefore = boxes.prompts().size();
    bool told = false;
    auto* ftp = w->findChild<cFTP*>(QStringLiteral("mFTP"));
    ASSERT_NE(ftp, nullptr);
    QObject::connect(ftp, &cFTP::FileTransferProgress, tray, [&] {
        if (told) return;
        told = true;
        QTimer::singleShot(0, tray, [&] {
            switch (c.how) {
                case Leaving::TrayExit:
                    tray->mExit->trigger();
                    break;
                case Leaving::CloseBox:
                    w->close();
                    break;
                case Leaving::Escape:
                    QTest::keyClick(child<QPushButton>(w, "Command1"), Qt::Key_Escape);
                    break;
                case Leaving::UnloadAll:
                    ui::Forms::unloadAll();
                    break;
            }
        });
    });
    if (c.update)
        w->Command2_Click();
    else
        w->Command1_Click();
    ASSERT_TRUE(told);
    EXPECT_FALSE(w.isNull());  // not deleted under its own command
    EXPECT_EQ(boxes.prompts().mid(boxesBefore), QStringList());
    EXPECT_TRUE(launcher.started.isEmpty());
    if (c.update) {
        EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Big.bin"))));
    }
    // No partial file is left behind.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Updates")))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QRegularExpression(QStringLiteral("^\\.(Big\\.bin|Update\\.inf)\\."))),
              QStringList());
    // The watched window's going ends the program, which unloads the rest.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmUpdate>());
    EXPECT_TRUE(w.isNull());
    if (c.how == Leaving::TrayExit) {
        EXPECT_EQ(endedWith, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LeaveWhileWorking,
                         ::testing::Values(LeaveCase{"CheckTrayExit", false, Leaving::TrayExit},
                                           LeaveCase{"CheckCloseBox", false, Leaving::CloseBox},
                                           LeaveCase{"CheckEscape", false, Leaving::Escape},
                                           LeaveCase{"CheckUnloadAll", false, Leaving::UnloadAll},
                                           LeaveCase{"UpdateTrayExit", true, Leaving::TrayExit},
                                           LeaveCase{"UpdateCloseBox", true, Leaving::CloseBox},
                                           LeaveCase{"UpdateEscape", true, Leaving::Escape},
                                           LeaveCase{"UpdateUnloadAll", true, Leaving::UnloadAll}),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape closes the window as its close box does, from whichever of its boxes or buttons the
// keyboard is on: the window is unloaded, not left hidden and loaded.
TEST_F(UpdateWindow, EscapeClosesTheWindowAsItsCloseBoxDoes) {
    for (const char* on : {"TxtUserName", "Command1", "TxtUpdateInfo", "Text1", "IPort"}) {
        SCOPED_TRACE(on);
        QPointer<FrmUpdate> w = open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QWidget* focus = child<QWidget>(w, on);
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(ui::Forms::isLoaded<FrmUpdate>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
}

TEST_F(UpdateWindow, PrintsTheDetails) {
    const QString pdf = folder.file(QStringLiteral("details.pdf"));
    FrmUpdate::setPrinterFactory([pdf] {
        auto p = std::make_unique<QPrinter>();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    });
    offer(QStringLiteral("999.0.0"));
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command4_Click();
    FrmUpdate::setPrinterFactory({});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
        2);  // the details, then the new page
}

}  // namespace

namespace {

// A question the update window asks before its transfer starts (whether to close the program,
// whether to send the login to another site, the news that its download folder was moved aside)
// stays up while the tray's Exit unloads every window. The user's answer to that box then no longer
// starts a download in a window that has gone: nothing is fetched, nobody gets the login, no
// installer is started.
struct QuestionCase {
    const char* name;
    const char* closeFirst;   // the offer's "close the program before the update"
    const char* site;         // the offer's download site
    int answer;               // the user's answer, the one that would go on
    const char* question;     // how the box that is up begins
    bool linkFolder = false;  // a link takes the download folder's place before the download
};

class UnloadedDuringAQuestion : public UpdateWindow,
                                public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(UnloadedDuringAQuestion, StartsNoTransferOnceAnswered) {
    const QuestionCase& c = GetParam();
    offer(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QLatin1String(c.closeFirst),
          QLatin1String(c.site));
    publishKeyAndSignature();
    QPointer<FrmUpdate> w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    const int before = logins();
    if (c.linkFolder) {
        const QString updates = folder.file(QStringLiteral("Updates"));
        ASSERT_TRUE(QDir().rename(updates, updates + QStringLiteral(".elsewhere")));
        ASSERT_TRUE(QFile::link(updates + QStringLiteral(".elsewhere"), updates));
    }
    MsgBoxScript boxes;
    boxes.answer(c.answer).answer(ui::OK).answer(ui::OK);
    bool unloaded = false;
    boxes.onShow([&](const platform::ui::ShownBox&) {
        if (unloaded) return;
        unloaded = true;
        ui::Forms::unloadAll();  // the tray's Exit while the question is up
    });
    w->Command2_Click();
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(w.isNull());  // held until its command has returned
    // The question, and no box after it.
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.prompts().front().startsWith(QLatin1String(c.question)))
        << boxes.prompts().front().toStdString();
    EXPECT_EQ(logins(), before);
    EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Setup.bin"))));
    EXPECT_TRUE(launcher.started.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnloadedDuringAQuestion,
    ::testing::Values(QuestionCase{"CloseProgramWarning", "Yes", "127.0.0.1", ui::OK,
                                   "This update requires that the program not be running."},
                      QuestionCase{"AnotherSitesLogin", "No", "localhost", ui::Yes,
                                   "The update is offered from \"localhost\""},
                      QuestionCase{"FolderMovedAside", "No", "127.0.0.1", ui::OK,
                                   "Updates are saved in", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The installer has arrived and its signed manifest is being fetched when the window is
// unloaded (the tray's Exit): the window shows nothing more, no box about an installer that
// "was not started", and starts nothing.
TEST_F(UpdateWindow, UnloadedWhileTheManifestIsFetchedShowsNothingMore) {
    ftppeer::Options o;
    o.retrEnd = QStringLiteral("late:3");  // the manifest's transfer is confirmed late
    o.retrEndFile = QStringLiteral("Setup.bin.manifest");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    platform::settings::SaveSetting(App, QStringLiteral("Update"), QStringLiteral("PublicKey"),
                                    QString::fromUtf8(publisher.publicPem()));
    const QByteArray manifest =
        QStringLiteral("[Manifest]\r\nFile=Setup.bin\r\nVersion=999.0.0\r\nSHA256=%1\r\n")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(installerBytes(), QCryptographicHash::Sha256).toHex()))
            .toUtf8();
    server->put(QStringLiteral("pub/Setup.bin"), installerBytes());
    server->put(QStringLiteral("pub/Setup.bin.manifest"), manifest);
    server->put(QStringLiteral("pub/Setup.bin.manifest.sig"), publisher.sign(manifest));
    MsgBoxScript boxes;
    QPointer<FrmUpdate> w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    const qsizetype boxesBefore = boxes.prompts().size();
    auto* ftp = w->findChild<cFTP*>(QStringLiteral("mFTP"));
    ASSERT_NE(ftp, nullptr);
    bool armed = false;
    bool unloaded = false;
    QObject::connect(ftp, &cFTP::FileTransferProgress, [&](qint32 current, qint32 total) {
        if (armed || current != total || total != installerBytes().size()) return;
        armed = true;
        // Well within the manifest's late confirmation.
        QTimer::singleShot(800, [&] {
            unloaded = true;
            ui::Forms::unloadAll();
        });
    });
    w->Command2_Click();
    ASSERT_TRUE(unloaded);
    EXPECT_EQ(boxes.prompts().mid(boxesBefore), QStringList())
        << boxes.prompts().mid(boxesBefore).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(launcher.started.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

}  // namespace

namespace {

// The disk of the download folder fills up mid-download (a small file system of the test's
// own): the window names the write failure, and neither the installer nor any piece of it is
// left in the folder.
TEST_F(UpdateWindow, ADiskThatFillsMidDownloadFailsItAndLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can mount a small disk here";
    const auto server = serverOffering(ftppeer::Options{});
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Setup.bin"), QByteArray(2 * 1024 * 1024, 'i'));
    const QString updates = folder.file(QStringLiteral("Updates"));
    ASSERT_TRUE(QDir().mkpath(updates));
    ASSERT_EQ(::chmod(QFile::encodeName(updates).constData(), 0700), 0);
    if (::mount("tmpfs", QFile::encodeName(updates).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "tmpfs mount refused: " << ::strerror(errno);
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(updates).constData(), MNT_DETACH); });
    MsgBoxScript boxes;
    QPointer<FrmUpdate> w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"))
        << boxes.prompts().join(QLatin1Char('|')).toStdString();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    const qsizetype before = boxes.prompts().size();
    w->Command2_Click();
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    const QStringList shown = boxes.prompts().mid(before);
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("WriteFile error code: ")))
        << shown[0].toStdString();
    EXPECT_EQ(QDir(updates).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList{QStringLiteral("Update.inf")});
    EXPECT_TRUE(launcher.started.isEmpty());
}

}  // namespace

namespace {

// The window is unloaded while the check is still logging in (the first events it lets run):
// the login stops, no box is shown, nothing is fetched, and the window goes once the check
// has returned.
TEST_F(UpdateWindow, UnloadedDuringTheChecksLoginFetchesNothing) {
    MsgBoxScript boxes;
    QPointer<FrmUpdate> w = open();
    bool unloaded = false;
    QTimer::singleShot(0, [&] {
        unloaded = true;
        ui::Forms::unloadAll();
    });
    w->Command1_Click();
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(w.isNull());
    EXPECT_EQ(boxes.prompts(), QStringList()) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(commands().filter(QStringLiteral(" RETR ")), QStringList());
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Updates"))).entryList(QDir::Files | QDir::Hidden),
              QStringList());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

}  // namespace

namespace {

// An installer that says, in a file the test names, that it ran: its own bytes are what the
// manifest vouches for, so a word in that file shows which bytes were started.
QByteArray installerScript(const char* word) {
    QByteArray s = "#!/bin/sh\necho ";
    s += word;
    s += " >> \"$ORLIMAR_TEST_STARTED\"\n";
    // Long enough for a few chunks of progress.
    for (int i = 0; i < 40; ++i) s += "# ............................................\n";
    return s;
}

QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every file of a folder with its bytes, hidden ones included.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile f(dir.filePath(name));
        all[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<not a file>");
    }
    return all;
}

// In a forked child: becomes another user (uid 65534) where the test runs as root, else stays a
// second process of the same user, and opens `folder`; the child ends when either fails. Raw
// system calls only: the parent's threads do not exist in the child.
int openAsAnotherUser(const QByteArray& folder) {
    if (::geteuid() == 0 && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                             ::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
                             ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0))
        ::_exit(2);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) ::_exit(2);
    return dir;
}

// `bytes` as a program anyone may run, at `name` in the folder open as `dir`.
bool plantProgram(int dir, const char* name, const QByteArray& bytes) {
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    ::fchmod(fd, 0755);
    ::close(fd);
    return written;
}

// The real launcher, counting the starts it makes.
class CountingLauncher : public updateservice::InstallerLauncher {
public:
    explicit CountingLauncher(updateservice::InstallerLauncher& real) : real_(real) {}
    int starts = 0;
    // Runs just before each start, after the installer was hashed and checked.
    std::function<void()> beforeStart;
    bool Start(int fd, int dirFd, const QString& shown, QString* why,
               platform::files::UniqueFd* watch) override {
        if (beforeStart) beforeStart();
        const bool started = real_.Start(fd, dirFd, shown, why, watch);
        starts += started ? 1 : 0;
        return started;
    }

private:
    updateservice::InstallerLauncher& real_;
};

class HeldDownloadFolder : public UpdateWindow {
protected:
    void SetUp() override {
        UpdateWindow::SetUp();
        startedFile_ = folder.file(QStringLiteral("started.txt"));
        qputenv("ORLIMAR_TEST_STARTED", QFile::encodeName(startedFile_));
        updateservice::setInstallerLauncher(nullptr);
        counting_ = std::make_unique<CountingLauncher>(updateservice::installerLauncher());
        updateservice::setInstallerLauncher(counting_.get());
        server_->put(QStringLiteral("pub/Setup.bin"), genuine_);
        publishKeyAndSignature(QStringLiteral("999.0.0"), genuine_);
        offer(QStringLiteral("999.0.0"));
    }
    void TearDown() override {
        qunsetenv("ORLIMAR_TEST_STARTED");
        UpdateWindow::TearDown();
        server_->put(QStringLiteral("pub/Setup.bin"), installerBytes());
    }
    // What the started installers wrote, once `count` of them have.
    QStringList startedWords(int count) {
        platform::waitUntil([&] { return linesOf(startedFile_).size() >= count; }, 10000);
        return linesOf(startedFile_);
    }

    const QByteArray genuine_ = installerScript("genuine");
    QString startedFile_;
    std::unique_ptr<CountingLauncher> counting_;
};

// When the prepared folder is replaced by a folder of the user's that holds another, validly
// signed update and another description.
enum class SwapAt { CheckFirstEvents, UpdateFirstEvents, UpdateFirstProgress };

struct SwapCase {
    const char* name;
    SwapAt at;
};

class SwappedAfterPreparation : public HeldDownloadFolder,
                                public ::testing::WithParamInterface<SwapCase> {};

// Every step after the download folder was prepared (the downloads, the reads of the
// description and the manifest, the hash, the start) goes to the folder that was prepared: one
// put in its place, however valid what it holds, is neither read nor written, and the installer
// started is the one that was downloaded and hashed.
TEST_P(SwappedAfterPreparation, NothingResolvesTheFoldersNameAgain) {
    const SwapCase& c = GetParam();
    const QString updates = folder.file(QStringLiteral("Updates"));
    const QString prepared = folder.file(QStringLiteral("Updates.prepared"));
    const QString decoy = folder.file(QStringLiteral("Decoy"));
    ASSERT_TRUE(QDir().mkpath(decoy));
    ASSERT_TRUE(QFile::setPermissions(decoy, platform::files::kPrivateFolder));
    const QByteArray decoyInstaller = installerScript("decoy");
    const QByteArray decoyManifest = manifestOf(decoyInstaller);
    const QMap<QString, QByteArray> decoyFiles{
        {QStringLiteral("Setup.bin"), decoyInstaller},
        {QStringLiteral("Setup.bin.manifest"), decoyManifest},
        {QStringLiteral("Setup.bin.manifest.sig"), publisher.sign(decoyManifest)},
        {QStringLiteral("Update.inf"),
         updateInf(QStringLiteral("555.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("No"))}};
    for (auto it = decoyFiles.begin(); it != decoyFiles.end(); ++it) {
        QFile f(decoy + QLatin1Char('/') + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool swapped = false;
    const auto swap = [&] {
        if (swapped) return;
        swapped = QFile::rename(updates, prepared) && QFile::rename(decoy, updates);
    };
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    if (c.at != SwapAt::CheckFirstEvents) {
        w->Command1_Click();
        ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    }
    if (c.at == SwapAt::UpdateFirstProgress) {
        QObject::connect(child<QProgressBar>(w, "PB"), &QProgressBar::valueChanged, w,
                         [&](int value) {
                             if (value > 0) swap();
                         });
    } else {
        QTimer::singleShot(0, w, swap);
    }
    if (c.at == SwapAt::CheckFirstEvents) {
        w->Command1_Click();
        ASSERT_TRUE(swapped);
        EXPECT_EQ(text(w, "TxtUpdateVersion"), QStringLiteral("999.0.0"));
        EXPECT_EQ(snapshot(prepared).value(QStringLiteral("Update.inf")),
                  server_->get(QStringLiteral("updates/Update.inf")));
    } else {
        w->Command2_Click();
        ASSERT_TRUE(swapped);
        EXPECT_EQ(counting_->starts, 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_EQ(startedWords(1), QStringList{QStringLiteral("genuine")});
        const QMap<QString, QByteArray> kept = snapshot(prepared);
        EXPECT_EQ(kept.value(QStringLiteral("Setup.bin")), genuine_);
        EXPECT_EQ(kept.value(QStringLiteral("Setup.bin.manifest")),
                  server_->get(QStringLiteral("pub/Setup.bin.manifest")));
    }
    // The folder put in its place is as it was.
    EXPECT_EQ(snapshot(updates), decoyFiles);
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedAfterPreparation,
                         ::testing::Values(SwapCase{"CheckFirstEvents", SwapAt::CheckFirstEvents},
                                           SwapCase{"UpdateFirstEvents", SwapAt::UpdateFirstEvents},
                                           SwapCase{"UpdateFirstProgress",
                                                    SwapAt::UpdateFirstProgress}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another user who may rename in the working folder (0777, no sticky bit) exchanges "Updates"
// with a folder of their own, over and over, while updates are downloaded, checked and started:
// their program, beside copies of the genuine manifest and signature, never runs as the user.
// Without root the other side is a second process of the same user.
TEST_F(HeldDownloadFolder, AnotherUserExchangingTheFolderNeverGetsTheirProgramRun) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QByteArray theirs = installerScript("theirs");
    const QByteArray manifest = server_->get(QStringLiteral("pub/Setup.bin.manifest"));
    const QByteArray sig = server_->get(QStringLiteral("pub/Setup.bin.manifest.sig"));
    const QByteArray wd = QFile::encodeName(folder.path());
    testsupport::ForkedChild swapper([&](testsupport::ForkedChild& me) {
        const int dir = openAsAnotherUser(wd);
        const auto plant = [&](const char* name, const QByteArray& bytes) {
            plantProgram(dir, name, bytes);
        };
        if (!me.tell('r')) ::_exit(2);
        char junk[] = "junk-0000000";
        for (unsigned n = 0;; ++n) {
            // Their folder, made again whenever the user's program moved it aside; the user's
            // folder that an exchange left under their name is renamed out of the way.
            struct stat st {};
            if (::fstatat(dir, "theirs", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_uid != ::geteuid()) {
                for (unsigned v = n, i = 0; i < 7; ++i, v /= 10) junk[11 - i] = '0' + v % 10;
                ::renameat(dir, "theirs", dir, junk);
            }
            if (::mkdirat(dir, "theirs", 0777) == 0) {
                ::fchmodat(dir, "theirs", 0777, 0);
                plant("theirs/Setup.bin", theirs);
                plant("theirs/Setup.bin.manifest", manifest);
                plant("theirs/Setup.bin.manifest.sig", sig);
            }
            ::syscall(SYS_renameat2, dir, "Updates", dir, "theirs", RENAME_EXCHANGE);
        }
    });
    ASSERT_TRUE(swapper.started());
    ASSERT_EQ(swapper.hear(), 'r');
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    // What a check offers, put in directly: the check's own download is one more try below.
    w->Command1_Click();
    for (const auto& [box, value] : {std::pair{"Text3", "127.0.0.1"},
                                     {"Text4", "/pub"},
                                     {"Text5", "Setup.bin"},
                                     {"Text6", "No"}})
        child<QLineEdit>(w, box)->setText(QLatin1String(value));
    for (int i = 0; i < 20; ++i) w->Command2_Click();
    swapper.kill();
    const QStringList words = startedWords(counting_->starts);
    EXPECT_GT(counting_->starts, 0) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(words, QStringList(counting_->starts, QStringLiteral("genuine")));
    EXPECT_FALSE(words.contains(QStringLiteral("theirs")));
}

// The same attack won at its worst moment: the other user exchanges the folder once, after the
// installer was hashed and checked and before it is started. What starts is what was hashed.
TEST_F(HeldDownloadFolder, AnotherUserExchangingTheFolderJustBeforeTheStartGetsNothingRun) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QByteArray theirs = installerScript("theirs");
    const QByteArray manifest = server_->get(QStringLiteral("pub/Setup.bin.manifest"));
    const QByteArray sig = server_->get(QStringLiteral("pub/Setup.bin.manifest.sig"));
    const QByteArray wd = QFile::encodeName(folder.path());
    testsupport::ForkedChild exchanger([&](testsupport::ForkedChild& me) {
        const int dir = openAsAnotherUser(wd);
        if (::mkdirat(dir, "theirs", 0777) != 0) ::_exit(2);
        ::fchmodat(dir, "theirs", 0777, 0);
        if (!plantProgram(dir, "theirs/Setup.bin", theirs) ||
            !plantProgram(dir, "theirs/Setup.bin.manifest", manifest) ||
            !plantProgram(dir, "theirs/Setup.bin.manifest.sig", sig))
            ::_exit(2);
        if (!me.tell('r') || me.hear() != 'x') ::_exit(2);
        me.tell(::syscall(SYS_renameat2, dir, "Updates", dir, "theirs", RENAME_EXCHANGE) == 0
                    ? 'd'
                    : 'e');
        me.hear();
    });
    ASSERT_TRUE(exchanger.started());
    ASSERT_EQ(exchanger.hear(), 'r');
    bool exchanged = false;
    counting_->beforeStart = [&] {
        if (exchanger.tell('x')) exchanged = exchanger.hear() == 'd';
    };
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"))
        << boxes.prompts().join(u'|').toStdString();
    w->Command2_Click();
    ASSERT_TRUE(exchanged) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(counting_->starts, 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(startedWords(1), QStringList{QStringLiteral("genuine")});
}

// Another user of a working folder open to everyone (0777, or 1777 for names nobody has yet)
// plants a link, a pipe or a file of their own at a name the update uses: nothing waits on a
// pipe, nothing is read or written through a link, and the check and the update both end.
struct PlantedByOtherCase {
    const char* name;
    const char* at;  // the name in the working folder
    char kind;       // 'l' a link to a file of the user's, 'p' a pipe, 'f' a file of theirs
    mode_t folderMode;
};

class PlantedByAnotherUser : public UpdateWindow,
                             public ::testing::WithParamInterface<PlantedByOtherCase> {};

TEST_P(PlantedByAnotherUser, NothingWaitsOnItOrGoesThroughIt) {
    const PlantedByOtherCase& c = GetParam();
    offer(QStringLiteral("999.0.0"));
    writeLocal(QStringLiteral("Secret.txt"), "the user's secret");
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.folderMode), 0);
    const QByteArray wd = QFile::encodeName(folder.path());
    const QByteArray at(c.at);
    testsupport::ForkedChild planter([&](testsupport::ForkedChild& me) {
        const int dir = openAsAnotherUser(wd);
        ::unlinkat(dir, at.constData(), 0);  // only where the folder lets them
        int made = -1;
        if (c.kind == 'l') {
            made = ::symlinkat("Secret.txt", dir, at.constData());
        } else if (c.kind == 'p') {
            made = ::mknodat(dir, at.constData(), S_IFIFO | 0666, 0);
        } else {
            const int fd = ::openat(dir, at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            static const char theirs[] = "192.0.2.1\r\nupdates/\r\n21\r\n";
            made = fd >= 0 && ::write(fd, theirs, sizeof theirs - 1) > 0 ? 0 : -1;
            if (fd >= 0) ::close(fd);
        }
        me.tell(made == 0 ? 'd' : 'e');
    });
    ASSERT_TRUE(planter.started());
    ASSERT_EQ(planter.hear(), 'd');
    // A wait on the pipe would hang the test: it is opened from here after a while, which ends
    // such a wait, and is counted as a failure.
    std::atomic<bool> finished = false;
    std::atomic<bool> hung = false;
    const QByteArray planted = QFile::encodeName(folder.file(QLatin1String(c.at)));
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !finished; ++i) ::usleep(100000);
        if (finished) return;
        hung = true;
        const int fd = ::open(planted.constData(), O_RDWR | O_NONBLOCK);
        ::usleep(2000000);
        if (fd >= 0) ::close(fd);
    });
    MsgBoxScript boxes;
    FrmUpdate* w = open(QStringLiteral("wrong"));
    if (at == "UpdateSettings.ini") {
        // Their settings are refused with a word, and the usual host stands: no check is
        // made here, which would go to that host.
        EXPECT_EQ(text(w, "Text1"), FrmUpdate::DefaultUpdateHost());
        ASSERT_FALSE(boxes.prompts().isEmpty());
        EXPECT_TRUE(
            boxes.prompts().back().endsWith(QStringLiteral("The usual update host is used.")))
            << boxes.prompts().back().toStdString();
    } else {
        w->Command1_Click();  // a failure, which is logged
        child<QLineEdit>(w, "TxtUserPassword")->setText(QStringLiteral("pa55word"));
        w->Command1_Click();
        if (text(w, "Label3") == QStringLiteral("Status: Update Available")) {
            child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
            w->Command2_Click();
        }
    }
    finished = true;
    watchdog.join();
    EXPECT_FALSE(hung) << boxes.prompts().join(u'|').toStdString();
    QFile secret(folder.file(QStringLiteral("Secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(secret.readAll(), QByteArray("the user's secret"));
    // Nothing of the update went to the address their file names.
    EXPECT_FALSE(boxes.prompts().join(u'|').contains(QStringLiteral("192.0.2.1")))
        << boxes.prompts().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedByAnotherUser,
    ::testing::Values(PlantedByOtherCase{"UpdatesLink", "Updates", 'l', 0777},
                      PlantedByOtherCase{"UpdatesPipe", "Updates", 'p', 01777},
                      PlantedByOtherCase{"UpdatesFile", "Updates", 'f', 01777},
                      PlantedByOtherCase{"SettingsLink", "UpdateSettings.ini", 'l', 0777},
                      PlantedByOtherCase{"SettingsPipe", "UpdateSettings.ini", 'p', 0777},
                      PlantedByOtherCase{"SettingsFile", "UpdateSettings.ini", 'f', 0777},
                      PlantedByOtherCase{"LogLink", "SMSOrlimar_Err_Log.TXT", 'l', 01777},
                      PlantedByOtherCase{"LogPipe", "SMSOrlimar_Err_Log.TXT", 'p', 01777}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace

namespace {

// A download whose server stops sending is given up after the stall limit (shortened here by
// its setting), to the moment: a stall a second longer is stopped, one a second shorter is
// waited out. A stop is told in the window's own words; the technical text goes to the error
// log.
struct StallCase {
    const char* name;
    const char* pause;  // after how many bytes the server pauses, and for how many seconds
    bool stopped;
};

class StallLimit : public UpdateWindow, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallLimit, IsKeptToTheSecond) {
    const StallCase& c = GetParam();
    ftppeer::Options o;
    o.retrPause = QLatin1String(c.pause);
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Setup.bin"), QByteArray(200000, 's'));
    vouchFor(*server, publisher, QByteArray(200000, 's'));
    platform::settings::SaveSetting(App, QStringLiteral("Update"), QStringLiteral("StallSeconds"),
                                    QStringLiteral("2"));
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"));
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    const qsizetype before = boxes.prompts().size();
    w->Command2_Click();
    const QStringList shown = boxes.prompts().mid(before);
    ASSERT_EQ(shown.size(), 1);
    if (c.stopped) {
        EXPECT_EQ(shown[0], QStringLiteral("The update server sent nothing for 2 seconds, so the "
                                           "download of \"/pub/Setup.bin\" was stopped.\r\n\r\n"
                                           "Please try again later."));
        EXPECT_FALSE(QFile::exists(downloaded(QStringLiteral("Setup.bin"))));
        QFile log(folder.file(QStringLiteral("SMSOrlimar_Err_Log.TXT")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        EXPECT_TRUE(logged.contains("Error Code 28\tInternetReadFile error code: 28 Message: "))
            << logged.toStdString();
    } else {
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Download Complete")))
            << shown[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StallLimit,
                         ::testing::Values(StallCase{"Long", "65536:20", true},
                                           StallCase{"ASecondLonger", "65536:3", true},
                                           StallCase{"ASecondShorter", "65536:1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of 2 GB or more is named with its size, in plain words.
TEST_F(UpdateWindow, AFileOf2GBOrMoreIsToldInPlainWords) {
    ftppeer::Options o;
    o.sizeReply = QStringLiteral("213 2147483648");
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral(
                  "\"updates/Update.inf\" on the server is 2147483648 bytes. Files of 2 GB "
                  "(2147483648 bytes) or more cannot be downloaded here, so it was not "
                  "downloaded.")});
    EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
}

// A server that takes one connection per address and counts the last one a moment beyond its
// goodbye: Update pressed right after Check still gets in, by waiting a little before it logs in
// and by trying a 421 once more; one that goes on refusing is told once, in its own words.
struct OneConnectionCase {
    const char* name;
    double freedAfter;  // seconds after QUIT's answer that the server frees the place
    bool refused;
};

class OneConnectionPerAddress : public UpdateWindow,
                                public ::testing::WithParamInterface<OneConnectionCase> {};

TEST_P(OneConnectionPerAddress, UpdateRightAfterCheckGetsIn) {
    const OneConnectionCase& c = GetParam();
    ftppeer::Options o;
    o.maxConnectionsPerAddress = 1;
    o.freeSlotAfterSeconds = c.freedAfter;
    const auto server = serverOffering(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("pub/Setup.bin"), installerBytes());
    vouchFor(*server, publisher, installerBytes());
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    ASSERT_EQ(text(w, "Label3"), QStringLiteral("Status: Update Available"))
        << boxes.prompts().join(u'|').toStdString();
    child<QCheckBox>(w, "ChkDownloadOnly")->setChecked(true);
    w->Command2_Click();
    ASSERT_EQ(boxes.prompts().size(), 1);
    if (c.refused) {
        EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("421 ")))
            << boxes.prompts()[0].toStdString();
    } else {
        EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("Download Complete")))
            << boxes.prompts()[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OneConnectionPerAddress,
                         ::testing::Values(OneConnectionCase{"FreedAMomentAfterItsGoodbye", 0.1,
                                                             false},
                                           OneConnectionCase{"FreedWithinASecond", 0.6, false},
                                           OneConnectionCase{"NotFreedForLong", 5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same against ProFTPD over TLS, limited to one session per address: every Update right
// after its Check gets in.
TEST(UpdateWindowFtps, OneSessionPerAddressTakesUpdateRightAfterCheck) {
    const QString missing = ftppeer::FtpsServer::NotInstalled();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    testsupport::TempCurrentFolder folder;
    ftppeer::FtpsOptions options;
    options.maxConnectionsPerHost = 1;
    ftppeer::FtpsServer server(options);
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    pointAt(folder, server);
    server.put(QStringLiteral("pub/Setup.bin"), installerBytes());
    const shelltest::KeyPair publisher;
    vouchFor(server, publisher, installerBytes());
    MsgBoxScript boxes;
    FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), server.password());
    w->findChild<QCheckBox*>(QStringLiteral("ChkDownloadOnly"))->setChecked(true);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        boxes.clear();
        w->Command1_Click();
        w->Command2_Click();
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("Download Complete")))
            << boxes.prompts()[0].toStdString();
    }
    ui::Forms::unloadAll();
    platform::settings::DeleteSetting(App, QStringLiteral("Update"));
}

// ---- The installer's start --------------------------------------------------------------------

// The file rewritten in place by a program of the user's own between the hash and the start:
// what starts is the copy that was hashed.
TEST_F(HeldDownloadFolder, AnInstallerRewrittenInPlaceAfterItsHashIsNotWhatRuns) {
    bool rewritten = false;
    counting_->beforeStart = [&] {
        QFile f(downloaded(QStringLiteral("Setup.bin")));
        rewritten = f.open(QIODevice::ReadWrite) && f.write(installerScript("rewritten")) > 0;
    };
    MsgBoxScript boxes;
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command2_Click();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(counting_->starts, 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(startedWords(1), QStringList{QStringLiteral("genuine")});
}

// An installer that ends at once with a failure is told, and the program that was to close for
// it stays; one that goes on running (or ends well) lets it close.
struct EarlyEndCase {
    const char* name;
    const char* body;  // the installer's script after its first line
    const char* said;  // in the box; "" for no box
    bool ended;        // the program closed
};

class InstallerEnd : public HeldDownloadFolder,
                     public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(InstallerEnd, AFailedStartIsToldAndKeepsTheProgram) {
    const EarlyEndCase& c = GetParam();
    QByteArray script = installerScript("genuine");
    script += c.body;
    server_->put(QStringLiteral("pub/Setup.bin"), script);
    publishKeyAndSignature(QStringLiteral("999.0.0"), script);
    offer(QStringLiteral("999.0.0"), QStringLiteral("Setup.bin"), QStringLiteral("Yes"));
    MsgBoxScript boxes;
    boxes.answer(ui::OK).answer(ui::OK);
    FrmUpdate* w = open();
    w->Command1_Click();
    w->Command2_Click();
    EXPECT_EQ(counting_->starts, 1);
    EXPECT_EQ(startedWords(1), QStringList{QStringLiteral("genuine")});
    const QStringList prompts = boxes.prompts();
    ASSERT_GE(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("this program will close")));
    if (*c.said) {
        ASSERT_EQ(prompts.size(), 2) << prompts.join(u'|').toStdString();
        EXPECT_TRUE(prompts[1].contains(QLatin1String(c.said))) << prompts[1].toStdString();
        EXPECT_TRUE(prompts[1].contains(QStringLiteral("This program stays open")));
        EXPECT_EQ(text(w, "Label3"), QStringLiteral("Status: Error"));
    } else {
        EXPECT_EQ(prompts.size(), 1) << prompts.join(u'|').toStdString();
    }
    EXPECT_EQ(endedWith, c.ended ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerEnd,
    ::testing::Values(
        EarlyEndCase{"ExitsNonZero", "exit 3\n", "ended at once with exit status 3", false},
        EarlyEndCase{"KillsItself", "kill -9 $$\n", "ended at once with signal 9 (Killed)", false},
        EarlyEndCase{"EndsWell", "exit 0\n", "", true},
        EarlyEndCase{"GoesOnRunning", "sleep 30 &\nwait\n", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
