#include "client/app/desktopsession.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <cstdio>
#include <vector>

#include "client/app/startup.h"
#include "platform/ui/messagebox.h"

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
// Why the run cannot go on though a display may be reached (too few files may be open).
QByteArray refusal;

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && !refusal.isEmpty()) {
        std::fputs(refusal.constData(), stderr);
        _exit(1);
    }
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

// Says why the run cannot go on, in a box too where someone can see one, and ends it.
[[noreturn]] void refuse() {
    std::fputs(refusal.constData(), stderr);
    std::fflush(stderr);
    // Another thread of the toolkit may find no descriptor left while the box is up.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtFatalMsg) _exit(1);
    });
    const QString platform = QGuiApplication::platformName();
    // A box without a font would have no words; on a platform nobody sees, nobody answers it.
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
        !QFontDatabase::families().isEmpty())
        platform::ui::MsgBox(QString::fromUtf8(refusal).trimmed(),
                             platform::ui::OKOnly | platform::ui::Critical);
    _exit(1);
}

}  // namespace

std::unique_ptr<QApplication> openDesktopSession(int& argc, char** argv) {
    const QString shortage = openFilesShortage();
    if (!shortage.isEmpty()) {
        refusal = shortage.toUtf8() + '\n';
        // With no descriptor to spare, GLib's wake-up aborts the program without a word, and
        // the X server's shared-memory painting hands back a descriptor that cannot be taken,
        // so the box would wait for it unpainted: the plain event loop and painting over the
        // connection leave the box its words.
        qputenv("QT_NO_GLIB", "1");
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    previous = qInstallMessageHandler(hold);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(),
                                         m.category.constData());
        previous(m.type, context, m.text);
    }
    held.clear();
    if (!refusal.isEmpty()) refuse();
    return app;
}

}  // namespace startup
