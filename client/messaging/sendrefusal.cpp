#include "client/messaging/sendrefusal.h"

#include <iterator>

namespace MSMS {
namespace {

struct Row {
    const char* words[7];  // any of them, in any case; the list ends at the first null
    SendRefusal::Reach reach;
    const char* cause;
};

// The account's causes come first: "Insufficient credit for this message" holds every message.
const Row rows[] = {
    {{"credit", "balance", "funds"},
     SendRefusal::Reach::Account,
     "the account has no credit left at the SMS service"},
    {{"password", "login", "logged in", "credential", "account", "suspended"},
     SendRefusal::Reach::Account,
     "the SMS service did not accept the account's login"},
    {{"destination", "number", "phone", "recipient", "mobile"},
     SendRefusal::Reach::Message,
     "the SMS service refused the number"},
    {{"message text", "too long", "character", "empty message"},
     SendRefusal::Reach::Message,
     "the SMS service refused the text"},
};

QString withText(const char* cause, const QString& serviceText) {
    const QString said = serviceText.trimmed();
    return said.isEmpty() ? QString::fromLatin1(cause)
                          : QStringLiteral("%1 (it said \"%2\")").arg(QLatin1String(cause), said);
}

}  // namespace

SendRefusal RefusalOf(const QString& serviceText) {
    for (const Row& row : rows)
        for (const char* const* w = row.words; w < std::end(row.words) && *w; ++w)
            if (serviceText.contains(QLatin1String(*w), Qt::CaseInsensitive))
                return {row.reach, withText(row.cause, serviceText),
                        QString::fromLatin1(row.cause)};
    // Words this program does not know may mean any message would be refused: hold them all.
    constexpr char unknown[] = "the SMS service refused to take the messages";
    return {SendRefusal::Reach::Account, withText(unknown, serviceText),
            QString::fromLatin1(unknown)};
}

QString LoginRefusalWords(const QString& serviceText) {
    return withText(
        "the SMS service did not accept the account's login (check the account "
        "number and passwords in the settings)",
        serviceText);
}

}  // namespace MSMS
