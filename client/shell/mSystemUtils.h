#pragma once
// The operating system's version, read afresh before each tray balloon.
#include <QString>

namespace mSystemUtils {

struct OsVersionRecord {
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 BuildNumber = 0;
    // 1 the 9x family, 2 the NT family; here records::PlatformPosix.
    qint32 PlatformId = 0;
    QString CSDVersion;  // the service-pack text; here the system's product name
};

// The program-wide record.
OsVersionRecord& OsVersion();
// Fills OsVersion from QOperatingSystemVersion, or from the kernel's release where Qt names no
// version for this system.
void ReadOsVersion();
// The text before its first NUL, without leading and trailing blanks.
QString TrimAtNul(const QString& text);

}  // namespace mSystemUtils
