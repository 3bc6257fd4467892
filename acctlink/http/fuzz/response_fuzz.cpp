// The response parser fed received bytes in pieces of a size the input chooses, with and
// without content decoding, then the close.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "acctlink/http/httpresponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    acctlink::CHttpResponse response;
    response.Reset((data[0] & 1) == 0, (data[0] & 2) ? 100 : 0);
    const size_t step = data[1] ? data[1] : size;
    data += 2;
    size -= 2;
    for (size_t at = 0; at < size; at += step)
        response.Feed(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
    response.Closed();
    // A second response on the same object keeps the cookies.
    response.Reset(true, 0);
    response.Feed(reinterpret_cast<const char*>(data), size);
    response.Closed();
    return 0;
}
