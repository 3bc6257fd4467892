// Update downloads of 100 MB and 400 MB over TLS in one run, from two real FTPS servers on
// 127.0.0.1: the distribution's ProFTPD (whose TLS is slower than the client, so it hides the
// client's cost) and vsftpd, unpacked from its package (see testpeers/ftp/vsftpdserver.h). Against
// each: the curl tool fetching the file, the FTP object's chunked download with its event per
// 255-byte chunk, and the update window's progress on every chunk. Each benchmark also gives its
// processor time
// ("cpu_ms": this process's, or the curl tool's). The update window's run also gives how much
// more memory its download took at its peak than its check alone ("peak_over_check_mb").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/meanreporter.h"
#include "client/shell/FrmUpdate.h"
#include "platform/ftp/cFTP.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/ftp/ftpsserver.h"
#include "testpeers/ftp/vsftpdserver.h"

namespace {

// The sizes measured, in millions of bytes; each is served as "pub/Setup<size>.bin".
constexpr int kSizes[] = {100, 400};

qint64 bytesOf(int size) { return static_cast<qint64>(size) * 1000 * 1000; }
QString remoteOf(int size) { return QStringLiteral("pub/Setup%1.bin").arg(size); }

QTemporaryDir& work() {
    static QTemporaryDir d;
    return d;
}

// Written a block at a time, so that the run holds no copy of the file while it measures.
bool writeContent(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < bytes; at += block.size()) {
        const qint64 n = std::min<qint64>(block.size(), bytes - at);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 k = at + i;
            block[i] = static_cast<char>((k * 131 + (k >> 9)) & 0xff);
        }
        if (f.write(block.constData(), n) != n) return false;
    }
    return true;
}

// The process's peak resident memory since the last resetPeak(), in bytes.
double peakBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return -1;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Who serves the file, and how to log in.
struct Peer {
    bool started = false;
    QString error;
    quint16 port = 0;
    QString user;
    QString password;
    QString caFile;
    QString root;  // the served folder
};

Peer proftpd;
Peer vsftpd;

double cpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool prepared(benchmark::State& state, const Peer& peer) {
    if (!peer.started) {
        state.SkipWithError(peer.error.toUtf8().constData());
        return false;
    }
    return true;
}

bool sameAsServed(const QString& path, const benchmark::State& state) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.size() == bytesOf(static_cast<int>(state.range(0)));
}

void reportCpu(benchmark::State& state, double seconds) {
    state.counters["cpu_ms"] = seconds * 1e3 / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytesOf(static_cast<int>(state.range(0))));
}

void BM_CurlTool(benchmark::State& state, const Peer* peer) {
    if (!prepared(state, *peer)) return;
    const QString out = work().filePath(QStringLiteral("curl.bin"));
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"),
                    peer->caFile, QStringLiteral("-u"),
                    peer->user + QLatin1Char(':') + peer->password, QStringLiteral("-o"), out,
                    QStringLiteral("ftp://127.0.0.1:%1/%2")
                        .arg(peer->port)
                        .arg(remoteOf(static_cast<int>(state.range(0))))});
        if (!curl.waitForFinished(300000) || curl.exitCode() != 0 || !sameAsServed(out, state)) {
            state.SkipWithError(curl.readAllStandardError().constData());
            return;
        }
    }
    reportCpu(state, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
}

// As the update window drives it: active mode asked for, TLS required, a progress event per
// chunk; with `window`, the update window's progress handler takes every event.
void download(benchmark::State& state, const Peer& peer, FrmUpdate* window) {
    cFTP ftp;
    ftp.SetModeActive();
    ftp.SetTransferBinary();
    ftp.SetRequireTls(true);
    ftp.SetTrustedCertificates(peer.caFile);
    qint64 events = 0;
    QObject::connect(&ftp, &cFTP::FileTransferProgress, [&events](qint32, qint32) { ++events; });
    if (window)
        QObject::connect(&ftp, &cFTP::FileTransferProgress, window,
                         &FrmUpdate::mFTP_FileTransferProgress);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), peer.user, peer.password,
                                static_cast<qint16>(peer.port))) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        QString local = work().filePath(QStringLiteral("ours.bin"));
        // Below the login folder: vsftpd run without privilege serves the whole file system
        // from "/" and starts its anonymous user in the folder it serves.
        QString remote = remoteOf(static_cast<int>(state.range(0)));
        if (!ftp.FTPDownloadFile(local, remote) || !sameAsServed(local, state)) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        ftp.CloseConnection();
    }
    reportCpu(state, cpuSeconds(RUSAGE_SELF) - cpuBefore);
    state.counters["events"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BM_FtpObjectDownload(benchmark::State& state, const Peer* peer) {
    if (prepared(state, *peer)) download(state, *peer, nullptr);
}

// The FTP object with the update window shown and its progress handler on every chunk: the
// window's own download logs in with the account's name, which vsftpd cannot take.
void BM_WindowProgress(benchmark::State& state, const Peer* peer) {
    if (!prepared(state, *peer)) return;
    FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), peer->password);
    download(state, *peer, w);
    platform::ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window checks, then downloads with "Just Download" ticked; the box at the end is answered.
