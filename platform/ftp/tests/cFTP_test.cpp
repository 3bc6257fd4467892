// cFTP against a real FTP server on 127.0.0.1.
#include "platform/ftp/cFTP.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/events.h"
#include "platform/ftp/curlapi.h"
#include "platform/testsupport/mapped.h"
#include "testpeers/ftp/ftppeer.h"
#include "testpeers/ftp/ftpsserver.h"
#include "testpeers/ftp/vsftpdserver.h"

namespace {

using Progress = std::vector<std::pair<qint32, qint32>>;

QByteArray bytesOf(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return b;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class FtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ftppeer::FtpServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server_->started());
        ftp.SetTransferBinary();
        QObject::connect(&ftp, &cFTP::FileTransferProgress,
                         [this](qint32 c, qint32 t) { events.emplace_back(c, t); });
    }
    bool connect() {
        return ftp.OpenConnection(QStringLiteral("127.0.0.1"), server_->user(), server_->password(),
                                  static_cast<qint16>(server_->port()));
    }
    QString local(const QString& name) const { return dir.filePath(name); }
    bool openTo(const ftppeer::FtpServer& server) {
        return ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                  static_cast<qint16>(server.port()));
    }
    // A server of the test's own, with this test's object logged in to it.
    std::unique_ptr<ftppeer::FtpServer> loggedInTo(const ftppeer::Options& o) {
        auto server = std::make_unique<ftppeer::FtpServer>(o);
        if (!server->started()) {
            ADD_FAILURE() << "the FTP server did not start";
            return nullptr;
        }
        if (!openTo(*server)) {
            ADD_FAILURE() << ftp.GetLastErrorMessage().toStdString();
            return nullptr;
        }
        return server;
    }
    // One that answers every SIZE with `sizeReply` ("" the truth) and serves `bytes` under
    // `path`.
    std::unique_ptr<ftppeer::FtpServer> serverSaying(const char* sizeReply, const QString& path,
                                                     const QByteArray& bytes) {
        ftppeer::Options o;
        o.sizeReply = QLatin1String(sizeReply);
        auto server = loggedInTo(o);
        if (server) server->put(path, bytes);
        return server;
    }

    static std::unique_ptr<ftppeer::FtpServer> server_;
    QTemporaryDir dir;
    cFTP ftp;
    Progress events;
};
std::unique_ptr<ftppeer::FtpServer> FtpTest::server_;

struct DownloadCase {
    const char* name;
    int size;  // -1: no such file
    bool ok;
    Progress events;
};

