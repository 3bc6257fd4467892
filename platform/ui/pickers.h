#pragma once
// The file and folder pickers. Each runs as the program's own modal dialog through exec(), so
// the window it belongs to stays while it is up, and an unload of that window (the tray's Exit)
// closes it with its cancel answer rather than leaving the program waiting on it.
#include <QFileDialog>
#include <QString>

class QWidget;

namespace platform::ui {

// An existing file the user picks, or "" when cancelled. `start` is a folder or a file in the
// folder to open at; `filter` the pickers' "Name (*.a *.b);;..." list.
QString PickOpenFile(QWidget* owner, const QString& caption, const QString& start,
                     const QString& filter, QFileDialog::Options options = {});

// An existing folder the user picks, or "" when cancelled.
QString PickFolder(QWidget* owner, const QString& caption, const QString& start);

}  // namespace platform::ui
