#include "platform/ui/pickers.h"

#include <QPointer>
#include <memory>

#include "platform/ui/messagebox.h"

namespace platform::ui {

namespace {

QString pick(QFileDialog* dialog) {
    // On the heap: an owner deleted outright while the picker is up takes the picker with it,
    // which then counts as cancelled.
    const QPointer<QFileDialog> alive(dialog);
    const int result = exec(*dialog);
    if (!alive) return QString();
    const std::unique_ptr<QFileDialog> done(dialog);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    return dialog->selectedFiles().constFirst();
}

}  // namespace

QString PickOpenFile(QWidget* owner, const QString& caption, const QString& start,
                     const QString& filter, QFileDialog::Options options) {
    auto* dialog = new QFileDialog(owner, caption, start, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOptions(options);
    return pick(dialog);
}

QString PickFolder(QWidget* owner, const QString& caption, const QString& start) {
    auto* dialog = new QFileDialog(owner, caption, start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return pick(dialog);
}

}  // namespace platform::ui
