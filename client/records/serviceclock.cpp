/*
 * Finds the zone of the service's clock in the settings and reads the service's date texts in that
 * zone.
 */
#include "client/records/serviceclock.h"

#include "client/records/settingsapp.h"
#include "client/records/datetext.h"
#include "platform/settings/settings.h"

namespace records {

QTimeZone ServiceTimeZone() {
    const QString name = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("SMS"), QStringLiteral("ServiceTimeZone"),
        QString::fromLatin1(DefaultServiceTimeZone));
    const QByteArray id = name.trimmed().toUtf8();
    // A blank setting, or a zone this computer does not know, falls back to the default and never
    // to the desktop's zone.
    if (!id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id)) return QTimeZone(id);
    return QTimeZone(QByteArray(DefaultServiceTimeZone));
}

bool ReadServiceClock(const QString& text, QDateTime& out) {
    return ReadDateTextIn(text, ServiceTimeZone(), out);
}

}  // namespace records
