// libFuzzer entry for the vCard reader: any bytes must parse without a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "client/contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<vcard::Card> cards =
        vcard::Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const vcard::Card& c : cards) (void)c.FullName.size();
    return 0;
}
