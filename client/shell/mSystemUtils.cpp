/*
 * Fills the one process-wide OsVersionRecord from Qt's version when Qt knows the system, otherwise
 * from the kernel's numbers, and adds a fixed platform id and the product name.
 */
#include "client/shell/mSystemUtils.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>

#include "client/records/basGeneral.h"

namespace mSystemUtils {

OsVersionRecord& OsVersion() {
    // Function-local static: one record shared by every caller, left at its defaults until
    // ReadOsVersion runs.
    static OsVersionRecord record;
    return record;
}

void ReadOsVersion() {
    OsVersionRecord& r = OsVersion();
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.type() != QOperatingSystemVersion::Unknown && os.majorVersion() >= 0) {
        r.MajorVersion = os.majorVersion();
        // Qt gives -1 for parts it does not know; these become 0, so major 6 with minor and micro
        // unknown is stored as 6.0.0.
        r.MinorVersion = std::max(os.minorVersion(), 0);
        r.BuildNumber = std::max(os.microVersion(), 0);
    } else {
        const basGeneral::OsVersion kernel = basGeneral::QueryOsVersion();
        r.MajorVersion = static_cast<qint32>(kernel.major);
        r.MinorVersion = static_cast<qint32>(kernel.minor);
        r.BuildNumber = static_cast<qint32>(kernel.build);
    }
    r.PlatformId = static_cast<qint32>(basGeneral::PlatformPosix);
    r.CSDVersion = TrimAtNul(QSysInfo::prettyProductName());
}

QString TrimAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // Drops everything from the first NUL on, then trims blanks: "Linux\0x " gives "Linux".
    return (nul < 0 ? text : text.left(nul)).trimmed();
}

}  // namespace mSystemUtils
