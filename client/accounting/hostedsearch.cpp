#include "client/accounting/hostedsearch.h"

#include <QProcess>
#include <vector>

#include "client/accounting/components.h"
#include "client/accounting/searchpipe.h"
#include "platform/base/events.h"

namespace accounting {

namespace searchpipe = accounting::searchpipe;

QString HostCrashedText() {
    return QStringLiteral(
        "The accounting link's components failed and ended the search abnormally.");
}

HostRun RunInSearchHost(const QByteArray& request, ContactSearchSink& sink,
                        const std::function<bool()>& stop) {
    HostRun run;
    // Started only where no one else may change it: it runs with her rights and her password.
    QString why;
    const QString program = TrustedSearchHost(&why);
    if (program.isEmpty()) {
        run.fault = why;
        return run;
    }
    QProcess host;
    host.setProgram(program);
    // What the components say on their error output stays the program's.
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The connection text holds a password: it goes on the pipe, never on the command line.
    host.write(request);
    searchpipe::Reader reader;
    std::vector<searchpipe::Message> messages;
    for (;;) {
        // A stop that depends on time alone is seen within a tenth of a second.
        platform::waitUntil(
            [&] {
                return stop() || host.bytesAvailable() > 0 || host.state() == QProcess::NotRunning;
            },
            100);
        if (stop()) {
            run.stopped = true;
            break;
        }
        // A pass reads a bounded part of what came, so a long answer that came at once is read
        // between the window's events, not in one go.
        constexpr qint64 ReadAtOnce = 256 * 1024;
        const QByteArray bytes = host.read(ReadAtOnce);
        const bool ended = host.state() == QProcess::NotRunning && host.bytesAvailable() == 0;
        messages.clear();
        if (!reader.feed(bytes.constData(), bytes.size(), messages))
            run.fault = QStringLiteral("The search's host sent what the window cannot read: ") +
                        reader.fault() + u'.';
        for (const searchpipe::Message& m : messages) {
            switch (m.kind) {
                case searchpipe::Message::Row: {
                    QStringList row{QString()};
                    row += m.fields;
                    sink.row(std::move(row));
                    break;
                }
                case searchpipe::Message::PassedOver:
                    sink.passedOver(m.fields.value(0));
                    break;
                case searchpipe::Message::Failed: {
                    const StepAnswer answer = sink.failed(
                        platform::RuntimeError(static_cast<long>(m.number), m.fields.value(0)));
                    run.aborted = answer == StepAnswer::Abort;
                    host.write(answer == StepAnswer::Retry    ? "R\n"
                               : answer == StepAnswer::Ignore ? "I\n"
                                                              : "A\n");
                    break;
                }
                case searchpipe::Message::NoMatches:
                    sink.noMatches();
                    break;
                case searchpipe::Message::Listed:
                    sink.listed(static_cast<int>(m.number));
                    break;
                case searchpipe::Message::Connected:
                    sink.connected();
                    break;
                case searchpipe::Message::Done:
                    run.done = true;
                    break;
            }
            if (stop()) break;
        }
        if (stop()) {
            run.stopped = true;
            break;
        }
        if (!run.fault.isEmpty()) break;
        sink.goOn();
        if (ended) {
            if (run.done && host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0)
                break;
            run.done = false;
            if (host.error() == QProcess::FailedToStart)
                run.fault = QStringLiteral("The search could not start %1: %2.")
                                .arg(host.program(), host.errorString());
            else if (host.exitStatus() == QProcess::CrashExit)
                run.fault = HostCrashedText();
            else if (host.exitCode() != 0)
                run.fault = QStringLiteral(
                                "The accounting link's components failed and ended the search "
                                "(exit code %1).")
                                .arg(host.exitCode());
            else
                run.fault = QStringLiteral("The search's host ended before the search did.");
            break;
        }
    }
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(-1);
    }
    return run;
}

}  // namespace accounting
