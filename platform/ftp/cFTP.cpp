#include "platform/ftp/cFTP.h"

#include <sys/socket.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/aside.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"
#include "platform/base/text.h"
#include "platform/ftp/curlapi.h"
#include "platform/ftp/ftpreplies.h"
#include "platform/secrets/qtwipe.h"

namespace {

// How long one wait on the network may hold the pump before the window's events run again.
constexpr int PollMs = 20;
// How far a download's own thread may read ahead of the chunks handed on: it waits there.
constexpr qint64 MaxAhead = 256 * 1024;
// How many bytes a download's caller waiting for its next chunk lets come before it is woken
// (within the read-ahead, which the worker fills before it waits).
constexpr qint64 WakeBatch = 64 * 1024;
// How long a download may bring nothing before the window is told that the server is awaited.
constexpr int StallNoticeMs = 3000;
// How long a new session waits after the last one with the same server ended, and how long
// after a server's 421 it tries once more (see OpenConnection).
constexpr int SettleAfterGoodbyeMs = 150;

// Failures that are the server's own refusal: its reply says more than curl's text would.
bool isServerRefusal(int code) {
    switch (code) {
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_QUOTE_ERROR:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_UPLOAD_FAILED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_FTP_ACCEPT_FAILED:   // it answered instead of opening the data connection
        case CURLE_WEIRD_SERVER_REPLY:  // a greeting that refuses the connection
        case CURLE_FTP_WEIRD_PASV_REPLY:
            return true;
        default:
            return false;
    }
}

// A server's refusal whatever curl made of it: curl reports a 421 ("too many connections",
// "service not available") as its own timeout.
bool isServerRefusal(int code, int replyCode) {
    return replyCode >= 400 && (replyCode == 421 || isServerRefusal(code));
}

// Reached only once the library is loaded: a session exists only then.
const platform::ftp::CurlApi& curl() { return *platform::ftp::curlApi(); }

}  // namespace

struct cFTP::Session {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    QString hostPart;  // the host as it stands in a URL, with its port
    QByteArray user;
    QByteArray password;
    QByteArray activeAddress;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* quote = nullptr;
    curl_slist* prequote = nullptr;

    // A download's bytes go from curl straight to the file on the request's own thread, in the
    // pieces curl hands over; the caller counts them off in chunks. `sink` gives false when the
    // file could not take them, with the text in `sinkError`.
    std::function<bool(const char*, qint64)> sink;
    QString sinkError;
    bool sinkFailed = false;
    qint64 sinkCap = -1;     // bytes beyond this many are not kept (a text transfer brings more)
    qint64 aheadLimit = -1;  // how far `written` may run ahead of `handedOn`; -1 without limit
    std::atomic<qint64> written = 0;   // bytes the sink took
    std::atomic<qint64> handedOn = 0;  // bytes the caller has counted off
    // Who waits for whom; the other side takes the lock to wake it only then. The caller is
    // woken once `written` reaches `callerWants`, not for every piece curl hands over.
    std::atomic<bool> callerWaits = false;
    std::atomic<qint64> callerWants = 0;
    std::atomic<bool> workerWaits = false;
    std::condition_variable room;  // wakes a worker that waits for the caller to count off
    qint64 received = 0;           // bytes of the current transfer
    qint64 limit = -1;             // the most it may bring; -1 for no limit
    bool overLimit = false;
    qint64 expected = -1;  // the size the server gave, which it must bring exactly; -1 for none
    bool overExpected = false;
    // curl keeps the first error text of a request: one written before any data came (an
    // active-mode data connection leaves one without failing) says nothing of a later failure.
    bool errbufStale = false;
    QByteArray tx;  // a whole file sent at once
    qsizetype txPos = 0;
    QIODevice* source = nullptr;  // a file sent in chunks
    qint64 sourceLeft = 0;
    std::atomic<qint64> taken = 0;
    bool readFailed = false;
    // The server took the upload and curl asked for its first bytes.
    std::atomic<bool> readAsked = false;
    bool tls = false;         // the server took the session into TLS
    bool connecting = false;  // the first request, which makes the connection

    bool running = false;
    std::atomic<bool> done = false;
    std::atomic<bool> discard = false;  // received bytes are dropped rather than kept
    bool busy = false;
    // Set by the window's thread while the end of a transfer is awaited on another.
    std::atomic<bool> closeRequested = false;
    CURLcode result = CURLE_OK;

    platform::ftp::ReplyReader replies;
    QString pwdReply;
    QString sizeReply;

    // Every request runs curl on a thread of its own: curl waits for the server's reply after
    // the last byte of a transfer without returning. A download's bytes go to the file on that
    // thread (see `sink`), counted by the atomics above; the lock serves only the waits on
    // `room` and `moved`, so that neither side misses its wake-up.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable moved;

    // Sets closeRequested and wakes a worker that waits for room.
    void requestStop() {
        closeRequested = true;
        const std::lock_guard<std::mutex> lock(mutex);
        room.notify_all();
        moved.notify_all();
    }
    // The caller has counted off `count` bytes: a worker waiting for room goes on once half of
    // the read-ahead is free, so it is not woken for every chunk. The flag is taken with the
    // wake: until the worker ran, every later chunk would wake it again with a system call.
    void handOn(qint64 count) {
        handedOn = count;
        if (workerWaits && written - count <= aheadLimit / 2 && workerWaits.exchange(false)) {
            const std::lock_guard<std::mutex> lock(mutex);
            room.notify_all();
        }
    }
    // Takes a piece curl hands over; on the worker's thread.
    bool keep(const char* data, qint64 bytes);

