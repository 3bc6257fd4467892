#pragma once
// Paths as the program writes them ("SMSLog.MDB", ".\\Groups.MDB", "C:\\x\\y.txt") resolved on
// this file system: backslashes become slashes, relative paths go against the current folder,
// and each existing component is matched case-insensitively, so "smslog.mdb" finds "SMSLog.MDB".
#include <QString>

namespace platform::paths {

// Whether two file names are the same but for the case of ASCII letters. Unicode case folding
// is not used: it takes "\u017F" (long s) for "s" and the Kelvin sign for "K", so a name
// another user makes to look like one of ours would be taken for it.
bool sameName(const QString& a, const QString& b);
// Whether `name` matches `pattern` ("*" any run of characters, "?" one), ASCII case aside.
bool matchesName(const QString& pattern, const QString& name);

// The native path for a program path. Components that do not exist yet keep their spelling.
QString resolve(const QString& programPath);

// True when the program path names an existing file (any case).
bool fileExists(const QString& programPath);

// The folder with a trailing '/' (the program's "with a backslash" convention, natively).
QString withTrailingSeparator(const QString& folder);

}  // namespace platform::paths
