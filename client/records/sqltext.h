#pragma once
// Values written into SQL text for another program's database.
#include <QDateTime>
#include <QString>

namespace MSMS {

// "'dd/MMM/yyyy hh:mm'" with English month abbreviations, "/" and ":" whatever the machine's
// language: a stored literal must not depend on the locale. Seconds are dropped.
QString SqlDateLiteral(const QDateTime& value);

}  // namespace MSMS
