/*
 * Sends every notice through the window's thread. When PostNotice is called there it tells the
 * notice at once; otherwise it queues the telling to the application object and counts it in
 * onTheirWay until it has run. tellHere uses the tray balloon only when no ordinary window is
 * visible and an installed balloon accepts the notice; otherwise it shows the box. A mutex-guarded
 * board, made on first use, holds the balloon and the claimed group/key pairs behind ClaimNotice
 * and the Forget functions.
 */
#include "platform/ui/notices.h"

#include <QApplication>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "platform/ui/messagebox.h"

namespace platform::ui {
namespace {

struct Board {
    std::mutex lock;
    QSet<QString> told;  // group, a NUL, key
    NoticeBalloon balloon;
};

// Raised before the call is queued and lowered only after the queued call has told its notice, so
// a nonzero count means notices are still pending.
std::atomic<int> onTheirWay{0};

Board& board() {
    static Board b;
    return b;
}

QString toldKey(const QString& group, const QString& key) {
    // The NUL after the group keeps ForgetNotices' prefix to whole groups: group "ab" looks for
    // "ab\0", which no key of group "abc" starts with.
    return group + QChar(u'\0') + key;
}

bool windowUp() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // Tooltips and pop-ups do not count as a window being up.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !w->windowFlags().testFlag(Qt::ToolTip) &&
            w->windowType() != Qt::Popup)
            return true;
    return false;
}

void tellHere(const Notice& notice, const std::function<void()>& before) {
    if (before) before();
    NoticeBalloon balloon;
    {
        const std::lock_guard<std::mutex> hold(board().lock);
        // The balloon is copied under the lock and called after it is released, since the
        // std::mutex is not recursive and a balloon that calls ClaimNotice or SetNoticeBalloon
        // would otherwise block on it.
        balloon = board().balloon;
    }
    if (!windowUp() && balloon && balloon(notice)) return;
    ShowNotice(notice.text, notice.icon, notice.title);
}

}  // namespace

void PostNotice(const Notice& notice, std::function<void()> before) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        tellHere(notice, before);
        return;
    }
    ++onTheirWay;
    QMetaObject::invokeMethod(
        app,
        [notice, before = std::move(before)] {
            tellHere(notice, before);
            --onTheirWay;
        },
        Qt::QueuedConnection);
}

int NoticesOnTheirWay() { return onTheirWay.load(); }

bool ClaimNotice(const QString& group, const QString& key) {
    Board& b = board();
    const std::lock_guard<std::mutex> hold(b.lock);
    const QString k = toldKey(group, key);
    if (b.told.contains(k)) return false;
    b.told.insert(k);
    return true;
}

void ForgetNotice(const QString& group, const QString& key) {
    Board& b = board();
    const std::lock_guard<std::mutex> hold(b.lock);
    b.told.remove(toldKey(group, key));
}

void ForgetNotices(const QString& group) {
    Board& b = board();
    const std::lock_guard<std::mutex> hold(b.lock);
    const QString prefix = group + QChar(u'\0');
    for (auto it = b.told.begin(); it != b.told.end();)
        it = it->startsWith(prefix) ? b.told.erase(it) : std::next(it);
}

void SetNoticeBalloon(NoticeBalloon balloon) {
    Board& b = board();
    const std::lock_guard<std::mutex> hold(b.lock);
    b.balloon = std::move(balloon);
}

}  // namespace platform::ui
