// Sheaflow: imports the rows of a spreadsheet into a contact group of SMS Orlimar. It works on
// the client's Groups.MDB, so it starts in the client's working folder.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "client/records/workingfolder.h"
#include "groupimport/FrmMain.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sheaflow"));
    const records::WorkingFolder folder = records::enterWorkingFolder();
    if (!folder.problem.isEmpty())
        std::fprintf(stderr,
                     "Sheaflow: the per-user data folder cannot be used (%s); staying in "
                     "the current folder.\n",
                     qPrintable(folder.problem));
    if (!folder.passedOver.isEmpty())
        std::fprintf(stderr, "Sheaflow: %s\n", qPrintable(folder.passedOver));
    auto* window = platform::ui::Forms::instance<FrmMain>();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QTimer::singleShot(0, window, [window] { window->TellCutImports(); });
    const int code = app.exec();
    platform::ui::Forms::unloadAll();
    platform::db::releaseIdleHandles();
    return code;
}