    // Every byte of a download has arrived; curl waits for the data connection to close before
    // it reads the server's reply, so a reply sent while the server holds that connection open
    // is only looked at, on the worker's thread, when the wait is given up.
    std::atomic<bool> allArrived = false;
    QByteArray heldReply;
    // curl's progress callback: a non-zero answer ends the request.
    static int stopWhenAsked(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* s = static_cast<Session*>(self);
        if (!s->closeRequested) return 0;
        if (s->allArrived && s->heldReply.isEmpty()) s->peekHeldReply();
        return 1;
    }
    // The control connection, as of the last request that went well, and the server's end of
    // it, by which the descriptor is known to be that connection still.
    curl_socket_t control = CURL_SOCKET_BAD;
    sockaddr_storage controlPeer{};
    socklen_t controlPeerLength = 0;
    void noteControlConnection() {
        curl_socket_t fd = CURL_SOCKET_BAD;
        controlPeerLength = sizeof controlPeer;
        if (curl().easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK &&
            fd != CURL_SOCKET_BAD &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&controlPeer), &controlPeerLength) == 0)
            control = fd;
    }
    void peekHeldReply() {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (control == CURL_SOCKET_BAD ||
            ::getpeername(control, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            length != controlPeerLength || memcmp(&peer, &controlPeer, length) != 0)
            return;
        char buffer[512];
        const ssize_t n = ::recv(control, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) heldReply = QByteArray(buffer, static_cast<qsizetype>(n));
    }

    // Moves the request on without the event pump; on the worker's thread.
    void advance(int waitMs);

    // Ends the connection: curl sends QUIT and waits for the reply, so this runs aside from the
    // window (see dropSession()).
    ~Session() {
        if (worker.joinable()) {
            requestStop();
            worker.join();
        }
        if (easy && multi && running) curl().multi_remove_handle(multi, easy);
        if (easy && multi) {
            // The QUIT goes out through the multi handle's own closing handle, which takes its
            // reply timeout from the handle last added (libcurl 7.88): this one, added once more
            // with the short wait, hands it over.
            curl().easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                               static_cast<long>(QuitReplyWaitSeconds));
            if (curl().multi_add_handle(multi, easy) == CURLM_OK)
                curl().multi_remove_handle(multi, easy);
        }
        if (easy) curl().easy_cleanup(easy);
        if (multi) curl().multi_cleanup(multi);  // ends the cached connection
        curl().slist_free_all(quote);
        curl().slist_free_all(prequote);
    }
};

namespace {

// Sessions end on threads of their own, so that neither the window nor the next session waits
// for a server's reply to QUIT; each wait is bounded by QuitReplyWaitSeconds, and the program's
// end waits for the endings still under way.
class Endings {
public:
    static Endings& instance() {
        static Endings endings;
        return endings;
    }

    // Ends a session with `server` (its host and port) on a thread of its own.
    template <typename Work>
    void run(const QString& server, Work work) {
        auto over = std::make_shared<std::atomic<bool>>(false);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_.push_back(server);
        }
        std::thread t([this, server, work = std::move(work), over]() mutable {
            work();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ending_.erase(std::find(ending_.begin(), ending_.end(), server));
                ended_at_[server] = std::chrono::steady_clock::now();
                *over = true;
            }
            ended_.notify_all();
        });
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(running_, [](Ending& e) {
            if (!*e.over) return false;
            e.thread.join();
            return true;
        });
        running_.push_back(Ending{std::move(t), std::move(over)});
    }

    // Waits until no session with `server` is still ending, or `stop` is set, at most
    // `timeoutMs`: a server that takes one connection per address refuses a new one until the
    // last has answered its QUIT.
    void waitFor(const QString& server, int timeoutMs, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Ended, and then the server given a moment to forget it: one that counts connections by
        // address drops a session only once the process that served it has gone.
        const auto stillEnding = [&] {
            if (std::find(ending_.begin(), ending_.end(), server) != ending_.end()) return true;
            const auto ended = ended_at_.find(server);
            return ended != ended_at_.end() && std::chrono::steady_clock::now() - ended->second <
                                                   std::chrono::milliseconds(SettleAfterGoodbyeMs);
        };
        // A stop is not signalled here: the wait is short.
        while (stillEnding() && !stop && std::chrono::steady_clock::now() < deadline)
            ended_.wait_for(lock, std::chrono::milliseconds(PollMs));
    }

    ~Endings() {
        for (Ending& e : running_) e.thread.join();
    }

private:
    // Made after the library, so that it goes before it at the program's end.
    Endings() { platform::ftp::curlApi(); }

    struct Ending {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> over;
    };
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Ending> running_;
    std::vector<QString> ending_;  // the server of each session still ending
    std::map<QString, std::chrono::steady_clock::time_point> ended_at_;  // the last end by server
};

}  // namespace

cFTP::cFTP(QObject* parent) : QObject(parent) {
    initOk_ = platform::ftp::curlApi(&loadError_) != nullptr;
    if (!initOk_) record("InternetOpen", CURLE_FAILED_INIT);
}

cFTP::~cFTP() { dropSession(); }

bool cFTP::isConnected() const { return session_ && !session_->closeRequested; }

void cFTP::CloseConnection() {
    connectStopped_ = true;
    if (!session_) return;
    // A request under way in the pump below us ends at its next step and drops the session.
    if (session_->busy) {
        session_->requestStop();
        return;
    }
    dropSession();
}

void cFTP::dropSession() {
    if (!session_) return;
    const QString server = session_->hostPart;
    Endings::instance().run(server, [session = std::move(session_)]() mutable { session.reset(); });
}

void cFTP::recordFile(const char* op, const QFileDevice& file) {
    recordFile(op, file.error(), file.errorString());
}

QString cFTP::fileErrorText(const char* op, int code, const QString& text) {
    return QStringLiteral("%1 error code: %2 Message: %3")
        .arg(QLatin1String(op))
        .arg(code)
        .arg(text);
}

void cFTP::recordFile(const char* op, int code, const QString& text) {
    lastError_ = fileErrorText(op, code, text);
}

void cFTP::recordTooLarge(const char* op, const QString& remote, qint64 size, qint64 limit) {
    recordFile(op, CURLE_FILESIZE_EXCEEDED,
               // One arg() call, so that a "%" in the server's name is not filled in again.
               size > limit ? QStringLiteral("\"%1\" on the server is %2 bytes, more than the %3 "
                                             "bytes such a file may have; it was not downloaded.")
                                  .arg(remote, QString::number(size), QString::number(limit))
                            : QStringLiteral("\"%1\" on the server is larger than the %2 bytes "
                                             "such a file may have; it was not downloaded.")
                                  .arg(remote, QString::number(limit)));
}

