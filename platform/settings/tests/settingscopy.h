#pragma once
// What the settings copy and its tests agree on.
#include <QString>

namespace settingscopy {

inline constexpr const char* kApp = "SMSOrlimar";
inline constexpr const char* kSection = "Batch";
inline constexpr int kBatchKeys = 40;

inline QString key(int k) { return QStringLiteral("K%1").arg(k); }

}  // namespace settingscopy
