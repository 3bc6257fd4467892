// The search object's requests, its reader, and searches over the stand-ins.
#include "acctlink/search/qbobjsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/records/CQBCustomer.h"
#include "acctlink/xml/xmlescape.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/processorstandin.h"

namespace acctlink {
namespace {

using testpeers::accounting::QbxmlAnswer;
using testpeers::accounting::RemoteConnectorStandIn;
using testpeers::accounting::ScriptedProcessorFactory;
using testpeers::accounting::SeenRequest;

// The envelope start of a request built with no connection string, as the byte-for-byte test
// expects it: the XML declaration, a qbxml version of 3.0 and a message set that stops on the
// first error. The query element follows directly after it.
const char* kHead =
    "<?xml version=\"1.0\" ?>\n<?qbxml version=\"3.0\"?>\n<QBXML><QBXMLMsgsRq "
    "onError=\"stopOnError\">";

// Reads the built request through the "SearchAggregate" setting. A nonzero code gives an empty
// string and is stored in result when one is given. A caller can tell a failed build from an empty
// one only through result.
std::string Aggregate(CQBObjSearch& s, int* result = nullptr) {
    const char* answer = nullptr;
    int r = s.ConfigText("SearchAggregate", &answer);
    if (result) *result = r;
    // The answer pointer is read only when the code is 0: building a std::string from a null
    // pointer is undefined, so the failure path must not touch it.
    return r ? "" : answer;
}

// The part of a request between the message-set start and its end.
std::string Inner(const std::string& request) {
    // The inner part is found by the onError value that ends the message-set start tag. A request
    // that continues on error has no such text, and comes back whole behind "(no envelope)", so a
    // table failure shows the full request.
    size_t from = request.find("stopOnError\">");
    size_t to = request.rfind("</QBXMLMsgsRq>");
    if (from == std::string::npos || to == std::string::npos) return "(no envelope) " + request;
    // 13 is the length of stopOnError followed by a quote and a bracket, so from lands on the
    // query element. Example: kHead plus "<ClassQueryRq></ClassQueryRq></QBXMLMsgsRq></QBXML>"
    // gives "<ClassQueryRq></ClassQueryRq>".
    from += 13;
    return request.substr(from, to - from);
}

// The whole request for a name-prefix customer search, compared as one string. ActiveStatus comes
// before NameFilter, and OwnerID 0 closes the query element.
TEST(SearchRequest, TheWorkedCustomerRequestByteForByte) {
    CQBObjSearch s;
    ASSERT_EQ(s.SetQueryType(qtCustomerSearch), 0);
    s.Criteria().NameStartsWith = "Sm";
    // ActiveStatus 1 is written as ActiveOnly; the account row shows 3 written as All.
    s.Criteria().ActiveStatus = 1;
    EXPECT_EQ(Aggregate(s),
              std::string(kHead) +
                  "<CustomerQueryRq><ActiveStatus>ActiveOnly</ActiveStatus><NameFilter>"
                  "<MatchCriterion>StartsWith</MatchCriterion><Name>Sm</Name></NameFilter>"
                  "<OwnerID>0</OwnerID></CustomerQueryRq></QBXMLMsgsRq></QBXML>");
}

// Each row gets a fresh search with its own qbxml version and applies its setter. With a nonzero
// expected code it compares the error text; with 0 it compares the part inside the message set.
TEST(SearchRequest, BodiesFiltersAndGatesTable) {
    struct Case {
        const char* what;
        const char* version;
        std::function<void(CQBObjSearch&)> set;
        int result;
        const char* expected;  // the inner request, or the error text
    };
    const Case cases[] = {
        {"class alone", "3.0", [](CQBObjSearch& s) { s.SetQueryType(qtClass); }, 0,
         "<ClassQueryRq></ClassQueryRq>"},
        {"contains wins over starts-with", "3.0",
         [](CQBObjSearch& s) {
             // Contains, starts-with and range start are all set, yet only the Contains filter is
             // written: the expected text has no StartsWith and no range.
             s.SetQueryType(qtVendorSearch);
             s.Criteria().NameStartsWith = "A";
             s.Criteria().NameContains = "B";
             s.Criteria().NameRangeStart = "C";
         },
         0,
         "<VendorQueryRq><NameFilter><MatchCriterion>Contains</MatchCriterion><Name>B</Name>"
         "</NameFilter><OwnerID>0</OwnerID></VendorQueryRq>"},
        {"range end alone, escaped", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtCustomerSearch);
             // Only the range end is set, so the filter holds just ToName. Its ampersand and angle
             // brackets come back as entity references.
             s.Criteria().NameRangeEnd = "Smith & <Sons>";
         },
         0,
         "<CustomerQueryRq><NameRangeFilter><ToName>Smith &amp; &lt;Sons&gt;</ToName>"
         "</NameRangeFilter><OwnerID>0</OwnerID></CustomerQueryRq>"},
        {"item sales tax", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtItemSearch);
             // ItemType 6 selects the sales-tax item query in the expected text, with OwnerID and
             // no other filter.
             s.Criteria().ItemType = 6;
         },
         0, "<ItemSalesTaxQueryRq><OwnerID>0</OwnerID></ItemSalesTaxQueryRq>"},
        {"other transaction", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtOtherTransactionSearch);
             // The special query type gives the element stem: "Charge" makes ChargeQueryRq. That
             // request carries IncludeLineItems true and no OwnerID.
             s.SetSpecialQueryType("Charge");
         },
         0, "<ChargeQueryRq><IncludeLineItems>true</IncludeLineItems></ChargeQueryRq>"},
        {"both balances on customers", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtCustomerSearch);
             // Both balance bounds on customers are refused with 501, and the message names both
             // fields.
             s.SetTotalBalanceMinimum("10");
             s.SetTotalBalanceMaximum("20");
         },
         501, "Only one of m_TotalBalanceMinimum and m_TotalBalanceMaximum may be specified"},
        {"balances ignored for employees", "3.0",
         [](CQBObjSearch& s) {
             // For employees the same two bounds raise no error, and no balance filter is written
             // at all.
             s.SetQueryType(qtEmployeeSearch);
             s.SetTotalBalanceMinimum("10");
             s.SetTotalBalanceMaximum("20");
         },
         0, "<EmployeeQueryRq><OwnerID>0</OwnerID></EmployeeQueryRq>"},
        {"balance minimum", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtVendorSearch);
             // A negative amount is kept as written. A minimum is written with the
             // GreaterThanEqual operator.
             s.SetTotalBalanceMinimum("-12.50");
         },
         0,
         "<VendorQueryRq><TotalBalanceFilter><Operator>GreaterThanEqual</Operator>"
         "<Amount>-12.50</Amount></TotalBalanceFilter><OwnerID>0</OwnerID></VendorQueryRq>"},
        {"iterator start", "5.0",
         [](CQBObjSearch& s) {
             // At 5.0 a maximum turns on an iterator start ahead of MaxReturned. The next row,
             // with no maximum, has no iterator attribute.
             s.SetQueryType(qtCustomerSearch);
             s.SetMaxResults(10);
         },
         0,
         "<CustomerQueryRq iterator=\"Start\"><MaxReturned>10</MaxReturned><OwnerID>0</OwnerID>"
         "</CustomerQueryRq>"},
        {"no iterator without a maximum", "5.0",
         [](CQBObjSearch& s) { s.SetQueryType(qtCustomerSearch); }, 0,
         "<CustomerQueryRq><OwnerID>0</OwnerID></CustomerQueryRq>"},
        {"names only", "4.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtCustomerSearch);
             // Names only at 4.0 asks for three returned elements, ListID, FullName and Name, and
             // writes no OwnerID.
             s.Criteria().RetrieveNamesOnly = true;
         },
         0,
         "<CustomerQueryRq><IncludeRetElement>ListID</IncludeRetElement><IncludeRetElement>"
         "FullName</IncludeRetElement><IncludeRetElement>Name</IncludeRetElement>"
         "</CustomerQueryRq>"},
        {"account type", "2.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtAccountSearch);
             s.Criteria().AccountType = 3;
             // AccountType 3 is written as Bank and ActiveStatus 3 as All, with ActiveStatus
             // written first.
             s.Criteria().ActiveStatus = 3;
         },
         0,
         "<AccountQueryRq><ActiveStatus>All</ActiveStatus><AccountType>Bank</AccountType>"
         "<OwnerID>0</OwnerID></AccountQueryRq>"},
        {"currency filter from 8.0", "8.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtVendorType);
             // From 8.0 a currency name is written as a CurrencyFilter holding a FullName.
             s.Criteria().CurrencyName = "Euro";
         },
         0,
         "<VendorTypeQueryRq><CurrencyFilter><FullName>Euro</FullName></CurrencyFilter>"
         "</VendorTypeQueryRq>"},
        {"invoice filters in order", "3.0",
         [](CQBObjSearch& s) {
             // Every invoice filter is set at once to fix their order in the request. At 3.0 a
             // negative maximum is written as given with no iterator attribute. The modified date
             // keeps its time. A month/day/two-digit-year end date is rewritten in four-digit
             // year-month-day form. IncludeLineItems false is still written, ahead of
             // IncludeLinkedTxns.
             s.SetQueryType(qtInvoiceSearch);
             s.SetMaxResults(-3);
             s.SetModifiedDateStart("2024-01-02T03:04:05");
             s.SetTransactionDateEnd("12/31/24");
             s.SetEntityName("A&B");
             s.Criteria().AccountId = "80-1";
             s.Criteria().RefNumberRangeStart = "1<";
             s.Criteria().PaidStatus = 3;
             s.Criteria().IncludeLinkedTxns = true;
             s.Criteria().IncludeLineItems = false;
         },
         0,
         "<InvoiceQueryRq><MaxReturned>-3</MaxReturned><ModifiedDateRangeFilter>"
         "<FromModifiedDate>2024-01-02T03:04:05</FromModifiedDate></ModifiedDateRangeFilter>"
         "<TxnDateRangeFilter><ToTxnDate>2024-12-31</ToTxnDate></TxnDateRangeFilter>"
         "<EntityFilter><FullName>A&amp;B</FullName></EntityFilter><AccountFilter>"
         "<ListID>80-1</ListID></AccountFilter><RefNumberRangeFilter><FromRefNumber>1&lt;"
         "</FromRefNumber></RefNumberRangeFilter><PaidStatus>NotPaidOnly</PaidStatus>"
         "<IncludeLineItems>false</IncludeLineItems><IncludeLinkedTxns>true</IncludeLinkedTxns>"
         "<OwnerID>0</OwnerID></InvoiceQueryRq>"},
        {"ref number alone, linked not allowed", "3.0",
         [](CQBObjSearch& s) {
             // An exact ref number is written alone: the Contains value is dropped and linked
             // transactions are not asked for, while IncludeLineItems true stays.
             s.SetQueryType(qtSalesReceiptSearch);
             s.Criteria().RefNumber = "R&1";
             s.Criteria().RefNumberContains = "ignored";
             s.Criteria().IncludeLinkedTxns = true;
         },
         0,
         "<SalesReceiptQueryRq><RefNumber>R&amp;1</RefNumber><IncludeLineItems>true"
         "</IncludeLineItems><OwnerID>0</OwnerID></SalesReceiptQueryRq>"},
        {"case-sensitive ref number needs 4.0", "3.0",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtCheckSearch);
             s.Criteria().RefNumber = "R";
             // Case-sensitive ref numbers are refused with 752 below version 4.0, and the message
             // states that version.
             s.Criteria().RefNumberCaseSensitive = true;
         },
         752, "QBXMLVersion must be 4.0 or greater to use case-sensitive reference numbers."},
        {"entity id needs 2.0", "1.1",
         [](CQBObjSearch& s) {
             s.SetQueryType(qtBillSearch);
             // At 1.1 an entity id is refused with 752, whose message asks for 2.0.
             s.SetEntityId("80-2");
         },
         752, "QBXMLVersion must be 2.0 or greater to search by EntityId."},
        {"entity id with children", "2.0",
         [](CQBObjSearch& s) {
             // With a name and then an id, only the id is written. FindWithChildren turns the
             // ListID element into ListIDWithChildren.
             s.SetQueryType(qtBillSearch);
             s.SetEntityName("x");
             s.SetEntityId("80-2");
             s.Criteria().FindWithChildren = true;
         },
         0,
         "<BillQueryRq><EntityFilter><ListIDWithChildren>80-2</ListIDWithChildren></EntityFilter>"
         "<IncludeLineItems>true</IncludeLineItems><OwnerID>0</OwnerID></BillQueryRq>"},
        {"time tracking", "3.0",
         [](CQBObjSearch& s) {
             // Time tracking has its own TimeTrackingEntityFilter for the name, and writes no
             // OwnerID.
             s.SetQueryType(qtTimeTrackingSearch);
             s.SetTransactionDateStart("2024-02-03");
             s.SetEntityName("Pat");
         },
         0,
         "<TimeTrackingQueryRq><TxnDateRangeFilter><FromTxnDate>2024-02-03</FromTxnDate>"
         "</TxnDateRangeFilter><TimeTrackingEntityFilter><FullName>Pat</FullName>"
         "</TimeTrackingEntityFilter></TimeTrackingQueryRq>"},
        {"bill to pay", "2.0",
         [](CQBObjSearch& s) {
             // Bill-to-pay writes the entity id inside PayeeEntityRef and the date as DueDate.
             s.SetQueryType(qtBillToPayQuery);
             s.SetEntityId("V1");
             s.SetDate("2024-05-06");
         },
         0,
         "<BillToPayQueryRq><PayeeEntityRef><ListID>V1</ListID></PayeeEntityRef>"
         "<DueDate>2024-05-06</DueDate></BillToPayQueryRq>"},
        {"assemblies without entity", "5.0",
         [](CQBObjSearch& s) { s.SetQueryType(qtItemAssembliesCanBuildQuery); }, 201,
         "ItemInventoryAssemblyRef must be specified for this transaction."},
        {"assemblies without date", "5.0",
         [](CQBObjSearch& s) {
             // The assemblies query needs both an assembly and a date. Missing either gives 201:
             // the row before lacks the entity, this one lacks the date.
             s.SetQueryType(qtItemAssembliesCanBuildQuery);
             s.SetEntityName("Kit");
         },
         201, "Date is required for ItemAssembliesCanBuild queries."},
        {"list deleted without type", "2.0",
         [](CQBObjSearch& s) { s.SetQueryType(qtListDeletedQuery); }, 201,
         "DeletionType is required for ListDeleted queries."},
        {"txn deleted", "2.0",
         [](CQBObjSearch& s) {
             // The deletion type becomes TxnDelType, and the transaction start date is written as
             // FromDeletedDate.
             s.SetQueryType(qtTxnDeletedQuery);
             s.SetDeletionType("Invoice");
             s.SetTransactionDateStart("2024-01-01");
         },
         0,
         "<TxnDeletedQueryRq><TxnDelType>Invoice</TxnDelType><DeletedDateRangeFilter>"
         "<FromDeletedDate>2024-01-01</FromDeletedDate></DeletedDateRangeFilter>"
         "</TxnDeletedQueryRq>"},
        {"preferences", "2.0", [](CQBObjSearch& s) { s.SetQueryType(qtPreferencesQuery); }, 0,
         "<PreferencesQueryRq></PreferencesQueryRq>"},
        {"unnamed kind", "2.0",
         [](CQBObjSearch& s) {
             // A kind number with no known element, 77, takes its stem from the special query type
             // and gets OwnerID.
             s.SetQueryType(77);
             s.SetSpecialQueryType("Vehicle");
         },
         0, "<VehicleQueryRq><OwnerID>0</OwnerID></VehicleQueryRq>"},
        {"no kind", "3.0", [](CQBObjSearch&) {}, 201,
         "QueryType must be specified prior to search."},
        {"sales order gate", "2.0", [](CQBObjSearch& s) { s.SetQueryType(qtSalesOrderSearch); },
         752, "QBXMLVersion must be 2.1 or greater for a Sales Order search."},
        {"price level gate", "3.0", [](CQBObjSearch& s) { s.SetQueryType(qtPriceLevelSearch); },
         752, "QBXMLVersion must be 4.0 or greater for a Price Level search."},
        {"receive payment gate", "1.0",
         [](CQBObjSearch& s) { s.SetQueryType(qtReceivePaymentSearch); }, 752,
         "QBXMLVersion must be 1.1 or greater for this QueryType."},
        {"item receipt gate", "2.1", [](CQBObjSearch& s) { s.SetQueryType(qtItemReceiptQuery); },
         752, "QBXMLVersion must be 3.0 or greater for this QueryType."},
        {"kind without a stem", "3.0", [](CQBObjSearch& s) { s.SetQueryType(101); }, 110,
         "SpecialQueryType must be an element name (letters, digits, _ - .)."},
    };
    // A new search for each row, so no setting, version or error text carries over from the row
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQBObjSearch s;
        ASSERT_EQ(
            s.SetConnectionString((std::string("qbxmlversion=\"") + c.version + "\"").c_str()), 0);
        // The connection string is set and then parsed before the row's setter runs. The version
        // gates in the rows depend on the version it holds.
        ASSERT_EQ(s.ParseConnectionString(), 0);
        c.set(s);
        int r = 0;
        std::string request = Aggregate(s, &r);
        EXPECT_EQ(r, c.result);
        // A failed build is checked by its stored error text. A built one is checked only inside
        // the message set, since the envelope is compared once, in the byte-for-byte test.
        if (r) {
            EXPECT_STREQ(s.ErrorText().GetBuffer(), c.expected);
        } else {
            EXPECT_EQ(Inner(request), c.expected);
        }
    }
}

