#include "client/messaging/hosts.h"

#include "client/records/notices.h"

namespace messaging {

Hosts& InstalledHosts() {
    static Hosts hosts = [] {
        Hosts h;
        h.notices = &Notices();
        return h;
    }();
    return hosts;
}

void SetTrayHost(TrayHost* t) {
    InstalledHosts().tray = t;
    // Work nobody watches tells through the tray while the main window is not loaded.
    records::SetNoticeBalloon(
        t ? records::NoticeBalloon([t](const QString& title, const QString& text) {
            if (MainWindowLoaded()) return false;
            t->BalloonTipShow(2, text, title, 0);
            return true;
        })
          : records::NoticeBalloon());
}
TrayHost* Tray() { return InstalledHosts().tray; }
bool& MainWindowLoaded() { return InstalledHosts().mainWindowLoaded; }
bool& DebugMode() { return InstalledHosts().debugMode; }

}  // namespace messaging
