// libFuzzer target of the reading of a refused line's words: any text is read without fault,
// a text that names the account's credit or login never reads as one message's refusal (the
// batch would go on and every later message be refused and passed over), and what the user is
// told quotes the service whole.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/messaging/sendrefusal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString said =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MSMS::SendRefusal r = MSMS::RefusalOf(said);
    if (r.words.isEmpty()) std::abort();
    if (!said.trimmed().isEmpty() && !r.words.contains(said.trimmed())) std::abort();
    for (const char* w : {"credit", "balance", "funds", "password", "login", "account"})
        if (said.contains(QLatin1String(w), Qt::CaseInsensitive) &&
            r.reach != MSMS::SendRefusal::Reach::Account)
            std::abort();
    return 0;
}
