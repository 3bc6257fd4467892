// libFuzzer target: the update service's outside files ("UpdateSettings.ini", "Update.inf", an
// installer's manifest) and what the update window makes of their values.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/shell/updateinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    using namespace updateservice;
    const UpdateSettings s = ReadUpdateSettings(bytes);
    const int port = SettingsPort(s.port);
    if (port < 0 || port > 65535) abort();
    const UpdateInf u = ReadUpdateInf(bytes);
    if (u.Whatsnew.size() > 1023) abort();
    // Comparison must be a consistent order whatever the texts.
    const int ab = CompareVersions(u.Version, s.host);
    const int ba = CompareVersions(s.host, u.Version);
    if (ab != -ba || CompareVersions(u.Version, u.Version) != 0) abort();
    const QString name = SafeDownloadName(u.DownloadFile);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")) ||
        name.startsWith(QLatin1Char('.')))
        abort();
    (void)ProfileString(QString::fromLatin1(bytes), s.folder, s.host);
    const UpdateManifest m = ReadUpdateManifest(bytes);
    if (m.File.size() > 1023 || m.SHA256.size() > 1023) abort();
    (void)IsProgramFileName(m.File);
    return 0;
}
