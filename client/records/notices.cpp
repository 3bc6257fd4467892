#include "client/records/notices.h"

#include <QApplication>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <mutex>

#include "client/records/basGeneral.h"
#include "platform/base/error.h"
#include "platform/ui/messagebox.h"

namespace records {
namespace {

NoticeBalloon& balloon() {
    static NoticeBalloon b;
    return b;
}

bool windowUp() {
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !w->windowFlags().testFlag(Qt::ToolTip) &&
            w->windowType() != Qt::Popup)
            return true;
    return false;
}

void tellHere(const QString& title, const QString& text, bool logged) {
    try {
        if (logged)
            basGeneral::WriteProgramLog(title.isEmpty() ? text
                                                        : title + QStringLiteral(": ") + text);
    } catch (const platform::RuntimeError&) {
        // A log that cannot be written must not keep the notice from her.
    }
    if (!windowUp() && balloon() && balloon()(title, text)) return;
    platform::ui::ShowNotice(text, platform::ui::Exclamation, title);
}

}  // namespace

void SetNoticeBalloon(NoticeBalloon b) { balloon() = std::move(b); }

void Tell(const QString& title, const QString& text, bool logged) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread())
        tellHere(title, text, logged);
    else
        QMetaObject::invokeMethod(
            app, [title, text, logged] { tellHere(title, text, logged); }, Qt::QueuedConnection);
}

void TellUntilMended(const QString& key, bool mended, const QString& title, const QString& text,
                     bool logged) {
    static std::mutex lock;
    static QSet<QString> told;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (mended) {
            told.remove(key);
            return;
        }
        if (told.contains(key)) return;
        told.insert(key);
    }
    Tell(title, text, logged);
}

}  // namespace records