void cFTP::record(const char* op, int code) {
    QString reply;
    int replyCode = 0;
    QString detail;
    if (session_) {
        reply = session_->replies.lastReply();
        replyCode = session_->replies.lastCode();
        if (!session_->errbufStale) detail = QString::fromUtf8(session_->errbuf);
        if (code == CURLE_ABORTED_BY_CALLBACK && session_->closeRequested)
            detail = QStringLiteral("The transfer was stopped.");
    }
    if (isServerRefusal(code, replyCode)) {
        lastError_ = reply;
        return;
    }
    if (detail.isEmpty())
        detail = initOk_ ? QString::fromUtf8(curl().easy_strerror(static_cast<CURLcode>(code)))
                         : loadError_;
    lastError_ = QStringLiteral("%1 error code: %2 Message: %3")
                     .arg(QLatin1String(op))
                     .arg(code)
                     .arg(detail);
}

bool cFTP::needConnection(const char* op) {
    if (!session_ || session_->closeRequested) {
        lastError_ = QStringLiteral("%1 error code: %2 Message: No connection is open.")
                         .arg(QLatin1String(op))
                         .arg(static_cast<int>(CURLE_COULDNT_CONNECT));
        return false;
    }
    if (session_->busy) {
        lastError_ = QStringLiteral("%1 error code: %2 Message: Another transfer is under way.")
                         .arg(QLatin1String(op))
                         .arg(static_cast<int>(CURLE_SEND_ERROR));
        return false;
    }
    return true;
}

size_t cFTP::onWrite(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<Session*>(p);
    const auto bytes = static_cast<qint64>(size * n);
    // The counts below are the worker's alone until the caller has joined it.
    // More than the server said it would send, or than the caller takes, ends the transfer
    // here. A size above the limit was refused before the transfer began.
    if (s->expected >= 0 && s->received + bytes > s->expected) {
        s->overExpected = true;
        return 0;
    }
    if (s->limit >= 0 && s->received + bytes > s->limit) {
        s->overLimit = true;
        return 0;
    }
    if (s->received == 0) s->errbufStale = s->errbuf[0] != 0;
    s->received += bytes;
    if (s->discard || !s->sink) return size * n;
    return s->keep(data, bytes) ? size * n : 0;
}

bool cFTP::Session::keep(const char* data, qint64 bytes) {
    if (sinkCap >= 0) bytes = std::min(bytes, std::max<qint64>(sinkCap - written, 0));
    if (bytes <= 0) return true;
    // The worker waits for the caller rather than reading on: the download holds no more
    // than its read-ahead however slowly the caller counts off.
    if (aheadLimit >= 0 && written + bytes - handedOn > aheadLimit && written > handedOn) {
        std::unique_lock<std::mutex> lock(mutex);
        // A stop is signalled; the short wait covers one that is not. The flag is set again
        // before each wait, as the caller takes it when it wakes the worker.
        while (
            !(closeRequested || written + bytes - handedOn <= aheadLimit || written == handedOn)) {
            workerWaits = true;
            room.wait_for(lock, std::chrono::milliseconds(PollMs));
        }
        workerWaits = false;
        if (closeRequested) return false;
    }
    if (!sink(data, bytes)) {
        sinkFailed = true;
        return false;
    }
    written += bytes;
    // The flag is taken with the wake, for the same reason as in handOn().
    if (callerWaits && written >= callerWants && callerWaits.exchange(false)) {
        const std::lock_guard<std::mutex> lock(mutex);
        moved.notify_all();
    }
    return true;
}

