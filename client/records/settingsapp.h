#pragma once
// The application name every setting of the program is kept under. It sits with the records,
// the lowest client layer, so every window and service names its settings the same way.
#include <QString>

namespace MSMS {

inline const QString SettingsApp = QStringLiteral("SMSOrlimar");

}  // namespace MSMS
