/*
 * Builds one string holding an accounting-program customer query response: the XML declaration,
 * the message and CustomerQueryRs elements with a success status, one CustomerRet block per
 * customer, then the closing tags. The blocks differ only where a customer's index is spliced in,
 * so the text grows in step with the count.
 */
#pragma once
// A customer query answer of the accounting program with a given number of customers (about
// 1 KB each), as the XML and search benchmarks read it.
#include <string>

namespace bench {

inline std::string CustomerQueryAnswer(int customers) {
    std::string doc =
        "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n<CustomerQueryRs requestID=\"1\" "
        "statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">\n";
    // Indices run from 0 to customers - 1, so 3 gives 0, 1 and 2. Zero or a negative count gives
    // the wrapper with no CustomerRet at all.
    for (int i = 0; i < customers; ++i) {
        // The index goes into the ListID, the names, the address and the email, so no two
        // customers share these values. For example, index 12 gives the ListID
        // "8000012-1234567890".
        std::string n = std::to_string(i);
        // "&amp;" is an escaped ampersand, so an XML parser reads the name as "Customer 12 &
        // Sons".
        doc +=
            "<CustomerRet>\n<ListID>80000" + n +
            "-1234567890</ListID>\n"
            "<TimeCreated>2024-01-15T10:30:00+10:00</TimeCreated>\n"
            "<TimeModified>2024-02-20T16:45:12+10:00</TimeModified>\n"
            "<EditSequence>1234567890</EditSequence>\n<Name>Customer " +
            n +
            " &amp; Sons</Name>\n"
            "<FullName>Customer " +
            n +
            " &amp; Sons</FullName>\n<IsActive>true</IsActive>\n"
            "<Sublevel>0</Sublevel>\n<CompanyName>Customer " +
            n +
            " Pty Ltd</CompanyName>\n"
            "<Salutation>Mr</Salutation>\n<FirstName>John</FirstName>\n<LastName>Smith</LastName>\n"
            "<BillAddress>\n<Addr1>Customer " +
            n +
            " Pty Ltd</Addr1>\n<Addr2>12 Main Street</Addr2>\n"
            "<City>Springfield</City>\n<State>NSW</State>\n<PostalCode>2000</PostalCode>\n"
            "<Country>Australia</Country>\n</BillAddress>\n"
            "<ShipAddress>\n<Addr1>Warehouse 4</Addr1>\n<Addr2>99 Dock Road</Addr2>\n"
            "<City>Port "
            "Town</City>\n<State>NSW</State>\n<PostalCode>2001</PostalCode>\n</ShipAddress>\n"
            "<Phone>02 9876 5432</Phone>\n<Mobile>0412 345 678</Mobile>\n<Fax>02 9876 5433</Fax>\n"
            "<Email>accounts@customer" +
            n +
            ".example</Email>\n<Contact>John Smith</Contact>\n"
            "<CustomerTypeRef>\n<ListID>40000-1</ListID>\n<FullName>Retail</FullName>\n</"
            "CustomerTypeRef>\n"
            "<TermsRef>\n<ListID>20000-1</ListID>\n<FullName>Net 30</FullName>\n</TermsRef>\n"
            "<Balance>1234.56</Balance>\n<TotalBalance>1234.56</TotalBalance>\n"
            "<JobStatus>None</JobStatus>\n<Notes>Prefers SMS reminders before 5 pm.</Notes>\n"
            "</CustomerRet>\n";
    }
    // The tags close in reverse order of opening, which keeps the document well formed.
    return doc + "</CustomerQueryRs>\n</QBXMLMsgsRs>\n</QBXML>\n";
}

}  // namespace bench
