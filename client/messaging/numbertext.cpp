/*
 * Turns doubles and whole texts into 16-bit fields: ToInt16 narrows ToInt32's rounded value and
 * throws Overflow outside qint16's range.
 */
#include "client/messaging/numbertext.h"

#include <QLocale>
#include <limits>

#include "platform/base/error.h"

namespace MSMS {

qint16 ToInt16(double value) {
    const qint32 v = ToInt32(value);
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return static_cast<qint16>(v);
}

qint16 WholeTextToInt16(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale::system().toDouble(t, &ok);
    // The system locale's number format is tried first, then the C locale's format.
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    if (!ok) throw platform::RuntimeError(13, QStringLiteral("Type mismatch"));
    return ToInt16(v);
}

}  // namespace MSMS
