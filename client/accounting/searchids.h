/*
 * Holds the dispatch ids the windows pass to SitedControl's get, put and call, for the search
 * component and for each record component, together with the query-kind numbers. Each id must
 * match the component's own member, or the call reaches a different member.
 */
#pragma once
// Dispatch ids of the accounting-link components' members the windows call.
#include "platform/com/dispatch.h"

namespace accounting::ids {

using platform::com::DispId;

namespace search {
constexpr DispId QBConnectionString = 5;
constexpr DispId QueryType = 7;
constexpr DispId ResultCount = 9;
constexpr DispId ResultAggregate = 10;
constexpr DispId ResultName = 12;
constexpr DispId ActiveStatus = 17;
constexpr DispId NameStartsWith = 27;
constexpr DispId CloseQBConnection = 502;
constexpr DispId Reset = 506;
constexpr DispId Search = 507;
constexpr DispId SearchResultFields = 508;
// Query kinds.
constexpr int VendorQuery = 1;
constexpr int EmployeeQuery = 2;
constexpr int CustomerQuery = 12;
constexpr int ClassQuery = 23;
}  // namespace search

namespace customer {
// Ids belong to one component: the same member name has a different id in each namespace, e.g.
// Phone is 24 for a customer but 15 for a vendor.
constexpr DispId AltContactName = 2;
constexpr DispId AltPhone = 3;
constexpr DispId ContactName = 7;
constexpr DispId CustomerName = 15;
constexpr DispId ParentId = 22;
constexpr DispId Phone = 24;
constexpr DispId QBResponseAggregate = 27;
constexpr DispId RefId = 29;
// Reset has the same id in the customer, vendor and employee namespaces, but the search
// component's Reset differs.
constexpr DispId Reset = 513;
}  // namespace customer

namespace vendor {
constexpr DispId AltContactName = 3;
constexpr DispId AltPhone = 4;
constexpr DispId ContactName = 7;
constexpr DispId Phone = 15;
constexpr DispId QBResponseAggregate = 18;
constexpr DispId RefId = 20;
constexpr DispId VendorName = 24;
constexpr DispId Reset = 513;
}  // namespace vendor

namespace employee {
constexpr DispId AltPhone = 3;
constexpr DispId EmployeeName = 10;
constexpr DispId Phone = 19;
constexpr DispId QBResponseAggregate = 22;
constexpr DispId RefId = 24;
constexpr DispId Reset = 513;
}  // namespace employee

}  // namespace accounting::ids
