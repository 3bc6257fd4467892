// Connection strings from settings and users: parsing never fails, and a string joined from
// parsed attributes parses back to the same attributes, so no value can add one; and a value a
// driver that honours no braces would split is always found.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "platform/db/connectiontext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::db;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)isOdbcConnectionText(text);
    const QList<ConnectionAttribute> parsed = parseConnectionString(text);
    const QList<ConnectionAttribute> again = parseConnectionString(joinConnectionString(parsed));
    if (again.size() != parsed.size()) std::abort();
    for (qsizetype i = 0; i < parsed.size(); ++i)
        if (again[i].key != parsed[i].key || again[i].value != parsed[i].value) std::abort();
    const ConnectionAttribute* splits = attributeReadAsMore(parsed);
    for (const ConnectionAttribute& a : parsed)
        if (a.value.contains(QLatin1Char(';')) && !splits) std::abort();
    if (splits && !splits->value.contains(QLatin1Char(';'))) std::abort();
    return 0;
}