class FtpDownload : public FtpTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(FtpDownload, ReportsProgressPerWholeChunkAndOnceAtTheEnd) {
    const DownloadCase& c = GetParam();
    const QString remote = QStringLiteral("dl/") + QLatin1String(c.name);
    if (c.size >= 0) server_->put(remote, bytesOf(c.size));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QString l = local(QStringLiteral("out.bin"));
    QString r = QStringLiteral("/") + remote;
    EXPECT_EQ(ftp.FTPDownloadFile(l, r), c.ok);
    EXPECT_EQ(events, c.events);
    if (c.ok) {
        EXPECT_EQ(readFile(l), bytesOf(c.size));
    } else {
        EXPECT_FALSE(QFile::exists(l));
        // Named for what it is: an empty file, or the server's own reason for giving no size.
        EXPECT_EQ(ftp.GetLastErrorMessage(),
                  c.size == 0
                      ? QStringLiteral("\"%1\" on the server is empty, so there is nothing to "
                                       "download.")
                            .arg(r)
                      : QStringLiteral("\"%1\" could not be downloaded. The server answered: 550 "
                                       "%1 is not retrievable.")
                            .arg(r));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FtpDownload,
    ::testing::Values(DownloadCase{"f300", 300, true, {{255, 300}, {300, 300}}},
                      DownloadCase{"f510", 510, true, {{255, 510}, {510, 510}, {510, 510}}},
                      DownloadCase{"f100", 100, true, {{100, 100}}},
                      DownloadCase{"f0", 0, false, {}}, DownloadCase{"missing", -1, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpTest, DownloadTrimsBlanksAndHandsTheNamesBack) {
    server_->put(QStringLiteral("trim.bin"), bytesOf(40));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QString l = QStringLiteral("  ") + local(QStringLiteral("t.bin")) + QStringLiteral(" ");
    QString r = QStringLiteral(" /trim.bin  ");
    ASSERT_TRUE(ftp.FTPDownloadFile(l, r)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(l, local(QStringLiteral("t.bin")));
    EXPECT_EQ(r, QStringLiteral("/trim.bin"));
}

TEST_F(FtpTest, DownloadOverALongerFileLeavesNoStaleBytes) {
    server_->put(QStringLiteral("short.bin"), bytesOf(300));
    const QString l = local(QStringLiteral("old.bin"));
    writeFile(l, QByteArray(1000, 'x'));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QString ll = l, r = QStringLiteral("short.bin");
    ASSERT_TRUE(ftp.FTPDownloadFile(ll, r)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(l), bytesOf(300));
}

TEST_F(FtpTest, StopMidTransferFailsTheNextReadAndKeepsTheOldFile) {
    server_->put(QStringLiteral("big.bin"), bytesOf(255 * 40));
    const QString l = local(QStringLiteral("keep.bin"));
    writeFile(l, QByteArray("previous"));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QObject::connect(&ftp, &cFTP::FileTransferProgress, [this](qint32 c, qint32) {
        if (c == 255 * 3) ftp.CloseConnection();
    });
    QString ll = l, r = QStringLiteral("big.bin");
    EXPECT_FALSE(ftp.FTPDownloadFile(ll, r));
    ASSERT_FALSE(events.empty()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(events.back(), std::make_pair(255 * 3, 255 * 40));
    EXPECT_TRUE(
        ftp.GetLastErrorMessage().startsWith(QStringLiteral("InternetReadFile error code: ")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(l), QByteArray("previous"));
    EXPECT_FALSE(ftp.isConnected());
    // The closed connection is gone; a new one works.
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("/big.bin")), 255 * 40);
}

// However long the window takes over a chunk, the download reads no further ahead than its
// read-ahead: the server cannot finish sending a file much larger than the connection's
// buffers, and no more than the read-ahead is kept beyond what the window has counted off.
TEST_F(FtpTest, ASlowWindowHoldsTheDownloadToItsReadAhead) {
    ftppeer::Options o;
    const auto server = loggedInTo(o);
    ASSERT_TRUE(server);
    constexpr int Size = 48 * 1024 * 1024;
    server->put(QStringLiteral("big.bin"), bytesOf(Size));
    constexpr qint64 ReadAhead = 256 * 1024;
    bool sentWhileHeld = true;
    qint64 keptWhileHeld = -1;
    QObject::connect(&ftp, &cFTP::FileTransferProgress, [&](qint32 c, qint32) {
        if (c != cFTP::ChunkSize) return;
        // The window's thread is busy elsewhere for a while, running no events.
        const QDeadlineTimer held(1500);
        while (server->filesSentWhole() == 0 && !held.hasExpired()) QThread::msleep(20);
        sentWhileHeld = server->filesSentWhole() > 0;
        qint64 kept = 0;
        for (const QFileInfo& f :
             QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            kept += f.size();
        keptWhileHeld = kept;
    });
    QString l = local(QStringLiteral("big.bin")), r = QStringLiteral("/big.bin");
    ASSERT_TRUE(ftp.FTPDownloadFile(l, r)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_FALSE(sentWhileHeld);
    EXPECT_GE(keptWhileHeld, 0);
    EXPECT_LE(keptWhileHeld, cFTP::ChunkSize + ReadAhead);
    EXPECT_EQ(readFile(l), bytesOf(Size));
}

struct EndCase {
    const char* name;
    const char* retrEnd;  // how the server ends the transfer (ftppeer::Options::retrEnd)
    int replyTimeoutMs;
    bool stopWhenAwaiting;
    bool ok;
    const char* error;  // a part of the error text; "" when it succeeds
    bool awaited;       // the reply is awaited long enough for the object to say so
};

class DownloadEnd : public FtpTest, public ::testing::WithParamInterface<EndCase> {};

// A download is complete only once the server confirms it after the last byte: a refusal
// fails it, and so does a confirmation that does not come in time; events run meanwhile.
TEST_P(DownloadEnd, OnlyAConfirmedTransferReplacesTheFile) {
    const EndCase& c = GetParam();
    ftppeer::Options o;
    o.retrEnd = QLatin1String(c.retrEnd);
    const auto server = loggedInTo(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("Setup.bin"), bytesOf(255 * 4 + 10));
    ftp.SetServerReplyTimeout(c.replyTimeoutMs);
    const QString l = local(QStringLiteral("Setup.bin"));
    writeFile(l, "previous");
    bool awaited = false;
    int ticksWhileAwaited = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksWhileAwaited += awaited ? 1 : 0; });
    tick.start(20);
    QObject::connect(&ftp, &cFTP::AwaitingServerReply, [&] {
        EXPECT_EQ(events.back(), std::make_pair(255 * 4, 255 * 4 + 10));  // every chunk shown
        awaited = true;
        if (c.stopWhenAwaiting) ftp.CloseConnection();
    });
    QString ll = l, r = QStringLiteral("/Setup.bin");
    EXPECT_EQ(ftp.FTPDownloadFile(ll, r), c.ok);
    EXPECT_EQ(readFile(l), c.ok ? bytesOf(255 * 4 + 10) : QByteArray("previous"));
    if (c.ok) {
        EXPECT_EQ(events.back(), std::make_pair(255 * 4 + 10, 255 * 4 + 10));
    } else {
        EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QLatin1String(c.error)))
            << ftp.GetLastErrorMessage().toStdString();
    }
    // The window's events ran while the server was awaited.
    if (c.awaited) {
        EXPECT_TRUE(awaited);
        EXPECT_GE(ticksWhileAwaited, 3);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Setup.bin")});  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadEnd,
    ::testing::Values(
        EndCase{"Refused", "426", 30000, false, false, "426 Connection closed; transfer aborted.",
                false},
        EndCase{"HeldOpen", "hold", 1500, false, false,
                "InternetReadFile2 error code: 28 Message: \"/Setup.bin\" arrived whole, but the "
                "server did not confirm its transfer within 1.5 seconds; it was not saved.",
                true},
        EndCase{"HeldOpenAfterConfirming", "hold226", 1500, false, false,
                "InternetReadFile2 error code: 28 Message: \"/Setup.bin\" arrived whole and the "
                "server answered \"226 Transfer complete.\", but it kept the data connection "
                "open for 1.5 seconds; it was not saved.",
                true},
        EndCase{"NeverAnswered", "silent", 1500, false, false,
                "did not confirm its transfer within 1.5 seconds", true},
        EndCase{"StoppedWhileAwaited", "silent", 30000, true, false,
                "InternetReadFile2 error code: 42 Message: The transfer was stopped.", true},
        EndCase{"AnsweredLate", "late:1.5", 30000, false, true, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpTest, ASingleCallDownloadTheServerRefusesAtItsEndIsNotSaved) {
    ftppeer::Options o;
    o.retrEnd = QStringLiteral("426");
    const auto server = loggedInTo(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("Setup.bin.manifest"), bytesOf(100));
    const QString l = local(QStringLiteral("Setup.bin.manifest"));
    EXPECT_FALSE(ftp.SimpleFTPGetFile(l, QStringLiteral("/Setup.bin.manifest")));
    EXPECT_EQ(ftp.GetLastErrorMessage(),
              QStringLiteral("426 Connection closed; transfer aborted."));
    EXPECT_FALSE(QFile::exists(l));
}

enum class Call { Chunked, Single };

bool fetch(cFTP& ftp, Call call, const QString& local, const QString& remote, qint64 limit = -1) {
    QString l = local, r = remote;
    return call == Call::Chunked ? ftp.FTPDownloadFile(l, r, limit)
                                 : ftp.SimpleFTPGetFile(local, remote, limit);
}

// The local file cannot take what arrives (the disk is full; here a file size limit): the
// download fails with the file's own error, the transfer ends, and nothing is left behind.
TEST_F(FtpTest, ALocalFileThatCannotTakeTheBytesFailsTheDownloadAndLeavesNothing) {
    server_->put(QStringLiteral("large.bin"), bytesOf(600 * 1024));
    for (const Call call : {Call::Chunked, Call::Single}) {
        SCOPED_TRACE(call == Call::Chunked ? "chunked" : "single call");
        ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
        const QString l = local(QStringLiteral("large.bin"));
        writeFile(l, "previous");
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 128 * 1024;
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = fetch(ftp, call, l, QStringLiteral("/large.bin"));
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QLatin1String(
            call == Call::Chunked ? "WriteFile error code: " : "SimpleFtpGetFile error code: ")))
            << ftp.GetLastErrorMessage().toStdString();
        EXPECT_EQ(readFile(l), QByteArray("previous"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("large.bin")});
        ftp.CloseConnection();
    }
}

struct LinkCase {
    const char* name;
    Call call;
    bool toFolder;  // the name is a folder rather than a link to the user's file
};

class DownloadOntoALink : public FtpTest, public ::testing::WithParamInterface<LinkCase> {};

// What a name in the download folder points at is never written: a link there, or a folder, is
// refused before anything is fetched, and what it points at stays as it was.
TEST_P(DownloadOntoALink, IsRefusedAndWhatItPointsAtStays) {
    const LinkCase& c = GetParam();
    server_->put(QStringLiteral("Setup.bin"), bytesOf(600));
    const QString mine = local(QStringLiteral("SMSLog.MDB"));
    writeFile(mine, "the user's database");
    QDir(dir.path()).mkpath(QStringLiteral("Updates"));
    // Downloads go only into a private folder, as the download folder is.
    ::chmod(QFile::encodeName(local(QStringLiteral("Updates"))).constData(), 0700);
    const QString target = local(QStringLiteral("Updates/Setup.bin"));
    if (c.toFolder)
        ASSERT_TRUE(QDir().mkpath(target));
    else
        ASSERT_TRUE(QFile::link(QStringLiteral("../SMSLog.MDB"), target));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    const int before = static_cast<int>(server_->commands().size());
    EXPECT_FALSE(fetch(ftp, c.call, target, QStringLiteral("/Setup.bin")));
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(
        QStringLiteral("%1 was not replaced: %2")
            .arg(target,
                 c.toFolder ? QStringLiteral("it is a folder") : QStringLiteral("it is a link"))))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QStringLiteral("move \"Setup.bin\" out of")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(server_->commands().mid(before).filter(QStringLiteral(" RETR ")).isEmpty());
    EXPECT_EQ(readFile(mine), QByteArray("the user's database"));
    EXPECT_EQ(QFileInfo(target).isSymLink(), !c.toFolder);
    EXPECT_EQ(QDir(local(QStringLiteral("Updates")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Setup.bin")});  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadOntoALink,
                         ::testing::Values(LinkCase{"ChunkedOntoALink", Call::Chunked, false},
                                           LinkCase{"SingleOntoALink", Call::Single, false},
                                           LinkCase{"ChunkedOntoAFolder", Call::Chunked, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpTest, ADownloadDoesNotReplaceAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
    server_->put(QStringLiteral("Setup.bin"), bytesOf(600));
    const QString theirs = local(QStringLiteral("Setup.bin"));
    writeFile(theirs, "planted");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_FALSE(fetch(ftp, Call::Chunked, theirs, QStringLiteral("/Setup.bin")));
    // Whose it is, and whom to ask.
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QStringLiteral("it belongs to another user")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QStringLiteral("to move \"Setup.bin\" out of")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(theirs), QByteArray("planted"));
}

struct LimitCase {
    const char* name;
    Call call;
    int size;               // of the file on the server
    const char* sizeReply;  // the server's reply to SIZE; "" the truth
    qint64 limit;
    int saved;         // bytes saved; -1 when refused
    bool fetched;      // whether the transfer began
    const char* text;  // the end of the error text
};

class DownloadLimit : public FtpTest, public ::testing::WithParamInterface<LimitCase> {};

// A file larger than the caller takes is refused: by the size the server gives before anything
// is fetched, and otherwise as soon as more bytes than that arrive.
TEST_P(DownloadLimit, RefusesAFileLargerThanTheLimit) {
    const LimitCase& c = GetParam();
    const auto server =
        serverSaying(c.sizeReply, QStringLiteral("pub/x.manifest"), bytesOf(c.size));
    ASSERT_TRUE(server);
    const QString l = local(QStringLiteral("x.manifest"));
    EXPECT_EQ(fetch(ftp, c.call, l, QStringLiteral("/pub/x.manifest"), c.limit), c.saved >= 0)
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(server->commands().filter(QStringLiteral(" RETR ")).isEmpty(), !c.fetched);
    if (c.saved >= 0) {
        EXPECT_EQ(readFile(l), bytesOf(c.saved));
        return;
    }
    EXPECT_FALSE(QFile::exists(l));
    EXPECT_TRUE(ftp.GetLastErrorMessage().endsWith(QLatin1String(c.text)))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QStringLiteral(" error code: 63 ")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{})
        << "no temporary file left";
}

const char* const kBySize =
    "\"/pub/x.manifest\" on the server is 4097 bytes, more than the 4096 bytes such a file may "
    "have; it was not downloaded.";
const char* const kByBytes =
    "\"/pub/x.manifest\" on the server is larger than the 4096 bytes such a file may have; it "
    "was not downloaded.";

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadLimit,
    ::testing::Values(
        LimitCase{"ChunkedAtTheLimit", Call::Chunked, 4096, "", 4096, 4096, true, ""},
        LimitCase{"ChunkedByItsSize", Call::Chunked, 4097, "", 4096, -1, false, kBySize},
        LimitCase{"SingleAtTheLimit", Call::Single, 4096, "", 4096, 4096, true, ""},
        LimitCase{"SingleBySize", Call::Single, 3000000, "", 4096, -1, false, kByBytes},
        LimitCase{"SingleWithoutASize", Call::Single, 3000000, "502 Not implemented.", 4096, -1,
                  true, kByBytes},
        LimitCase{"SingleWithoutALimit", Call::Single, 300000, "502 Not implemented.", -1, 300000,
                  true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct MismatchCase {
    const char* name;
    int size;               // of the file on the server
    const char* sizeReply;  // what the server says instead
    qint64 limit;
    bool passive;
    int code;
    const char* text;  // the end of the error text
};

class SizeMismatch : public FtpTest, public ::testing::WithParamInterface<MismatchCase> {};

// A server whose size does not match what it sends, either way: the download fails, and the
// file under its name keeps its bytes.
TEST_P(SizeMismatch, FailsTheDownloadAndKeepsTheOldFile) {
    const MismatchCase& c = GetParam();
    if (c.passive) ftp.SetModePassive();
    const auto server = serverSaying(c.sizeReply, QStringLiteral("pub/x.bin"), bytesOf(c.size));
    ASSERT_TRUE(server);
    const QString l = local(QStringLiteral("x.bin"));
    writeFile(l, "previous");
    EXPECT_FALSE(fetch(ftp, Call::Chunked, l, QStringLiteral("/pub/x.bin"), c.limit));
    const QString text = ftp.GetLastErrorMessage();
    EXPECT_TRUE(text.endsWith(QLatin1String(c.text))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" error code: %1 Message: ").arg(c.code)))
        << text.toStdString();
    EXPECT_EQ(readFile(l), QByteArray("previous"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("x.bin")});
    // The connection is still usable.
    EXPECT_TRUE(ftp.isConnected());
    EXPECT_GE(ftp.GetFTPFileSize(QStringLiteral("/pub/x.bin")), 0);
}

const char* const kLonger =
    "\"/pub/x.bin\" on the server sent more than the 300 bytes the server gave as its size; it "
    "was not saved.";

INSTANTIATE_TEST_SUITE_P(
    Table, SizeMismatch,
    ::testing::Values(
        MismatchCase{"Understated", 3000, "213 300", -1, false, 8, kLonger},
        MismatchCase{"UnderstatedUnderALimit", 3000000, "213 300", 4096, false, 8, kLonger},
        MismatchCase{"UnderstatedByAByte", 301, "213 300", -1, false, 8, kLonger},
        MismatchCase{"Overstated", 3000, "213 5000", -1, false, 18,
                     "\"/pub/x.bin\" on the server was given as 5000 bytes, but its transfer "
                     "ended after 3000; it was not saved."},
        MismatchCase{"OverstatedPassive", 3000, "213 3001", -1, true, 18,
                     "\"/pub/x.bin\" on the server was given as 3001 bytes, but its transfer "
                     "ended after 3000; it was not saved."}),
    [](const auto& info) { return std::string(info.param.name); });

struct UploadCase {
    const char* name;
    int size;
    Progress events;
};

class FtpUpload : public FtpTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(FtpUpload, SendsEveryByteWithProgressPerChunk) {
    const UploadCase& c = GetParam();
    QString l = local(QStringLiteral("up.bin"));
    writeFile(l, bytesOf(c.size));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QString r = QStringLiteral("/up/") + QLatin1String(c.name);
    ASSERT_TRUE(ftp.CreateFTPDirectory(QStringLiteral("/up")) || server_->exists("up"));
    ASSERT_TRUE(ftp.FTPUploadFile(l, r)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(server_->get(QStringLiteral("up/") + QLatin1String(c.name)), bytesOf(c.size));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FtpUpload,
    ::testing::Values(UploadCase{"u300", 300, {{255, 300}, {300, 300}}},
                      UploadCase{"u510", 510, {{255, 510}, {510, 510}, {510, 510}}},
                      UploadCase{"u100", 100, {{100, 100}}}, UploadCase{"u0", 0, {{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpTest, UploadToAFolderThatIsNotThereFailsOpeningTheRemoteFile) {
    QString l = local(QStringLiteral("up.bin"));
    writeFile(l, bytesOf(10));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    QString r = QStringLiteral("/no/such/folder/x.bin");
    EXPECT_FALSE(ftp.FTPUploadFile(l, r));
    // The server's refusal is the whole text.
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("550")))
        << ftp.GetLastErrorMessage().toStdString();
}

TEST_F(FtpTest, WrongPasswordGivesTheServersAnswer) {
    EXPECT_FALSE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server_->user(),
                                    QStringLiteral("wrong"), static_cast<qint16>(server_->port())));
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("530")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_FALSE(ftp.isConnected());
}

TEST_F(FtpTest, RefusedConnectionIsRecordedUnderInternetConnect) {
    // Nothing listens on port 1 of this machine.
    EXPECT_FALSE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), QStringLiteral("a"),
                                    QStringLiteral("b"), 1));
    EXPECT_TRUE(
        ftp.GetLastErrorMessage().startsWith(QStringLiteral("InternetConnect error code: 7 ")))
        << ftp.GetLastErrorMessage().toStdString();
}

TEST_F(FtpTest, CallsWithoutAConnectionFailWithTheirOperationName) {
    EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("x")), -2);
    EXPECT_TRUE(
        ftp.GetLastErrorMessage().startsWith(QStringLiteral("FtpFindFirstFile error code: ")));
    EXPECT_FALSE(ftp.DeleteFTPFile(QStringLiteral("x")));
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("DeleteFTPFile error code: ")));
    ftp.CloseConnection();  // nothing to close: nothing happens
}

