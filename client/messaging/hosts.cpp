#include "client/messaging/hosts.h"

namespace messaging {
namespace {
TrayHost* tray = nullptr;
MainWindowHost* mainWindow = nullptr;
PickupHost* pickup = nullptr;
}  // namespace

void SetTrayHost(TrayHost* t) { tray = t; }
TrayHost* Tray() { return tray; }
void SetMainWindowHost(MainWindowHost* w) { mainWindow = w; }
MainWindowHost* MainWindow() { return mainWindow; }
void SetPickupHost(PickupHost* p) { pickup = p; }
PickupHost* Pickup() { return pickup; }

bool& MainWindowLoaded() {
    static bool loaded = false;
    return loaded;
}

bool& DebugMode() {
    static bool debug = false;
    return debug;
}

}  // namespace messaging
