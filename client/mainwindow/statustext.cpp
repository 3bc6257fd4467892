/*
 * Builds the status bar's balance text and caps a log box's text.
 */
#include "client/mainwindow/statustext.h"

#include "client/records/signedinaccount.h"

namespace mainwindow {

QString BalancePanelText(const QString& strBalance) {
    // The first character is the currency sign.
    if (records::LeadingNumber(strBalance.trimmed().mid(1)) > 0)
        return QStringLiteral(" Available ") + strBalance + QLatin1Char(' ');
    return QStringLiteral(" NO CREDIT ") + strBalance + QLatin1Char(' ');
}

QString TrimmedLog(const QString& text) { return text.size() > 30000 ? text.left(2000) : text; }

}  // namespace mainwindow