TEST_F(FtpTest, FoldersFilesAndNamesOnTheServer) {
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(ftp.GetFTPDirectory(), QStringLiteral("/"));
    ASSERT_TRUE(ftp.CreateFTPDirectory(QStringLiteral("ops")));
    ASSERT_TRUE(ftp.SetFTPDirectory(QStringLiteral("ops")));
    EXPECT_EQ(ftp.GetFTPDirectory(), QStringLiteral("/ops"));

    const QString l = local(QStringLiteral("s.txt"));
    writeFile(l, "simple\n");
    ASSERT_TRUE(ftp.SimpleFTPPutFile(l, QStringLiteral("a.txt")));
    EXPECT_EQ(server_->get(QStringLiteral("ops/a.txt")), QByteArray("simple\n"));
    EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("a.txt")), 7);
    ASSERT_TRUE(ftp.RenameFTPFile(QStringLiteral("a.txt"), QStringLiteral("b.txt")));
    EXPECT_FALSE(server_->exists(QStringLiteral("ops/a.txt")));
    const QString back = local(QStringLiteral("back.txt"));
    ASSERT_TRUE(ftp.SimpleFTPGetFile(back, QStringLiteral("b.txt")));
    EXPECT_EQ(readFile(back), QByteArray("simple\n"));
    EXPECT_TRUE(events.empty());  // single calls report no progress

    ASSERT_TRUE(ftp.DeleteFTPFile(QStringLiteral("b.txt")));
    EXPECT_FALSE(server_->exists(QStringLiteral("ops/b.txt")));
    EXPECT_FALSE(ftp.DeleteFTPFile(QStringLiteral("b.txt")));
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("550")));

    ASSERT_TRUE(ftp.SetFTPDirectory(QStringLiteral("/")));
    ASSERT_TRUE(ftp.RemoveFTPDirectory(QStringLiteral("ops")));
    EXPECT_FALSE(server_->exists(QStringLiteral("ops")));
    EXPECT_FALSE(ftp.SetFTPDirectory(QStringLiteral("ops")));
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("550")));
    EXPECT_EQ(ftp.GetFTPDirectory(), QStringLiteral("/"));  // a failed change keeps the folder
}

