#include "platform/ui/forms.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

namespace platform::ui {

namespace {

struct Entry {
    std::optional<std::type_index> type;  // empty for a tracked window
    QWidget* window;
};

// Load order, first loaded first. Touched on the UI thread only.
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

void forget(QWidget* w) {
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [w](const Entry& e) { return e.window == w; }),
            r.end());
}

// Set on a window as it is unloaded; windows never registered (a test's bare window) have none.
constexpr const char* UnloadedMark = "orlimarUnloaded";

bool known(const QWidget* w) {
    const auto& r = registry();
    return std::any_of(r.begin(), r.end(), [w](const Entry& e) { return e.window == w; });
}

void remember(std::optional<std::type_index> type, QWidget* w) {
    if (!w || known(w)) return;
    registry().push_back({type, w});
    // A window deleted elsewhere (closed with WA_DeleteOnClose, deleted by its owner) is
    // forgotten, so the next instance<T>() loads a fresh one instead of a dangling pointer.
    QObject::connect(w, &QObject::destroyed, [w] { forget(w); });
}

}  // namespace

QWidget* Forms::find(std::type_index t) {
    for (const Entry& e : registry())
        if (e.type && *e.type == t) return e.window;
    return nullptr;
}

void Forms::add(std::type_index t, QWidget* w) { remember(t, w); }

bool Forms::isUnloaded(const QWidget* w) { return w && w->property(UnloadedMark).toBool(); }

void Forms::track(QWidget* w) { remember(std::nullopt, w); }

QEvent::Type Forms::unloadingEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void Forms::unload(QWidget* w) {
    if (!w) return;
    forget(w);
    w->setProperty(UnloadedMark, true);
    QEvent unloading(unloadingEvent());
    QCoreApplication::sendEvent(w, &unloading);
    w->hide();
    // Deleted once control is back in the event loop: unload is often called from one of the
    // window's own handlers, which must not have its object deleted under it.
    w->deleteLater();
}

void Forms::unloadAll() {
    // Guarded: a window's hide handler may delete another window of the list outright.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : loaded()) windows.emplace_back(w);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) unload(*it);
}

std::vector<QWidget*> Forms::loaded() {
    std::vector<QWidget*> windows;
    for (const Entry& e : registry()) windows.push_back(e.window);
    return windows;
}

}  // namespace platform::ui
