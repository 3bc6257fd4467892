#include "client/app/startup.h"

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

#include "client/accounting/components.h"
#include "client/app/programwindows.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/databasefiles.h"
#include "client/records/historytrim.h"
#include "client/records/replayworker.h"
#include "client/records/smslogjournal.h"
#include "client/records/workingfolder.h"
#include "client/recordwindows/forwardsettingsupload.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/MSound.h"
#include "platform/base/filesystem.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/readablestyle.h"

namespace startup {

namespace {
const QString& kLogDatabase = records::SmsLogFile;
}

int prepareWorkingFolder(QTextStream& out, QTextStream& err, QString* notice) {
    // Going on would keep the databases in a folder made under a mangled name, not the user's.
    const QString unreadable = records::unreadableFolderName();
    if (!unreadable.isEmpty()) {
        out.flush();
        err << "SMS Orlimar: " << unreadable << "\n";
        err.flush();
        return 1;
    }
    const records::WorkingFolder folder = records::enterWorkingFolder();
    if (!folder.problem.isEmpty()) {
        err << "SMS Orlimar: the per-user data folder cannot be used (" << folder.problem
            << "); staying in the current folder.\n";
        // Her messages are kept somewhere she did not choose: she is told where, and why.
        if (notice)
            *notice = QStringLiteral("Your own data folder cannot be used: %1. Your messages "
                                     "are kept in %2 for now.")
                          .arg(folder.problem, QDir::toNativeSeparators(folder.path));
    }
    if (!folder.passedOver.isEmpty()) {
        out << "SMS Orlimar: " << folder.passedOver << "\n";
        if (notice) *notice = folder.passedOver;
    }
    out << "SMS Orlimar: working folder " << folder.path << "\n";
    if (folder.created) out << "Created the folder " << folder.path << "\n";

    const bool existed = platform::paths::fileExists(kLogDatabase);
    const QString shownName =
        existed ? QFileInfo(platform::paths::resolve(kLogDatabase)).fileName() : kLogDatabase;
    try {
        records::RegisterDatabaseSchemas();
        platform::db::Connection connection;
        connection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=") +
                        kLogDatabase + QStringLiteral(";"));
        // The idle handle stays: the main window's load reads this file next.
        connection.close();
        records::TidyJournals();
    } catch (const std::exception& e) {
        out.flush();
        err << "SMS Orlimar: cannot use " << shownName << " in " << folder.path << ": "
            << QString::fromUtf8(e.what()) << "\n";
        err.flush();
        return 1;
    }
    out << (existed ? "Found " : "Created ") << shownName << "\n";
    // A share that keeps no lock: she learns that this PC now has the folder to itself.
    if (const QString alone = platform::files::whyOnePcAtATime(
            platform::files::fileSystemOf(folder.path), folder.path);
        !alone.isEmpty() && notice) {
        const QString told = alone + QStringLiteral(" This PC works in it now; another PC is "
                                                    "refused until this one ends SMS Orlimar.");
        *notice = notice->isEmpty() ? told : *notice + QStringLiteral("\r\n\r\n") + told;
    }
    out.flush();
    return 0;
}

QString openFilesShortage() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    const auto needed = static_cast<rlim_t>(kOpenFilesNeeded);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
        if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return {};
    return QStringLiteral(
               "SMS Orlimar cannot start: this session lets a program keep only %1 files open "
               "at once, and SMS Orlimar needs %2. Ask whoever looks after this computer to "
               "raise the limit of open files (ulimit -n), then start SMS Orlimar again.")
        .arg(static_cast<qulonglong>(limit.rlim_cur))
        .arg(kOpenFilesNeeded);
}

void registerComponents() {
    // A QuickBooks window that cannot make its components says so when used; here the reason
    // goes to the error log.
    for (const QString& problem : accounting::RegisterComponents()) {
        QTextStream(stderr) << "SMS Orlimar: " << problem << "\n";
        basGeneral::WriteErrorLog(0, QStringLiteral("Component registration ") + problem);
    }
}

void startLogUpkeep() {
    static std::atomic<bool> stop{false};
    QThread* upkeep = QThread::create([] { records::LogUpkeep(&stop); });
    QObject::connect(upkeep, &QThread::finished, upkeep, &QObject::deleteLater);
    // Exit stops it between two of its short statements and waits for the one under way.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, upkeep, [upkeep] {
        stop = true;
        upkeep->wait();
    });
    upkeep->start(QThread::LowPriority);
}

void installStartHooks() {
    recordwindows::InstallForwardSettingsUploader();
    MSound::InstallSoundPlayer();
    MSMS::RegisterSecretSettings();
    mainwindow::InstallMainWindow();
    installProgramWindows();
}

int run(const QStringList& arguments) {
    platform::ui::UseReadableStyle();  // before the first window
    installStartHooks();
    auto folderReady = std::make_shared<bool>(false);
    shell::FrmSysTray::SetFolderStep([folderReady] {
        QString said, problem, notice;
        QTextStream out(&said), err(&problem);
        const int code = prepareWorkingFolder(out, err, &notice);
        QTextStream(stdout) << said;
        if (code == 0) {
            *folderReady = true;
            if (!notice.isEmpty())
                platform::ui::MsgBox(notice, platform::ui::OKOnly | platform::ui::Information);
            return true;
        }
        QTextStream(stderr) << problem;
        platform::ui::MsgBox(problem.trimmed(), platform::ui::OKOnly | platform::ui::Critical);
        return false;
    });
    auto* tray = platform::ui::Forms::instance<shell::FrmSysTray>();
    switch (tray->Form_Load(shell::CommandLineOf(arguments))) {
        case shell::FrmSysTray::StartResult::SecondCopy:
            return 0;
        case shell::FrmSysTray::StartResult::Failed:
            return 1;
        case shell::FrmSysTray::StartResult::Running:
            break;
    }
    // Only a QuickBooks window needs the components, never the first one: they are checked and
    // registered once the first window is up.
    if (*folderReady) QTimer::singleShot(0, qApp, registerComponents);
    // What the program kept of its settled work is trimmed, and an earlier version's log gets
    // the indexes the lists read it by, on a thread of their own once the window is up.
    if (*folderReady) QTimer::singleShot(0, qApp, startLogUpkeep);
    // Rows of copies that are gone are written meanwhile, on a thread of their own.
    if (*folderReady && records::DeadJournalsWaiting())
        records::EarlierRowsReplay::instance().start();
    return QApplication::exec();
}

}  // namespace startup
