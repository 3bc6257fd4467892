#pragma once
// The tray icon as the program uses it, behind a seam: the desktop's tray through
// QSystemTrayIcon, or another backend where no tray can exist (tests on the offscreen platform).
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

namespace platform::shell {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Balloon icons, as the callers number them.
    enum BalloonIcon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3 };

    using QObject::QObject;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& tip) = 0;
    // The menu opened by the context click (not owned).
    virtual void setMenu(QMenu* menu) = 0;
    // Adds the icon to the tray, or removes it.
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Whether balloons can be shown here.
    virtual bool supportsMessages() const = 0;
    virtual void showMessage(const QString& title, const QString& text, BalloonIcon icon,
                             int msecs) = 0;

signals:
    // Any click on the icon, after doubleClicked() for a double click.
    void activated();
    void doubleClicked();
    void messageClicked();
};

// The desktop's tray.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();

// What createTrayIcon() makes; an empty function goes back to the desktop's tray.
using TrayFactory = std::function<std::unique_ptr<TrayIcon>()>;
void setTrayFactory(TrayFactory factory);
std::unique_ptr<TrayIcon> createTrayIcon();

}  // namespace platform::shell
