#include "platform/shell/tray.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define ORLIMAR_TRAY_XCB 1
#endif

namespace platform::shell {

namespace {

#ifdef ORLIMAR_TRAY_XCB
// In an X11 tray the icon is a window of the program's own, and a modal window blocks the
// mouse to it as to every other: this reads the clicks on it from the display's own events, so
// a click there is still seen while a question or a picker is up.
class BlockedClicks : public QAbstractNativeEventFilter {
public:
    BlockedClicks(TrayIcon* tray, const QSystemTrayIcon* icon) : tray_(tray), icon_(icon) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~BlockedClicks() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !QGuiApplication::modalWindow()) return false;
        // A button let go: the core event, or the input extension's (which Qt asks for
        // instead where the display has it; its number for a release is 5).
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & ~0x80;
        const bool released =
            kind == XCB_BUTTON_RELEASE ||
            (kind == XCB_GE_GENERIC &&
             static_cast<const xcb_ge_generic_event_t*>(message)->event_type == 5);
        if (!released || pending_ || !icon_->geometry().contains(QCursor::pos())) return false;
        // Not from inside the display's event handling: the tray's answer may show windows.
        // One click is one answer, though the display may report it once per device.
        pending_ = true;
        QTimer::singleShot(0, tray_, [this, tray = QPointer<TrayIcon>(tray_)] {
            if (!tray) return;
            pending_ = false;
            emit tray->activated();
        });
        return false;
    }

private:
    TrayIcon* tray_;
    const QSystemTrayIcon* icon_;
    bool pending_ = false;
};
#endif

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() : icon_(this) {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](auto reason) {
            if (reason == QSystemTrayIcon::DoubleClick) emit doubleClicked();
            emit activated();
        });
        connect(&icon_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
#ifdef ORLIMAR_TRAY_XCB
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            blocked_ = std::make_unique<BlockedClicks>(this, &icon_);
#endif
    }
    void setIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString& tip) override { icon_.setToolTip(tip); }
    void setMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
    void setVisible(bool visible) override { icon_.setVisible(visible); }
    bool isVisible() const override { return icon_.isVisible(); }
    bool supportsMessages() const override { return QSystemTrayIcon::supportsMessages(); }
    void showMessage(const QString& title, const QString& text, BalloonIcon icon,
                     int msecs) override {
        QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
        if (icon == Information) kind = QSystemTrayIcon::Information;
        if (icon == Warning) kind = QSystemTrayIcon::Warning;
        if (icon == Critical) kind = QSystemTrayIcon::Critical;
        icon_.showMessage(title, text, kind, msecs);
    }

private:
    QSystemTrayIcon icon_;
#ifdef ORLIMAR_TRAY_XCB
    std::unique_ptr<BlockedClicks> blocked_;
#endif
};

TrayFactory& trayFactory() {
    static TrayFactory f;
    return f;
}

}  // namespace

std::unique_ptr<TrayIcon> makeSystemTrayIcon() { return std::make_unique<SystemTrayIcon>(); }

void setTrayFactory(TrayFactory f) { trayFactory() = std::move(f); }

std::unique_ptr<TrayIcon> createTrayIcon() {
    return trayFactory() ? trayFactory()() : makeSystemTrayIcon();
}

}  // namespace platform::shell