size_t cFTP::onRead(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<Session*>(p);
    if (!s->readAsked) s->errbufStale = s->errbuf[0] != 0;
    s->readAsked = true;
    if (s->closeRequested) return CURL_READFUNC_ABORT;
    if (s->source) {
        const qint64 want =
            std::min<qint64>({s->sourceLeft, ChunkSize, static_cast<qint64>(size * n)});
        if (want <= 0) return 0;
        if (s->source->read(data, want) != want) {
            s->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        s->sourceLeft -= want;
        s->taken += want;
        return static_cast<size_t>(want);
    }
    const qsizetype take =
        std::min<qsizetype>(s->tx.size() - s->txPos, static_cast<qsizetype>(size * n));
    memcpy(data, s->tx.constData() + s->txPos, static_cast<size_t>(take));
    s->txPos += take;
    return static_cast<size_t>(take);
}

// curl hands every line the server answers to the header callback; the last whole reply is
// kept for error texts, and the last "257" for the folder.
size_t cFTP::onHeader(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<Session*>(p);
    if (s->replies.addLine(QByteArray(data, static_cast<qsizetype>(size * n)))) {
        if (s->replies.lastCode() == 234) s->tls = true;  // AUTH accepted
        if (s->replies.lastCode() == 257) s->pwdReply = s->replies.lastReply();
        if (s->replies.lastCode() == 213) s->sizeReply = s->replies.lastReply().mid(4).trimmed();
    }
    return size * n;
}

QString cFTP::absolute(const QString& name) const {
    if (name.startsWith(QLatin1Char('/'))) return name;
    QString base = cwd_;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + name;
}

QString cFTP::urlOf(const QString& absolutePath) const {
    // "%2F" makes the path start at the server's root rather than at the login folder.
    QStringList segments = absolutePath.mid(1).split(QLatin1Char('/'));
    for (QString& seg : segments) seg = QString::fromLatin1(QUrl::toPercentEncoding(seg));
    return QStringLiteral("ftp://") + session_->hostPart + QStringLiteral("/%2F") +
           segments.join(QLatin1Char('/'));
}

void cFTP::prepare(const QString& url) {
    Session& s = *session_;
    CURL* e = s.easy;
    curl().easy_setopt(e, CURLOPT_URL, url.toUtf8().constData());
    curl().easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl().easy_setopt(e, CURLOPT_UPLOAD, 0L);
    curl().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    s.limit = -1;
    s.expected = -1;
    curl().easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
    curl().easy_setopt(e, CURLOPT_TRANSFERTEXT, transferType_ == FTP_TRANSFER_TYPE_ASCII ? 1L : 0L);
    curl().easy_setopt(e, CURLOPT_PREQUOTE, nullptr);
    curl().slist_free_all(s.prequote);
    s.prequote = nullptr;
    // curl sends TYPE only when it thinks the server's type differs, and a SIZE sent by hand
    // changes it behind curl's back; so every transfer states its type itself.
    if (url.contains(QLatin1String("/%2F"))) {
        s.prequote = curl().slist_append(
            nullptr, transferType_ == FTP_TRANSFER_TYPE_ASCII ? "TYPE A" : "TYPE I");
        curl().easy_setopt(e, CURLOPT_PREQUOTE, s.prequote);
    }
    curl().easy_setopt(e, CURLOPT_QUOTE, nullptr);
    curl().slist_free_all(s.quote);
    s.quote = nullptr;
}

void cFTP::start() {
    Session& s = *session_;
    s.sink = nullptr;
    s.sinkError.clear();
    s.sinkFailed = false;
    s.sinkCap = -1;
    s.aheadLimit = -1;
    s.written = 0;
    s.handedOn = 0;
    s.allArrived = false;
    s.heldReply.clear();
    s.received = 0;
    s.overLimit = false;
    s.overExpected = false;
    s.discard = false;
    s.errbufStale = false;
    s.tx.clear();
    s.txPos = 0;
    s.source = nullptr;
    s.sourceLeft = 0;
    s.taken = 0;
    s.readFailed = false;
    s.readAsked = false;
    s.done = false;
    s.result = CURLE_OK;
    s.replies.clear();
    s.pwdReply.clear();
    s.sizeReply.clear();
    s.errbuf[0] = 0;
    s.busy = true;
    s.running = curl().multi_add_handle(s.multi, s.easy) == CURLM_OK;
    if (!s.running) {
        s.done = true;
        s.result = CURLE_FAILED_INIT;
    }
}

void cFTP::Session::advance(int waitMs) {
    if (!done && closeRequested) {
        if (allArrived) peekHeldReply();
        result = CURLE_ABORTED_BY_CALLBACK;
        done = true;
    }
    if (done) return;
    const qint64 movedBefore = received + taken;
    int still = 0;
    curl().multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* m = curl().multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
            result = m->data.result;
            done = true;
        }
    }
    // The network is waited on only when this step moved nothing: what has arrived is taken
    // at once.
    if (!done && waitMs > 0 && received + taken == movedBefore)
        curl().multi_poll(multi, nullptr, 0, waitMs, nullptr);
}

