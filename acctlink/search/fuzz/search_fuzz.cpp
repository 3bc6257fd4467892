// A search answer read by the search object (status check, streaming reader, result lists),
// with the first byte choosing the query kind; then the table of a few fields of every result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acctlink/search/qbobjsearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int kinds[] = {acctlink::qtCustomerSearch, acctlink::qtItemSearch,
                                acctlink::qtInvoiceSearch, acctlink::qtVendorSearch};
    acctlink::CQBObjSearch search;
    search.SetQueryType(kinds[data[0] & 3]);
    if (data[0] & 4) search.SetCodePage(65001);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    search.ReadResponse(text.c_str());
    for (int i = 0; i <= search.ResultCount(); ++i) {
        (void)search.GetResultId(i);
        (void)search.GetResultName(i);
        (void)search.GetResultAggregate(i);
    }
    std::string table;
    (void)search.GetResultFields("Name ListID ParentRef/ListID Contact Phone Missing/Nested", table);
    return 0;
}
