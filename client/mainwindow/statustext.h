#pragma once
// Texts the main window makes from what other parts hand it.
#include <QString>

namespace mainwindow {

// The balance panel of the status bar for the balance text of the balance request ("$12.50"):
// " Available $12.50 ", or " NO CREDIT $0.00 " when the number after the currency sign is not
// above 0.
QString BalancePanelText(const QString& strBalance);
// A log box's text after a change: over 30,000 characters it keeps its first 2,000 (the newest
// entries, which stand in front).
QString TrimmedLog(const QString& text);

}  // namespace mainwindow
