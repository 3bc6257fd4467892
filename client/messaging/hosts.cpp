#include "client/messaging/hosts.h"

namespace messaging {

Hosts& InstalledHosts() {
    static Hosts hosts = [] {
        Hosts h;
        h.notices = &Notices();
        return h;
    }();
    return hosts;
}

void SetTrayHost(TrayHost* t) { InstalledHosts().tray = t; }
TrayHost* Tray() { return InstalledHosts().tray; }
bool& MainWindowLoaded() { return InstalledHosts().mainWindowLoaded; }
bool& DebugMode() { return InstalledHosts().debugMode; }

}  // namespace messaging