TEST_F(FtpTest, SingleCallsKeepBlanksInNames) {
    server_->put(QStringLiteral(" spaced.txt"), "x");
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("/ spaced.txt")), 1);
    ASSERT_TRUE(ftp.SimpleFTPGetFile(local(QStringLiteral("s")), QStringLiteral("/ spaced.txt")));
    EXPECT_FALSE(ftp.SimpleFTPGetFile(local(QStringLiteral("s")), QStringLiteral("/spaced.txt")));
}

TEST_F(FtpTest, ModeChangesTakeEffectAtTheNextConnection) {
    server_->put(QStringLiteral("mode.bin"), bytesOf(600));
    for (bool passive : {false, true}) {
        if (passive)
            ftp.SetModePassive();
        else
            ftp.SetModeActive();
        ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
        const int before = static_cast<int>(server_->commands().size());
        QString l = local(QStringLiteral("m.bin")), r = QStringLiteral("mode.bin");
        ASSERT_TRUE(ftp.FTPDownloadFile(l, r)) << ftp.GetLastErrorMessage().toStdString();
        const QStringList cmds = server_->commands().mid(before);
        const bool sawPassive =
            cmds.filter(QRegularExpression(QStringLiteral(" (EPSV|PASV)$"))).size() > 0;
        const bool sawActive =
            cmds.filter(QRegularExpression(QStringLiteral(" (EPRT|PORT) "))).size() > 0;
        EXPECT_EQ(sawPassive, passive);
        EXPECT_EQ(sawActive, !passive);
    }
}

