#include "platform/shell/tray.h"

#include <QSystemTrayIcon>

namespace platform::shell {

namespace {

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() : icon_(this) {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](auto reason) {
            if (reason == QSystemTrayIcon::DoubleClick) emit doubleClicked();
        });
        connect(&icon_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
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
