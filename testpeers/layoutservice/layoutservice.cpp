/*
 * Runs a fake SMS service on a worker thread that owns two local listening ports, P and P + 1.
 * Bytes arriving on a connection are decoded from Windows-1252 into a buffer. The buffer is cut
 * into requests by the least length of each code, or, for a message line, by a quiet timer. Each
 * request is handled under the shared lock, and its answer is queued as pieces that go out 2 ms
 * apart. The LayoutService methods take the same lock to change settings or copy out what was
 * recorded. The constructor blocks until the ports are bound, and the destructor stops the
 * worker's event loop and waits for the thread to end.
 */
#include "testpeers/layoutservice/layoutservice.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "platform/base/text.h"

namespace testpeers::layoutservice {

namespace {

// Columns counted from 1, as the layout counts them.
QString cols(const QString& s, int from, int width) { return s.mid(from - 1, width); }

// A field that is not a number after trimming reads as 0, so a blank account or id column becomes
// account 0 or id 0 rather than an error.
int number(const QString& s) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The least length of a request of each code; a message line is longer than its header.
int leastLength(const QString& code) {
    // A message line ("01") needs 145 characters, one more than its 144-character header, so it
    // has at least one character of text. Any unknown code falls to 144, so it is answered only
    // after 144 characters have arrived.
    if (code == u"05") return 2;
    if (code == u"06") return 17;
    if (code == u"01") return 145;
    return 144;
}

// The timer starts only once a message line has its 145 characters. It restarts on every later
// read, so the line is taken 15 ms after the last byte arrives.
constexpr int kLineQuietMs = 15;  // a message line is whole once quiet this long behind col 145

}  // namespace

// Carriage returns, line feeds and tabs are escaped so an empty or invisible line end still shows.
// The end, column 3, before From, refusal, unknown status (as its enum's number) and seed always
// appear, and the other choices appear only when set.
QString Choices::describe() const {
    QStringList out;
    const auto visible = [](QString s) {
        return s.replace(u'\r', QLatin1String("\\r")).replace(u'\n', QLatin1String("\\n"))
            .replace(u'\t', QLatin1String("\\t"));
    };
    out << QStringLiteral("end \"%1\"").arg(visible(lineEnd))
        << QStringLiteral("col3 \"%1\"").arg(visible(QString(column3)));
    if (words) out << QStringLiteral("words");
    out << QStringLiteral("before From \"%1\"").arg(visible(beforeFrom));
    out << QStringLiteral("refusal %1").arg(refusal);
    if (newestFirst) out << QStringLiteral("newest first");
    if (okCase != OkCase::AsGiven)
        out << (okCase == OkCase::Upper ? QStringLiteral("OK") : QStringLiteral("ok"));
    if (splitAnywhere) out << QStringLiteral("split");
    if (nagle) out << QStringLiteral("nagle");
    if (closeAfterLast) out << QStringLiteral("closes");
    out << QStringLiteral("unknown status %1").arg(static_cast<int>(unknownStatus));
    out << QStringLiteral("seed %1").arg(seed);
    return out.join(QLatin1String(", "));
}

// The code is padded to two digits, so code 2 with a space in column 3, ok true and words "Logged
// in" gives "02 Ok Logged in" plus the line end. A refusal puts the refusal word where "Ok" would
// be, and an empty words string adds nothing, not even the space.
QString LayoutService::answerText(const Choices& c, int code, bool ok, const QString& words) {
    QString head = QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')) + c.column3 +
                   (ok ? QStringLiteral("Ok") : c.refusal);
    if (!words.isEmpty()) head += u' ' + words;
    return head + c.lineEnd;
}

QString LayoutService::replyText(const Choices& c, const Reply& r, int n) {
    // "From:", the sender up to "MessageID:", the id in ten columns, seventeen columns not read,
    // the time in eighteen, "Message:" and the text to the end of the answer. The time is the
    // service's own clock's, in the short form its regional settings write.
    const QString when = r.received.toTimeZone(QTimeZone(QByteArrayLiteral("Australia/Sydney")))
                             .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    // Every "%1" in beforeFrom becomes the reply's running number, so " #%1 " with n = 3 gives "
    // #3 ".
    QString from = c.beforeFrom;
    from.replace(QLatin1String("%1"), QString::number(n));
    return QStringLiteral("06") + c.column3 + QStringLiteral("Ok") + from + QStringLiteral("From: ") +
           r.phone + (r.name.isEmpty() ? QString() : QStringLiteral(" - ") + r.name) +
           QStringLiteral(" MessageID:") + QString::number(r.toMessage).rightJustified(10) +
           QStringLiteral(" Time Received : ") +
           when.leftJustified(18, u' ', true) +
           QStringLiteral("Message:") + r.text + c.lineEnd;
}

// Owns the event loop and every socket. Fields in the first public group are shared with
// LayoutService and are touched only under lock_, while conns_ and loopObject_ are used only on
// this thread.
class LayoutService::Worker : public QThread {
public:
    explicit Worker(const Choices& choices) : choices_(choices) {
        start();
        std::unique_lock<std::mutex> l(lock_);
        // Waits until run has bound both ports and set port_, so port() is valid once construction
        // returns.
        ready_.wait(l, [this] { return started_; });
    }
    ~Worker() override {
        // The quit runs on the worker's own loop because loopObject_ lives on that thread. wait()
        // then returns only after run has deleted the remaining sockets.
        QMetaObject::invokeMethod(loopObject_, [] { QThread::currentThread()->quit(); });
        wait();
    }

