// The head of every qbXML request: the declaration, the sign-on block of an online session and
// the start of the message set. Shared by the record objects, the search object and the
// online sign-on, so the three write the same envelope.
#pragma once

#include <string>

#include "acctlink/base/configobject.h"
#include "acctlink/core/qbfieldowner.h"

namespace acctlink {

// The XML declaration, the qbxml instruction (the DOCTYPE form for 1.0 and 1.1) and "<QBXML>".
// Online, a version below 2.0 is raised to 2.0 in place first.
int WriteQbxmlDeclaration(CDynString& out, CQBFieldOwner& owner, std::string& version, bool online);

// The sign-on block of an online session ticket; nothing without a ticket. An empty
// application id fails with 201.
int WriteSignonTicket(CDynString& out, CConfigObject& errors, const std::string& ticket,
                      const std::string& applicationId);

// "<QBXMLMsgsRq", the message set id when there is one and the connection is not online, and
// the onError attribute.
int WriteMessageSetStart(CDynString& out, CConfigObject& errors, const std::string& messageSetId,
                         bool online, bool stopOnError);

// The current UTC date as yyyy-mm-dd.
std::string UtcDateText();

}  // namespace acctlink