TEST_F(FtpTest, EveryTransferStatesItsType) {
    server_->put(QStringLiteral("lines.txt"), "one\ntwo\n");
    for (bool ascii : {true, false, true}) {
        if (ascii)
            ftp.SetTransferASCII();
        else
            ftp.SetTransferBinary();
        ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
        // A size asked for in between must not leave the server in the other type.
        EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("lines.txt")), 8);
        const int before = static_cast<int>(server_->commands().size());
        ASSERT_TRUE(
            ftp.SimpleFTPGetFile(local(QStringLiteral("l.txt")), QStringLiteral("lines.txt")));
        const QStringList cmds = server_->commands().mid(before);
        const qsizetype retr = cmds.indexOf(QRegularExpression(QStringLiteral(".* RETR .*")));
        ASSERT_GT(retr, 0);
        const QStringList types =
            cmds.mid(0, retr).filter(QRegularExpression(QStringLiteral(" TYPE [AI]$")));
        ASSERT_FALSE(types.isEmpty());
        EXPECT_TRUE(
            types.back().endsWith(ascii ? QStringLiteral("TYPE A") : QStringLiteral("TYPE I")))
            << cmds.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FtpTest, OpeningAgainReplacesTheConnection) {
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    ASSERT_TRUE(ftp.SetFTPDirectory(QStringLiteral("/")));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.isConnected());
    EXPECT_EQ(ftp.GetFTPDirectory(), QStringLiteral("/"));
}

