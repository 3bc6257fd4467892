#pragma once
// Windows are loaded on first use through their default instance and unloaded when closed.
// The registry remembers the order of loading so the program can unload every window from the
// last loaded to the first at exit.
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <typeindex>
#include <vector>

namespace platform::ui {

class Forms {
public:
    // The default instance of T, created (loaded) on first use.
    template <typename T>
    static T* instance() {
        if (auto* w = find(typeid(T))) return static_cast<T*>(w);
        T* w = new T();
        add(typeid(T), w);
        return w;
    }
    template <typename T>
    static bool isLoaded() { return find(typeid(T)) != nullptr; }
    template <typename T>
    static T* loadedOrNull() { return static_cast<T*>(find(typeid(T))); }
    // Whether `w` has been unloaded (it then lives on only until its handlers return). A handler
    // that ran events (a pump, a modal dialog) asks it before it goes on, as its window may have
    // been unloaded meanwhile.
    static bool isUnloaded(const QWidget* w);

    // Registers a window that is not a default instance (several status windows side by side),
    // so unloadAll() reaches it. Windows deleted elsewhere are forgotten by themselves.
    static void track(QWidget* w);
    // Unloads a window: forgets it at once (the next instance<T>() loads a new one), tells it
    // with an unloading event (a window whose command is at work stops that work), hides it
    // and deletes it when control is back in the event loop; a handler of its own that is
    // still running returns first (see platform::WindowAtWork).
    static void unload(QWidget* w);
    // The type of the event a window gets as it is unloaded.
    static QEvent::Type unloadingEvent();
    template <typename T>
    static void unload() { if (auto* w = find(typeid(T))) unload(w); }
    // Unloads every window, last loaded first; they are deleted in that order too.
    static void unloadAll();
    static std::vector<QWidget*> loaded();

private:
    static QWidget* find(std::type_index t);
    static void add(std::type_index t, QWidget* w);
};

}  // namespace platform::ui
