// libFuzzer entry for the vCard reader: any bytes must parse without a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "client/contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList unknownCharsets;
    const std::vector<vcard::Card> cards = vcard::Parse(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &unknownCharsets);
    for (const vcard::Card& c : cards) (void)c.FullName.size();
    // Each unknown set is named once.
    if (unknownCharsets.removeDuplicates() != 0) __builtin_trap();
    return 0;
}
