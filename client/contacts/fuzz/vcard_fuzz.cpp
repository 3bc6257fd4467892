// libFuzzer entry for the vCard reader: any bytes must parse without a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "client/contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList unknownCharsets;
    QStringList unclosed;
    const std::vector<vcard::Card> cards =
        vcard::Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                     &unknownCharsets, &unclosed);
    for (const vcard::Card& c : cards) (void)c.FullName.size();
    // Only cards that were read are named as not closed.
    if (unclosed.size() > qsizetype(cards.size())) __builtin_trap();
    // Each unknown set is named once.
    if (unknownCharsets.removeDuplicates() != 0) __builtin_trap();
    return 0;
}
