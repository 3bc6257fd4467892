#pragma once
// Paths as the program writes them ("SMSLog.MDB", ".\\Groups.MDB", "C:\\x\\y.txt") resolved on
// this file system: backslashes become slashes, relative paths go against the current folder,
// and each existing component is matched case-insensitively, so "smslog.mdb" finds "SMSLog.MDB".
#include <QString>

namespace platform::paths {

// The native path for a program path. Components that do not exist yet keep their spelling.
QString resolve(const QString& programPath);

// True when the program path names an existing file (any case).
bool fileExists(const QString& programPath);

// The folder with a trailing '/' (the program's "with a backslash" convention, natively).
QString withTrailingSeparator(const QString& folder);

}  // namespace platform::paths