// Each row calls one setter, compares its return code, then reads back what the search stored. The
// refused date and stem rows expect nothing stored.
TEST(SearchRequest, ValueRulesTable) {
    struct Case {
        const char* what;
        std::function<int(CQBObjSearch&)> set;
        int result;
        std::function<std::string(CQBObjSearch&)> stored;
        const char* value;
    };
    // Readers shared by the rows that set the modified start date or the transaction start date.
    auto modified = [](CQBObjSearch& s) { return s.ModifiedDateStart(); };
    auto txnDate = [](CQBObjSearch& s) { return s.TransactionDateStart(); };
    const Case cases[] = {
        {"date and time kept",
         [](CQBObjSearch& s) { return s.SetModifiedDateStart("2024-01-02T03:04:05"); }, 0, modified,
         "2024-01-02T03:04:05"},
        {"date and time checked",
         [](CQBObjSearch& s) { return s.SetModifiedDateStart("2024-01-02T03:04:0x"); }, 103,
         modified, ""},
        {"modified date by the date rule",
         [](CQBObjSearch& s) { return s.SetModifiedDateStart("3/4/2024"); }, 0, modified,
         "2024-03-04"},
        {"bad transaction date",
         [](CQBObjSearch& s) { return s.SetTransactionDateStart("yesterday"); }, 103, txnDate, ""},
        {"config date", [](CQBObjSearch& s) { return s.ConfigText("Date=1/2/24", nullptr); }, 0,
         [](CQBObjSearch& s) { return s.Date(); }, "2024-01-02"},
        {"amount checked", [](CQBObjSearch& s) { return s.SetTotalBalanceMinimum("12a</Amount>"); },
         110, [](CQBObjSearch&) { return std::string(); }, ""},
        {"element name checked", [](CQBObjSearch& s) { return s.SetSpecialQueryType("Charge><x"); },
         110, [](CQBObjSearch& s) { return s.GetQueryStem(); }, ""},
        {"deletion type checked",
         [](CQBObjSearch& s) {
             // A deletion type holding markup is refused with 110, as an amount or an element name
             // with markup is.
             return s.ConfigText("DeletionType=Customer</ListDelType>", nullptr);
         },
         110, [](CQBObjSearch&) { return std::string(); }, ""},
        {"entity name empties the id",
         [](CQBObjSearch& s) {
             // An entity name set after an id empties the id. The next row shows the id's config
             // key emptying the name.
             s.SetEntityId("1");
             s.SetEntityName("n");
             return 0;
         },
         0, [](CQBObjSearch& s) { return s.EntityId() + "|" + s.EntityName(); }, "|n"},
        {"config entity id empties the name",
         [](CQBObjSearch& s) {
             s.SetEntityName("n");
             return s.ConfigText("EntityId=7", nullptr);
         },
         0, [](CQBObjSearch& s) { return s.EntityId() + "|" + s.EntityName(); }, "7|"},
        {"max results is 16 bits",
         [](CQBObjSearch& s) {
             // The maximum keeps 16 bits: 65537 is read back as 65537 - 65536 = 1.
             s.SetMaxResults(65537);
             return 0;
         },
         0, [](CQBObjSearch& s) { return std::to_string(s.MaxResults()); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQBObjSearch s;
        // The return code and the stored value are compared separately, so a wrong code and a
        // wrong value both show.
        EXPECT_EQ(c.set(s), c.result);
        EXPECT_EQ(c.stored(s), c.value);
    }
}

// A session ticket marks an online request. The version in the head rises from 1.1 to 2.0, and the
// ticket is written escaped in a SessionTicket element. The invoice query is then empty, with
// neither IncludeLineItems nor OwnerID.
TEST(SearchRequest, OnlineDropsLineItemsAndOwnerAndSignsOn) {
    CQBObjSearch s;
    ASSERT_EQ(s.SetConnectionString("qboefinalsessionticket=\"F&1\" applicationid=\"A\" "
                                    "qbxmlversion=\"1.1\""),
              0);
    s.SetQueryType(qtInvoiceSearch);
    std::string request = Aggregate(s);
    EXPECT_NE(request.find("<?qbxml version=\"2.0\"?>"), std::string::npos);
    EXPECT_NE(request.find("<SessionTicket>F&amp;1</SessionTicket>"), std::string::npos);
    EXPECT_NE(
        request.find("<QBXMLMsgsRq onError=\"stopOnError\"><InvoiceQueryRq></InvoiceQueryRq>"),
        std::string::npos);
}

// ---- reading answers --------------------------------------------------------------------------

std::string Customers() {
    // Three customers: the first has a requestID attribute; a job whose FullName holds its
    // parent's name and which has a Parent with its own FullName; and a name made of an apos
    // entity and character reference 233, with an attribute on Email.
    return QbxmlAnswer(
        "CustomerQueryRs", 0,
        "<CustomerRet requestID=\"9\"><ListID>80-1</ListID><Name>Smith &amp; Sons</Name>"
        "<FullName>Smith &amp; Sons</FullName><Phone>0400 111 222</Phone></CustomerRet>\n"
        "<CustomerRet><ListID>80-2</ListID><Name>Kitchen</Name>"
        "<FullName>Smith &amp; Sons:Kitchen</FullName><Parent><FullName>Smith &amp; Sons"
        "</FullName></Parent></CustomerRet>\n"
        "<CustomerRet><ListID>80-3</ListID><Name>O&apos;Neil &#233;</Name><Email x=\"1\">a@b"
        "</Email></CustomerRet>");
}

TEST(SearchResults, ThreeCustomersWithAJobAndEntities) {
    CQBObjSearch s;
    s.SetQueryType(qtCustomerSearch);
    // The error text is streamed on failure, so the reason for a nonzero code shows in the output.
    ASSERT_EQ(s.ReadResponse(Customers().c_str()), 0) << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.ResultCount(), 3);
    EXPECT_STREQ(s.GetResultId(0), "80-1");
    EXPECT_STREQ(s.GetResultId(2), "80-3");
    EXPECT_STREQ(s.GetResultName(0), "Smith & Sons");
    // The job's name is its FullName, which follows its Name. The Parent's FullName, deeper and
    // later in the element, does not replace it.
    EXPECT_STREQ(s.GetResultName(1), "Smith & Sons:Kitchen");
    // The apos entity gives a plain apostrophe, and character reference 233 becomes one byte in
    // the search's code page.
    EXPECT_STREQ(s.GetResultName(2), "O'Neil \xe9");  // Windows-1252
    std::string first = s.GetResultAggregate(0);
    // The aggregate drops the requestID attribute from the start tag. The text keeps its ampersand
    // escaped, so the aggregate can be loaded as XML again.
    EXPECT_EQ(first,
              "<CustomerRet><ListID>80-1</ListID><Name>Smith &amp; Sons</Name><FullName>Smith "
              "&amp; Sons</FullName><Phone>0400 111 222</Phone></CustomerRet>");
    std::string third = s.GetResultAggregate(2);
    // The Email attribute is dropped too, and the aggregate ends exactly at the result's own end
    // tag.
    EXPECT_EQ(third.find("x=\"1\""), std::string::npos);
    EXPECT_EQ(third.substr(third.size() - 14), "</CustomerRet>");

    // An aggregate loads into a customer record as it stands.
    CQBCustomer customer(nullptr);
    // The record takes the search's code page before loading, so the single-byte text the search
    // wrote is read the same way.
    customer.SetCodePage(s.CodePage());
    ASSERT_EQ(customer.SetResponseAggregate(s.GetResultAggregate(1)), 0)
        << customer.ErrorText().GetBuffer();
    // The property may be called CustomerName or Name. Either way its value is the job's own Name,
    // Kitchen, not the full name used as the result's name.
    EXPECT_STREQ(customer.FieldByProperty("CustomerName")
                     ? customer.FieldByProperty("CustomerName")->GetValue()
                     : customer.FieldByProperty("Name")->GetValue(),
                 "Kitchen");
}

// A name in a CDATA section, whole or in part, is the name: in the result list and in the
// aggregate a record is loaded from, as the record reads the same section itself.
TEST(SearchResults, CdataIsElementText) {
    // Each row is a Name's content and the text expected from it. Text around a section joins it,
    // markup inside a section is plain text, and an empty section adds nothing.
    const struct {
        const char* name;
        const char* read;
    } cases[] = {
        {"<![CDATA[Plain]]>", "Plain"},
        {"A<![CDATA[ & B]]>C", "A & BC"},
        {"<![CDATA[<b>x</b>]]>", "<b>x</b>"},
        {"<![CDATA[]]>Z", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQBObjSearch s;
        s.SetQueryType(qtCustomerSearch);
        // One answer per row, holding a single customer whose Name is the row's content.
        const std::string answer =
            QbxmlAnswer("CustomerQueryRs", 0,
                        std::string("<CustomerRet><ListID>1-1</ListID><Name>") + c.name +
                            "</Name></CustomerRet>");
        ASSERT_EQ(s.ReadResponse(answer.c_str()), 0) << s.ErrorText().GetBuffer();
        ASSERT_EQ(s.ResultCount(), 1);
        EXPECT_STREQ(s.GetResultName(0), c.read);
        // One record loads the search's rewritten aggregate and the other the raw element with its
        // CDATA section. Both must give the row's text.
        CQBCustomer fromSearch(nullptr), direct(nullptr);
        fromSearch.SetCodePage(s.CodePage());
        ASSERT_EQ(fromSearch.SetResponseAggregate(s.GetResultAggregate(0)), 0)
            << fromSearch.ErrorText().GetBuffer();
        ASSERT_EQ(
            direct.SetResponseAggregate((std::string("<CustomerRet><ListID>1-1</ListID><Name>") +
                                         c.name + "</Name></CustomerRet>")
                                            .c_str()),
            0);
        ASSERT_NE(fromSearch.FieldByProperty("CustomerName"), nullptr);
        EXPECT_STREQ(fromSearch.FieldByProperty("CustomerName")->GetValue(), c.read);
        EXPECT_STREQ(direct.FieldByProperty("CustomerName")->GetValue(), c.read);
    }
}

TEST(SearchResults, ItemsTransactionsAndIndexes) {
    CQBObjSearch s;
    s.SetQueryType(qtItemSearch);
    s.Criteria().ItemType = 3;  // any item kind is collected whatever the type asked
    // Only elements named Item...Ret count as results. ItemRet2 does not end in Ret and is
    // skipped, so the count is 2.
    ASSERT_EQ(s.ReadResponse(QbxmlAnswer("ItemQueryRs", 0,
                                         "<ItemServiceRet><ListID>1</ListID><Name>Hour</Name>"
                                         "</ItemServiceRet><ItemInventoryRet><ListID>2</ListID>"
                                         "<FullName>Box</FullName></ItemInventoryRet><ItemRet2>"
                                         "</ItemRet2>")
                                 .c_str()),
              0);
    EXPECT_EQ(s.ResultCount(), 2);
    // The second item has no Name, only a FullName, and that becomes its name.
    EXPECT_STREQ(s.GetResultName(1), "Box");

    // The same search is read again under another query type. The invoice read replaces the item
    // results, leaving one.
    s.SetQueryType(qtInvoiceSearch);
    ASSERT_EQ(s.ReadResponse(QbxmlAnswer("InvoiceQueryRs", 0,
                                         "<InvoiceRet><TxnID>T-1</TxnID><CustomerRef><FullName>"
                                         "C</FullName></CustomerRef></InvoiceRet>")
                                 .c_str()),
              0);
    EXPECT_EQ(s.ResultCount(), 1);
    EXPECT_STREQ(s.GetResultId(0), "T-1");
    // An invoice's id is its TxnID, and it gets no name: the FullName inside CustomerRef is not
    // taken as one.
    EXPECT_STREQ(s.GetResultName(0), "");

    struct Index {
        int i;
        const char* (CQBObjSearch::*get)(int);
        const char* text;
    };
    // With one result, index 1 is just past the end, -1 is below it and 5 is far past. Each gives
    // an empty string and an error text naming the getter.
    for (Index x :
         {Index{1, &CQBObjSearch::GetResultAggregate,
                "Array index out of bounds in GetResultAggregate"},
          Index{-1, &CQBObjSearch::GetResultId, "Array index out of bounds in GetResultId"},
          Index{5, &CQBObjSearch::GetResultName, "Array index out of bounds in GetResultName"}}) {
        EXPECT_STREQ((s.*x.get)(x.i), "");
        EXPECT_STREQ(s.ErrorText().GetBuffer(), x.text);
    }
}

// Results are kept in large shared blocks: many results, texts of every length up to one larger
// than a block, and escaped text each come back whole and apart from their neighbours.
TEST(SearchResults, ThousandsOfResultsOfEveryLengthComeBackWhole) {
    struct Expected {
        std::string id, name, aggregate;
    };
    // 3000 results, every one with its own id, name and expected aggregate.
    std::vector<Expected> expected;
    std::string body;
    for (int k = 0; k < 3000; ++k) {
        // Ids grow by k % 23 x characters, so ids of every length from 0 to 22 extra bytes meet
        // block ends. Example: k = 10 gives "10-" and ten x.
        const std::string id = std::to_string(k) + "-" + std::string(k % 23, 'x');
        const std::string name = "C" + std::to_string(k);
        // Notes are (k * 37) % 700 bytes of one letter, so k = 10 gives 370 bytes of 'k'. At k =
        // 1500 the note is 300000 bytes, larger than the first 64 KiB block and the blocks after
        // it.
        std::string note(k == 1500 ? 300000 : (k * 37) % 700, static_cast<char>('a' + k % 26));
        std::string escaped = note;
        // Every fifth note ends in text whose > and " the answer holds as entity references. The
        // aggregate is expected with those same references.
        if (k % 5 == 0) {
            note += "a > b \"q\"";
            escaped += "a &gt; b &quot;q&quot;";
        }
        // The answer puts newlines between elements, and the expected aggregate has none. Only
        // element text is kept, never the whitespace between elements.
        body += "<CustomerRet>\n<ListID>" + id + "</ListID>\n<Name>" + name + "</Name>\n<Notes>" +
                escaped + "</Notes>\n</CustomerRet>\n";
        expected.push_back({id, name,
                            "<CustomerRet><ListID>" + id + "</ListID><Name>" + name +
                                "</Name><Notes>" + escaped + "</Notes></CustomerRet>"});
    }
    CQBObjSearch s;
    s.SetQueryType(qtCustomerSearch);
    ASSERT_EQ(s.ReadResponse(QbxmlAnswer("CustomerQueryRs", 0, body).c_str()), 0)
        << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.ResultCount(), 3000);
    for (int k = 0; k < 3000; ++k) {
        SCOPED_TRACE(k);
        // Each result is checked on all three texts, so one text running into a neighbour's would
        // show.
        EXPECT_EQ(s.GetResultId(k), expected[k].id);
        EXPECT_EQ(s.GetResultName(k), expected[k].name);
        // ASSERT stops at the first broken aggregate, so one damaged block does not print
        // thousands of failures.
        ASSERT_EQ(s.GetResultAggregate(k), expected[k].aggregate);
    }
}

// Each row first reads the three customers and then the row's answer. A count of 3 means the
// failed read left the earlier results in place.
TEST(SearchResults, StatusAndBrokenAnswersTable) {
    struct Case {
        const char* what;
        std::string answer;
        int result;
        // The count comment says 3 keeps the earlier results; 0 means the read emptied them.
        int count;         // ResultCount afterwards (3 = the earlier results stay)
        const char* text;  // the error text's start, or nullptr
    };
    // The 1200-space comment pushes every status past the first 1000 characters the status check
    // reads. No status is found there.
    std::string longSignon = "<?xml version=\"1.0\" ?><QBXML><!--" + std::string(1200, ' ') +
                             "--><QBXMLMsgsRs><CustomerQueryRs statusCode=\"0\"></CustomerQueryRs>"
                             "</QBXMLMsgsRs></QBXML>";
    // Status 1 succeeds with no results, and 3120 gives 807 while keeping the earlier results. An
    // empty ListID, a status out of reach and no status at all each give 999 with the warning
    // text. A malformed or cut-off answer gives 901 with the parser's text.
    const Case cases[] = {
        {"status 1 empties", QbxmlAnswer("CustomerQueryRs", 1, "", "none found"), 0, 0, nullptr},
        {"an error status keeps the results",
         QbxmlAnswer("CustomerQueryRs", 3120, "", "Object &quot;x&quot; not found"), 807, 3,
         nullptr},
        {"status beyond the first 1000 characters", longSignon, 999, 3,
         "Unrecognized QuickBooks warning: "},
        {"an empty id stores nothing",
         QbxmlAnswer("CustomerQueryRs", 0,
                     "<CustomerRet><ListID>1</ListID></CustomerRet><CustomerRet><ListID></ListID>"
                     "</CustomerRet>"),
         999, 3, "Unrecognized QuickBooks warning: "},
        {"malformed", QbxmlAnswer("CustomerQueryRs", 0, "<CustomerRet><ListID>1</Name>"), 901, 3,
         "Error in XML Parser: "},
        {"cut off", Customers().substr(0, Customers().size() - 40), 901, 3,
         "Error in XML Parser: "},
        {"no status at all", "<QBXML/>", 999, 3, "Unrecognized QuickBooks warning: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQBObjSearch s;
        s.SetQueryType(qtCustomerSearch);
        // The first read must pass, or the kept-results checks would compare against nothing.
        ASSERT_EQ(s.ReadResponse(Customers().c_str()), 0);
        EXPECT_EQ(s.ReadResponse(c.answer.c_str()), c.result) << s.ErrorText().GetBuffer();
        EXPECT_EQ(s.ResultCount(), c.count);
        if (c.text) {
            // rfind with position 0 finds the prefix only at the start, so this checks that the
            // error text begins with it.
            EXPECT_EQ(std::string(s.ErrorText().GetBuffer()).rfind(c.text, 0), 0u)
                << s.ErrorText().GetBuffer();
        }
        if (c.count == 3) {
            // The second id shows the kept results are the first read's customers, not any three.
            EXPECT_STREQ(s.GetResultId(1), "80-2");
        }
    }
    // The message of an unreadable status names it.
    CQBObjSearch s;
    s.SetQueryType(qtCustomerSearch);
    s.ReadResponse(longSignon.c_str());
    // When the status is out of reach, the error text also carries the status check's own message.
    EXPECT_NE(std::string(s.ErrorText().GetBuffer()).find("Failure to parse string."),
              std::string::npos);
}

// Hostile answers: a flood past one of the parser's fixed tables is refused by name with its
// limit, and stops the parse where the limit is met; huge values are read whole; no entity is
// ever expanded or fetched.
TEST(SearchResults, HostileAnswersAreToldForWhatTheyAre) {
    struct Case {
        const char* what;
        std::string body;  // inside the query answer
        int result;
        const char* text;  // the whole error text, or the name read when result is 0
    };
    // Builds a customer with depth empty e elements nested inside it. With the four envelope
    // elements, 252 reaches 256 open elements and 253 goes one past.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<e>";
            close += "</e>";
        }
        return "<CustomerRet><ListID>1</ListID><Name>N</Name>" + open + close + "</CustomerRet>";
    };
    // Builds a customer start tag with n attributes, each named by the stem and its index. With
    // "xmlns:p" each one is a namespace declaration.
    auto attributes = [](int n, const char* stem) {
        std::string tag = "<CustomerRet";
        for (int i = 0; i < n; ++i) tag += std::string(" ") + stem + std::to_string(i) + "='v'";
        return tag + "><ListID>1</ListID><Name>N</Name></CustomerRet>";
    };
    const char* tooDeep =
        "Error in XML Parser: 215 (Invalid XML: elements are nested more than 256 deep, past "
        "this parser's limit.)";
    const char* tooManyAttributes =
        "Error in XML Parser: 216 (Invalid XML: an element has more than 256 attributes, past "
        "this parser's limit.)";
    const char* tooManyNamespaces =
        "Error in XML Parser: 217 (Invalid XML: more than 256 namespace declarations are in "
        "scope, past this parser's limit.)";
    // 8 << 20 is 8388608 bytes of 'h', used as an attribute value, a name and an entity name.
    const std::string huge(8 << 20, 'h');
    std::string manyReferences;
    // Two million "&lt;" references, 8000000 bytes, that must read back as two million '<'
    // characters.
    for (int i = 0; i < 2000000; ++i) manyReferences += "&lt;";
    const std::string manyLess(2000000, '<');
    // A DOCTYPE declaring internal entities, external system entities and a parameter entity that
    // it also uses. It is put before the QBXML element only in the row that mentions entities.
    const std::string laughs =
        "<!DOCTYPE QBXML [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY file SYSTEM \"file:///etc/passwd\"><!ENTITY web SYSTEM "
        "\"http://127.0.0.1:9/x\"><!ENTITY % p SYSTEM \"http://127.0.0.1:9/p\"> %p;]>";
    // The answer's envelope holds four elements: QBXML, QBXMLMsgsRs, the query and CustomerRet.
    const Case cases[] = {
        {"nested to the limit", nested(256 - 4), 0, "N"},
        {"nested one past the limit", nested(256 - 3), 901, tooDeep},
        {"a nesting flood", nested(200000), 901, tooDeep},
        {"attributes to the limit", attributes(256, "a"), 0, "N"},
        {"one attribute past the limit", attributes(257, "a"), 901, tooManyAttributes},
        {"an attribute flood", attributes(300000, "a"), 901, tooManyAttributes},
        {"namespace declarations past the limit", attributes(257, "xmlns:p"), 901,
         tooManyNamespaces},
        {"a huge attribute value",
         "<CustomerRet note='" + huge + "'><ListID>1</ListID><Name>N</Name></CustomerRet>", 0,
         "N"},
        {"a huge name", "<CustomerRet><ListID>1</ListID><Name>" + huge + "</Name></CustomerRet>",
         0, huge.c_str()},
        {"a huge entity name",
         "<CustomerRet><ListID>1</ListID><Name>&" + huge + ";</Name></CustomerRet>", 0,
         nullptr},
        {"a name of two million references",
         "<CustomerRet><ListID>1</ListID><Name>" + manyReferences + "</Name></CustomerRet>", 0,
         manyLess.c_str()},
        {"entities declared in the answer are never expanded",
         "<CustomerRet><ListID>1</ListID><Name>&lol2;&file;&web;</Name></CustomerRet>", 0,
         "&lol2;&file;&web;"},
        {"character references to nothing stay as written",
         "<CustomerRet><ListID>1</ListID><Name>&#0;&#x110000;&#99999999999;</Name></CustomerRet>",
         0, "&#0;&#x110000;&#99999999999;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQBObjSearch s;
        s.SetQueryType(qtCustomerSearch);
        std::string answer = QbxmlAnswer("CustomerQueryRs", 0, c.body);
        // Only the row whose description holds "entities" gets the DOCTYPE. The character
        // reference row says "references", so it does not.
        if (std::string(c.what).find("entities") != std::string::npos)
            answer.insert(answer.find("<QBXML>"), laughs);
        const int result = s.ReadResponse(answer.c_str());
        ASSERT_EQ(result, c.result) << s.ErrorText().GetBuffer();
        if (result != 0) {
            EXPECT_STREQ(s.ErrorText().GetBuffer(), c.text);
            // A refused answer keeps no result: this search never read one before, so the count is
            // 0.
            EXPECT_EQ(s.ResultCount(), 0);
        } else {
            ASSERT_EQ(s.ResultCount(), 1);
            EXPECT_STREQ(s.GetResultId(0), "1");
            // A null text marks the huge entity name row. Its name reads back as the reference as
            // written: an ampersand, the 8 MiB of h and a semicolon.
            if (c.text) EXPECT_STREQ(s.GetResultName(0), c.text);
            else EXPECT_EQ(std::string(s.GetResultName(0)), "&" + huge + ";");
        }
    }
}

// ---- searching over the stand-ins ---------------------------------------------------------------

// Three pages of two customers; the iterator id holds characters that must be escaped.
std::string Page(int page) {
    // Pages 0, 1 and 2 report 4, 2 and 0 results left. Page p holds customers 2p+1 and 2p+2, so
    // page 1 gives C3 and C4.
    int remaining = 4 - 2 * page;
    std::string body;
    for (int i = 0; i < 2; ++i) {
        int n = page * 2 + i + 1;
        body += "<CustomerRet><ListID>" + std::to_string(n) + "</ListID><Name>C" +
                std::to_string(n) + "</Name></CustomerRet>";
    }
    // The iterator id is written escaped in the answer. The test expects it read back unescaped
    // and written escaped again in each continue request.
    return QbxmlAnswer(
        "CustomerQueryRs", 0, body, "Status OK",
        " iteratorRemainingCount=\"" + std::to_string(remaining) + "\" iteratorID=\"{it&amp;1}\"");
}

TEST(Search, ThreePagesOverTheRemoteConnector) {
    // The count is shared, so the handler copied into the peer still numbers each continue
    // request. The first continue gets page 1, the second page 2.
    auto continued = std::make_shared<int>(0);
    RemoteConnectorStandIn peer([continued](const SeenRequest& r) {
        if (r.body.find("iterator=\"Continue\" iteratorID=\"{it&amp;1}\"") != std::string::npos)
            return Page(++*continued);
        // A start request gets page 0. Any other request gets text that is not an answer, which
        // fails the read.
        return r.body.find("iterator=\"Start\"") != std::string::npos ? Page(0) : "unexpected";
    });
    CQBObjSearch s;
    ASSERT_EQ(s.SetConnectionString(("url=\"" + peer.Url() + "\" qbxmlversion=\"5.0\"").c_str()),
              0);
    s.SetQueryType(qtCustomerSearch);
    s.SetMaxResults(2);
    // The search asks for two at a time at 5.0, so the request starts an iterator.
    ASSERT_EQ(s.Search(), 0) << s.ErrorText().GetBuffer();
    std::vector<std::string> names;
    for (;;) {
        for (int i = 0; i < s.ResultCount(); ++i) names.push_back(s.GetResultName(i));
        // The loop stops once nothing remains, after taking the results of the page that reported
        // 0.
        if (s.RemainingResults() <= 0) break;
        EXPECT_EQ(s.IteratorId(), "{it&1}");
        ASSERT_EQ(s.GetNextResults(), 0) << s.ErrorText().GetBuffer();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C1", "C2", "C3", "C4", "C5", "C6"}));
    auto requests = peer.Requests();
    // One start request and two continue requests, each with the iterator id escaped and the same
    // maximum.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].body.find("<CustomerQueryRq iterator=\"Start\"><MaxReturned>2"),
              std::string::npos);
    EXPECT_NE(
        requests[2].body.find("<CustomerQueryRq iterator=\"Continue\" iteratorID=\"{it&amp;1}\">"
                              "<MaxReturned>2</MaxReturned><OwnerID>0</OwnerID>"
                              "</CustomerQueryRq></QBXMLMsgsRq></QBXML>"),
        std::string::npos);
    // With nothing left, asking for more fails with 201 and sends no request.
    EXPECT_EQ(s.GetNextResults(), 201);
    EXPECT_STREQ(s.ErrorText().GetBuffer(), "No results left to retrieve.");
}

// Each row fails exactly one gate, or none. The first row has nothing left and no connection, and
// gets the connection error, so the connection gate comes before the count gate.
TEST(Search, ContinuationGatesTable) {
    struct Case {
        const char* what;
        bool persistent;
        const char* version;
        int remaining;
        bool iterate;
        int kind;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"no persistent connection", false, "5.0", 0, true, 12, 999,
         "You must open a persistant connection before calling this method."},
        {"nothing left", true, "5.0", 0, true, 12, 201, "No results left to retrieve."},
        {"old version", true, "4.0", 2, true, 12, 752,
         "QBXMLVersion must be at least 5.0 to use this feature."},
        {"iteration off", true, "5.0", 2, false, 12, 201,
         "You must set the IterateResults configuration setting to True to use this feature."},
        {"employees", true, "5.0", 2, true, 2, 201,
         "This QueryType does not support Iterator Queries."},
        {"invoices continue", true, "5.0", 2, true, 4, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedProcessorFactory processor;
        // Only the exact continue request for invoices, with MaxReturned 0 since no maximum was
        // set, gets one invoice with TxnID 9. Any other request gets an answer for another
        // element.
        processor.script.handler = [](const std::string& request) {
            return request.find(
                       "InvoiceQueryRq iterator=\"Continue\" iteratorID=\"I\">"
                       "<MaxReturned>0</MaxReturned><IncludeLineItems>true"
                       "</IncludeLineItems><OwnerID>0</OwnerID></InvoiceQueryRq>") !=
                           std::string::npos
                       ? QbxmlAnswer("InvoiceQueryRs", 0,
                                     "<InvoiceRet><TxnID>9</TxnID></InvoiceRet>")
                       : QbxmlAnswer("X", 0, "");
        };
        CQBObjSearch s;
        s.SetRequestProcessorFactory(&processor);
        ASSERT_EQ(
            s.SetConnectionString((std::string("qbxmlversion=\"") + c.version + "\"").c_str()), 0);
        if (c.persistent) {
            // The persistent connection is opened before any continuation, and only in the rows
            // that need it.
            ASSERT_EQ(s.OpenConnection(), 0);
        }
        s.SetQueryType(c.kind);
        s.Criteria().IterateResults = c.iterate;
        if (c.remaining) {
            std::string answer = QbxmlAnswer(
                "InvoiceQueryRs", 0, "", "OK",
                " iteratorID=\"I\" iteratorRemainingCount=\"" + std::to_string(c.remaining) + "\"");
            ASSERT_EQ(s.ConfigText(("ParseResponse=" + answer).c_str(), nullptr), 0);
            EXPECT_EQ(s.RemainingResults(), c.remaining);
        }
        // The row's outcome: the gate's code and message, or one invoice read.
        EXPECT_EQ(s.GetNextResults(), c.result);
        if (c.result) {
            EXPECT_STREQ(s.ErrorText().GetBuffer(), c.text);
        } else {
            EXPECT_EQ(s.ResultCount(), 1);
            EXPECT_STREQ(s.GetResultId(0), "9");
            // The continued answer carries no remaining count, so none is left afterwards.
            EXPECT_EQ(s.RemainingResults(), 0);
        }
    }
}

TEST(Search, LocalSearchAndSettings) {
    ScriptedProcessorFactory processor;
    processor.script.answers.push_back(Customers());
    CQBObjSearch s;
    s.SetRequestProcessorFactory(&processor);
    const char* answer = nullptr;
    ASSERT_EQ(s.ConfigText("QueryType", &answer), -1);  // a property, not a setting
    s.SetQueryType(qtCustomerSearch);
    s.Criteria().NameStartsWith = "Sm";
    // The scripted answer is the three customers, and the request sent holds the name prefix.
    ASSERT_EQ(s.Search(), 0) << s.ErrorText().GetBuffer();
    EXPECT_EQ(s.ResultCount(), 3);
    EXPECT_NE(processor.script.requests[0].find("<Name>Sm</Name>"), std::string::npos);
    struct Key {
        const char* set;
        const char* query;
        const char* answer;
    };
    // Each key is set and then read back. Booleans read as 0 or 1 but StopOnError reads False, and
    // findwithchildren shows key names are matched regardless of case.
    for (Key k : {Key{"IterateResults=false", "IterateResults", "0"},
                  Key{"RetrieveNamesOnly=yes", "RetrieveNamesOnly", "1"},
                  Key{"FindWithChildren=1", "findwithchildren", "1"},
                  Key{"RefNumberCaseSensitive=TRUE", "RefNumberCaseSensitive", "1"},
                  Key{"CurrencyName=Euro", "CurrencyName", "Euro"},
                  Key{"IteratorId={x}", "IteratorId", "{x}"},
                  Key{"StopOnError=false", "StopOnError", "False"}}) {
        SCOPED_TRACE(k.set);
        ASSERT_EQ(s.ConfigText(k.set, &answer), 0);
        ASSERT_EQ(s.ConfigText(k.query, &answer), 0);
        EXPECT_STREQ(answer, k.answer);
    }
    // Building the aggregate drops a pending iteration.
    std::string request = Aggregate(s);
    // StopOnError false changes the envelope to continueOnError.
    EXPECT_NE(request.find("onError=\"continueOnError\""), std::string::npos);
    EXPECT_EQ(s.IteratorId(), "");
    // Reset clears the results and the query type alike.
    s.Reset();
    EXPECT_EQ(s.ResultCount(), 0);
    EXPECT_EQ(s.QueryType(), 0);
}

}  // namespace
}  // namespace acctlink

