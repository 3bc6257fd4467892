#include "client/records/serviceclock.h"

#include "client/records/settingsapp.h"
#include "platform/base/localmoment.h"
#include "platform/settings/settings.h"

namespace records {

QTimeZone ServiceTimeZone() {
    const QString name = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("SMS"), QStringLiteral("ServiceTimeZone"),
        QString::fromLatin1(DefaultServiceTimeZone));
    const QByteArray id = name.trimmed().toUtf8();
    if (!id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id)) return QTimeZone(id);
    return QTimeZone(QByteArray(DefaultServiceTimeZone));
}

QDateTime FromServiceClock(const QDateTime& wall) {
    if (!wall.isValid()) return wall;
    return platform::ZoneMoment(wall.date(), wall.time(), ServiceTimeZone());
}

}  // namespace records
