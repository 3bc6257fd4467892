// A 20 MB update download over TLS from a real FTPS server (ProFTPD on 127.0.0.1) in one run:
// the curl tool fetching the file, the FTP object's chunked download with its event per
// 255-byte chunk, and the update window's "Update" with its progress labels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/meanreporter.h"
#include "client/shell/FrmUpdate.h"
#include "platform/ftp/cFTP.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/ftp/ftpsserver.h"

namespace {

constexpr qint32 kBytes = 20 * 1000 * 1000;
const QString kRemote = QStringLiteral("pub/Setup.bin");

ftppeer::FtpsServer& server() {
    static ftppeer::FtpsServer s;
    return s;
}

QTemporaryDir& work() {
    static QTemporaryDir d;
    return d;
}

QByteArray content() {
    QByteArray b(kBytes, '\0');
    for (qint32 i = 0; i < kBytes; ++i) b[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xff);
    return b;
}

bool prepared(benchmark::State& state) {
    if (!server().started()) {
        state.SkipWithError(server().startError().toUtf8().constData());
        return false;
    }
    return true;
}

bool sameAsServed(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.size() == kBytes;
}

void BM_CurlTool(benchmark::State& state) {
    if (!prepared(state)) return;
    const QString out = work().filePath(QStringLiteral("curl.bin"));
    for (auto _ : state) {
        QProcess curl;
        curl.start(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"),
             server().certificateFile(), QStringLiteral("-u"),
             server().user() + QLatin1Char(':') + server().password(), QStringLiteral("-o"), out,
             QStringLiteral("ftp://127.0.0.1:%1/%2").arg(server().port()).arg(kRemote)});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0 || !sameAsServed(out)) {
            state.SkipWithError(curl.readAllStandardError().constData());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// As the update window drives it: active mode asked for, TLS required, a progress event per
// chunk.
void BM_FtpObjectDownload(benchmark::State& state) {
    if (!prepared(state)) return;
    cFTP ftp;
    ftp.SetModeActive();
    ftp.SetTransferBinary();
    ftp.SetRequireTls(true);
    ftp.SetTrustedCertificates(server().certificateFile());
    qint64 events = 0;
    QObject::connect(&ftp, &cFTP::FileTransferProgress, [&events](qint32, qint32) { ++events; });
    for (auto _ : state) {
        if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), server().user(), server().password(),
                                static_cast<qint16>(server().port()))) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        QString local = work().filePath(QStringLiteral("ours.bin"));
        QString remote = QLatin1Char('/') + kRemote;
        if (!ftp.FTPDownloadFile(local, remote) || !sameAsServed(local)) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        ftp.CloseConnection();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["events"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}

// The window checks, then downloads with "Just Download" ticked; the box at the end is answered.
void BM_UpdateWindowDownload(benchmark::State& state) {
    if (!prepared(state)) return;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(work().path());
    for (auto _ : state) {
        platform::ui::MsgBoxScript boxes;
        FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), server().password());
        w->Command1_Click();
        w->findChild<QCheckBox*>(QStringLiteral("ChkDownloadOnly"))->setChecked(true);
        w->Command2_Click();
        const bool ok = sameAsServed(work().filePath(QStringLiteral("Updates/Setup.bin")));
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ok || boxes.prompts().isEmpty() ||
            !boxes.prompts().back().startsWith(QStringLiteral("Download Complete"))) {
            state.SkipWithError(boxes.prompts().join(QLatin1Char('|')).toUtf8().constData());
            break;
        }
    }
    QDir::setCurrent(saved);
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The machine's other load moves a single run a lot: the figures are means of three.
BENCHMARK(BM_CurlTool)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FtpObjectDownload)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateWindowDownload)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void setUp() {
    server().put(kRemote, content());
    server().put(QStringLiteral("updates/Update.inf"),
                 QByteArrayLiteral("[Version]\r\nVersion=999.0.0\r\nDownloadSite=127.0.0.1\r\n"
                                   "DownloadPath=/pub\r\nDownloadFile=Setup.bin\r\n"
                                   "CloseProgramBeforeUpdate=No\r\n"));
    QFile ini(work().filePath(QStringLiteral("UpdateSettings.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(server().port()).toUtf8());
    const QString app = QStringLiteral("SMSOrlimar"), section = QStringLiteral("Update");
    platform::settings::SaveSetting(app, section, QStringLiteral("TrustedCertificates"),
                                    server().certificateFile());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's settings and folders are the run's, not the user's.
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "cache", "runtime"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("ORLIMAR_SECRETS", "file");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    setUp();
    bench::RunWithComparisons(
        &argc, argv,
        {{"20 MB over FTPS, curl tool vs FTP object", "BM_CurlTool", "BM_FtpObjectDownload"},
         {"20 MB over FTPS, curl tool vs update window", "BM_CurlTool",
          "BM_UpdateWindowDownload"}});
    return 0;
}
