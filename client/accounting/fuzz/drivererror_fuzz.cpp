// The driver's error collection and the phone texts of a company file are outside input: any
// bytes as lines of "<native number>|<description>" and as phone texts.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/accounting/drivererror.h"
#include "client/accounting/phonetrim.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/servicesettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<accounting::OdbcDiagnostic> errors;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype bar = line.indexOf('|');
        accounting::OdbcDiagnostic d;
        d.nativeError = line.left(bar < 0 ? 0 : bar).toLongLong();
        d.description = QString::fromUtf8(bar < 0 ? line : line.mid(bar + 1));
        errors.append(d);
        const QString mobile = accounting::PhoneNumberTrim(d.description, true);
        if (!mobile.isEmpty() && !MSMS::ReachesAMobile(d.description) &&
            !MSMS::IsRefusedNumber(d.description))
            std::abort();
        // What a chooser lists is the number the text is, or the text itself: never digits
        // that read as another number.
        const QString any = accounting::PhoneNumberTrim(d.description, false);
        const records::PhoneReading whole = MSMS::ReadAccountPhone(d.description);
        if (whole.refusal.isEmpty()) {
            if (MSMS::ReadAccountPhone(any).digits != whole.digits) std::abort();
        } else if (!any.isEmpty() && any != d.description.trimmed()) {
            std::abort();
        }
        const accounting::PickedPhone picked = accounting::PickPhone(d.description);
        if (picked.refusal.isEmpty() != whole.refusal.isEmpty() ||
            (picked.refusal.isEmpty() && MSMS::ReadAccountPhone(picked.phone).digits != whole.digits))
            std::abort();
    }
    const accounting::DriverErrorLookup r =
        accounting::driverErrorLookup(errors, QStringLiteral("handled"));
    // A lookup is a fixed statement with digits alone spliced in.
    if (!r.sql.isEmpty()) {
        const qsizetype at = r.sql.lastIndexOf(QLatin1Char(' '));
        for (QChar c : r.sql.mid(at + 1))
            if (!(c.isDigit() || c == u'\'' || c == u'-')) std::abort();
    } else if (r.text != QLatin1String("handled")) {
        std::abort();
    }
    return 0;
}