    // State shared with the test's thread.
    mutable std::mutex lock_;
    Choices choices_;
    QMap<int, QString> passwords_;
    QString balance_ = QStringLiteral("12.50");
    QMap<QString, QString> refused_;
    QMap<int, QString> statuses_;
    QList<int> known_;
    std::deque<Reply> waiting_;
    QList<Reply> handedOut_;
    QList<Accepted> accepted_;
    QStringList requests_;
    QList<int> cancelled_;
    int connections_ = 0;
    int repliesGiven_ = 0;
    quint16 port_ = 0;

protected:
    void run() override {
        // Created on the worker thread, so every lambda connected with it as context runs on this
        // thread.
        QObject loop;
        loopObject_ = &loop;
        QTcpServer first, second;
        // P and P + 1: the layout's two ports of one slot.
        for (int tries = 0; tries < 50; ++tries) {
            // Asks for any free port P and keeps it only if P + 1 can also be bound; otherwise it
            // closes P and tries again, up to 50 times.
            if (!first.listen(QHostAddress::LocalHost, 0)) continue;
            if (second.listen(QHostAddress::LocalHost, first.serverPort() + 1)) break;
            first.close();
        }
        for (QTcpServer* s : {&first, &second})
            QObject::connect(s, &QTcpServer::newConnection, &loop, [this, s] {
                while (QTcpSocket* sock = s->nextPendingConnection()) accept(sock);
            });
        {
            const std::lock_guard<std::mutex> l(lock_);
            port_ = first.serverPort();
            started_ = true;
        }
        ready_.notify_all();
        exec();
        // The sockets have no parent after accept, so the ones still open are deleted here, on
        // their own thread.
        for (auto& c : conns_) delete c->socket;
        conns_.clear();
    }

private:
    // Held by shared_ptr in conns_. The timer and readyRead lambdas keep only a weak_ptr, so a
    // callback that fires after forget does nothing.
    struct Conn {
        QTcpSocket* socket = nullptr;
        int id = 0;
        QString buffer;
        bool loggedIn = false;
        int account = 0;
        QTimer quiet;  // a message line is whole once quiet
        // Each pair is a piece of bytes and whether the connection closes once that piece is
        // written.
        std::deque<std::pair<QByteArray, bool>> out;  // pieces, and close behind this one
        // True while a chain of timed writeNext calls is running, so queueAnswer does not start a
        // second chain.
        bool writing = false;
        // Counts the answers queued so far and feeds the split seed, so each answer on a
        // connection is cut differently.
        int answers = 0;
    };

