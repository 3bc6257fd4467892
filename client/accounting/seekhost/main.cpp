// The QuickBooks windows' search host: it makes the accounting-link components, runs one
// search (or the setup window's test of a connection) and writes what it finds to the window,
// so that a fault of the components ends this process and not the program. The request (with the connection text and its password) comes
// on standard input, never on the command line; the answers to failed steps follow it there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>

#include "client/accounting/contactsearch.h"
#include "client/accounting/searchpipe.h"

namespace {

namespace sp = accounting::searchpipe;

// The window gone, nothing is left to do.
[[noreturn]] void windowGone() { _exit(3); }

// The window's end of the pipe; the components' own output goes to the error output instead,
// so nothing they print is taken for a line of the search.
int toWindow = STDOUT_FILENO;

void writeAll(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(toWindow, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) windowGone();
        done += n;
    }
}

// One line from the window, at most `cap` bytes; an over-long one or the end is the window gone.
QByteArray readLine(qsizetype cap) {
    QByteArray line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) windowGone();
        if (c == '\n') return line;
        if (line.size() >= cap) windowGone();
        line += c;
    }
}

// Rows go out a block at a time: after a twentieth of a second or a quarter of a megabyte.
class PipeSink : public accounting::ContactSearchSink {
public:
    PipeSink() { since_.start(); }
    accounting::StepAnswer failed(const platform::RuntimeError& e) override {
        out_ += sp::failedLine(e.number(), e.description());
        flush();
        const QByteArray answer = readLine(8);
        if (answer == "R") return accounting::StepAnswer::Retry;
        if (answer == "I") return accounting::StepAnswer::Ignore;
        return accounting::StepAnswer::Abort;
    }
    void row(QStringList texts) override { out_ += sp::rowLine(texts.mid(1)); }
    void passedOver(const QString& entry) override { out_ += sp::passedOverLine(entry); }
    bool goOn() override {
        if (out_.size() >= 256 * 1024 || since_.elapsed() >= 50) flush();
        return true;
    }
    void listed(int found) override { out_ += sp::listedLine(found); }
    void noMatches() override { out_ += sp::noMatchesLine(); }
    void connected() override { out_ += sp::connectedLine(); }
    void flush() {
        writeAll(out_);
        out_.clear();
        since_.start();
    }
    void add(const QByteArray& line) { out_ += line; }

private:
    QByteArray out_;
    QElapsedTimer since_;
};

}  // namespace

int main(int argc, char** argv) {
    // A write to a window that has gone fails rather than ending the host unseen.
    ::signal(SIGPIPE, SIG_IGN);
    toWindow = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (toWindow < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    sp::Request request;
    if (!sp::readRequest(readLine(sp::LineCap), request)) return 2;
    accounting::SitedControl search(accounting::SearchProgId);
    PipeSink sink;
    if (request.test) {
        accounting::RunConnectionTest(request.connection, search, sink);
    } else {
        if (request.kind >= accounting::ContactKindCount()) return 2;
        accounting::SitedControl record(accounting::ContactKindRecord(request.kind));
        accounting::RunContactSearch({request.kind, request.connection, request.nameStart,
                                      request.activeStatus},
                                     search, record, sink);
    }
    sink.add(sp::doneLine());
    sink.flush();
    return 0;
}
