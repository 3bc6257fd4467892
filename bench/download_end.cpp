// How long the window's thread stops at the end of a 100 MB update download, when the file is
// synced to disk and given its name, and over the whole download with the update window's
// progress on every chunk. Beside them, in the same run, the same sync done on the window's
// thread (as a download once did it). The window's thread runs a 1 ms timer; the longest gap
// between its ticks is the longest the window could not repaint ("stall_ms").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "bench/fiveyears.h"
#include "client/shell/FrmUpdate.h"
#include "platform/base/privatefiles.h"
#include "platform/ftp/cFTP.h"
#include "platform/ui/forms.h"
#include "testpeers/ftp/ftppeer.h"

namespace {

constexpr qint32 kBytes = 100 * 1000 * 1000;

QTemporaryDir& work() {
    static QTemporaryDir d;
    return d;
}

ftppeer::FtpServer* server = nullptr;

// The longest gap between ticks of a timer on this thread while it runs.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            if (measuring_) longest_ = std::max(longest_, since_.nsecsElapsed());
            since_.start();
        });
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.start(1);
    }
    void begin() {
        measuring_ = true;
        since_.start();
    }
    double endMs() {
        QCoreApplication::processEvents();  // the tick after the last stall
        measuring_ = false;
        const double ms = static_cast<double>(longest_) / 1e6;
        longest_ = 0;
        return ms;
    }

private:
    QTimer tick_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
    bool measuring_ = false;
};

// The download as the update window makes it; the meter runs from the last chunk on.
void BM_DownloadEnd(benchmark::State& state) {
    cFTP ftp;
    ftp.SetTransferBinary();
    StallMeter meter;
    double stalls = 0;
    QObject::connect(&ftp, &cFTP::FileTransferProgress, [&](qint32 c, qint32 total) {
        if (total - c < cFTP::ChunkSize) meter.begin();
    });
    for (auto _ : state) {
        if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), server->user(), server->password(),
                                static_cast<qint16>(server->port()))) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        QString local = work().filePath(QStringLiteral("Updates/Setup.bin"));
        QString remote = QStringLiteral("/pub/Setup.bin");
        if (!ftp.FTPDownloadFile(local, remote) || QFile(local).size() != kBytes) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            return;
        }
        stalls += meter.endMs();
        ftp.CloseConnection();
    }
    state.counters["stall_ms"] = stalls / static_cast<double>(state.iterations());
}

// The reference: the same file's sync and rename on the window's thread.
void BM_SyncOnWindowThread(benchmark::State& state) {
    const QByteArray block(1 << 20, 'u');
    StallMeter meter;
    double stalls = 0;
    for (auto _ : state) {
        platform::files::ReplacingFile out(work().filePath(QStringLiteral("Updates/Ref.bin")),
                                           true);
        if (!out.open()) {
            state.SkipWithError(out.errorString().toUtf8().constData());
            return;
        }
        for (qint64 left = kBytes; left > 0; left -= block.size())
            out.write(block.constData(), std::min<qint64>(left, block.size()));
        meter.begin();
        if (!out.commit()) {
            state.SkipWithError(out.errorString().toUtf8().constData());
            return;
        }
        stalls += meter.endMs();
    }
    state.counters["stall_ms"] = stalls / static_cast<double>(state.iterations());
}

// The whole download as the update window makes it, its progress handler on every chunk; the
// meter runs from the request of the file's size to the download's end.
void BM_WholeDownload(benchmark::State& state) {
    cFTP ftp;
    ftp.SetTransferBinary();
    FrmUpdate* window = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), QStringLiteral("x"));
    QObject::connect(&ftp, &cFTP::FileTransferProgress, window,
                     &FrmUpdate::mFTP_FileTransferProgress);
    StallMeter meter;
    double stalls = 0;
    for (auto _ : state) {
        if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), server->user(), server->password(),
                                static_cast<qint16>(server->port()))) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            break;
        }
        QString local = work().filePath(QStringLiteral("Updates/Setup.bin"));
        QString remote = QStringLiteral("/pub/Setup.bin");
        meter.begin();
        if (!ftp.FTPDownloadFile(local, remote) || QFile(local).size() != kBytes) {
            state.SkipWithError(ftp.GetLastErrorMessage().toUtf8().constData());
            break;
        }
        stalls += meter.endMs();
        ftp.CloseConnection();
    }
    state.counters["stall_ms"] = stalls / static_cast<double>(state.iterations());
    platform::ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_SyncOnWindowThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WholeDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's settings and folders are the run's, not the user's.
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    qputenv("ORLIMAR_SECRETS", "file");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    QDir(work().path()).mkpath(QStringLiteral("Updates"));
    QFile::setPermissions(work().filePath(QStringLiteral("Updates")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ftppeer::FtpServer peer;
    if (!peer.started()) return 1;
    QByteArray bytes(kBytes, '\0');
    for (qint32 i = 0; i < kBytes; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xff);
    peer.put(QStringLiteral("pub/Setup.bin"), bytes);
    server = &peer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
