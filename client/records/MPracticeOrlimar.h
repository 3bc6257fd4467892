#pragma once
// The program-wide opener of a database file, which asks the user what to do when the file
// cannot be opened.
#include <QString>

namespace platform::db {
class Connection;
}

namespace MPracticeOrlimar {

// "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=<path>;" opened on `cn`. On failure an
// Abort/Retry/Ignore box shows "Error " CR LF and the description: Retry tries again, Abort
// and Ignore return false with the connection closed. True when the connection is open.
bool OpenJetDatabase(const QString& path, platform::db::Connection& cn);

// The connection text the opener and the records that open SMSLog.MDB themselves use.
QString JetConnectionText(const QString& path);

}  // namespace MPracticeOrlimar
