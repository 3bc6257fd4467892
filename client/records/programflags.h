#pragma once
// Program-wide values the main window keeps and other windows read; kept down here so that the
// windows reading them need not link the main window. MainWindowLoaded and DebugMode live with
// the messaging client (messaging::MainWindowLoaded(), messaging::DebugMode()).
#include <QString>
#include <QtGlobal>

namespace mainwindow {

// True from the building of the ribbon until the stored settings are placed during the load:
// the setup controls' change handlers then neither warn nor save.
bool& SettingsLoading();
// Minutes after which an unread reply is reminded (0: never), taken when the window loads.
qint16& NagWait();
// True while a skin file draws the main window; other windows paint their own colours only
// while it is false.
bool& SkinApplied();
// The style sheet of the skin in force ("" with none), which the group and address-book
// windows wear as the main window does.
QString& SkinSheet();
// The linked outside program (0 none .. 8), copied from Options\Link at load.
qint16& LinkMode();
// The linked program the ribbon last applied (0 at start); the group and message-builder
// windows offer that program's contacts. It keeps its value after the main window closes.
qint16& AppliedLinkMode();

}  // namespace mainwindow