// Only the control connection is tested under TLS: pyftpdlib's TLS data connections fail here
// with curl in both modes, the curl tool's own downloads included.
TEST(FtpTls, LogsInOverTlsWhenTheServerOffersIt) {
    ftppeer::Options o;
    o.tls = true;
    ftppeer::FtpServer server(o);
    ASSERT_TRUE(server.started());
    server.put(QStringLiteral("Update.inf"), bytesOf(700));
    cFTP ftp;
    ftp.SetTrustedCertificates(server.certificateFile());
    ASSERT_TRUE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                   static_cast<qint16>(server.port())))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("/Update.inf")), 700);
    const QStringList cmds = server.commands();
    ASSERT_FALSE(cmds.filter(QStringLiteral(" USER ")).isEmpty());
    for (const QString& c : cmds) {
        if (c.contains(QStringLiteral(" USER ")) || c.contains(QStringLiteral(" PASS ")) ||
            c.contains(QStringLiteral(" SIZE "))) {
            EXPECT_TRUE(c.startsWith(QStringLiteral("tls "))) << c.toStdString();
        }
    }
}

TEST(FtpTls, AnUntrustedCertificateSendsNoCredentials) {
    ftppeer::Options o;
    o.tls = true;
    ftppeer::FtpServer server(o);
    ASSERT_TRUE(server.started());
    cFTP ftp;
    EXPECT_FALSE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                    static_cast<qint16>(server.port())));
    EXPECT_TRUE(
        ftp.GetLastErrorMessage().startsWith(QStringLiteral("InternetConnect error code: ")));
    EXPECT_TRUE(server.commands().filter(QStringLiteral(" USER ")).isEmpty());
}

TEST(FtpTls, ARequiredTlsLoginGoesOnlyToAServerThatOffersIt) {
    for (const bool tls : {false, true}) {
        ftppeer::Options o;
        o.tls = tls;
        ftppeer::FtpServer server(o);
        ASSERT_TRUE(server.started());
        cFTP ftp;
        ftp.SetRequireTls(true);
        ftp.SetTrustedCertificates(server.certificateFile());
        EXPECT_EQ(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                     static_cast<qint16>(server.port())),
                  tls)
            << ftp.GetLastErrorMessage().toStdString();
        const QStringList logins = server.commands().filter(QStringLiteral(" USER "));
        if (!tls) {
            EXPECT_TRUE(logins.isEmpty());
            EXPECT_EQ(ftp.GetLastErrorMessage(),
                      QStringLiteral("InternetConnect error code: 64 Message: The server "
                                     "127.0.0.1 offers no encrypted (TLS) login, so your login "
                                     "was not sent."));
            EXPECT_FALSE(ftp.isConnected());
            continue;
        }
        ASSERT_FALSE(logins.isEmpty());
        for (const QString& c : logins)
            EXPECT_TRUE(c.startsWith(QStringLiteral("tls "))) << c.toStdString();
    }
}

// A real FTPS server (ProFTPD) that demands TLS for the login and every data connection, as
// update servers are set up.
class RealFtps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ftppeer::FtpsServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        const QString missing = ftppeer::FtpsServer::NotInstalled();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(server_->started()) << server_->startError().toStdString();
        // As the update window sets it up: active mode asked for, TLS required.
        ftp.SetModeActive();
        ftp.SetTransferBinary();
        ftp.SetRequireTls(true);
        ftp.SetTrustedCertificates(server_->certificateFile());
        QObject::connect(&ftp, &cFTP::FileTransferProgress,
                         [this](qint32 c, qint32 t) { events.emplace_back(c, t); });
        commandsBefore_ = server_->commands().size();
    }
    bool connect() {
        return ftp.OpenConnection(QStringLiteral("127.0.0.1"), server_->user(), server_->password(),
                                  static_cast<qint16>(server_->port()));
    }
    QStringList commands() const { return server_->commands().mid(commandsBefore_); }

    static std::unique_ptr<ftppeer::FtpsServer> server_;
    QTemporaryDir dir;
    cFTP ftp;
    Progress events;
    qsizetype commandsBefore_ = 0;
};
std::unique_ptr<ftppeer::FtpsServer> RealFtps::server_;

// The platform's libcurl cannot open active-mode data connections under TLS; TLS sessions take
// their data in passive mode instead, over TLS.
TEST_F(RealFtps, DownloadsOverTlsInPassiveMode) {
    server_->put(QStringLiteral("updates/Update.inf"), bytesOf(600));
    ASSERT_TRUE(connect()) << ftp.GetLastErrorMessage().toStdString();
    ASSERT_TRUE(ftp.SetFTPDirectory(QStringLiteral("/")));
    QString l = dir.filePath(QStringLiteral("Update.inf")),
            r = QStringLiteral("updates/Update.inf");
    ASSERT_TRUE(ftp.FTPDownloadFile(l, r)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(l), bytesOf(600));
    EXPECT_EQ(events, (Progress{{255, 600}, {510, 600}, {600, 600}}));
    const QStringList cmds = commands();
    EXPECT_FALSE(cmds.filter(QRegularExpression(QStringLiteral("^(EPSV|PASV)"))).isEmpty())
        << cmds.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(cmds.filter(QRegularExpression(QStringLiteral("^(EPRT|PORT) "))).isEmpty());
    EXPECT_FALSE(cmds.filter(QStringLiteral("PROT P")).isEmpty());
    // A second transfer on the same connection works as well.
    QString l2 = dir.filePath(QStringLiteral("again.bin"));
    server_->put(QStringLiteral("pub/Setup.bin"), bytesOf(70000));
    QString r2 = QStringLiteral("/pub/Setup.bin");
    ASSERT_TRUE(ftp.FTPDownloadFile(l2, r2)) << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(l2), bytesOf(70000));
    ASSERT_TRUE(ftp.SimpleFTPGetFile(dir.filePath(QStringLiteral("s.bin")), r2))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("s.bin"))), bytesOf(70000));
}

