#include "client/app/desktopsession.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <vector>

namespace startup {

namespace {

// Messages given while the application is being made, passed on once it stands: when no
// display can be opened, the toolkit's warnings about it would come before our one line.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
std::vector<HeldMessage> held;
QtMessageHandler previous = nullptr;

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        std::fputs("SMS Orlimar needs a desktop session: no display could be opened.\n", stderr);
        _exit(1);
    }
    if (type == QtFatalMsg) {
        previous(type, context, text);
        return;
    }
    held.push_back({type, context.file, context.function, context.category, context.line, text});
}

}  // namespace

std::unique_ptr<QApplication> openDesktopSession(int& argc, char** argv) {
    previous = qInstallMessageHandler(hold);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(),
                                         m.category.constData());
        previous(m.type, context, m.text);
    }
    held.clear();
    return app;
}

}  // namespace startup
