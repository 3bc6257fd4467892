// The balance text comes from the SMS service: any bytes must give one of the two panel forms.
#include <cstdint>
#include <cstdlib>

#include "client/mainwindow/statustext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString panel = mainwindow::BalancePanelText(text);
    if (!panel.startsWith(QLatin1String(" Available ")) &&
        !panel.startsWith(QLatin1String(" NO CREDIT ")))
        std::abort();
    if (!panel.endsWith(text + QLatin1Char(' '))) std::abort();
    const QString log = mainwindow::TrimmedLog(text);
    if (log.size() > 30000) std::abort();
    return 0;
}