void BM_UpdateWindowDownload(benchmark::State& state, const Peer* peer) {
    if (!prepared(state, *peer)) return;
    const int size = static_cast<int>(state.range(0));
    QDir().mkpath(peer->root + QStringLiteral("/updates"));
    QFile inf(peer->root + QStringLiteral("/updates/Update.inf"));
    if (!inf.open(QIODevice::WriteOnly) ||
        inf.write(QStringLiteral("[Version]\r\nVersion=999.0.0\r\nDownloadSite=127.0.0.1\r\n"
                                 "DownloadPath=/pub\r\nDownloadFile=Setup%1.bin\r\n"
                                 "CloseProgramBeforeUpdate=No\r\n")
                      .arg(size)
                      .toUtf8()) < 0) {
        state.SkipWithError("Update.inf could not be written");
        return;
    }
    inf.close();
    const QString saved = QDir::currentPath();
    QDir::setCurrent(work().path());
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    double overCheck = 0;
    for (auto _ : state) {
        platform::ui::MsgBoxScript boxes;
        FrmUpdate* w = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), peer->password);
        resetPeak();
        w->Command1_Click();
        const double check = peakBytes();
        w->findChild<QCheckBox*>(QStringLiteral("ChkDownloadOnly"))->setChecked(true);
        resetPeak();
        w->Command2_Click();
        overCheck += peakBytes() - check;
        const bool ok =
            sameAsServed(work().filePath(QStringLiteral("Updates/Setup%1.bin").arg(size)), state);
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ok || boxes.prompts().isEmpty() ||
            !boxes.prompts().back().startsWith(QStringLiteral("Download Complete"))) {
            state.SkipWithError(boxes.prompts().join(QLatin1Char('|')).toUtf8().constData());
            break;
        }
    }
    reportCpu(state, cpuSeconds(RUSAGE_SELF) - cpuBefore);
    state.counters["peak_over_check_mb"] =
        overCheck / (1024.0 * 1024.0) / static_cast<double>(state.iterations());
    QDir::setCurrent(saved);
}

// The machine's other load moves a single run a lot: the figures are means of three.
#define ORLIMAR_FTPS_BENCH(fn, server, iterations) \
    BENCHMARK_CAPTURE(fn, server, &server)         \
        ->Arg(kSizes[0])                           \
        ->Arg(kSizes[1])                           \
        ->Unit(benchmark::kMillisecond)            \
        ->UseRealTime()                            \
        ->Iterations(iterations)                   \
        ->Repetitions(3)                           \
        ->ReportAggregatesOnly(true)

ORLIMAR_FTPS_BENCH(BM_CurlTool, proftpd, 1);
ORLIMAR_FTPS_BENCH(BM_FtpObjectDownload, proftpd, 1);
ORLIMAR_FTPS_BENCH(BM_UpdateWindowDownload, proftpd, 1);
ORLIMAR_FTPS_BENCH(BM_CurlTool, vsftpd, 1);
ORLIMAR_FTPS_BENCH(BM_FtpObjectDownload, vsftpd, 1);
ORLIMAR_FTPS_BENCH(BM_WindowProgress, vsftpd, 1);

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

    ftppeer::FtpsServer pro;
    proftpd = Peer{pro.started(),  pro.startError(),      pro.port(), pro.user(),
                   pro.password(), pro.certificateFile(), pro.root()};
    for (const int size : kSizes)
        if (!writeContent(pro.root() + QLatin1Char('/') + remoteOf(size), bytesOf(size)))
            proftpd.started = false;
    QFile ini(work().filePath(QStringLiteral("UpdateSettings.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(pro.port()).toUtf8());
    ini.close();
    platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("Update"),
                                    QStringLiteral("TrustedCertificates"), pro.certificateFile());

    ftppeer::VsftpdServer vs;
    vsftpd = Peer{vs.started(),
                  vs.startError(),
                  vs.port(),
                  ftppeer::VsftpdServer::user(),
                  ftppeer::VsftpdServer::password(),
                  ftppeer::VsftpdServer::certificateFile(),
                  vs.root()};
    for (const int size : kSizes)
        if (!writeContent(vs.root() + QLatin1Char('/') + remoteOf(size), bytesOf(size)))
            vsftpd.started = false;

    bench::RunWithComparisons(&argc, argv,
                              {{"FTPS from ProFTPD, curl tool vs FTP object, MB",
                                "BM_CurlTool/proftpd", "BM_FtpObjectDownload/proftpd"},
                               {"FTPS from ProFTPD, curl tool vs update window, MB",
                                "BM_CurlTool/proftpd", "BM_UpdateWindowDownload/proftpd"},
                               {"FTPS from vsftpd, curl tool vs FTP object, MB",
                                "BM_CurlTool/vsftpd", "BM_FtpObjectDownload/vsftpd"},
                               {"FTPS from vsftpd, curl tool vs FTP object and window progress, MB",
                                "BM_CurlTool/vsftpd", "BM_WindowProgress/vsftpd"}});
    return 0;
}