void cFTP::startAside() {
    Session& s = *session_;
    // The thread uses the session alone, never this object: a session may end aside.
    s.worker = std::thread([&s] {
        if (s.connecting) {
            // The last session with this server may still wait for the reply to its QUIT.
            Endings::instance().waitFor(s.hostPart, QuitReplyWaitSeconds * 1000 + 1000,
                                        s.closeRequested);
            s.connecting = false;
        }
        while (!s.done) {
            s.advance(PollMs);
            // A download's caller is woken by its bytes (see keep()), every other wait here.
            if (!s.sink) s.moved.notify_all();
        }
        // curl names the connection only while the request is still in its multi handle.
        if (s.result == CURLE_OK) s.noteControlConnection();
        {
            const std::lock_guard<std::mutex> lock(s.mutex);
            s.moved.notify_all();
        }
        // Wakes a wait in the window's event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    });
}

bool cFTP::waitAside(const std::function<bool()>& enough) {
    Session& s = *session_;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.moved.wait_for(lock, std::chrono::milliseconds(PollMs),
                            [&] { return s.done || s.closeRequested || enough(); });
}

int cFTP::finish() {
    Session& s = *session_;
    if (s.worker.joinable()) {
        if (!s.done) s.requestStop();
        s.worker.join();
    }
    if (s.running) {
        curl().multi_remove_handle(s.multi, s.easy);
        s.running = false;
    }
    s.busy = false;
    return s.done ? s.result : CURLE_ABORTED_BY_CALLBACK;
}

void cFTP::waitForEnd() {
    Session& s = *session_;
    if (QCoreApplication::instance()) {
        platform::waitUntil([&] { return s.done.load(); }, -1);
        return;
    }
    while (!s.done) waitAside([] { return false; });
}

int cFTP::runAsideToEnd() {
    startAside();
    waitForEnd();
    return finish();
}

int cFTP::runToEnd() {
    start();
    return runAsideToEnd();
}

bool cFTP::OpenConnection(const QString& sServer, const QString& sUser, const QString& sPassword,
                          qint16 port) {
    if (session_ && session_->busy) return needConnection("InternetConnect");
    connectStopped_ = false;
    if (openOnce(sServer, sUser, sPassword, port)) return true;
    // A server that takes one connection per address may count the last one a moment beyond
    // its goodbye, however long the new one waited: its 421 is tried once more, a little later.
    if (!refusedBusy_ || connectStopped_) return false;
    platform::waitUntil([this] { return connectStopped_; }, ReconnectAfterRefusalMs);
    return !connectStopped_ && openOnce(sServer, sUser, sPassword, port);
}

bool cFTP::openOnce(const QString& sServer, const QString& sUser, const QString& sPassword,
                    qint16 port) {
    refusedBusy_ = false;
    dropSession();
    if (!initOk_) {
        record("InternetConnect", CURLE_FAILED_INIT);
        return false;
    }
    const quint16 p = static_cast<quint16>(port) == 0 ? 21 : static_cast<quint16>(port);
    QUrl check;
    check.setHost(sServer, QUrl::StrictMode);
    if (sServer.trimmed().isEmpty() || !check.isValid() || check.host().isEmpty()) {
        lastError_ = QStringLiteral("InternetConnect error code: %1 Message: %2")
                         .arg(static_cast<int>(CURLE_COULDNT_RESOLVE_HOST))
                         .arg(QStringLiteral("The server name is not valid."));
        return false;
    }
    const QString host = check.host(QUrl::FullyEncoded);
    auto s = std::make_unique<Session>();
    s->hostPart =
        (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
        QLatin1Char(':') + QString::number(p);
    s->user = sUser.toUtf8();
    s->password = sPassword.toUtf8();
    s->multi = curl().multi_init();
    s->easy = curl().easy_init();
    if (!s->multi || !s->easy) {
        record("InternetConnect", CURLE_FAILED_INIT);
        return false;
    }
    CURL* e = s->easy;
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl().easy_setopt(e, CURLOPT_USERNAME, s->user.constData());
    curl().easy_setopt(e, CURLOPT_PASSWORD, s->password.constData());
    // curl keeps its own copy: ours goes at once.
    platform::secrets::WipeIfOwned(s->password);
    curl().easy_setopt(e, CURLOPT_USE_SSL,
                       static_cast<long>(requireTls_ ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!trustedCertificates_.isEmpty())
        curl().easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(trustedCertificates_).constData());
    curl().easy_setopt(e, CURLOPT_FTPPORT, modeFlags_ & INTERNET_FLAG_PASSIVE ? nullptr : "-");
    curl().easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl().easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    curl().easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, 30000L);
    // A transfer that stalls this long has lost its connection.
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A chunked download keeps the limit itself, to the moment; curl's check, a second later,
    // is for the transfers that run without it.
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimitSeconds_ + 1));
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, s->errbuf);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &cFTP::onWrite);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, s.get());
    curl().easy_setopt(e, CURLOPT_READFUNCTION, &cFTP::onRead);
    curl().easy_setopt(e, CURLOPT_READDATA, s.get());
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &cFTP::onHeader);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, s.get());
    // curl waits for the server's reply to a transfer without returning, calling only this
    // meanwhile: it is how a stop or a deadline reaches that wait.
    curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Session::stopWhenAsked);
    curl().easy_setopt(e, CURLOPT_XFERINFODATA, s.get());
    curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    s->connecting = true;
    session_ = std::move(s);

    prepare(QStringLiteral("ftp://%1/").arg(session_->hostPart));
    curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
    const int r = runToEnd();
    if (r == CURLE_USE_SSL_FAILED) {
        lastError_ = QStringLiteral(
                         "InternetConnect error code: %1 Message: The server %2 offers "
                         "no encrypted (TLS) login, so your login was not sent.")
                         .arg(r)
                         .arg(sServer.trimmed());
        dropSession();
        return false;
    }
    if (r != CURLE_OK || session_->closeRequested) {
        record("InternetConnect", r);
        refusedBusy_ = !session_->closeRequested && session_->replies.lastCode() == 421;
        dropSession();
        return false;
    }
    // Active mode offers the address the control connection came from: the same interface the
    // server already reaches us on. A TLS session takes its data in passive mode: libcurl 7.88
    // cannot open an active data connection under TLS, and no NAT router can read an encrypted
    // PORT to let the server's connection in.
    const char* localIp = nullptr;
    if (session_->tls) {
        curl().easy_setopt(e, CURLOPT_FTPPORT, nullptr);
    } else if (!(modeFlags_ & INTERNET_FLAG_PASSIVE) &&
               curl().easy_getinfo(e, CURLINFO_LOCAL_IP, &localIp) == CURLE_OK && localIp &&
               *localIp) {
        session_->activeAddress = localIp;
        curl().easy_setopt(e, CURLOPT_FTPPORT, session_->activeAddress.constData());
    }
    const char* entry = nullptr;
    curl().easy_getinfo(e, CURLINFO_FTP_ENTRY_PATH, &entry);
    cwd_ = entry && *entry == '/' ? QString::fromUtf8(entry) : QStringLiteral("/");
    return true;
}

int cFTP::runQuote(const QStringList& commands) {
    prepare(QStringLiteral("ftp://%1/").arg(session_->hostPart));
    Session& s = *session_;
    for (const QString& c : commands)
        s.quote = curl().slist_append(s.quote, c.toUtf8().constData());
    curl().easy_setopt(s.easy, CURLOPT_QUOTE, s.quote);
    curl().easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    return runToEnd();
}

bool cFTP::quote(const QStringList& commands, const char* op) {
    if (!needConnection(op)) return false;
    const int r = runQuote(commands);
    if (r != CURLE_OK) record(op, r);
    if (session_->closeRequested) dropSession();
    return r == CURLE_OK;
}

bool cFTP::pwdInto(QString& dir) {
    const QString found = platform::ftp::FolderOfPwdReply(session_->pwdReply);
    if (found.isEmpty()) return false;
    dir = found;
    return true;
}

QString cFTP::GetFTPDirectory() {
    QString dir;
    if (!quote({QStringLiteral("CWD ") + cwd_, QStringLiteral("PWD")}, "FtpGetCurrentDirectory"))
        return QString();
    if (!pwdInto(dir)) {
        record("FtpGetCurrentDirectory", CURLE_WEIRD_SERVER_REPLY);
        return QString();
    }
    return dir;
}

bool cFTP::SetFTPDirectory(const QString& sDir) {
    // The server's folder is set afresh from ours first: curl moves about on the connection
    // between requests.
    if (!quote(
            {QStringLiteral("CWD ") + cwd_, QStringLiteral("CWD ") + sDir, QStringLiteral("PWD")},
            "FtpSetCurrentDirectory"))
        return false;
    if (!pwdInto(cwd_)) cwd_ = absolute(sDir);
    return true;
}

bool cFTP::RenameFTPFile(const QString& sExisting, const QString& sNewName) {
    return quote({QStringLiteral("RNFR ") + absolute(sExisting),
                  QStringLiteral("RNTO ") + absolute(sNewName)},
                 "RenameFTPFile");
}

bool cFTP::CreateFTPDirectory(const QString& sDirectory) {
    return quote({QStringLiteral("MKD ") + absolute(sDirectory)}, "CreateFTPDirectory");
}

bool cFTP::RemoveFTPDirectory(const QString& sDirectory) {
    return quote({QStringLiteral("RMD ") + absolute(sDirectory)}, "RemoveFTPDirectory");
}

bool cFTP::DeleteFTPFile(const QString& sRemote) {
    return quote({QStringLiteral("DELE ") + absolute(sRemote)}, "DeleteFTPFile");
}

