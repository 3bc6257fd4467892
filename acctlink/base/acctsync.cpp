#include "acctlink/base/acctsync.h"

#include <cstring>

namespace acctlink {

namespace {

// Twelve small values mixed into the bytes by position; the same table on both ends.
constexpr uint8_t kKey[12] = {7, 19, 3, 29, 11, 23, 5, 31, 13, 2, 17, 37};
constexpr uint32_t kModulus = 65521;

}  // namespace

int32_t AcctSyncChecksum(const char* text) {
    uint32_t a = 1, b = 0;
    size_t length = text ? std::strlen(text) : 0;
    for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Control bytes and bytes from 0x80 up are left out, but still count as positions.
        if (byte < 0x20 || byte >= 0x80) continue;
        a = (a + (byte ^ kKey[i % 12])) % kModulus;
        b = (a + b) % kModulus;
    }
    return static_cast<int32_t>(a * 4096 + b);
}

}  // namespace acctlink