    void accept(QTcpSocket* sock) {
        auto c = std::make_shared<Conn>();
        c->socket = sock;
        // Detaches the socket from the server so the server does not own it; forget or the end of
        // run deletes it.
        sock->setParent(nullptr);
        {
            const std::lock_guard<std::mutex> l(lock_);
            c->id = ++connections_;
            // A value of 1 turns Nagle's algorithm off. The choice is read under the lock and is
            // fixed for the socket's lifetime.
            sock->setSocketOption(QAbstractSocket::LowDelayOption, choices_.nagle ? 0 : 1);
        }
        c->quiet.setSingleShot(true);
        QObject::connect(&c->quiet, &QTimer::timeout, sock, [this, w = std::weak_ptr<Conn>(c)] {
            if (auto k = w.lock()) takeLine(*k);
        });
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, w = std::weak_ptr<Conn>(c)] {
            if (auto k = w.lock()) readMore(*k);
        });
        QObject::connect(sock, &QTcpSocket::disconnected, sock,
                         [this, sock] { forget(sock); });
        conns_.push_back(c);
    }

    // Dropping the Conn discards any pieces not yet written. The socket is deleted later because
    // this runs inside one of its own signals.
    void forget(QTcpSocket* sock) {
        for (auto it = conns_.begin(); it != conns_.end(); ++it)
            if ((*it)->socket == sock) {
                (*it)->quiet.stop();
                conns_.erase(it);
                break;
            }
        sock->deleteLater();
    }

    // Takes as many fixed-length requests as the buffer holds. For example, "05" followed by a
    // 17-character "06" request yields two requests in one call. A message line is never cut by
    // length: the whole buffer waits for the quiet timer.
    void readMore(Conn& c) {
        // The service's code page.
        c.buffer += platform::text::fromWindows1252(c.socket->readAll());
        while (c.buffer.size() >= 2) {
            const QString code = c.buffer.left(2);
            const int least = leastLength(code);
            if (c.buffer.size() < least) return;
            if (code == u"01") {
                c.quiet.start(kLineQuietMs);
                return;
            }
            const QString request = c.buffer.left(least);
            c.buffer.remove(0, least);
            handle(c, request);
        }
    }

    void takeLine(Conn& c) {
        // Takes everything buffered, so bytes sent right behind a message line become part of its
        // text.
        const QString line = std::exchange(c.buffer, {});
        if (!line.isEmpty()) handle(c, line);
    }

    // The whole request is handled under the lock, so the test thread never sees half an update,
    // and every request is recorded before it is examined. The account comes from columns 8 to 14.
    // Any code other than login on a connection that is not logged in is refused under its own
    // code, and a code that is not a number refuses as "00".
    void handle(Conn& c, const QString& request) {
        const std::unique_lock<std::mutex> l(lock_);
        requests_ << request;
        const Choices& ch = choices_;
        const QString code = request.left(2);
        const int account = number(cols(request, 8, 7));
        bool last = false;
        QString answer;
        const auto ok = [&](int n, const QString& words) {
            // Words behind "Ok" are kept only when the words choice is set, but a refusal always
            // carries its reason.
            return answerText(ch, n, true, ch.words ? words : QString());
        };
        const auto no = [&](int n, const QString& why) { return answerText(ch, n, false, why); };
        if (code == u"02") {
            const QString password = cols(request, 18, 10).trimmed();
            // A failed login also clears an earlier success, and the account is stored either way.
            c.loggedIn = passwords_.contains(account) && passwords_[account] == password;
            c.account = account;
            answer = c.loggedIn ? ok(2, QStringLiteral("Logged in"))
                                : no(2, QStringLiteral("Invalid account or password"));
        } else if (!c.loggedIn) {
            answer = no(code.toInt(), QStringLiteral("Not logged in"));
        } else if (code == u"01") {
            // The phone is in columns 60 to 84, the id in columns 51 to 59, and the text is
            // everything after column 144.
            const QString phone = cols(request, 60, 25).trimmed();
            const int id = number(cols(request, 51, 9));
            if (refused_.contains(phone)) {
                answer = no(1, refused_[phone]);
            } else {
                accepted_ << Accepted{id, phone, request.mid(144), c.id};
                answer = ok(1, QStringLiteral("Message %1 accepted").arg(id));
            }
        } else if (code == u"06") {
            // An empty queue answers "99", which ends the run of reply requests and counts as a
            // last answer.
            if (waiting_.empty()) {
                answer = QStringLiteral("99") +
                         (ch.words ? ch.column3 + QStringLiteral("No more replies") : QString()) +
                         ch.lineEnd;
                last = true;
            } else {
                Reply r;
                if (ch.newestFirst) {
                    r = waiting_.back();
                    waiting_.pop_back();
                } else {
                    r = waiting_.front();
                    waiting_.pop_front();
                }
                handedOut_ << r;
                // The reply number counts across all connections from 1 and fills the "%1" in
                // beforeFrom.
                answer = replyText(ch, r, ++repliesGiven_);
            }
        } else if (code == u"10") {
            // Columns 6-15 are not read; the amount runs from column 16.
            answer = QStringLiteral("10") + ch.column3 + QStringLiteral("Ok") +
                     (ch.words ? QStringLiteral(" Credit:  ") : QString(10, u' ')) + balance_ +
                     ch.lineEnd;
            last = true;
        } else if (code == u"31") {
            // A status set by setStatus wins. Otherwise an id the service knows reads "Delivered",
            // and only an unknown id goes by unknownStatus. okCase changes only this answer.
            const int id = number(cols(request, 51, 9));
            QString okWord = QStringLiteral("Ok");
            if (ch.okCase == Choices::OkCase::Upper) okWord = okWord.toUpper();
            if (ch.okCase == Choices::OkCase::Lower) okWord = okWord.toLower();
            const QString head = QStringLiteral("31") + ch.column3 + okWord;
            QString status = statuses_.value(id);
            if (status.isEmpty() && knows(id)) status = QStringLiteral("Delivered");
            if (!status.isEmpty())
                answer = head + QStringLiteral(" STATUS reported as :") + status + ch.lineEnd;
            else if (ch.unknownStatus == Choices::UnknownStatus::Refused)
                answer = no(31, QStringLiteral("Unknown message"));
            else if (ch.unknownStatus == Choices::UnknownStatus::Words)
                answer = head + QStringLiteral(" STATUS reported as :Unknown message") + ch.lineEnd;
            else
                answer = head + ch.lineEnd;
            last = true;
        } else if (code == u"21") {
            const int id = number(cols(request, 51, 9));
            // An id can be cancelled once; a second cancel of the same id answers "Message not
            // found".
            if (knows(id) && !cancelled_.contains(id)) {
                cancelled_ << id;
                answer = ok(21, QStringLiteral("Message %1 cancelled").arg(id));
            } else {
                answer = no(21, QStringLiteral("Message not found"));
            }
            last = true;
        } else if (code == u"05") {
            // Only the first port is advertised; the two other slots are zeros.
            answer = QStringLiteral("05") + ch.column3 +
                     QStringLiteral("Ok IP1 127.0.0.1 PRT1 %1 IP2 0.0.0.0 PRT2 0 IP3 0.0.0.0 PRT3 0")
                         .arg(port_) +
                     ch.lineEnd;
            last = true;
        } else {
            answer = no(0, QStringLiteral("Unknown request"));
        }
        // The connection closes only when closeAfterLast is set and the answer is a last one: 99,
        // 10, 31, 21 or 05.
        queueAnswer(c, platform::text::toWindows1252(answer), last && ch.closeAfterLast, ch);
    }

    // Knows ids given through knowMessage and ids of any accepted message line, from any
    // connection.
    bool knows(int id) const {
        if (known_.contains(id)) return true;
        for (const Accepted& a : accepted_)
            if (a.msgId == id) return true;
        return false;
    }

    // Splits the answer where the choices say and writes it piece by piece, behind what this
    // connection still has to write.
    void queueAnswer(Conn& c, const QByteArray& bytes, bool closeBehind, const Choices& ch) {
        std::vector<qsizetype> cuts;
        if (ch.splitAnywhere && bytes.size() > 1) {
            // Seeded from the seed, the connection id and the answer count, so a run repeats
            // exactly. With seed 1, connection 1 and the first answer, the seed is 7919 + 131 + 0
            // = 8050.
            std::mt19937 rng(ch.seed * 7919u + static_cast<unsigned>(c.id) * 131u +
                             static_cast<unsigned>(c.answers));
            std::uniform_int_distribution<qsizetype> at(1, bytes.size() - 1);
            std::uniform_int_distribution<int> howMany(1, 3);
            for (int k = howMany(rng); k > 0; --k) cuts.push_back(at(rng));
            // Sorting and removing duplicates keeps every piece non-empty. Cuts {3, 7} on 10 bytes
            // give the pieces 0-3, 3-7 and 7-10.
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        }
        ++c.answers;
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            c.out.emplace_back(bytes.mid(from, cut - from), false);
            from = cut;
        }
        c.out.emplace_back(bytes.mid(from), closeBehind);
        // When a chain is already running, the new pieces are written after the queued ones by
        // that chain.
        if (!c.writing) writeNext(c.socket);
    }

    // Returns null once the connection has been forgotten, which stops a pending timed write.
    Conn* find(QTcpSocket* sock) {
        for (auto& c : conns_)
            if (c->socket == sock) return c.get();
        return nullptr;
    }

    // Writes one piece and schedules the next, so each piece reaches the socket as a separate
    // write.
    void writeNext(QTcpSocket* sock) {
        Conn* c = find(sock);
        if (!c) return;
        c->writing = !c->out.empty();
        if (c->out.empty()) return;
        auto [piece, closeBehind] = c->out.front();
        c->out.pop_front();
        sock->write(piece);
        sock->flush();
        if (closeBehind) {
            // A close drops every piece queued behind it, including pieces of later answers.
            c->out.clear();
            c->writing = false;
            sock->disconnectFromHost();
            return;
        }
        // A piece of its own: the next goes a moment later, as a write of its own.
        if (!c->out.empty()) QTimer::singleShot(2, sock, [this, sock] { writeNext(sock); });
        else c->writing = false;
    }

    QObject* loopObject_ = nullptr;
    std::condition_variable ready_;
    bool started_ = false;
    std::vector<std::shared_ptr<Conn>> conns_;
};