qint32 cFTP::GetFTPFileSize(const QString& sFile) {
    if (!needConnection("FtpFindFirstFile")) return -2;
    // SIZE is sent by hand: curl's own size request leaves a TLS session out of step with
    // the server's replies. Some servers answer SIZE in binary mode only.
    const int r = runQuote({QStringLiteral("TYPE I"), QStringLiteral("SIZE ") + absolute(sFile)});
    qint32 result = -2;
    sizeRefusal_.clear();
    if (r == CURLE_QUOTE_ERROR && session_->replies.lastCode() == 550) {
        result = -1;  // no such file (or a folder, which has no size of its own)
        sizeRefusal_ = session_->replies.lastReply().trimmed();
    } else if (r != CURLE_OK) {
        record("FtpFindFirstFile", r);
    } else {
        bool ok = false;
        const qint64 len = session_->sizeReply.toLongLong(&ok);
        if (!ok || len < 0) {
            record("FtpFindFirstFile", CURLE_WEIRD_SERVER_REPLY);
        } else if (len > std::numeric_limits<qint32>::max()) {
            lastError_ = QStringLiteral(
                             "\"%1\" on the server is %2 bytes. Files of 2 GB (%3 "
                             "bytes) or more cannot be downloaded here, so it was "
                             "not downloaded.")
                             .arg(sFile, QString::number(len),
                                  QString::number(std::numeric_limits<qint32>::max() + 1LL));
        } else {
            result = static_cast<qint32>(len);
        }
    }
    if (session_->closeRequested) dropSession();
    return result;
}

void cFTP::limitTo(qint64 limit) {
    session_->limit = limit;
    // curl also refuses a file whose size the server announces as too large.
    curl().easy_setopt(session_->easy, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(limit >= 0 ? limit : 0));
}

void cFTP::recordTransferFailure(const char* op, int code, const QString& remote) {
    const Session& s = *session_;
    if (s.overLimit || (code == CURLE_FILESIZE_EXCEEDED && s.limit >= 0)) {
        recordTooLarge(op, remote, -1, s.limit);
    } else if (s.overExpected) {
        recordFile(op, CURLE_WEIRD_SERVER_REPLY,
                   QStringLiteral("\"%1\" on the server sent more than the %2 bytes the server "
                                  "gave as its size; it was not saved.")
                       .arg(remote, QString::number(s.expected)));
    } else if (code == CURLE_PARTIAL_FILE && s.expected >= 0 && s.received < s.expected &&
               !s.closeRequested) {
        recordFile(op, CURLE_PARTIAL_FILE,
                   QStringLiteral("\"%1\" on the server was given as %2 bytes, but its transfer "
                                  "ended after %3; it was not saved.")
                       .arg(remote, QString::number(s.expected), QString::number(s.received)));
    } else if (code == CURLE_PARTIAL_FILE && s.replies.lastCode() >= 400 && !s.closeRequested) {
        // The server refused the transfer in its closing reply: its words say why.
        lastError_ = s.replies.lastReply();
    } else {
        record(op, code);
        // curl's low-speed limit, reached before every byte came: the server sent nothing for
        // that long (curl gives the same code to other deadlines, which the wait tells apart).
        if (code == CURLE_OPERATION_TIMEDOUT && !s.allArrived && !s.closeRequested &&
            stallSince_.isValid() && stallSince_.elapsed() >= (stallLimitSeconds_ - 1) * 1000LL)
            stallError_ = lastError_;
    }
}

std::function<bool(const char*, qint64)> cFTP::sinkInto(platform::files::ReplacingFile& out,
                                                        const char* op) {
    Session* s = session_.get();
    return [s, &out, op](const char* data, qint64 n) {
        if (out.write(data, n) == n) return true;
        s->sinkError = fileErrorText(op, out.error(), out.errorString());
        return false;
    };
}

// Says when a download has brought nothing for a while, and when it moves again.
void cFTP::watchStall(bool reset) {
    const qint64 written = session_ ? session_->written.load() : 0;
    // A worker that waits for this side to count off (a box held the window) is not stalled by
    // the server.
    if (reset || written != stallWritten_ || (session_ && session_->workerWaits)) {
        stallWritten_ = written;
        stallSince_.start();
        if (stalled_) {
            stalled_ = false;
            emit TransferStalled(false);
        }
    } else if (!stalled_ && stallSince_.hasExpired(StallNoticeMs)) {
        stalled_ = true;
        emit TransferStalled(true);
    }
}

// Waits until `upTo` bytes of the download are at hand. A closed connection or an ended
// transfer short of them fails the read and ends the request.
bool cFTP::readDownloadedChunk(qint64 upTo, const char* op, const QString& remote) {
    Session& s = *session_;
    for (;;) {
        if (!s.closeRequested && s.written >= upTo) {
            // Bytes that came after the last look (while the window's events ran) end a stall
            // before they are counted off, so the window never moves its bar under "waiting".
            if (stalled_) watchStall();
            return true;
        }
        // The stall limit is kept here, to the poll: curl's own low-speed check averages over
        // seconds and stops a stall up to two seconds after the limit.
        if (!s.done && !s.closeRequested && stallSince_.isValid() &&
            stallSince_.hasExpired(stallLimitSeconds_ * 1000LL)) {
            s.requestStop();
            finish();
            recordFile(op, CURLE_OPERATION_TIMEDOUT,
                       QStringLiteral("Nothing arrived for %1 seconds.").arg(stallLimitSeconds_));
            stallError_ = lastError_;
            dropSession();
            return false;
        }
        if (s.done || s.closeRequested) {
            finish();
            if (s.sinkFailed) {
                lastError_ = s.sinkError;
            } else {
                // A stopped transfer is stopped, whatever curl had come to meanwhile.
                const int r = s.closeRequested       ? CURLE_ABORTED_BY_CALLBACK
                              : s.result == CURLE_OK ? CURLE_PARTIAL_FILE
                                                     : s.result;
                recordTransferFailure(op, r, remote);
            }
            if (session_->closeRequested) dropSession();
            return false;
        }
        {
            // Woken once a batch has come, or at the poll: a wake for every piece curl hands
            // over cost more processor time than the transfer's TLS. The chunks that came are
            // counted off at once either way.
            const qint64 want = std::max(upTo, std::min(s.handedOn + WakeBatch, s.sinkCap));
            std::unique_lock<std::mutex> lock(s.mutex);
            s.callerWants = want;
            s.callerWaits = true;
            s.moved.wait_for(lock, std::chrono::milliseconds(PollMs),
                             [&] { return s.done || s.closeRequested || s.written >= want; });
            s.callerWaits = false;
        }
        watchStall();
        platform::doEventsPaced();
    }
}

