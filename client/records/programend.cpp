#include "client/records/programend.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/db/connection.h"
#include "platform/ui/forms.h"

namespace records {

namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> h;
    return h;
}
bool ending = false;

void defaultEnd(int exitCode) {
    platform::ui::Forms::unloadAll();
    platform::db::releaseIdleHandles();  // database files closed and their journals folded in
    if (auto* app = QCoreApplication::instance()) {
        // Queued, so it also ends an event loop that has not started yet; exit() ends a
        // running one now.
        QMetaObject::invokeMethod(
            app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
        QCoreApplication::exit(exitCode);
    }
}
}  // namespace

void EndProgram(int exitCode) {
    ending = true;
    if (handler())
        handler()(exitCode);
    else
        defaultEnd(exitCode);
}

bool ProgramEnding() { return ending; }

void setProgramEndHandler(std::function<void(int)> h) {
    handler() = std::move(h);
    ending = false;
}

}  // namespace records
