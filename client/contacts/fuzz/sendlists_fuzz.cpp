// Message-list files and dropped contact text as any program might hand them over.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/contacts/sendlists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const auto& e : contacts::ParseMessageListText(text)) {
        for (QChar c : e.phone)
            if (c < u'0' || c > u'9') __builtin_trap();
        (void)contacts::SimpleListMessageText(e.message);
    }
    for (const auto& m : contacts::ParseGroupDrop(text))
        for (QChar c : m.phone)
            if (c < u'0' || c > u'9') __builtin_trap();
    (void)contacts::MergeBuilderTemplate(text, text, text, text, text, QDate(2024, 6, 5));
    return 0;
}