bool cFTP::FTPDownloadFile(QString& sLocal, QString& sRemote, qint64 limit) {
    sLocal = platform::text::trimBlanks(sLocal);
    sRemote = platform::text::trimBlanks(sRemote);
    if (sLocal.isEmpty() || sRemote.isEmpty()) return false;
    platform::files::ReplacingFile out(platform::paths::resolve(sLocal), true);
    return downloadInto(out, sRemote, limit);
}

bool cFTP::FTPDownloadFile(const LocalFile& local, QString& sRemote, qint64 limit) {
    sRemote = platform::text::trimBlanks(sRemote);
    if (local.name.isEmpty() || sRemote.isEmpty()) return false;
    platform::files::ReplacingFile out(local.dirFd, local.name, local.shown);
    return downloadInto(out, sRemote, limit);
}

bool cFTP::downloadInto(platform::files::ReplacingFile& out, QString& sRemote, qint64 limit) {
    const qint32 size = GetFTPFileSize(sRemote);
    // Each failure is told in its own words: an empty file, or the server's own reason for
    // giving no size (no such file, no permission...).
    if (size == 0)
        lastError_ = QStringLiteral(
                         "\"%1\" on the server is empty, so there is nothing to "
                         "download.")
                         .arg(sRemote);
    if (size == -1)
        lastError_ = QStringLiteral("\"%1\" could not be downloaded. The server answered: %2")
                         .arg(sRemote, sizeRefusal_);
    if (size <= 0) return false;
    if (limit >= 0 && size > limit) {
        recordTooLarge("FtpOpenFile:GetFile", sRemote, size, limit);
        return false;
    }
    if (!needConnection("FtpOpenFile:GetFile")) return false;
    // A name that may not be written is refused before anything is fetched.
    if (!out.open()) {
        recordFile("WriteFile", out.error(), out.errorString());
        return false;
    }

    prepare(urlOf(absolute(sRemote)));
    limitTo(limit);
    // The server must bring exactly the size it gave, neither a byte less nor more: curl left
    // to itself would stop at that size and call a longer file complete. A text-mode transfer
    // changes line ends, so only binary ones are held to it.
    if (transferType_ == FTP_TRANSFER_TYPE_BINARY) {
        session_->expected = size;
        curl().easy_setopt(session_->easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    }
    start();
    {
        Session& s = *session_;
        s.sink = sinkInto(out, "WriteFile");
        s.sinkCap = size;
        s.aheadLimit = MaxAhead;
    }
    watchStall(true);
    startAside();
    // The server has opened the file once its first bytes arrive.
    if (!readDownloadedChunk(1, "FtpOpenFile:GetFile", sRemote)) return false;

    qint32 count = 0;
    for (qint32 i = 0; i < size / ChunkSize; ++i) {
        if (!readDownloadedChunk(count + ChunkSize, "InternetReadFile", sRemote)) return false;
        count += ChunkSize;
        session_->handOn(count);
        // The pump is paced, so one call stands for the Part's pumps before and after the event.
        platform::doEventsPaced();
        emit FileTransferProgress(count, size);
    }
    if (const qint32 rest = size % ChunkSize; rest > 0) {
        if (!readDownloadedChunk(size, "InternetReadFile2", sRemote)) return false;
        count = size;
        session_->handOn(count);
    }
    watchStall(true);
    // Every byte is here, but the transfer is complete only once the server says so (it may
    // still refuse it, or send more). curl waits for that reply without returning, so the wait
    // runs aside from the window, which is told what it waits for; it has a deadline.
    bool timedOut = false;
    {
        Session& s = *session_;
        QTimer notice;
        notice.setSingleShot(true);
        connect(&notice, &QTimer::timeout, this, &cFTP::AwaitingServerReply);
        notice.start(ServerReplyNoticeMs);
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, this, [&] {
            timedOut = true;
            s.requestStop();
        });
        deadline.start(serverReplyTimeoutMs_);
        // Bytes beyond the size the server gave are not kept (a binary transfer fails by them).
        s.discard = true;
        s.allArrived = true;
        // A stop or the deadline reaches curl's wait within a second; the window stays live.
        waitForEnd();
    }
    const int r = finish();
    const bool failed = timedOut || r != CURLE_OK || session_->overLimit ||
                        session_->overExpected || session_->closeRequested;
    if (timedOut) {
        const QString seconds = QString::number(serverReplyTimeoutMs_ / 1000.0);
        const QByteArray held = session_->heldReply;
        // Under TLS the reply cannot be read without curl; that the server said something is
        // enough to tell it from silence.
        const QString reply = session_->tls
                                  ? QString()
                                  : QString::fromLatin1(held.left(held.indexOf('\r')).left(200));
        recordFile(
            "InternetReadFile2", CURLE_OPERATION_TIMEDOUT,
            held.isEmpty()
                ? QStringLiteral("\"%1\" arrived whole, but the server did not confirm its "
                                 "transfer within %2 seconds; it was not saved.")
                      .arg(sRemote, seconds)
            : reply.isEmpty()
                ? QStringLiteral("\"%1\" arrived whole and the server answered, but it kept the "
                                 "data connection open for %2 seconds; it was not saved.")
                      .arg(sRemote, seconds)
                : QStringLiteral("\"%1\" arrived whole and the server answered \"%3\", but it "
                                 "kept the data connection open for %2 seconds; it was not saved.")
                      .arg(sRemote, seconds, reply));
    } else if (failed) {
        recordTransferFailure("InternetReadFile2",
                              session_->closeRequested ? CURLE_ABORTED_BY_CALLBACK : r, sRemote);
    }
    if (session_->closeRequested) dropSession();
    if (failed) return false;
    if (!commitAside(out)) {
        recordFile("WriteFile", out.error(), out.errorString());
        return false;
    }
    emit FileTransferProgress(count, size);
    return true;
}

