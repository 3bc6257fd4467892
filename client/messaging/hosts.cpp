/*
 * Keeps one program-wide Hosts, created on first use with the main window's notices already set;
 * installing the tray also routes notices to its balloon, but only while the main window is not
 * loaded.
 */
#include "client/messaging/hosts.h"

#include "platform/ui/notices.h"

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
    platform::ui::SetNoticeBalloon(
        t ? platform::ui::NoticeBalloon([t](const platform::ui::Notice& notice) {
            if (MainWindowLoaded()) return false;
            t->BalloonTipShow(2, notice.text, notice.title, 0);
            return true;
        })
          : platform::ui::NoticeBalloon());
}
TrayHost* Tray() { return InstalledHosts().tray; }
// Returns a reference, so callers set the flag through it.
bool& MainWindowLoaded() { return InstalledHosts().mainWindowLoaded; }
bool& DebugMode() { return InstalledHosts().debugMode; }

}  // namespace messaging