namespace acctlink {
namespace {

// The table's texts of one line, read back in the search's code page.
std::vector<std::string> FieldsOf(const std::string& line, int codePage) {
    // Splits one line on tabs and unescapes each field in the given code page. An empty line gives
    // one empty field.
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
        const size_t end = line.find('\t', from);
        CDynString text;
        // When no tab is left, end is npos and substr takes the rest of the line.
        text.Assign(line.substr(from, end == std::string::npos ? end : end - from).c_str());
        XmlUnescapeString(text, codePage);
        fields.emplace_back(text.GetBuffer(), static_cast<size_t>(text.GetLength()));
        if (end == std::string::npos) return fields;
        from = end + 1;
    }
}

// A few fields of every result read from the answer in one table give what the customer record
// gives once each result is loaded into it: entities, CDATA, blanks, bytes that split the table,
// a field missing or empty, a second element of a name, and a reference's id apart from the
// result's own.
TEST(SearchResults, FieldsOfEveryResultAreTheRecordsOwn) {
    // Six customers chosen so that table fields and record fields could differ. The second has a
    // ParentRef whose ListID differs from its own, and the third has an empty Contact and two
    // Phone elements.
    const char* const customers[] = {
        "<ListID>80-1</ListID><Name>Smith &amp; Sons</Name><Phone> (04) 12 345 678 </Phone>"
        "<AltPhone>02 9876 5432</AltPhone><Contact>Ann</Contact><AltContact>Desk</AltContact>",
        "<ListID>80-2</ListID><Name>Kitchen</Name><ParentRef><ListID>80-1</ListID><FullName>"
        "Smith</FullName></ParentRef><Phone>0400 000 000</Phone>",
        "<ListID>80-3</ListID><CustomerTypeRef><ListID>T-9</ListID></CustomerTypeRef>"
        "<Name>O&apos;Neil &#233;</Name><Contact></Contact><Phone>1</Phone><Phone>2</Phone>",
        "<ListID>80-4</ListID><Name><![CDATA[<b> & </b>]]>%20</Name><Contact>Tab&#9;Line&#10;"
        "Cr&#13;Pc%</Contact>",
        "<ListID>80-5</ListID><Name>Bare</Name>",
        "<ListID>80-6</ListID><Name>Zo\xc3\xab \xf0\x9f\x98\x80</Name>",
    };
    std::string body;
    for (const char* c : customers) body += std::string("<CustomerRet>") + c + "</CustomerRet>";
    CQBObjSearch s;
    s.SetCodePage(65001);  // as a connection reading UTF-8 answers sets it
    s.SetQueryType(qtCustomerSearch);
    ASSERT_EQ(s.ReadResponse(QbxmlAnswer("CustomerQueryRs", 0, body).c_str()), 0)
        << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.ResultCount(), 6);
    std::string table;
    // Eight field paths, among them a nested ParentRef/ListID and a field named Missing that is
    // empty on every line.
    ASSERT_EQ(s.GetResultFields("Name ListID Contact Phone AltContact AltPhone ParentRef/ListID "
                                "Missing",
                                table),
              0);
    std::vector<std::string> lines;
    // Only text ending in a newline counts as a line, so the last result's line must end with one
    // to make six.
    for (size_t from = 0, end; (end = table.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(table.substr(from, end - from));
    ASSERT_EQ(lines.size(), 6u) << table;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(customers[i]);
        const std::vector<std::string> f = FieldsOf(lines[static_cast<size_t>(i)], s.CodePage());
        // Eight fields per line means seven tabs, so no field's own text held a raw tab.
        ASSERT_EQ(f.size(), 8u) << lines[static_cast<size_t>(i)];
        CQBCustomer record(nullptr);
        record.SetCodePage(s.CodePage());
        ASSERT_EQ(record.SetResponseAggregate(s.GetResultAggregate(i)), 0)
            << record.ErrorText().GetBuffer();
        // Reads a property of the record loaded from the same result's aggregate.
        const auto field = [&](const char* property) {
            return std::string(record.FieldByProperty(property)->GetValue());
        };
        EXPECT_EQ(f[0], field("CustomerName"));
        EXPECT_EQ(f[1], field("Id"));
        EXPECT_EQ(f[2], field("SeparateContact"));
        EXPECT_EQ(f[3], field("Phone"));
        EXPECT_EQ(f[4], field("AltContactName"));
        EXPECT_EQ(f[5], field("AltPhone"));
        // The nested path gives the parent reference's ListID, compared with the record's Parent
        // field.
        EXPECT_EQ(f[6], static_cast<CQBRefField*>(record.FieldByProperty("Parent"))->ListID());
        EXPECT_EQ(f[7], "");
    }
    // What the table gives, spelled out for the cases a reader could get wrong; it is ASCII
    // whatever the answer held, so any code page reads it alike.
    const int cp = s.CodePage();
    // The job's ParentRef/ListID is 80-1, apart from its own id 80-2.
    EXPECT_EQ(FieldsOf(lines[1], cp)[6], "80-1");
    EXPECT_EQ(FieldsOf(lines[2], cp)[1], "80-3");
    // Of the two Phone elements, the first is taken.
    EXPECT_EQ(FieldsOf(lines[2], cp)[3], "1");
    // The CDATA text joins the text after it, and the literal %20 stays as written.
    EXPECT_EQ(FieldsOf(lines[3], cp)[0], "<b> & </b>%20");
    // Character references for tab, newline and carriage return become those bytes once the field
    // is unescaped, and a lone % stays.
    EXPECT_EQ(FieldsOf(lines[3], cp)[2], "Tab\tLine\nCr\rPc%");
    // The non-ASCII name is checked before unescaping: its line starts with character references.
    EXPECT_EQ(lines[5].substr(0, lines[5].find('\t')), "Zo&#235; &#128512;");
    // Every byte of every line is a tab or printable ASCII, so the table reads the same in any
    // code page.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::all_of(line.begin(), line.end(),
                                [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); }))
            << line;
}

}  // namespace
}  // namespace acctlink