// The disk's sync of a large file takes a tenth of a second and more: the window stays live.
bool cFTP::commitAside(platform::files::ReplacingFile& out) {
    bool committed = false;
    platform::runAside([&] { committed = out.commit(); });
    return committed;
}

bool cFTP::FTPUploadFile(QString& sLocal, QString& sRemote) {
    sLocal = platform::text::trimBlanks(sLocal);
    sRemote = platform::text::trimBlanks(sRemote);
    if (sLocal.isEmpty() || sRemote.isEmpty()) return false;
    if (!needConnection("FtpOpenFile:PutFile")) return false;
    QFile in(platform::paths::resolve(sLocal));
    if (!in.open(QIODevice::ReadOnly)) {
        recordFile("ReadFile", in);
        return false;
    }
    const qint64 length64 = in.size();
    if (length64 > std::numeric_limits<qint32>::max()) {
        record("FtpOpenFile:PutFile", CURLE_FILESIZE_EXCEEDED);
        return false;
    }
    const auto length = static_cast<qint32>(length64);

    prepare(urlOf(absolute(sRemote)));
    curl().easy_setopt(session_->easy, CURLOPT_UPLOAD, 1L);
    curl().easy_setopt(session_->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    start();
    Session& s = *session_;
    s.source = &in;
    s.sourceLeft = length;
    // curl reads the file on the request's own thread until finish().
    startAside();

    // The server has opened the file once curl asks for the first bytes.
    while (!s.readAsked && !s.done) {
        waitAside([&] { return s.readAsked.load(); });
        platform::doEventsPaced();
    }
    if (!s.readAsked) {
        int r = finish();
        if (r == CURLE_OK) r = CURLE_UPLOAD_FAILED;
        record("FtpOpenFile:PutFile", r);
        if (session_->closeRequested) dropSession();
        return false;
    }

    // curl takes the file 255 bytes a call; each whole chunk taken is reported once.
    const qint32 wholeChunks = length / ChunkSize;
    qint32 count = 0;
    for (;;) {
        const bool over = s.done;
        while (count < wholeChunks * ChunkSize && s.taken >= count + ChunkSize) {
            count += ChunkSize;
            platform::doEventsPaced();
            emit FileTransferProgress(count, length);
        }
        if (over) break;
        if (count < wholeChunks * ChunkSize) {
            waitAside([&] { return s.taken >= count + ChunkSize; });
            platform::doEventsPaced();
        } else {
            // Every chunk is reported; curl waits for the server's reply to the last byte
            // without returning.
            waitForEnd();
        }
    }
    int r = finish();
    // A stopped upload is stopped, whatever curl had come to meanwhile.
    if (r != CURLE_OK && s.closeRequested) r = CURLE_ABORTED_BY_CALLBACK;
    if (r != CURLE_OK || session_->readFailed) {
        if (session_->readFailed) {
            recordFile("ReadFile", in);
        } else {
            record(count < wholeChunks * ChunkSize ? "InternetWriteFile" : "InternetWriteFile2", r);
        }
        if (session_->closeRequested) dropSession();
        return false;
    }
    session_->source = nullptr;
    if (session_->closeRequested) dropSession();
    emit FileTransferProgress(length, length);
    return true;
}

bool cFTP::SimpleFTPPutFile(const QString& sLocal, const QString& sRemote) {
    if (!needConnection("SimpleFtpPutFile")) return false;
    QFile in(platform::paths::resolve(sLocal));
    if (!in.open(QIODevice::ReadOnly)) {
        recordFile("SimpleFtpPutFile", in);
        return false;
    }
    const QByteArray bytes = in.readAll();
    prepare(urlOf(absolute(sRemote)));
    curl().easy_setopt(session_->easy, CURLOPT_UPLOAD, 1L);
    curl().easy_setopt(session_->easy, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(bytes.size()));
    start();
    session_->tx = bytes;
    int r = runAsideToEnd();
    if (r != CURLE_OK && session_->closeRequested) r = CURLE_ABORTED_BY_CALLBACK;
    if (r != CURLE_OK) record("SimpleFtpPutFile", r);
    if (session_->closeRequested) dropSession();
    return r == CURLE_OK;
}

bool cFTP::SimpleFTPGetFile(const QString& sLocal, const QString& sRemote, qint64 limit) {
    platform::files::ReplacingFile out(platform::paths::resolve(sLocal), true);
    return simpleGetInto(out, sRemote, limit);
}

bool cFTP::SimpleFTPGetFile(const LocalFile& local, const QString& sRemote, qint64 limit) {
    platform::files::ReplacingFile out(local.dirFd, local.name, local.shown);
    return simpleGetInto(out, sRemote, limit);
}

bool cFTP::simpleGetInto(platform::files::ReplacingFile& out, const QString& sRemote,
                         qint64 limit) {
    if (!needConnection("SimpleFtpGetFile")) return false;
    if (!out.open()) {
        recordFile("SimpleFtpGetFile", out.error(), out.errorString());
        return false;
    }
    prepare(urlOf(absolute(sRemote)));
    limitTo(limit);
    start();
    session_->sink = sinkInto(out, "SimpleFtpGetFile");
    // Aside from the window: curl's wait for the server's closing reply does not return.
    platform::runAside([s = session_.get()] {
        while (!s->done) s->advance(PollMs);
    });
    const int r = finish();
    if (session_->sinkFailed) {
        lastError_ = session_->sinkError;
    } else if (r != CURLE_OK) {
        recordTransferFailure("SimpleFtpGetFile", r, sRemote);
    }
    if (session_->closeRequested) dropSession();
    if (r != CURLE_OK) return false;
    if (!commitAside(out)) {
        recordFile("SimpleFtpGetFile", out.error(), out.errorString());
        return false;
    }
    return true;
}