TEST_F(RealFtps, AWrongPasswordGivesTheServersAnswer) {
    EXPECT_FALSE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server_->user(),
                                    QStringLiteral("wrong"), static_cast<qint16>(server_->port())));
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("530")))
        << ftp.GetLastErrorMessage().toStdString();
}

// vsftpd held to one session per address counts a session until it has reaped the session's
// process, a moment after its goodbye. Sessions one right after the other, as a check and the
// update after it make them (a login, a download, a goodbye, at once again), each get in.
TEST(RealVsftpd, OneSessionPerAddressTakesEachSessionRightAfterTheLast) {
    const QString missing = ftppeer::VsftpdServer::NotAvailable();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ftppeer::VsftpdOptions options;
    options.maxPerIp = 1;
    ftppeer::VsftpdServer server(options);
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    ASSERT_TRUE(QDir(server.root()).mkpath(QStringLiteral("pub")));
    writeFile(server.root() + QStringLiteral("/pub/Setup.bin"), bytesOf(70000));
    QTemporaryDir dir;
    cFTP ftp;
    ftp.SetModeActive();
    ftp.SetTransferBinary();
    ftp.SetRequireTls(true);
    ftp.SetTrustedCertificates(ftppeer::VsftpdServer::certificateFile());
    QStringList refused;
    for (int i = 0; i < 16; ++i) {
        QString local = dir.filePath(QStringLiteral("Setup.bin"));
        QString remote = QStringLiteral("pub/Setup.bin");
        if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), ftppeer::VsftpdServer::user(),
                                ftppeer::VsftpdServer::password(),
                                static_cast<qint16>(server.port())) ||
            !ftp.FTPDownloadFile(local, remote))
            refused << QString::number(i) + QStringLiteral(": ") + ftp.GetLastErrorMessage();
        ftp.CloseConnection();
    }
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Setup.bin"))), bytesOf(70000));
}

// Each test runs in a process of its own (cmake/alone_tests.txt), so these see the library load
// for the first time.
TEST(FtpLibrary, IsLoadedOnlyWhenTheFirstFtpObjectIsMade) {
    EXPECT_FALSE(testsupport::libraryMapped(QStringLiteral("libcurl")));
    ftppeer::FtpServer server;
    ASSERT_TRUE(server.started());
    cFTP ftp;
    EXPECT_TRUE(testsupport::libraryMapped(QStringLiteral("libcurl")));
    EXPECT_TRUE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                   static_cast<qint16>(server.port())))
        << ftp.GetLastErrorMessage().toStdString();
}

TEST(FtpLibrary, AMissingLibraryIsReportedAndNothingIsSent) {
    platform::ftp::setCurlLibraryName(QStringLiteral("libcurl-none-such.so.4"));
    ftppeer::FtpServer server;
    ASSERT_TRUE(server.started());
    cFTP ftp;
    const QString loadFailure = QStringLiteral("Message: The FTP library could not be loaded: ");
    EXPECT_TRUE(ftp.GetLastErrorMessage().startsWith(QStringLiteral("InternetOpen error code: 2 ")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(loadFailure));
    EXPECT_FALSE(ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                    static_cast<qint16>(server.port())));
    EXPECT_TRUE(
        ftp.GetLastErrorMessage().startsWith(QStringLiteral("InternetConnect error code: 2 ")))
        << ftp.GetLastErrorMessage().toStdString();
    EXPECT_TRUE(ftp.GetLastErrorMessage().contains(QStringLiteral("libcurl-none-such.so.4")));
    EXPECT_FALSE(ftp.isConnected());
    EXPECT_TRUE(server.commands().isEmpty());
}

// A session ends without its caller waiting for the server's reply to QUIT: a server that never
// answers it (or a lost network), or one that closes the connection instead, holds up neither
// the caller nor a next session. The connection still ends, within a bounded wait, and every
// server gets its QUIT.
struct SessionEndCase {
    const char* name;
    const char* quit;  // how the server takes QUIT (ftppeer::Options::quit)
};

class FtpSessionEnd : public FtpTest, public ::testing::WithParamInterface<SessionEndCase> {};