LayoutService::LayoutService(const Choices& choices)
    : worker_(std::make_unique<Worker>(choices)) {}
LayoutService::~LayoutService() = default;

quint16 LayoutService::port() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->port_;
}

// Applies to requests handled from now on, but an open connection keeps the Nagle setting it had
// when it was accepted.
void LayoutService::setChoices(const Choices& choices) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->choices_ = choices;
}

void LayoutService::addAccount(int number, const QString& password, int) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->passwords_[number] = password;
}

void LayoutService::setBalance(const QString& amount) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->balance_ = amount;
}

void LayoutService::refuseNumber(const QString& phone, const QString& why) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->refused_[phone] = why;
}

void LayoutService::setStatus(int msgId, const QString& status) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->statuses_[msgId] = status;
}

void LayoutService::knowMessage(int msgId) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->known_ << msgId;
}

// Replies are handed out from the front of the queue, or from the back when newestFirst is set.
void LayoutService::queueReply(const Reply& reply) {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    worker_->waiting_.push_back(reply);
}

// The readers return copies taken under the lock, so the caller may keep them while the worker
// goes on.
QList<Accepted> LayoutService::accepted() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->accepted_;
}

QList<Reply> LayoutService::handedOut() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->handedOut_;
}

int LayoutService::waitingReplies() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return static_cast<int>(worker_->waiting_.size());
}

QStringList LayoutService::requests() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->requests_;
}

QList<int> LayoutService::cancelled() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->cancelled_;
}

int LayoutService::connections() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->connections_;
}

}  // namespace testpeers::layoutservice
