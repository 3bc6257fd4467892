#include "client/app/startup.h"

#include <QDir>
#include <QFileInfo>

#include "client/app/startup_folder.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"

namespace startup {

namespace {
const QString kLogDatabase = QStringLiteral("SMSLog.MDB");
}

int run(QTextStream& out, QTextStream& err) {
    const WorkingFolder folder = enterWorkingFolder();
    if (!folder.problem.isEmpty())
        err << "SMS Orlimar: the per-user data folder cannot be used (" << folder.problem
            << "); staying in the current folder.\n";
    out << "SMS Orlimar: working folder " << folder.path << "\n";
    if (folder.created) out << "Created the folder " << folder.path << "\n";

    const bool existed = platform::paths::fileExists(kLogDatabase);
    const QString shownName =
        existed ? QFileInfo(platform::paths::resolve(kLogDatabase)).fileName() : kLogDatabase;
    try {
        platform::db::Connection connection;
        connection.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=") +
                        kLogDatabase + QStringLiteral(";"));
        connection.close();
        platform::db::releaseIdleHandles();
    } catch (const std::exception& e) {
        out.flush();
        err << "SMS Orlimar: cannot use " << shownName << " in " << folder.path << ": "
            << QString::fromUtf8(e.what()) << "\n";
        err.flush();
        return 1;
    }
    out << (existed ? "Found " : "Created ") << shownName << "\n";
    out << "The program's windows are not built yet; nothing more to do.\n";
    out.flush();
    return 0;
}

}  // namespace startup