TEST_P(FtpSessionEnd, NeverWaitsForTheReplyToQuit) {
    const SessionEndCase& c = GetParam();
    ftppeer::Options o;
    o.quit = QLatin1String(c.quit);
    const auto owned = loggedInTo(o);
    ASSERT_TRUE(owned);
    const ftppeer::FtpServer& server = *owned;
    ASSERT_EQ(ftp.GetFTPDirectory(), QStringLiteral("/"));
    QElapsedTimer took;
    took.start();
    ftp.CloseConnection();
    EXPECT_FALSE(ftp.isConnected());
    ASSERT_TRUE(openTo(server)) << ftp.GetLastErrorMessage().toStdString();
    ftp.CloseConnection();
    // Far below the two minutes curl waits by itself, far above what it takes.
    EXPECT_LT(took.elapsed(), 20000);
    const auto ended = [&] { return server.events().count(QStringLiteral("disconnected")) == 2; };
    EXPECT_TRUE(platform::waitUntil(ended, 60000)) << server.events().join(' ').toStdString();
    EXPECT_EQ(server.commands().filter(QRegularExpression(" QUIT$")).size(), 2);
    EXPECT_EQ(server.events().count(QStringLiteral("QUIT unanswered")), o.quit.isEmpty() ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Table, FtpSessionEnd,
                         ::testing::Values(SessionEndCase{"Answered", ""},
                                           SessionEndCase{"NeverAnswered", "silent"},
                                           SessionEndCase{"ClosedUnanswered", "close"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that takes one connection per address: a session that starts right after another
// ended waits for that one's QUIT to be answered, and a connection the server refuses is told
// in the server's own words.
TEST_F(FtpTest, ASessionRightAfterAnotherWaitsForItsQuitAndARefusalGivesTheServersWords) {
    ftppeer::Options o;
    o.maxConnectionsPerAddress = 1;
    const auto server = loggedInTo(o);
    ASSERT_TRUE(server);
    server->put(QStringLiteral("Update.inf"), bytesOf(300));
    for (int round = 0; round < 8; ++round) {
        EXPECT_EQ(ftp.GetFTPFileSize(QStringLiteral("/Update.inf")), 300) << round;
        ftp.CloseConnection();
        ASSERT_TRUE(openTo(*server)) << round << ": " << ftp.GetLastErrorMessage().toStdString();
    }
    cFTP second;
    EXPECT_FALSE(second.OpenConnection(QStringLiteral("127.0.0.1"), server->user(),
                                       server->password(), static_cast<qint16>(server->port())));
    EXPECT_EQ(second.GetLastErrorMessage(),
              QStringLiteral("421 Too many connections from the same IP address."));
}

// After the last byte of an upload curl waits for the server's reply without returning; the
// caller's events run meanwhile: they may stop the upload, which then fails as stopped, and an
// upload the server confirms late succeeds.
struct UploadEndCase {
    const char* name;
    bool simple;  // SimpleFTPPutFile, else FTPUploadFile
    bool stop;    // stopped while the reply is awaited, else the server's reply is let go then
    const char* error;
};

class FtpUploadEnd : public FtpTest, public ::testing::WithParamInterface<UploadEndCase> {};

TEST_P(FtpUploadEnd, TheCallersEventsRunWhileTheReplyIsAwaited) {
    const UploadEndCase& c = GetParam();
    const QString letGo = dir.filePath(QStringLiteral("answer"));
    ftppeer::Options o;
    o.storEnd = c.stop ? QStringLiteral("silent") : QStringLiteral("until:") + letGo;
    const auto owned = loggedInTo(o);
    ASSERT_TRUE(owned);
    const ftppeer::FtpServer& server = *owned;
    QString l = local(QStringLiteral("held.bin"));
    writeFile(l, bytesOf(255 * 4 + 10));
    QString r = QStringLiteral("/held.bin");
    // The server says when every byte has come and it holds its reply back.
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen || !server.events().contains(QStringLiteral("upload whole, unanswered"))) return;
        seen = true;
        if (c.stop) {
            ftp.CloseConnection();
        } else {
            writeFile(letGo, {});
        }
    });
    watch.start(10);
    const bool ok = c.simple ? ftp.SimpleFTPPutFile(l, r) : ftp.FTPUploadFile(l, r);
    watch.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(ok, !c.stop) << ftp.GetLastErrorMessage().toStdString();
    if (c.stop) {
        EXPECT_EQ(ftp.GetLastErrorMessage(), QLatin1String(c.error));
        EXPECT_FALSE(ftp.isConnected());
    } else {
        EXPECT_EQ(server.get(QStringLiteral("held.bin")), bytesOf(255 * 4 + 10));
        EXPECT_TRUE(server.events().contains(QStringLiteral("upload answered")));
        EXPECT_TRUE(ftp.isConnected());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FtpUploadEnd,
    ::testing::Values(
        UploadEndCase{"ChunkedConfirmedLate", false, false, ""},
        UploadEndCase{"ChunkedStopped", false, true,
                      "InternetWriteFile2 error code: 42 Message: The transfer was stopped."},
        UploadEndCase{"SingleCallConfirmedLate", true, false, ""},
        UploadEndCase{"SingleCallStopped", true, true,
                      "SimpleFtpPutFile error code: 42 Message: The transfer was stopped."}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's end waits for a session still ending against a server that never answers QUIT
// only as long as that wait is bounded: the QUIT goes out, and nothing of the ending outlives
// what it uses (a sanitizer's finding would change the exit code).
TEST(FtpProgramEndDeathTest, WaitsOnlyBrieflyForASessionStillEnding) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ftppeer::Options o;
    o.quit = QStringLiteral("silent");
    ftppeer::FtpServer server(o);
    ASSERT_TRUE(server.started());
    // The program under test runs this test afresh, with a server of its own; it talks to this
    // one, whose port it inherits.
    if (qEnvironmentVariableIsEmpty("ORLIMAR_TEST_FTP_PORT"))
        qputenv("ORLIMAR_TEST_FTP_PORT", QByteArray::number(server.port()));
    QElapsedTimer took;
    took.start();
    EXPECT_EXIT(
        {
            cFTP ftp;
            const int port = qEnvironmentVariableIntValue("ORLIMAR_TEST_FTP_PORT");
            if (!ftp.OpenConnection(QStringLiteral("127.0.0.1"), server.user(), server.password(),
                                    static_cast<qint16>(port)))
                std::_Exit(3);
            ftp.CloseConnection();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Far below the two minutes curl waits by itself.
    EXPECT_LT(took.elapsed(), 30000);
    qunsetenv("ORLIMAR_TEST_FTP_PORT");
    EXPECT_TRUE(platform::waitUntil(
        [&] { return server.events().contains(QStringLiteral("disconnected")); }, 30000));
    EXPECT_EQ(server.events(),
              QStringList({QStringLiteral("QUIT unanswered"), QStringLiteral("disconnected")}));
}

}  // namespace
